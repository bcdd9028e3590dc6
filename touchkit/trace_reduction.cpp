#include "touchkit/trace_reduction.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TRACE_EXTREMES_SSE41 1
#endif

namespace {

constexpr int64_t kStartMax = -2147483647;
constexpr int64_t kStartMin = 2147483647;

int32_t ClampTo32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Division by a fixed positive divisor, truncating toward zero, as one
// multiplication and shifts: with 2^l >= divisor and m = ceil(2^(33 + l) /
// divisor), |n| * m >> (33 + l) is exactly |n| / divisor for every |n| <
// 2^33, which covers the difference of two 32-bit values. It is formed as
// the high half of (|n| << 31) * m, shifted right by l.
class FixedDivisor {
public:
    explicit FixedDivisor(int64_t divisor) {
        while ((int64_t{1} << shift_) < divisor) ++shift_;
        multiplier_ = static_cast<uint64_t>(((static_cast<unsigned __int128>(1) << (33 + shift_)) + divisor - 1) /
                                            static_cast<unsigned __int128>(divisor));
    }
    // |n| / divisor for |n| < 2^33.
    uint64_t DivideMagnitude(uint64_t magnitude) const {
        const auto high = static_cast<uint64_t>((static_cast<unsigned __int128>(magnitude << 31) * multiplier_) >> 64);
        return high >> shift_;
    }
    int64_t Divide(int64_t n) const {
        const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
        const auto q = static_cast<int64_t>(DivideMagnitude(magnitude));
        return n < 0 ? -q : q;
    }

private:
    uint64_t multiplier_ = 0;
    int shift_ = 0;
};

#if defined(TRACE_EXTREMES_SSE41)
// Four samples at a time with the minimum and maximum instructions every
// x86-64 processor of the last fifteen years has; to - from > 8.
__attribute__((target("sse4.1"))) void RunExtremesSse41(const int32_t* samples, int64_t from, int64_t to,
                                                        int32_t& lowest, int32_t& highest) {
    __m128i lo = _mm_set1_epi32(samples[from]), hi = lo;
    int64_t i = from + 1;
    for (; i + 4 <= to; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        lo = _mm_min_epi32(lo, v);
        hi = _mm_max_epi32(hi, v);
    }
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t low = _mm_cvtsi128_si32(lo), high = _mm_cvtsi128_si32(hi);
    for (; i < to; ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    lowest = low;
    highest = high;
}

const bool kHasSse41 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
}();
#endif

// The lowest and highest of samples[from .. to), to > from.
void RunExtremes(const int32_t* samples, int64_t from, int64_t to, int32_t& lowest, int32_t& highest) {
#if defined(TRACE_EXTREMES_SSE41)
    if (to - from > 8 && kHasSse41) {
        RunExtremesSse41(samples, from, to, lowest, highest);
        return;
    }
#endif
    int32_t lo = samples[from], hi = samples[from];
    int64_t i = from + 1;
    for (; i < to; ++i) {
        lo = std::min(lo, samples[i]);
        hi = std::max(hi, samples[i]);
    }
    lowest = lo;
    highest = hi;
}

struct Reducer {
    QPoint* points;
    int32_t capacity;
    const int32_t* samples;
    int64_t count;
    int64_t timeOffset, step, xUnits, xOrigin;
    int64_t valueOffset, yUnits, yOrigin, height, shift;
    int64_t left, right;
    bool inverted;
    FixedDivisor rows{yUnits};

    int32_t written = 0;
    int32_t flags = 0;
    int64_t column = 0;
    int64_t maximum = kStartMax;
    int64_t minimum = kStartMin;

    int64_t ColumnOf(int64_t i) const { return xOrigin + (i * step - timeOffset) / xUnits; }

    int64_t RowOf(int64_t sample) const {
        int64_t y = yOrigin + rows.Divide(sample - valueOffset);
        if (inverted) y = height - y;
        return std::clamp<int64_t>(y + shift, -kTraceRowLimit, kTraceRowLimit);
    }

    void Flag(int64_t y) {
        if (y > height) flags |= kClipBelow;
        else if (y < 0) flags |= kClipAbove;
    }

    void Put(int64_t y) { points[written++] = QPoint(ClampTo32(column), static_cast<int32_t>(y)); }

    // Writes the finished column; false when the buffer cannot take it and
    // still keep room for the final pair.
    bool FlushColumn() {
        if (written + 4 > capacity) return false;
        Put(maximum);
        if (maximum != minimum) Put(minimum);
        return true;
    }

    void Finish() {
        // Nothing was taken when the first sample already lay past the right
        // edge: the start values are no points.
        if (maximum < minimum || written + 2 > capacity) return;
        Put(maximum);
        Put(minimum);
    }

    // Sample by sample, exactly as the reduction is defined; used where the
    // column of a sample does not grow with its index.
    void RunBySample() {
        for (int64_t i = 0; i < count; ++i) {
            const int64_t x = ColumnOf(i);
            if (x >= right) {
                flags |= kClipRight;
                break;
            }
            if (x < left) {
                flags |= kClipLeft;
                column = x;
                maximum = kStartMax;
                minimum = kStartMin;
            } else if (x != column) {
                if (!FlushColumn()) {
                    flags |= kClipRight;
                    break;
                }
                column = x;
                maximum = kStartMax;
                minimum = kStartMin;
            }
            const int64_t y = RowOf(samples[i]);
            Flag(y);
            maximum = std::max(maximum, y);
            minimum = std::min(minimum, y);
        }
    }

    // The first index at or after `from` whose column is at least `target`
    // (columns grow with the index when step > 0).
    int64_t FirstAtColumn(int64_t target, int64_t from) const {
        // trunc(v / xUnits) >= d  <=>  v >= d * xUnits          (d > 0)
        //                          <=>  v >= (d - 1) * xUnits + 1 (d <= 0)
        // In 64 bits when nothing overflows (always, for traces of real
        // sizes); the wide form only otherwise.
        const int64_t d64 = target - xOrigin;
        int64_t v64 = 0, need64 = 0;
        const bool fits = d64 > 0 ? !__builtin_mul_overflow(d64, xUnits, &v64)
                                  : !__builtin_mul_overflow(d64 - 1, xUnits, &v64) && !__builtin_add_overflow(v64, 1, &v64);
        if (fits && !__builtin_add_overflow(v64, timeOffset, &need64) && need64 < INT64_MAX - step) {
            int64_t i = need64 <= 0 ? 0 : (need64 + step - 1) / step;
            return std::clamp(std::max(i, from), int64_t{0}, count);
        }
        using Wide = __int128;
        const Wide d = static_cast<Wide>(target) - xOrigin;
        const Wide v = d > 0 ? d * xUnits : (d - 1) * xUnits + 1;
        const Wide need = v + timeOffset;  // i * step >= need
        Wide i = need <= 0 ? Wide(0) : (need + step - 1) / step;
        if (i < from) i = from;
        if (i > count) i = count;
        return static_cast<int64_t>(i);
    }

    // Rows of the lowest and highest sample of a run give the run's row range,
    // since the row only ever grows (or, inverted, only falls) with the value.
    void TakeRun(int64_t from, int64_t to) {
        int32_t lo, hi;
        RunExtremes(samples, from, to, lo, hi);
        int64_t top = RowOf(hi), bottom = RowOf(lo);
        if (top > bottom) std::swap(top, bottom);
        Flag(bottom);  // the largest row
        Flag(top);     // the smallest row
        maximum = std::max(maximum, bottom);
        minimum = std::min(minimum, top);
    }

    // Column by column: one min/max pass over each column's run of samples.
    void RunByColumn() {
        int64_t i = 0;
        if (ColumnOf(0) < left) {
            const int64_t inside = FirstAtColumn(left, 0);
            flags |= kClipLeft;
            // Every sample left of the range counts for the clip flags; only
            // the last one stays as the column just left of the range.
            TakeRun(0, inside);
            column = ColumnOf(inside - 1);
            maximum = minimum = RowOf(samples[inside - 1]);
            i = inside;
        }
        // Before time 0 columns truncate toward zero (the column of time 0
        // is twice as wide), so their starts are searched.
        while (i < count && i * step - timeOffset < 0) {
            const int64_t x = ColumnOf(i);
            if (!EnterColumn(x)) return;
            const int64_t end = std::max(FirstAtColumn(x + 1, i + 1), i + 1);
            TakeRun(i, end);
            i = end;
        }
        if (i < count) RunFromTimeZero(i);
    }

    // From time 0 on, time = q * xUnits + r is carried from column to column,
    // with one division per column only when it holds several samples. The
    // state lives in locals here, so that it stays in registers.
    void RunFromTimeZero(int64_t i) {
        const int64_t time = i * step - timeOffset;
        int64_t q = time / xUnits, r = time % xUnits;
        const int64_t stepQ = step / xUnits, stepR = step % xUnits;
        const FixedDivisor perStep(step);
        // With several samples per column (step < xUnits), a column entered
        // at r < step holds either `many` samples or one fewer, the fewer
        // from r >= fewerFrom on: no division on the way from column to
        // column.
        const int64_t many = (xUnits + step - 1) / step, fewerFrom = xUnits - (many - 1) * step;
        // Row = base +/- value / yUnits (minus when inverted), limited. The
        // limit and the clip flags go by a column's extremes, since limiting
        // keeps the order of rows: max(limit(a), limit(b)) = limit(max(a, b)).
        const int64_t base = (inverted ? height - yOrigin : yOrigin) + shift;
        const int64_t flip = inverted ? -1 : 0;
        const FixedDivisor perRow = rows;
        const int64_t offset = valueOffset, h = height, units = xUnits, last = right - xOrigin;
        const int32_t* const in = samples;
        QPoint* const out = points;
        auto limit = [](int64_t y) { return std::clamp<int64_t>(y, -kTraceRowLimit, kTraceRowLimit); };
        auto row = [&](int32_t sample) {
            const int64_t n = int64_t{sample} - offset;
            const int64_t sign = (n >> 63) ^ flip;  // -1 to subtract
            const auto magnitude = static_cast<int64_t>(perRow.DivideMagnitude(static_cast<uint64_t>(n < 0 ? -n : n)));
            return base + ((magnitude ^ sign) - sign);
        };
        int64_t col = column - xOrigin, hi = maximum, lo = minimum;
        int32_t n = written, clip = flags;
        auto flag = [&] { clip |= (limit(hi) > h ? kClipBelow : 0) | (limit(lo) < 0 ? kClipAbove : 0); };
        while (i < count) {
            // Columns counted from the origin here.
            if (q >= last) {
                clip |= kClipRight;
                break;
            }
            if (q != col) {
                // The finished column, keeping room for the final pair.
                if (n + 4 > capacity) {
                    clip |= kClipRight;
                    break;
                }
                flag();
                // Both points written, the second kept only for a stroke.
                const int32_t c = ClampTo32(col + xOrigin);
                const int64_t top = limit(lo), bottom = limit(hi);
                out[n] = QPoint(c, static_cast<int32_t>(bottom));
                out[n + 1] = QPoint(c, static_cast<int32_t>(top));
                n += bottom != top ? 2 : 1;
                col = q;
                hi = kStartMax;
                lo = kStartMin;
            }
            // Samples left in this column: the least k with r + k * step >= xUnits.
            const int64_t k = step >= units - r ? 1
                              : r < step        ? many - (r >= fewerFrom ? 1 : 0)
                                                : perStep.Divide(units - r + step - 1);
            if (k == 1) {
                const int64_t y = row(in[i]);
                hi = std::max(hi, y);
                lo = std::min(lo, y);
                ++i;
            } else {
                const int64_t end = std::min(i + k, count);
                int32_t low, high;
                RunExtremes(in, i, end, low, high);
                const int64_t a = row(low), b = row(high);
                hi = std::max(hi, std::max(a, b));
                lo = std::min(lo, std::min(a, b));
                i = end;
            }
            // Several samples per column only when step < xUnits (then
            // stepQ is 0), and r stays below 2 * xUnits either way.
            q += k * stepQ;
            r += k * stepR;
            if (r >= units) {
                r -= units;
                ++q;
            }
        }
        flag();
        column = col + xOrigin;
        maximum = limit(hi);
        minimum = limit(lo);
        written = n;
        flags = clip;
    }

    // Moves to column x; false when the trace ends there (past the right
    // edge, or no room left in the buffer).
    bool EnterColumn(int64_t x) {
        if (x >= right) {
            flags |= kClipRight;
            return false;
        }
        if (x != column) {
            if (!FlushColumn()) {
                flags |= kClipRight;
                return false;
            }
            column = x;
            maximum = kStartMax;
            minimum = kStartMin;
        }
        return true;
    }
};

}  // namespace

int32_t ReduceTrace(int32_t& count, QPoint* points, int32_t capacity, const int32_t* samples,
                    int32_t timeOffset, int32_t step, int32_t xUnitsPerPixel, int32_t xOrigin,
                    int32_t valueOffset, int32_t screenOffset, int32_t yUnitsPerPixel,
                    int32_t yOrigin, int32_t left, int32_t right, int32_t height, bool inverted) {
    if (count <= 0 || samples == nullptr || points == nullptr || capacity < 2) {
        count = 0;
        return 0;
    }
    Reducer r{points,
              capacity,
              samples,
              count,
              timeOffset,
              step,
              std::max<int64_t>(xUnitsPerPixel, 1),
              xOrigin,
              valueOffset,
              std::max<int64_t>(yUnitsPerPixel, 1),
              yOrigin,
              height,
              static_cast<int64_t>(height) * screenOffset / 200,
              left,
              right,
              inverted};
    r.column = r.xOrigin + (-r.timeOffset) / r.xUnits;

    // The column-wise pass needs columns that grow with the index, a visible
    // range to start in and rows that order like the sample values.
    if (step > 0 && left < right && height >= 0) r.RunByColumn();
    else r.RunBySample();
    r.Finish();
    count = r.written;
    return r.flags;
}

void DrawTracePolyline(QImage& image, QPoint offset, const QPoint* points, int32_t n, uint32_t rgb,
                       const QRect& clip) {
    const QRect area = clip.intersected(image.rect());
    if (n <= 0 || area.isEmpty()) return;
    const int left = area.left(), right = area.right(), top = area.top(), bottom = area.bottom();
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto plot = [&](int64_t x, int64_t y) {
        if (x < left || x > right || y < top || y > bottom) return;
        reinterpret_cast<uint32_t*>(bits + y * stride)[x] = rgb;
    };
    // A column's stroke and the halves of its joins to the neighbouring
    // columns meet end to end: they are gathered into one run per column and
    // each pixel is written once (every write down a column touches a memory
    // line of its own). The dots are the same, since all have one colour.
    int64_t runX = 0, runTop = 0, runBottom = -1;
    auto flush = [&] {
        if (runBottom < runTop || runX < left || runX > right) return;
        const int64_t y0 = std::max<int64_t>(runTop, top), y1 = std::min<int64_t>(runBottom, bottom);
        uchar* p = bits + y0 * stride + runX * 4;
        for (int64_t y = y0; y <= y1; ++y, p += stride) *reinterpret_cast<uint32_t*>(p) = rgb;
    };
    auto column = [&](int64_t x, int64_t y0, int64_t y1) {
        if (y0 > y1) std::swap(y0, y1);
        if (x == runX && runBottom >= runTop && y0 <= runBottom + 1 && y1 >= runTop - 1) {
            runTop = std::min(runTop, y0);
            runBottom = std::max(runBottom, y1);
            return;
        }
        flush();
        runX = x;
        runTop = y0;
        runBottom = y1;
    };
    int64_t x0 = int64_t{points[0].x()} + offset.x(), y0 = int64_t{points[0].y()} + offset.y();
    if (n == 1) plot(x0, y0);
    for (int32_t k = 1; k < n; ++k) {
        const int64_t x1 = int64_t{points[k].x()} + offset.x(), y1 = int64_t{points[k].y()} + offset.y();
        if (x1 == x0) {
            column(x0, y0, y1);
        } else if (x1 - x0 == 1 || x0 - x1 == 1) {
            // A join to the neighbouring column, the usual case: the walk
            // below draws the first max(1, (d + 1) / 2) rows in the first
            // column and the rest in the second, so two runs do the same.
            const int64_t d = y1 > y0 ? y1 - y0 : y0 - y1, sy = y1 > y0 ? 1 : -1;
            const int64_t first = std::max<int64_t>(1, (d + 1) / 2);
            column(x0, y0, y0 + sy * (first - 1));
            column(x1, y0 + sy * std::min(first, d), y1);
        } else if (std::max(x0, x1) >= left && std::min(x0, x1) <= right &&
                   std::max(y0, y1) >= top && std::min(y0, y1) <= bottom) {
            // Bresenham's walk from (x0, y0) to (x1, y1), both ends drawn.
            const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x1 > x0 ? 1 : -1;
            const int64_t dy = y1 > y0 ? y0 - y1 : y1 - y0, sy = y1 > y0 ? 1 : -1;
            int64_t error = dx + dy, x = x0, y = y0;
            if (std::min(x0, x1) >= left && std::max(x0, x1) <= right && std::min(y0, y1) >= top &&
                std::max(y0, y1) <= bottom) {
                // Wholly inside: the same walk on a pixel pointer, unchecked.
                uchar* p = bits + y0 * stride + x0 * 4;
                const qsizetype across = sx * 4, down = sy * stride;
                for (;;) {
                    *reinterpret_cast<uint32_t*>(p) = rgb;
                    if (x == x1 && y == y1) break;
                    const int64_t twice = 2 * error;
                    if (twice >= dy) {
                        error += dy;
                        x += sx;
                        p += across;
                    }
                    if (twice <= dx) {
                        error += dx;
                        y += sy;
                        p += down;
                    }
                }
            } else {
                for (;;) {
                    plot(x, y);
                    if (x == x1 && y == y1) break;
                    const int64_t twice = 2 * error;
                    if (twice >= dy) {
                        error += dy;
                        x += sx;
                    }
                    if (twice <= dx) {
                        error += dx;
                        y += sy;
                    }
                }
            }
        }
        x0 = x1;
        y0 = y1;
    }
    flush();
}
