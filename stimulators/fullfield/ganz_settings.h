#pragma once

#include <QString>
#include <cstdint>

// Positions of the full-field stimulator's settings list (format 263).
namespace GanzItem {
enum : int {
    Format = 0,
    PulseFrequency = 1,
    PulseIntensity = 2,
    FlashColor = 3,
    BackgroundIntensity = 4,
    BackgroundColor = 5,
    Flags = 6,
    PulsePeriod = 7,
    FixationLevel = 8,
    FlagsCopy = 9,
    FlashMode = 10,
    WaveFrequency = 11,
    WaveShape = 12,
    WaveTimeConstant = 13,
    WaveContrast = 14,
    FlashCycles = 15,
    UserFile = 16,
    UserVariable1 = 17,  // .. 20
    Output = 21,
    SourceIntensity = 22,
    SourceColor = 23,
    XenonAttenuation = 24,
    Count = 29,  // 25 .. 28 spare
};
}  // namespace GanzItem

// Positions of the EOG LED settings (format 256).
namespace EogItem {
enum : int {
    Format = 0,
    LedFrequency = 1,
    BackgroundIntensity = 2,
    BackgroundColor = 3,
    LedIntensity = 4,
    Flags = 5,
    FlagsCopy = 6,
    Count = 14,  // 7 .. 13 spare
};
}  // namespace EogItem

// Flag word of the full-field settings.
enum : int32_t {
    kGanzSingleFlash = 0x1,
    kGanzFixationCentre = 0x2,
    kGanzFlashPhotopic = 0x4,
    kGanzBackgroundPhotopic = 0x8,
    kGanzFixationLeft = 0x10,
    kGanzFixationRight = 0x20,
    kGanzPulseLuminance = 0x40,
    kGanzAlternate = 0x80,
    kGanzTrolands = 0x100,
    kGanzVariable1 = 0x400,  // .. 0x2000 variable 4
    kGanzBrightOnly = 0x4000,
    kGanzFixationBits = kGanzFixationCentre | kGanzFixationLeft | kGanzFixationRight,
};

// Flag word of the EOG LED settings.
enum : int32_t {
    kEogBackgroundPhotopic = 0x8,
    kEogAudible = 0x8000,
    kEogHighVolume = 0x10000,
    kEogSine = 0x20000,
};

// Flash modes of position 10.
enum : int { kFlashPulse = 0, kFlashWaveform = 1, kFlashUserFile = 2 };

constexpr int32_t kGanzFormat = 263;
constexpr int32_t kEogFormat = 256;

// The fixation bit of a "Fixation LEDS" choice (0 centre, 1 left, 2 right,
// 3 none) and back.
int32_t FixationFlag(int choice);
int FixationChoice(int32_t flags);

// The flash output of position 21: 0 head 1, 1 head 2, 2 both; anything
// else reads as head 1, the default.
class TMODULELIST;
int GanzOutput(const TMODULELIST& settings);

// The stimulus period of a frequency: 1000 / f ms rounded to the nearest
// integer, held within 32 bits; `none` when f is not above 0.
int32_t PeriodMs(double hz, int32_t none);

// Flash cycles as the dialog and the descriptions show them: "Continuous"
// (0), "Single" (1) or the count; and back (a count that is not a number,
// or below 0, reads as a single flash).
QString FlashCyclesText(int32_t cycles);
int32_t FlashCyclesOf(const QString& text);

// Units of the intensities.
inline QString LuminanceUnits() { return QStringLiteral("cd/m\u00B2"); }
inline QString EnergyUnits() { return QStringLiteral("cd.s/m\u00B2"); }
inline QString TrolandUnits() { return QStringLiteral("td/m\u00B2"); }
inline QString TrolandEnergyUnits() { return QStringLiteral("td.s/m\u00B2"); }
