#include "touchkit/trace_reduction.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t kStartMax = -2147483647;
constexpr int64_t kStartMin = 2147483647;

int32_t ClampTo32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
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

    int32_t written = 0;
    int32_t flags = 0;
    int64_t column = 0;
    int64_t maximum = kStartMax;
    int64_t minimum = kStartMin;

    int64_t ColumnOf(int64_t i) const { return xOrigin + (i * step - timeOffset) / xUnits; }

    int64_t RowOf(int64_t sample) const {
        int64_t y = yOrigin + (sample - valueOffset) / yUnits;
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
        int32_t lo = samples[from], hi = samples[from];
        for (int64_t i = from + 1; i < to; ++i) {
            lo = std::min(lo, samples[i]);
            hi = std::max(hi, samples[i]);
        }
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
        while (i < count) {
            const int64_t x = ColumnOf(i);
            if (x >= right) {
                flags |= kClipRight;
                break;
            }
            if (x != column) {
                if (!FlushColumn()) {
                    flags |= kClipRight;
                    break;
                }
                column = x;
                maximum = kStartMax;
                minimum = kStartMin;
            }
            const int64_t end = std::max(FirstAtColumn(x + 1, i + 1), i + 1);
            TakeRun(i, end);
            i = end;
        }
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
