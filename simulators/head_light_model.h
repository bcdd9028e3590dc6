#pragma once

#include <cstdint>

// The LED ranges of a head as the console drives them: the bright ring
// (range word 0), the dim ring (range word 1) and the dim ring's low range
// (range word 1 while command 25 selects it).
enum TLightRange : int { lrBright = 0, lrDim = 1, lrLow = 2 };
constexpr int kLightRanges = 3;
constexpr int kLedColours = 4;  // red, green, blue, amber

// The light of one simulated head, as one table of constants: what each LED
// gives at full drive in each range, what the xenon tube gives, how far the
// LEDs have drifted since they were calibrated, and what the light sensor
// counts in the dark. Levels are fractions 0..1 of full drive.
struct THeadLightModel {
    // Photopic luminance (cd/m2) of each LED at full drive, per range.
    double ledLuminance[kLightRanges][kLedColours];
    // Light-sensor counts of one 4 ms flash of each LED at full drive, per
    // range.
    double ledCounts[kLightRanges][kLedColours];
    // Output of each LED now against its output at calibration.
    double drift[kLedColours];
    // Flash energy (cd.s/m2) and light-sensor counts of the xenon tube at
    // full drive.
    double xenonEnergy;
    double xenonCounts;
    // Light-sensor counts of one flash with every output off.
    double darkCount;
};

// The model of a head of hardware kind 5 (Glintrover), 6 (Auravault) or 7
// (Lanternwisp); other kinds give a head that makes no light.
THeadLightModel DefaultLightModel(int kind);

// Light-sensor counts of one flash of `onMs` milliseconds at `levels` in
// `range` with the xenon tube at `xenon` (fractions of full drive).
int64_t FlashSensorCount(const THeadLightModel& model, int range, const double levels[kLedColours], double xenon,
                         int onMs);
// Steady luminance (cd/m2) of the LEDs at `levels` in `range`.
double SteadyLuminance(const THeadLightModel& model, int range, const double levels[kLedColours]);
