#pragma once

#include <cstdint>

// Sample helpers of the run loop and the averaging: trials are signed 32-bit
// samples, running sums signed 64-bit. Counts that divide are at least 1;
// windows lie inside the trial and arrays hold at least n elements (the
// callers guarantee it; these routines sit in the inner loops).

// sums[i] += samples[i] - offset, the difference formed in 32 bits (wrapping)
// and widened with its sign.
void AccumulateSamples(const int32_t* samples, int64_t* sums, int n, int32_t offset);

// out[i] = (sums[i] + count div 2) div count, signed division toward zero.
// A count of 0 gives 0.
void SumsToSamples(const int64_t* sums, int32_t* out, int n, int32_t count);

// AccumulateSamples, then SumsToSamples over the same n points: the same
// sums and averages, in one pass over them.
void AccumulateAndAverage(const int32_t* samples, int64_t* sums, int32_t* out, int n, int32_t offset,
                          int32_t count);

// Sum of samples[start .. start + count - 1] in 64 bits, divided by count
// (toward zero). A count of 0 gives 0.
int32_t WindowMean(const int32_t* samples, int start, int count);

// Flag bits of RemoveBaseline.
enum : int { BASELINE_REMOVE = 1, BASELINE_TREND = 2 };

// Baseline of a trial: 0 unless BASELINE_REMOVE is set; a window of 0 means
// the whole trial. With BASELINE_TREND a least-squares line through the first
// window (and, for a short window, the window that ends one sample before the
// last) is subtracted from every sample in place. Returns the mean of the
// (detrended) window.
int32_t RemoveBaseline(int32_t* samples, int n, int start, int window, int flags);

// Whether the helpers may use the processor's 256-bit vectors where it has
// them (the default). The results are the same either way; tests compare the
// two.
void SetWideSampleVectors(bool allowed);

// 1 when the trial is clipped (a sample at or beyond +-clipLimit from the
// reference) or flat (every sample within +-(flatLimit - 1)), else 0.
int RejectTrial(const int32_t* samples, int32_t reference, int n, int32_t flatLimit, int32_t clipLimit);
