#include "core/numeric_helpers.h"

#include "core/rounding.h"

void AccumulateSamples(const int32_t* samples, int64_t* sums, int n, int32_t offset) {
    for (int i = 0; i < n; ++i) sums[i] += WrapSub32(samples[i], offset);
}

void SumsToSamples(const int64_t* sums, int32_t* out, int n, int32_t count) {
    if (count == 0) {
        for (int i = 0; i < n; ++i) out[i] = 0;
        return;
    }
    const int64_t half = count >> 1;
    for (int i = 0; i < n; ++i) {
        // The addition wraps rather than overflows; a sum near the 64-bit
        // limit cannot come from 32-bit samples anyway.
        const int64_t s = static_cast<int64_t>(static_cast<uint64_t>(sums[i]) + static_cast<uint64_t>(half));
        // INT64_MIN / -1 traps; its quotient wraps to INT64_MIN and then to 0.
        out[i] = (count == -1) ? static_cast<int32_t>(static_cast<uint64_t>(0) - static_cast<uint64_t>(s))
                               : static_cast<int32_t>(s / count);
    }
}

namespace {

int64_t WindowSum(const int32_t* samples, int start, int count) {
    int64_t sum = 0;
    const int32_t* p = samples + start;
    for (int i = 0; i < count; ++i) sum += p[i];
    return sum;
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
        int64_t sx = 0, sxx = 0, sy = 0;
        __int128 sxy = 0;
        auto addPoint = [&](int64_t x) {
            const int64_t y = samples[x];
            sx += x;
            sxx += x * x;
            sy += y;
            sxy += static_cast<__int128>(x) * y;
        };
        for (int x = 0; x < w; ++x) addPoint(x);
        if (w < n / 2) {
            for (int x = n - w - 1; x <= n - 2; ++x) addPoint(x);
            w *= 2;
        }
        const __int128 N = w;
        const __int128 num = N * sxy - static_cast<__int128>(sx) * sy;
        const __int128 den = N * sxx - static_cast<__int128>(sx) * sx;
        // One point (or all points at one x) has no slope: a flat line.
        const double slope = den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
        const double intercept = (static_cast<double>(sy) - slope * static_cast<double>(sx)) / static_cast<double>(w);
        for (int x = 0; x < n; ++x) {
            const double line = static_cast<double>(x) * slope + intercept;
            samples[x] = WrapSub32(samples[x], static_cast<int32_t>(RoundHalfEven(line)));
        }
        // The doubled window may run past the end from a late start: the
        // mean is taken over the part that lies inside the trial.
        if (start < 0) start = 0;
        if (start >= n) return 0;
        if (w > n - start) w = n - start;
    }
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
