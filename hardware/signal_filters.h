#pragma once

#include "hardware/filter_file.h"

#include <cstdint>

// The sample arithmetic of the signal path. Every ring has kSignalRingLength
// positions and wraps from the last to 0.
constexpr int kSignalRingLength = 8000;

// i + k on a ring; raises ETAMRIXERROR "incwrap overflow" for k of a whole
// ring or more.
int32_t IncWrap(int32_t i, int32_t k);
// Positions from a up to (not including) b on a ring.
int32_t RingSpan(int32_t a, int32_t b);

// State of one channel's first-order baseline removal.
struct TBaselineState {
    float mean = 0;
};

// Removes the baseline from n samples of `ring` starting at `start`, with
// time constant `timeConstant` samples; `reset` starts the running mean at 0.
void RemoveBaselineInRing(int32_t* ring, int32_t start, int32_t n, float timeConstant, TBaselineState& state,
                          bool reset);

// State of a cascade of second-order sections: three values per section.
struct TSectionState {
    float w[3 * kMaxFilterSections] = {};
    void Clear();
};

// Runs the cascaded sections of a filter with `taps` coefficients over n
// samples of `ring` from `start`, in place, in single precision; `reset`
// clears the state first. A sample whose arithmetic fails (overflow, not a
// number) clears the state and stays as it was.
void FilterSectionsInRing(int32_t* ring, int32_t start, int32_t n, const float* coefficients, int32_t taps,
                          TSectionState& state, bool reset);

// Decimation by averaging: while at least `factor` samples are available,
// their 64-bit sum divided by the factor (toward zero) is written to `out` at
// `writePos`. Both positions advance; `available` is reduced.
void DecimateRing(const int32_t* in, int32_t* out, int32_t& readPos, int32_t& writePos, int32_t& available,
                  int32_t factor);
// The same for marker words, combining the words a decimated word replaces
// by OR so that no trigger bit is lost.
void DecimateMarkerRing(const int32_t* in, int32_t* out, int32_t& readPos, int32_t& writePos, int32_t& available,
                        int32_t factor);

// Searches the markers from a up to b (exclusive) for a word with any of its
// low 16 bits set. Found at p: `triggerPosition` := p - preTrigger (wrapped)
// and the result is the number of positions before p; not found: the whole
// span and `triggerPosition` unchanged.
int32_t SearchTrigger(const int32_t* markers, int32_t a, int32_t b, int32_t preTrigger, int32_t& triggerPosition);
