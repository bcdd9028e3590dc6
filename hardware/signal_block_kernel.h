// The sample kernel of FilterChannelBlock, for TAMRIX_LANES channels per
// register (4: SSE, 8: AVX). Each including file gets its own copy with
// internal linkage; it uses no library templates, so nothing compiled for
// one instruction set can stand in for another's code.
#include "hardware/signal_block.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if TAMRIX_LANES == 8
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int kLanes = TAMRIX_LANES;
constexpr int kGroups = (5 + kLanes - 1) / kLanes;
typedef float v8f __attribute__((vector_size(4 * TAMRIX_LANES)));
typedef int32_t v8i __attribute__((vector_size(4 * TAMRIX_LANES)));

inline int MinInt(int a, int b) { return a < b ? a : b; }
inline int MaxInt(int a, int b) { return a > b ? a : b; }

// Nearest integer, halves to even, of every lane in the 32-bit range (see
// OutOfRange for the others).
inline void RoundLanes(const v8f& v, v8i& r) {
#if TAMRIX_LANES == 8
    r = reinterpret_cast<v8i>(_mm256_cvtps_epi32(reinterpret_cast<__m256>(v)));
#elif defined(__SSE2__)
    r = reinterpret_cast<v8i>(_mm_cvtps_epi32(reinterpret_cast<__m128>(v)));
#else
    for (int l = 0; l < kLanes; ++l)
        r[l] = std::fabs(v[l]) < 2147483648.0f ? static_cast<int32_t>(std::nearbyint(v[l])) : INT32_MIN;
#endif
}

// Lanes whose value cannot take the fast rounding: 2^31 and more in
// magnitude, or not a number (exactly -2^31 too, which the exact path
// gives the same). Compared as floats, which every instruction set has.
inline v8i OutOfRange(const v8f& v) {
    const v8f magnitude = reinterpret_cast<v8f>(reinterpret_cast<v8i>(v) & 0x7FFFFFFF);
    return ~(magnitude < 2147483648.0f);
}

inline bool AnySet(const v8i& m) {
#if TAMRIX_LANES == 8
    return _mm256_movemask_ps(reinterpret_cast<__m256>(m)) != 0;
#elif defined(__SSE2__)
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(m)) != 0;
#else
    for (int l = 0; l < kLanes; ++l)
        if (m[l]) return true;
    return false;
#endif
}

inline v8i LaneMask(int bits) {
    v8i m = {};
    for (int l = 0; l < kLanes; ++l) m[l] = bits & (1 << l) ? -1 : 0;
    return m;
}

inline v8i Select(const v8i& mask, const v8i& a, const v8i& b) { return (a & mask) | (b & ~mask); }

// The scalar rounding of the filters: false when the value is no number or
// lies outside the 32-bit range (a filter fault, never a wrapped sample).
inline bool RoundExact(float v, int32_t& out) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return false;
    out = static_cast<int32_t>(std::llrint(v));
    return true;
}

// The coefficients and states of one filter stage for a group of lanes.
// Lanes with fewer sections than the group's most run identity sections
// (all coefficients 0), which pass values through unchanged.
struct FilterLanes {
    bool whole = false;  // every lane in use runs this stage: no selection needed
    int sections = 0;
    int laneSections[kLanes] = {};
    bool enabled[kLanes] = {};
    bool faulted[kLanes] = {};
    bool any = false;
    v8i mask = {};
    v8f gain = {};
    v8f b2[kMaxFilterSections] = {}, b1[kMaxFilterSections] = {};
    v8f a2[kMaxFilterSections] = {}, a1[kMaxFilterSections] = {};
    v8f w0[kMaxFilterSections] = {}, w1[kMaxFilterSections] = {}, w2[kMaxFilterSections] = {};
    TSectionState* states[kLanes] = {};

    void Setup(int lane, const TFilterRecord* f, TSectionState* s, bool reset) {
        if (!f || !s || f->taps < 0 || f->taps > kMaxFilterTaps) return;
        if (reset) s->Clear();
        const int M = f->taps > 0 ? (f->taps - 1) / 4 : 0;
        const float* c = f->coefficients;
        enabled[lane] = any = true;
        mask[lane] = -1;
        states[lane] = s;
        laneSections[lane] = M;
        sections = MaxInt(sections, M);
        gain[lane] = c[4 * M];
        for (int k = 0; k < M; ++k) {
            b2[k][lane] = c[2 * k];
            b1[k][lane] = c[2 * k + 1];
            a2[k][lane] = c[2 * M + 2 * k];
            a1[k][lane] = c[2 * M + 2 * k + 1];
            w0[k][lane] = s->w[3 * k];
            w1[k][lane] = s->w[3 * k + 1];
            w2[k][lane] = s->w[3 * k + 2];
        }
    }
    // Lanes from `used` on carry no channel; their results are not kept.
    void Finish(int used) {
        whole = true;
        for (int l = 0; l < used && l < kLanes; ++l) whole = whole && enabled[l];
    }
    void Store() {
        for (int l = 0; l < kLanes; ++l) {
            if (!enabled[l]) continue;
            if (faulted[l]) states[l]->Clear();
            for (int k = 0; k < laneSections[l]; ++k) {
                states[l]->w[3 * k] = w0[k][l];
                states[l]->w[3 * k + 1] = w1[k][l];
                states[l]->w[3 * k + 2] = w2[k][l];
            }
        }
    }
};

// One sample of a group through a filter stage with M sections, the states
// held by the caller (in registers); disabled lanes keep their input.
// Lanes whose rounding needs the exact scalar path (rare): their rounded
// values, or their input where the value cannot be rounded (bit l of
// `faults` set).
[[gnu::noinline]] v8i FixLanes(v8i check, v8f y, v8i r, v8i x, int* faults) {
    for (int l = 0; l < kLanes; ++l) {
        if (!check[l]) continue;
        int32_t v;
        if (RoundExact(y[l], v)) {
            r[l] = v;
        } else {
            *faults |= 1 << l;
            r[l] = x[l];
        }
    }
    return r;
}

template <int M>
[[gnu::always_inline]] inline void FilterStep(v8i& x, FilterLanes& f, v8f* w0, v8f* w1, v8f* w2) {
    v8f y = __builtin_convertvector(x, v8f) * f.gain;
#pragma GCC unroll 4
    for (int k = 0; k < M; ++k) {
        const v8f p0 = w1[k];
        const v8f p1 = w2[k];
        const v8f fa = p0 * f.a2[k];
        const v8f fb = p1 * f.a1[k];
        const v8f ff = fa + fb;
        const v8f ga = p0 * f.b2[k];
        const v8f gb = p1 * f.b1[k];
        const v8f g = ga + gb;
        const v8f nw = y - ff;
        w0[k] = p0;
        w1[k] = p1;
        w2[k] = nw;
        y = g + nw;
    }
    v8i r;
    RoundLanes(y, r);
    // Lanes without a channel or filter carry 0 and never need it; when one
    // does, the exact path gives the value that the selection below drops.
    const v8i check = OutOfRange(y);
    if (AnySet(check)) [[unlikely]] {
        int faults = 0;
        r = FixLanes(check, y, r, x, &faults);
        // The sample stays as it was and the lane's state starts again.
        const v8i keep = ~LaneMask(faults);
        for (int l = 0; l < kLanes; ++l)
            if (faults & (1 << l)) f.faulted[l] = true;
        for (int k = 0; k < M; ++k) {
            w0[k] = reinterpret_cast<v8f>(reinterpret_cast<v8i>(w0[k]) & keep);
            w1[k] = reinterpret_cast<v8f>(reinterpret_cast<v8i>(w1[k]) & keep);
            w2[k] = reinterpret_cast<v8f>(reinterpret_cast<v8i>(w2[k]) & keep);
        }
    }
    x = f.whole ? r : Select(f.mask, r, x);
}

struct BaselineLanes {
    bool whole = false;  // every lane in use runs this stage: no selection needed
    bool enabled[kLanes] = {};
    bool any = false;
    v8i mask = {};
    v8f a = {}, b = {}, m = {};
    TBaselineState* states[kLanes] = {};

    void Setup(int lane, TBaselineState* s, float timeConstant, bool reset) {
        if (!s) return;
        if (reset) s->mean = 0;
        enabled[lane] = any = true;
        mask[lane] = -1;
        states[lane] = s;
        a[lane] = 1.0f / timeConstant;
        b[lane] = 1.0f - a[lane];
        m[lane] = s->mean;
    }
    void Finish(int used) {
        whole = true;
        for (int l = 0; l < used && l < kLanes; ++l) whole = whole && enabled[l];
    }
    void Store() {
        for (int l = 0; l < kLanes; ++l)
            if (enabled[l]) states[l]->mean = m[l];
    }
};

[[gnu::noinline]] v8i FixBaselineLanes(v8i check, v8f next, v8f d, v8i r, v8i in, int* faults) {
    for (int l = 0; l < kLanes; ++l) {
        if (!check[l]) continue;
        int32_t v;
        if (std::isfinite(next[l]) && RoundExact(d[l], v)) {
            r[l] = v;
        } else {
            *faults |= 1 << l;
            r[l] = in[l];
        }
    }
    return r;
}

[[gnu::always_inline]] inline void BaselineStep(v8i& in, const BaselineLanes& bl, v8f& m) {
    const v8f x = __builtin_convertvector(in, v8f);
    const v8f xa = x * bl.a;
    const v8f mb = m * bl.b;
    const v8f next = xa + mb;
    const v8f d = x - next;
    v8i r;
    RoundLanes(d, r);
    m = next;
    const v8i check = OutOfRange(d);
    if (AnySet(check)) [[unlikely]] {
        int faults = 0;
        r = FixBaselineLanes(check, next, d, r, in, &faults);
        // A running mean that has left the number range starts again.
        m = reinterpret_cast<v8f>(reinterpret_cast<v8i>(m) & ~LaneMask(faults));
    }
    in = bl.whole ? r : Select(bl.mask, r, in);
}

// The sample loop over both groups, with the section counts fixed so that
// the states stay in registers.
template <int MN, int MB>
void RunRows(v8i* rows, int32_t n, BaselineLanes* base, FilterLanes* notch, FilterLanes* band) {
    constexpr int SN = MN > 0 ? MN : 1, SB = MB > 0 ? MB : 1;
    v8f m[kGroups], n0[kGroups][SN], n1[kGroups][SN], n2[kGroups][SN], b0[kGroups][SB], b1[kGroups][SB],
        b2[kGroups][SB];
    for (int g = 0; g < kGroups; ++g) {
        m[g] = base[g].m;
        for (int k = 0; k < MN; ++k) n0[g][k] = notch[g].w0[k], n1[g][k] = notch[g].w1[k], n2[g][k] = notch[g].w2[k];
        for (int k = 0; k < MB; ++k) b0[g][k] = band[g].w0[k], b1[g][k] = band[g].w1[k], b2[g][k] = band[g].w2[k];
    }
    bool hasBase = false, hasNotch = false, hasBand = false;
    for (int g = 0; g < kGroups; ++g) {
        hasBase = hasBase || base[g].any;
        hasNotch = hasNotch || notch[g].any;
        hasBand = hasBand || band[g].any;
    }
    // One pass through all stages: the stages' recursions are independent
    // chains that overlap.
    v8i* end = rows + static_cast<size_t>(n) * kGroups;
    for (v8i* row = rows; row != end; row += kGroups)
#pragma GCC unroll 2
        for (int g = 0; g < kGroups; ++g) {
            v8i x = row[g];
            if (hasBase && base[g].any) BaselineStep(x, base[g], m[g]);
            if (hasNotch && notch[g].any) FilterStep<MN>(x, notch[g], n0[g], n1[g], n2[g]);
            if (hasBand && band[g].any) FilterStep<MB>(x, band[g], b0[g], b1[g], b2[g]);
            row[g] = x;
        }
    for (int g = 0; g < kGroups; ++g) {
        base[g].m = m[g];
        for (int k = 0; k < MN; ++k) notch[g].w0[k] = n0[g][k], notch[g].w1[k] = n1[g][k], notch[g].w2[k] = n2[g][k];
        for (int k = 0; k < MB; ++k) band[g].w0[k] = b0[g][k], band[g].w1[k] = b1[g][k], band[g].w2[k] = b2[g][k];
    }
}

template <int MN>
void RunRowsBand(int mb, v8i* rows, int32_t n, BaselineLanes* base, FilterLanes* notch, FilterLanes* band) {
    switch (mb) {
    case 0: return RunRows<MN, 0>(rows, n, base, notch, band);
    case 1: return RunRows<MN, 1>(rows, n, base, notch, band);
    case 2: return RunRows<MN, 2>(rows, n, base, notch, band);
    default: return RunRows<MN, 3>(rows, n, base, notch, band);
    }
}

void RunAll(v8i* rows, int32_t n, BaselineLanes* base, FilterLanes* notch, FilterLanes* band) {
    int mn = 0, mb = 0;
    for (int g = 0; g < kGroups; ++g) {
        mn = MaxInt(mn, notch[g].sections);
        mb = MaxInt(mb, band[g].sections);
    }
    static_assert(kMaxFilterSections == 3);
    switch (mn) {
    case 0: return RunRowsBand<0>(mb, rows, n, base, notch, band);
    case 1: return RunRowsBand<1>(mb, rows, n, base, notch, band);
    case 2: return RunRowsBand<2>(mb, rows, n, base, notch, band);
    default: return RunRowsBand<3>(mb, rows, n, base, notch, band);
    }
}

// Runs the block with `rowBuffer` holding room for n x kGroups rows of
// kLanes values, aligned to a row.
void RunChannelBlock(const TChannelStages* channels, int count, int32_t start, int32_t n, bool reset,
                     void* rowBuffer) {
    count = MaxInt(0, MinInt(count, 5));
    if (n <= 0 || start < 0 || start >= kSignalRingLength || count == 0) return;
    n = MinInt(n, kSignalRingLength);
    BaselineLanes base[kGroups];
    FilterLanes notch[kGroups], band[kGroups];
    bool any = false;
    for (int c = 0; c < count; ++c) {
        const TChannelStages& s = channels[c];
        const int g = c / kLanes, l = c % kLanes;
        base[g].Setup(l, s.baseline, s.timeConstant, reset);
        notch[g].Setup(l, s.notch, s.notchState, reset);
        band[g].Setup(l, s.band, s.bandState, reset);
        any = any || base[g].any || notch[g].any || band[g].any;
    }
    if (!any) return;
    for (int g = 0; g < kGroups; ++g) {
        const int used = count - g * kLanes;
        base[g].Finish(used);
        notch[g].Finish(used);
        band[g].Finish(used);
    }
    // The block's samples side by side, one row of lanes per position and
    // group, so that the loop works on whole registers.
    v8i* rows = static_cast<v8i*>(rowBuffer);
    const int32_t first = MinInt(n, kSignalRingLength - start);
    // Channels past `count` read and write a scratch ring that nobody sees.
    static thread_local int32_t scratch[kSignalRingLength];
    int32_t* ring[5];
    for (int c = 0; c < 5; ++c) ring[c] = c < count ? channels[c].ring : scratch;
    const auto pieces = [&](auto f) {
        f(0, start, first);
        if (n > first) f(first, 0, n - first);
    };
    pieces([&](int32_t at, int32_t from, int32_t length) {
        v8i* row = rows + static_cast<size_t>(at) * kGroups;
        for (int32_t i = 0; i < length; ++i, row += kGroups) {
            const int32_t p = from + i;
#if TAMRIX_LANES == 8
            row[0] = v8i{ring[0][p], ring[1][p], ring[2][p], ring[3][p], ring[4][p], 0, 0, 0};
#else
            row[0] = v8i{ring[0][p], ring[1][p], ring[2][p], ring[3][p]};
            row[1] = v8i{ring[4][p], 0, 0, 0};
#endif
        }
    });
    RunAll(rows, n, base, notch, band);
    pieces([&](int32_t at, int32_t from, int32_t length) {
        const v8i* row = rows + static_cast<size_t>(at) * kGroups;
        for (int32_t i = 0; i < length; ++i, row += kGroups) {
            const int32_t p = from + i;
            for (int c = 0; c < 5; ++c) ring[c][p] = row[c / kLanes][c % kLanes];
        }
    });
    for (int g = 0; g < kGroups; ++g) {
        base[g].Store();
        notch[g].Store();
        band[g].Store();
    }
}
}  // namespace
