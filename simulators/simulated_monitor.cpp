#include "simulators/simulated_monitor.h"

#include "hardware/console_packets.h"

#include <algorithm>
#include <cmath>

void TSimulatedMonitor::Take(const uint32_t* packet, int words) {
    // Header, entry count, mode, then the entries: the fixation's first
    // entry is its mask, the next three the square's colour.
    if (!packet || words < 7 || SplitHeader(packet[0]).command != kCmdColourTable) return;
    if ((packet[2] & 15u) != 7u) return;
    for (size_t c = 0; c < 3; ++c) fixation_[c] = static_cast<int>(std::min<uint32_t>(packet[4 + c], 255u));
}

double TSimulatedMonitor::Luminance() const {
    double sum = black;
    for (size_t c = 0; c < 3; ++c) sum += maximum[c] * std::pow(fixation_[c] / 255.0, gamma[c]);
    return sum;
}
