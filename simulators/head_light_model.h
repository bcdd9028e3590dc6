#pragma once

#include <array>
#include <cstdint>

// The LED ranges of a head as the console drives them: the bright ring
// (range word 0), the dim ring (range word 1) and the dim ring's low range
// (range word 1 while command 25 selects it).
enum TLightRange : int { lrBright = 0, lrDim = 1, lrLow = 2 };
constexpr int kLightRanges = 3;
constexpr int kLedColours = 4;  // red, green, blue, amber

// How the IL1700 photometer is set up: its photopic filter, its scotopic
// filter, or no filter at all.
enum TMeterSetup : int { msPhotopic = 0, msScotopic = 1, msNoFilter = 2 };
constexpr int kMeterSetups = 3;

// What the meter can see of a head, in the order of the response table's
// columns: the four LEDs, the dark adaptometer's white and blue lights and
// the xenon tube.
enum TLightSource : int {
    lsRed = 0,
    lsGreen = 1,
    lsBlue = 2,
    lsAmber = 3,
    lsWhiteAdaptometer = 4,
    lsBlueAdaptometer = 5,
    lsXenon = 6
};
constexpr int kLightSources = 7;

// The dark adaptometer's lights in the order of their bits in command 18:
// 1 white dim, 2 white bright, 4 blue dim, 8 blue bright.
constexpr int kAdaptometerLights = 4;

// The xenon tube fires through the bright or the dim ring in one of three
// modes: LO-ADC (low capacitor), HI-ADC (high capacitor) and Time.
constexpr int kXenonRings = 2;  // 0 bright, 1 dim
constexpr int kXenonModes = 3;

// Drive count (0..64000) as a cubic of the photopic energy E (cd.s/m2) of
// one flash: c[0] + c[1] E + c[2] E^2 + c[3] E^3.
using TXenonCubic = std::array<double, 4>;

// The light of one simulated head, as one table of constants. Everything a
// test expects of a calibration comes from here:
// - what each LED gives at full drive in each range (photopic luminance),
//   and what the head's own light sensor counts of it;
// - how far the LEDs have drifted since they were calibrated;
// - the dark adaptometer's lights and the xenon tube's curves;
// - what the IL1700 reads of each source through each of its set-ups, and
//   what it reads after a zero in the dark;
// - what the S2000 spectrometer shows of the LEDs (lux and chromaticity),
//   which the operator types in.
// Levels are fractions 0..1 of full drive; the heads drive their lights in
// steps of 1/64000 (the console's counts), so a level reaches the nearest
// step.
struct THeadLightModel {
    // Photopic luminance (cd/m2) of each LED at full drive, per range.
    double ledLuminance[kLightRanges][kLedColours] = {};
    // Light-sensor counts of one 4 ms flash of each LED at full drive, per
    // range.
    double ledCounts[kLightRanges][kLedColours] = {};
    // Output of each LED now against its output at calibration.
    double drift[kLedColours] = {};
    // Photopic luminance (cd/m2) of each dark adaptometer light when lit at
    // level 64000 (bit order 1, 2, 4, 8).
    double adaptometerLuminance[kAdaptometerLights] = {};
    // Known cubics of drive count on flash energy, per ring and mode.
    TXenonCubic xenonCubic[kXenonRings][kXenonModes] = {};
    // Light-sensor counts of a full-drive xenon flash.
    double xenonCounts = 0;
    // Light-sensor counts of one flash with every output off.
    double darkCount = 0;
    // The IL1700's reading per photopic cd/m2 (cd.s/m2 for flashes) of each
    // source through each set-up: the photopic filter's small mismatch, the
    // scotopic filter's weighting, the bare sensor's own.
    double meterResponse[kMeterSetups][kLightSources] = {};
    // What the meter reads after a zero with every light off.
    double meterDark[kMeterSetups] = {};
    // The S2000 shows lux = this x the photopic luminance, for every colour.
    double s2000LuxPerCdm2 = 0;
    // The S2000's chromaticity x, y of each LED, bright ring then dim ring.
    double ledChromaticity[2][kLedColours][2] = {};
};

// The model of a head of hardware kind 5 (Glintrover), 6 (Auravault) or 7
// (Lanternwisp); other kinds give a head that makes no light.
THeadLightModel DefaultLightModel(int kind);

// Light-sensor counts of one flash of `onMs` milliseconds at `levels` in
// `range` with the xenon tube at `xenon` (fractions of full drive).
int64_t FlashSensorCount(const THeadLightModel& model, int range, const double levels[kLedColours], double xenon,
                         int onMs);
// Steady photopic luminance (cd/m2) of the LEDs at `levels` in `range`.
double SteadyLuminance(const THeadLightModel& model, int range, const double levels[kLedColours]);

// The drive count a cubic gives for a flash energy, and the photopic energy
// (cd.s/m2) of one flash at a drive count: the cubic solved for E (0 at
// and below the count of E = 0).
double XenonCount(const TXenonCubic& cubic, double energy);
double XenonEnergy(const TXenonCubic& cubic, double count);
// Ring (0 bright, 1 dim) and mode (0..2) of a flash from the range code in
// bits 0-2 of its flag word: 1-3 the dim ring's modes, 5-7 the bright
// ring's; without a code the tube fires through the bright ring in Time.
int XenonFlashRing(int32_t flags);
int XenonFlashMode(int32_t flags);

// What the meter reads through `setup` of steady LEDs at `levels` in
// `range` and the adaptometer lights at `adaptometer` (fractions of level
// 64000, bit order 1, 2, 4, 8).
double SteadyMeterReading(const THeadLightModel& model, int setup, int range, const double levels[kLedColours],
                          const double adaptometer[kAdaptometerLights]);
// What the meter integrates through `setup` of one flash: the LEDs at
// `levels` in `range` for `onMs` milliseconds and the tube at `xenon` (a
// fraction of full drive) in the ring and mode of `flags`.
double FlashMeterEnergy(const THeadLightModel& model, int setup, int range, const double levels[kLedColours],
                        int onMs, double xenon, int32_t flags);
