#include "core/numeric_helpers.h"

#include "core/rounding.h"

#include <algorithm>
#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build 256-bit code beside the baseline, the helpers
// use it on processors that have it (AVX2); it does the same integer and
// double operations, in the same order, on four values at a time, so the
// results are the same to the bit.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAMRIX_WIDE_VECTORS 1
#include <immintrin.h>
#define TAMRIX_WIDE __attribute__((target("avx2")))
#endif

namespace {

std::atomic<bool> gWideAllowed{true};

bool Wide() {
#if defined(TAMRIX_WIDE_VECTORS)
    static const bool has = __builtin_cpu_supports("avx2");
    return has && gWideAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// 1.5 * 2^52: adding and taking it away leaves a double below 2^51 rounded
// to an integer by the default rounding mode (halves to even); added to the
// bits of an integer below 2^51 it gives that integer as a double.
constexpr double kShift = 6755399441055744.0;
constexpr int64_t kShiftBits = 0x4338000000000000LL;

// (sum + half) div count, toward zero, for count not 0.
inline int32_t Quotient(int64_t sum, int32_t count, int64_t half, double divisor) {
    constexpr int64_t kExact = int64_t{1} << 53;
    // Below 2^53 the double quotient never crosses an integer, so its
    // truncation is the integer quotient, at a fraction of the cost.
    if (sum > -kExact && sum < kExact) {
        const int64_t t = sum + half;
        if (t > -kExact && t < kExact) return static_cast<int32_t>(static_cast<int64_t>(static_cast<double>(t) / divisor));
    }
    // The addition wraps rather than overflows; a sum near the 64-bit limit
    // cannot come from 32-bit samples anyway.
    const int64_t s = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(half));
    // INT64_MIN / -1 traps; its quotient wraps to INT64_MIN and then to 0.
    return (count == -1) ? static_cast<int32_t>(static_cast<uint64_t>(0) - static_cast<uint64_t>(s))
                         : static_cast<int32_t>(s / count);
}

// The vector loops take the sums whose quotient is exact and fits 32 bits
// (sum + half stays below 2^51 and its quotient below 2^31): the sums become
// doubles by the exponent trick, one packed division, truncation toward 0.
// A sum at or beyond +-fast goes through Quotient.
int64_t FastLimit(int32_t count) {
    const int64_t magnitude = count < 0 ? -static_cast<int64_t>(count) : count;
    return std::min<int64_t>(int64_t{1} << 50, int64_t{0x7FFFFFFF} * magnitude);
}

#if defined(TAMRIX_WIDE_VECTORS)

// The wide loops return how many values they did (whole groups of four);
// the callers finish the rest.

TAMRIX_WIDE int AccumulateWide(const int32_t* samples, int64_t* sums, int n, int32_t offset) {
    const __m128i vOffset = _mm_set1_epi32(offset);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), vOffset);
        __m256i* p = reinterpret_cast<__m256i*>(sums + i);
        _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_loadu_si256(p), _mm256_cvtepi32_epi64(d)));
    }
    return i;
}

// Four quotients from four sums; a group with a sum outside +-fast goes
// value by value.
TAMRIX_WIDE inline void QuotientsOfFour(__m256i s, const int64_t* sums, int32_t* out, int32_t count, int64_t half,
                                        double divisor, __m256i vHigh, __m256i vLow, __m256i vHalf, __m256d vDivisor) {
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(s, vHigh), _mm256_cmpgt_epi64(vLow, s));
    if (!_mm256_testz_si256(outside, outside)) {
        for (int k = 0; k < 4; ++k) out[k] = Quotient(sums[k], count, half, divisor);
        return;
    }
    const __m256i t = _mm256_add_epi64(s, vHalf);
    const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(t, _mm256_set1_epi64x(kShiftBits))),
                                    _mm256_set1_pd(kShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(_mm256_div_pd(d, vDivisor)));
}

TAMRIX_WIDE int QuotientsWide(const int64_t* sums, int32_t* out, int n, int32_t count) {
    const int64_t half = count >> 1;
    const double divisor = count;
    const int64_t fast = FastLimit(count);
    const __m256i vHalf = _mm256_set1_epi64x(half);
    const __m256d vDivisor = _mm256_set1_pd(divisor);
    const __m256i vHigh = _mm256_set1_epi64x(fast - 1);
    const __m256i vLow = _mm256_set1_epi64x(1 - fast);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        QuotientsOfFour(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)), sums + i, out + i, count, half,
                        divisor, vHigh, vLow, vHalf, vDivisor);
    return i;
}

// AccumulateWide and QuotientsWide in one pass: each group is added into its
// sums and divided while it is at hand.
TAMRIX_WIDE int AccumulateQuotientsWide(const int32_t* samples, int64_t* sums, int32_t* out, int n, int32_t offset,
                                        int32_t count) {
    const int64_t half = count >> 1;
    const double divisor = count;
    const int64_t fast = FastLimit(count);
    const __m128i vOffset = _mm_set1_epi32(offset);
    const __m256i vHalf = _mm256_set1_epi64x(half);
    const __m256d vDivisor = _mm256_set1_pd(divisor);
    const __m256i vHigh = _mm256_set1_epi64x(fast - 1);
    const __m256i vLow = _mm256_set1_epi64x(1 - fast);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), vOffset);
        __m256i* p = reinterpret_cast<__m256i*>(sums + i);
        const __m256i s = _mm256_add_epi64(_mm256_loadu_si256(p), _mm256_cvtepi32_epi64(d));
        _mm256_storeu_si256(p, s);
        QuotientsOfFour(s, sums + i, out + i, count, half, divisor, vHigh, vLow, vHalf, vDivisor);
    }
    return i;
}

TAMRIX_WIDE inline void SubtractLineOfFour(__m128i xs, int32_t* at, __m256d vSlope, __m256d vIntercept,
                                           __m256d vShift) {
    const __m256d line = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(xs), vSlope), vIntercept);
    const __m128i rounded = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(line, vShift), vShift));
    __m128i* p = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(p, _mm_sub_epi32(_mm_loadu_si128(p), rounded));
}

TAMRIX_WIDE int SubtractLineWide(int32_t* samples, int n, double slope, double intercept) {
    const __m256d vSlope = _mm256_set1_pd(slope);
    const __m256d vIntercept = _mm256_set1_pd(intercept);
    const __m256d vShift = _mm256_set1_pd(kShift);
    // Two groups of four apart, so that one group's work overlaps the other's.
    const __m128i eight = _mm_set1_epi32(8);
    __m128i xs = _mm_setr_epi32(0, 1, 2, 3);
    __m128i ys = _mm_setr_epi32(4, 5, 6, 7);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        SubtractLineOfFour(xs, samples + x, vSlope, vIntercept, vShift);
        SubtractLineOfFour(ys, samples + x + 4, vSlope, vIntercept, vShift);
        xs = _mm_add_epi32(xs, eight);
        ys = _mm_add_epi32(ys, eight);
    }
    if (x + 4 <= n) {
        SubtractLineOfFour(xs, samples + x, vSlope, vIntercept, vShift);
        x += 4;
    }
    return x;
}

#endif

}  // namespace

void SetWideSampleVectors(bool allowed) { gWideAllowed.store(allowed, std::memory_order_relaxed); }

void AccumulateSamples(const int32_t* samples, int64_t* sums, int n, int32_t offset) {
    int i = 0;
#if defined(TAMRIX_WIDE_VECTORS)
    if (Wide()) i = AccumulateWide(samples, sums, n, offset);
#endif
#if defined(__SSE2__)
    // Four at a time: the 32-bit differences wrap as below and are widened
    // with their signs.
    const __m128i vOffset = _mm_set1_epi32(offset);
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), vOffset);
        const __m128i sign = _mm_srai_epi32(d, 31);
        __m128i* low = reinterpret_cast<__m128i*>(sums + i);
        __m128i* high = reinterpret_cast<__m128i*>(sums + i + 2);
        _mm_storeu_si128(low, _mm_add_epi64(_mm_loadu_si128(low), _mm_unpacklo_epi32(d, sign)));
        _mm_storeu_si128(high, _mm_add_epi64(_mm_loadu_si128(high), _mm_unpackhi_epi32(d, sign)));
    }
#endif
    for (; i < n; ++i) sums[i] += WrapSub32(samples[i], offset);
}

void SumsToSamples(const int64_t* sums, int32_t* out, int n, int32_t count) {
    if (count == 0) {
        for (int i = 0; i < n; ++i) out[i] = 0;
        return;
    }
    const int64_t half = count >> 1;
    const double divisor = count;
    const int64_t fast = FastLimit(count);
    int i = 0;
#if defined(TAMRIX_WIDE_VECTORS)
    if (Wide()) i = QuotientsWide(sums, out, n, count);
#endif
#if defined(__SSE2__)
    // Two at a time while both sums lie where the quotient is exact.
    const __m128i vHalf = _mm_set1_epi64x(half);
    const __m128i vMagic = _mm_set1_epi64x(kShiftBits);
    const __m128d vMagicD = _mm_set1_pd(kShift);
    const __m128d vDivisor = _mm_set1_pd(divisor);
    for (; i + 2 <= n; i += 2) {
        if (sums[i] <= -fast || sums[i] >= fast || sums[i + 1] <= -fast || sums[i + 1] >= fast) {
            out[i] = Quotient(sums[i], count, half, divisor);
            out[i + 1] = Quotient(sums[i + 1], count, half, divisor);
            continue;
        }
        const __m128i t = _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)), vHalf);
        const __m128d d = _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(t, vMagic)), vMagicD);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(_mm_div_pd(d, vDivisor)));
    }
#endif
    for (; i < n; ++i) out[i] = Quotient(sums[i], count, half, divisor);
}

void AccumulateAndAverage(const int32_t* samples, int64_t* sums, int32_t* out, int n, int32_t offset,
                          int32_t count) {
    int i = 0;
#if defined(TAMRIX_WIDE_VECTORS)
    if (Wide() && count != 0) i = AccumulateQuotientsWide(samples, sums, out, n, offset, count);
#endif
    // In pieces that stay in the cache between adding and dividing.
    constexpr int kPiece = 2048;
    for (; i < n; i += kPiece) {
        const int piece = std::min(kPiece, n - i);
        AccumulateSamples(samples + i, sums + i, piece, offset);
        SumsToSamples(sums + i, out + i, piece, count);
    }
}

namespace {

int64_t WindowSum(const int32_t* samples, int start, int count) {
    int64_t sum = 0;
    const int32_t* p = samples + start;
    for (int i = 0; i < count; ++i) sum += p[i];
    return sum;
}

// round(v), halves to even, as a wrapped 32-bit value. Adding and taking
// away 1.5 * 2^52 leaves v rounded by the default rounding mode (halves to
// even) for |v| < 2^51, without a library call per sample.
inline int32_t RoundLine(double v) {
    constexpr double kLimit = 2251799813685248.0;  // 2^51
    if (v > -kLimit && v < kLimit) return static_cast<int32_t>(static_cast<int64_t>((v + kShift) - kShift));
    if (!(v == v)) return 0;
    return static_cast<int32_t>(static_cast<uint64_t>(RoundHalfEven(std::clamp(v, -9.2e18, 9.2e18))));
}

}  // namespace

int32_t WindowMean(const int32_t* samples, int start, int count) {
    if (count == 0) return 0;
    return static_cast<int32_t>(WindowSum(samples, start, count) / count);
}

int32_t RemoveBaseline(int32_t* samples, int n, int start, int window, int flags) {
    if ((flags & BASELINE_REMOVE) == 0) return 0;
    if (n <= 0) return 0;
    int w = window;
    if (w == 0) {
        w = n;
        start = 0;
    }
    if (flags & BASELINE_TREND) {
        // The fit never reaches past the trial.
        if (w > n) w = n;
        // Integer sums are exact; the line itself is computed in doubles.
        __int128 sx = 0, sxx = 0, sy = 0, sxy = 0;
        auto addPoints = [&](int from, int to) {
            if (to < from) return;
            // Sums of x and x^2 in closed form; |x * y| < 2^62 fits 64 bits.
            auto s1 = [](__int128 k) { return k * (k + 1) / 2; };
            auto s2 = [](__int128 k) { return k * (k + 1) * (2 * k + 1) / 6; };
            sx += s1(to) - s1(from - 1);
            sxx += s2(to) - s2(from - 1);
            int64_t py = 0;
            if (n <= (1 << 16)) {
                // x < 2^16: 2^16 products of at most 2^47 each stay below 2^63.
                int64_t pxy = 0;
                for (int x = from; x <= to; ++x) {
                    py += samples[x];
                    pxy += static_cast<int64_t>(x) * samples[x];
                }
                sxy += pxy;
            } else {
                __int128 pxy = 0;
                for (int x = from; x <= to; ++x) {
                    py += samples[x];
                    pxy += static_cast<int64_t>(x) * samples[x];
                }
                sxy += pxy;
            }
            sy += py;
        };
        addPoints(0, w - 1);
        if (w < n / 2) {
            addPoints(n - w - 1, n - 2);
            w *= 2;
        }
        const __int128 N = w;
        const __int128 num = N * sxy - sx * sy;
        const __int128 den = N * sxx - sx * sx;
        // One point (or all points at one x) has no slope: a flat line.
        const double slope = den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
        const double intercept = (static_cast<double>(sy) - slope * static_cast<double>(sx)) / static_cast<double>(w);
        // The line is straight: when both ends lie well inside the 32-bit
        // range, every point does, and the loop needs no range checks.
        const double first = intercept;
        const double last = static_cast<double>(n - 1) * slope + intercept;
        constexpr double kSafe = 2147483000.0;
        if (first > -kSafe && first < kSafe && last > -kSafe && last < kSafe) {
            int x = 0;
#if defined(TAMRIX_WIDE_VECTORS)
            if (Wide()) x = SubtractLineWide(samples, n, slope, intercept);
#endif
#if defined(__SSE2__)
            // Four samples at a time; the same double operations as below.
            const __m128d vSlope = _mm_set1_pd(slope);
            const __m128d vIntercept = _mm_set1_pd(intercept);
            const __m128d vShift = _mm_set1_pd(kShift);
            auto line2 = [&](__m128i xs) {
                const __m128d l = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(xs), vSlope), vIntercept);
                return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(l, vShift), vShift));
            };
            __m128i xs = _mm_setr_epi32(x, x + 1, x + 2, x + 3);
            const __m128i four = _mm_set1_epi32(4);
            for (; x + 4 <= n; x += 4) {
                const __m128i low = line2(xs);
                const __m128i high = line2(_mm_shuffle_epi32(xs, _MM_SHUFFLE(1, 0, 3, 2)));
                const __m128i rounded = _mm_unpacklo_epi64(low, high);
                __m128i* p = reinterpret_cast<__m128i*>(samples + x);
                _mm_storeu_si128(p, _mm_sub_epi32(_mm_loadu_si128(p), rounded));
                xs = _mm_add_epi32(xs, four);
            }
#endif
            for (; x < n; ++x) {
                const double line = static_cast<double>(x) * slope + intercept;
                const int32_t rounded = static_cast<int32_t>((line + kShift) - kShift);
                samples[x] = static_cast<int32_t>(static_cast<uint32_t>(samples[x]) - static_cast<uint32_t>(rounded));
            }
        } else {
            for (int x = 0; x < n; ++x) {
                const double line = static_cast<double>(x) * slope + intercept;
                samples[x] = WrapSub32(samples[x], RoundLine(line));
            }
        }
    }
    // A window that runs past the end (a late start, or the doubled window
    // of the trend) is taken over the part that lies inside the trial.
    if (start < 0) start = 0;
    if (start >= n || w <= 0) return 0;
    if (w > n - start) w = n - start;
    return WindowMean(samples, start, w);
}

int RejectTrial(const int32_t* samples, int32_t reference, int n, int32_t flatLimit, int32_t clipLimit) {
    const int32_t negClip = WrapSub32(0, clipLimit);
    const int32_t negFlat = WrapSub32(0, flatLimit);
    int flat = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t d = WrapSub32(samples[i], reference);
        if (d >= clipLimit || d <= negClip) return 1;
        if (negFlat < d && d < flatLimit) ++flat;
    }
    return flat == (n < 0 ? 0 : n) ? 1 : 0;
}
