#pragma once

#include <cstdint>
#include <functional>

// What the console facade needs from the calibration store, which lives
// beside it and installs these when it is created.

// The 16-bit xenon drive of a flash strength (cd.s/m2, negative for the
// scotopic ranges); `flags` is updated by the computation.
using XenonDriveFunction =
    std::function<int32_t(int stimulator, double strength, int32_t duration, int32_t& flags)>;
void SetXenonDriveFunction(XenonDriveFunction function);
// Without an installed computation the drive is 0 and the flags stay.
int32_t ConsoleXenonDrive(int stimulator, double strength, int32_t duration, int32_t& flags);

// The 32-bit gamma word `index` (0..255) of the pattern stimulator's
// calibration record with this serial number; false when no such record is
// stored.
using PatternGammaFunction = std::function<bool(int serial, int index, uint32_t& word)>;
void SetPatternGammaFunction(PatternGammaFunction function);
bool ConsolePatternGamma(int serial, int index, uint32_t& word);
