// The channel filters with eight channels per register; this file alone is
// compiled for AVX (see hardware/CMakeLists.txt).
#include <cstdint>

struct TChannelStages;

#if defined(__AVX__)
#define TAMRIX_LANES 8
#include "hardware/signal_block_kernel.h"

extern const bool kAvxChannelBlock = true;

void FilterChannelBlockAvx(const TChannelStages* channels, int count, int32_t start, int32_t n, bool reset,
                           void* rowBuffer) {
    RunChannelBlock(channels, count, start, n, reset, rowBuffer);
}
#else
extern const bool kAvxChannelBlock = false;

void FilterChannelBlockAvx(const TChannelStages*, int, int32_t, int32_t, bool, void*) {}
#endif
