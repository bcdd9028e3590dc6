#include "hardware/signal_filters.h"

#include "core/tamrix_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {
constexpr int32_t N = kSignalRingLength;

// The 32-bit sample of a rounded value (halves to even). `ok` is false when
// the value is no number or lies outside the 32-bit range: a filter fault,
// never a wrapped sample.
inline int32_t RoundSample(float v, bool& ok) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) {
        ok = false;
        return 0;
    }
    return static_cast<int32_t>(std::llrint(v));
}

// Calls f(pointer, count) for the one or two pieces of n positions from start.
template <typename F>
void ForPieces(int32_t* ring, int32_t start, int32_t n, F f) {
    const int32_t first = std::min(n, N - start);
    f(ring + start, first);
    if (n > first) f(ring, n - first);
}
}  // namespace

int32_t IncWrap(int32_t i, int32_t k) {
    if (k >= N) throw ETAMRIXERROR(QStringLiteral("incwrap overflow"));
    int32_t r = i + k;
    if (r >= N) r -= N;
    return r;
}

int32_t RingSpan(int32_t a, int32_t b) { return b >= a ? b - a : N - a + b; }

void RemoveBaselineInRing(int32_t* ring, int32_t start, int32_t n, float timeConstant, TBaselineState& state,
                          bool reset) {
    if (n <= 0 || start < 0 || start >= N) return;
    n = std::min(n, N);
    const float a = 1.0f / timeConstant;
    const float b = 1.0f - a;
    if (reset) state.mean = 0;
    float m = state.mean;
    ForPieces(ring, start, n, [&](int32_t* p, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const float x = static_cast<float>(p[i]);
            const float xa = x * a;
            const float mb = m * b;
            const float next = xa + mb;
            const float d = x - next;
            bool ok = std::isfinite(next);
            const int32_t r = RoundSample(d, ok);
            if (!ok) {
                m = 0;  // a running mean that has left the number range starts again
                continue;
            }
            m = next;
            p[i] = r;
        }
    });
    state.mean = m;
}

void TSectionState::Clear() { std::fill(std::begin(w), std::end(w), 0.0f); }

void FilterSectionsInRing(int32_t* ring, int32_t start, int32_t n, const float* c, int32_t taps,
                          TSectionState& state, bool reset) {
    if (reset) state.Clear();
    if (n <= 0 || start < 0 || start >= N || taps < 0 || taps > kMaxFilterTaps) return;
    n = std::min(n, N);
    const int M = taps > 0 ? (taps - 1) / 4 : 0;
    const float gain = c[4 * M];
    float* w = state.w;
    ForPieces(ring, start, n, [&](int32_t* p, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            float y = static_cast<float>(p[i]) * gain;
            for (int s = 0; s < M; ++s) {
                float* ws = w + 3 * s;
                const float w0 = ws[1];
                const float w1 = ws[2];
                const float fa = w0 * c[2 * M + 2 * s];
                const float fb = w1 * c[2 * M + 2 * s + 1];
                const float f = fa + fb;
                const float ga = w0 * c[2 * s];
                const float gb = w1 * c[2 * s + 1];
                const float g = ga + gb;
                const float w2 = y - f;
                ws[0] = w0;
                ws[1] = w1;
                ws[2] = w2;
                y = g + w2;
            }
            // A value that went out of range on the way ends as infinity
            // or not a number here.
            bool ok = true;
            const int32_t r = RoundSample(y, ok);
            if (!ok) {
                state.Clear();
                continue;
            }
            p[i] = r;
        }
    });
}

namespace {
// Copies `available` words from the read to the write position (factor 1).
void CopyRing(const int32_t* in, int32_t* out, int32_t& readPos, int32_t& writePos, int32_t& available) {
    while (available > 0) {
        const int32_t chunk = std::min({available, N - readPos, N - writePos});
        std::memmove(out + writePos, in + readPos, sizeof(int32_t) * static_cast<size_t>(chunk));
        readPos += chunk;
        writePos += chunk;
        if (readPos == N) readPos = 0;
        if (writePos == N) writePos = 0;
        available -= chunk;
    }
}
}  // namespace

namespace {
// Decimation by `factor` (2 or more), combining each group of samples with
// `combine`: runs of groups that neither wrap nor cross the end of the
// output ring go through a plain loop.
template <typename Combine>
void DecimateGroups(const int32_t* in, int32_t* out, int32_t& readPos, int32_t& writePos, int32_t& available,
                    int32_t factor, Combine combine) {
    int32_t r = readPos, wpos = writePos;
    while (available >= factor) {
        const int32_t run = std::min({available / factor, (N - r) / factor, N - wpos});
        if (run > 0) {
            for (int32_t k = 0; k < run; ++k) out[wpos + k] = combine(in + r + static_cast<ptrdiff_t>(k) * factor);
            r += run * factor;
            wpos += run;
            available -= run * factor;
        } else {
            // A group that wraps from the end of the ring to its start.
            std::vector<int32_t> words(static_cast<size_t>(factor));
            for (int32_t k = 0; k < factor; ++k) {
                words[static_cast<size_t>(k)] = in[r];
                if (++r == N) r = 0;
            }
            out[wpos] = combine(words.data());
            ++wpos;
            available -= factor;
        }
        if (r == N) r = 0;
        if (wpos == N) wpos = 0;
    }
    readPos = r;
    writePos = wpos;
}
}  // namespace

void DecimateRing(const int32_t* in, int32_t* out, int32_t& readPos, int32_t& writePos, int32_t& available,
                  int32_t factor) {
    factor = std::max(factor, 1);
    if (factor == 1) return CopyRing(in, out, readPos, writePos, available);
    // The usual factors get a division by a constant.
    const auto mean = [&](auto f) {
        DecimateGroups(in, out, readPos, writePos, available, factor, [f](const int32_t* p) {
            int64_t sum = 0;
            for (int32_t k = 0; k < f; ++k) sum += p[k];
            return static_cast<int32_t>(sum / f);
        });
    };
    switch (factor) {
    case 2: return mean(std::integral_constant<int32_t, 2>());
    case 4: return mean(std::integral_constant<int32_t, 4>());
    case 5: return mean(std::integral_constant<int32_t, 5>());
    case 10: return mean(std::integral_constant<int32_t, 10>());
    default: return mean(factor);
    }
}

void DecimateMarkerRing(const int32_t* in, int32_t* out, int32_t& readPos, int32_t& writePos, int32_t& available,
                        int32_t factor) {
    factor = std::max(factor, 1);
    if (factor == 1) return CopyRing(in, out, readPos, writePos, available);
    DecimateGroups(in, out, readPos, writePos, available, factor, [factor](const int32_t* p) {
        uint32_t bits = 0;
        for (int32_t k = 0; k < factor; ++k) bits |= static_cast<uint32_t>(p[k]);
        return static_cast<int32_t>(bits);
    });
}

int32_t SearchTrigger(const int32_t* markers, int32_t a, int32_t b, int32_t preTrigger, int32_t& triggerPosition) {
    int32_t passed = 0;
    for (int32_t p = a; p != b; p = p + 1 == N ? 0 : p + 1) {
        if (markers[p] & 0xFFFF) {
            int32_t t = p - preTrigger;
            if (t < 0) t += N;
            triggerPosition = t;
            return passed;
        }
        ++passed;
    }
    return passed;
}
