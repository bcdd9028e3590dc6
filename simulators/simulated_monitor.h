#pragma once

#include <array>
#include <cstdint>

// The monitor of the QVT pattern generator as a photometer held at its
// centre sees it: the fixation square there shows the colour of the last
// fixation command (command 39, its low four mode bits 7), its three levels
// as the generator was sent them (after the console's gamma tables). Each
// primary gives its maximum luminance at level 255 along a power curve; the
// screen leaves a little light even at black.
class TSimulatedMonitor {
public:
    std::array<double, 3> maximum = {21.0, 72.0, 9.0};  // cd/m2 at level 255
    std::array<double, 3> gamma = {2.2, 2.3, 2.1};
    double black = 0.04;  // cd/m2 with every level 0

    // A colour table command as the console took it (header first).
    void Take(const uint32_t* packet, int words);
    // The luminance of the fixation square now.
    double Luminance() const;

private:
    std::array<int, 3> fixation_{};
};
