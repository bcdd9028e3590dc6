/*
 * Sends each channel block either to the eight-lane kernel built for AVX or to the four-lane
 * kernel built here. The choice is made on every call from the test switch and a processor check
 * that runs once. Both kernels work in a per-thread row buffer sized here.
 */
#include "hardware/signal_block.h"

#include <vector>

// Set before the include so that this file's copy of the kernel runs four lanes per register.
#define TAMRIX_LANES 4
#include "hardware/signal_block_kernel.h"

// Compiled for AVX in a file of its own; used only where the processor has it.
void FilterChannelBlockAvx(const TChannelStages* channels, int count, int32_t start, int32_t n, bool reset,
                           void* rowBuffer);
extern const bool kAvxChannelBlock;

namespace {
// Eight values fill one position in either kernel: two groups of four lanes, or one group of
// eight.
struct alignas(32) Row {
    int32_t v[8];
};

bool HasAvx() {
#if defined(__x86_64__) || defined(__i386__)
    // True only when the AVX file was compiled with AVX and the processor reports it.
    static const bool avx = kAvxChannelBlock && __builtin_cpu_supports("avx");
    return avx;
#else
    return false;
#endif
}

bool& AvxAllowed() {
    static bool allowed = true;
    return allowed;
}
}  // namespace

bool AllowAvxChannelBlock(bool allowed) {
    const bool before = AvxAllowed();
    AvxAllowed() = allowed;
    // Reports whether AVX was actually in use, not only whether it was allowed.
    return before && HasAvx();
}

void FilterChannelBlock(const TChannelStages* channels, int count, int32_t start, int32_t n, bool reset) {
    if (n <= 0) return;
    thread_local std::vector<Row> rows;
    // Capped at the ring length, the same limit RunChannelBlock applies to n.
    rows.resize(static_cast<size_t>(n < kSignalRingLength ? n : kSignalRingLength));
    if (AvxAllowed() && HasAvx())
        FilterChannelBlockAvx(channels, count, start, n, reset, rows.data());
    else
        RunChannelBlock(channels, count, start, n, reset, rows.data());
}
