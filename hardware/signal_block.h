#pragma once

#include "hardware/filter_file.h"
#include "hardware/signal_filters.h"

#include <cstdint>

// What one channel's raw samples pass through in a data block.
struct TChannelStages {
    int32_t* ring = nullptr;
    TBaselineState* baseline = nullptr;  // null: no baseline removal
    float timeConstant = 0;
    const TFilterRecord* notch = nullptr;  // null: no notch filter
    TSectionState* notchState = nullptr;
    const TFilterRecord* band = nullptr;  // null: no band filter
    TSectionState* bandState = nullptr;
};

// Runs baseline removal, notch filter and band filter over n samples from
// `start` of up to five channels at once. The result is exactly that of
// RemoveBaselineInRing and FilterSectionsInRing run on each channel in turn;
// the channels only share the loop. `reset` starts every state afresh.
void FilterChannelBlock(const TChannelStages* channels, int count, int32_t start, int32_t n, bool reset);

// The routine runs eight channels per register where the processor has AVX,
// else four. Tests switch AVX off to check the other path; returns whether
// AVX was in use before.
bool AllowAvxChannelBlock(bool allowed);
