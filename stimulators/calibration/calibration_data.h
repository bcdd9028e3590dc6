#pragma once

#include "hardware/calibration_record.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The photometric calibration of one full-field head as one data set: per
// light source and range the photometer readings against drive level, the
// polynomial fits of the flash series, the LEDs' chromaticities and full
// drive luminances, the dark adaptometer luminances and, on the dome, the
// xenon tube's fits. The calibration run fills it, the calibration screen
// shows and edits it, and it becomes the head's calibration and export
// files.

constexpr int kCalibrationColours = 4;  // red, green, blue, amber
constexpr int kMaxFitTerms = 9;
constexpr int32_t kFullDrive = 64000;
// Points a fit takes at most; a longer interval is thinned evenly.
constexpr int kMaxFitPoints = 256;

// One photometer reading.
struct TReading {
    int32_t Clocks = 0;  // drive level, 0..64000
    int32_t Count = 0;   // the console's light-sensor count of the step
    double Deviation = 0;
    double Value = 0;  // cd.s/m2 for flash series, cd/m2 for background series
};

// One series of readings, kept sorted by drive level, with its fit of drive
// against luminance.
class TTest {
public:
    explicit TTest(bool isFlash = true, int32_t durationMs = 4, int32_t terms = 2);

    int32_t DurationMs;
    uint8_t IsFlash;
    double Coefficients[kMaxFitTerms] = {};  // lowest power first
    double FitMin = 0;
    double FitMax = 0;

    int Size() const { return static_cast<int>(readings_.size()); }
    const TReading& Reading(int i) const { return readings_.at(static_cast<size_t>(i)); }
    // Of reading i; 0 past the end. A background series gives its reading
    // as the energy of one flash duration (cd/m2 x ms / 1000) when the
    // reading's drive is above 0.
    int32_t Clocks(int i) const;
    double Value(int i) const;
    double Deviation(int i) const;

    // Inserted in drive order; a reading at a drive already present
    // replaces that reading's count and value.
    void AddReading(const TReading& reading);
    void Clear() { readings_.clear(); }
    bool HasReadings() const { return !readings_.empty(); }

    int32_t Terms() const { return terms_; }
    // Stores the term count (1..9), zeroes the coefficients above it and
    // refits.
    void SetTerms(int32_t n);
    // The fitted polynomial at luminance x: the drive for that luminance.
    double Evaluate(double x) const;

    // Drive of the reading whose value is nearest (the first on ties).
    int32_t NearestClocks(double value) const;
    // Value of the reading whose drive is nearest (the first on ties), never
    // below 0.
    double ValueAtClocks(int32_t clocks) const;
    // Value of the first reading above 0.001; 0 when none.
    double FirstLitValue() const;
    // Every reading value and the fit interval become value x old / new;
    // then the series is refitted.
    void Rescale(double oldFactor, double newFactor);
    // Least-squares fit of drive against luminance over the readings in
    // [FitMin, FitMax]; fewer than two points leave the coefficients. A
    // singular set of points raises EMathError.
    void Fit();

private:
    std::vector<TReading> readings_;
    int32_t terms_;
};

// The ranges of a head, in the order of the data set's range table.
enum TRangeKind : int32_t {
    rkBrightPhotopic = 0,
    rkBrightScotopic = 1,
    rkDimPhotopic = 2,
    rkDimScotopic = 3,
    rkLowPhotopic = 4,
    rkLowScotopic = 5,
    rkXenonBrightPhotopic = 6,
    rkXenonBrightScotopic = 7,
    rkXenonDimPhotopic = 8,
    rkXenonDimScotopic = 9,
};
constexpr int kRangeKinds = 10;
// The three series of a xenon range.
enum TXenonSeries : int { xsLoAdc = 0, xsHiAdc = 1, xsTime = 2 };
constexpr int kXenonSeries = 3;

// Display bits of a range.
enum : uint32_t {
    dfRed = 1,
    dfGreen = 2,
    dfBlue = 4,
    dfAmber = 8,
    dfFlash = 16,
    dfBackground = 32,
    dfCount = 64,
    dfFit = 128,
    dfXenonLo = 0x100,
    dfXenonHi = 0x200,
    dfXenonTime = 0x400,
    dfXenonFit = 0x800,
};

// What the user changed by hand in a range's results (the values a run
// measures are known from their series).
enum : uint32_t {
    reLuminance = 0x1,  // << colour
    reCie = 0x10,       // << colour
    reCounts = 0x100,   // << colour
};

// One range of one light source set: an LED ring in one vision mode, or the
// xenon tube in one range and vision mode.
class TLEDRange {
public:
    TLEDRange(int32_t kind, int32_t durationMs, int32_t terms);

    bool ScalingActive = false;
    int32_t DurationMs;
    int32_t Kind;
    uint32_t DisplayFlags = 0xFFFF;
    // Per colour; a xenon range holds its LO-ADC, HI-ADC and time series in
    // entries 0..2.
    std::array<TTest, kCalibrationColours> FlashSeries;
    std::array<TTest, kCalibrationColours> BackgroundSeries;
    double FlashLuminance[kCalibrationColours] = {};  // cd/m2 at full drive
    QString CIEx[kCalibrationColours];
    QString CIEy[kCalibrationColours];
    int32_t MaxClocks = kFullDrive;
    int32_t BackgroundMaxClocks = kFullDrive;
    int32_t ClockSteps = 10;
    int32_t BackgroundClockSteps = 10;
    int32_t Counts[kCalibrationColours] = {};
    int32_t Flashes = 1;
    int32_t MaxFlashes = 10;
    double FlashExpConstant = 1.0;
    double ClockExpConstant = 1.0;
    int32_t Frequency = 10;
    double AppliedPhotopicScale[kCalibrationColours] = {1, 1, 1, 1};
    double PhotopicScale[kCalibrationColours] = {1, 1, 1, 1};
    double AppliedScotopicScale[kCalibrationColours] = {1, 1, 1, 1};
    double ScotopicScale[kCalibrationColours] = {1, 1, 1, 1};
    double AppliedPhotopicXenonScale = 1;
    double PhotopicXenonScale = 1;
    double AppliedScotopicXenonScale = 1;
    double ScotopicXenonScale = 1;
    // The results the user edited by hand (re* bits).
    uint32_t Edits = 0;

    bool IsXenon() const { return Kind >= rkXenonBrightPhotopic; }
    // 0 photopic, 1 scotopic.
    int VisionMode() const { return IsXenon() ? (Kind - rkXenonBrightPhotopic) % 2 : Kind % 2; }

    double GetFlash(int i) const { return FlashLuminance[i]; }
    // A negative or invalid luminance is stored as 0.
    void SetFlash(int i, double value);
    // Clears one series (set 0 flash, 1 background). Clearing a flash series
    // also clears its luminance; either resets the colour's applied scale of
    // the range's own vision mode, so the next scaling divides fresh
    // readings by the whole factor.
    void ClearSeries(int set, int i);
    // Clears every series of the range.
    void Clear();
    // Divides the stored values by the user's factors of the range's vision
    // mode, as far as they are not applied yet; only while ScalingActive.
    void ApplyScaling();
    // The first three flash series hold readings; an LED range of the dome
    // also needs the amber flash and background series.
    bool IsComplete(int stimulatorType) const;
    // Whether any flash series holds readings of this session.
    bool Measured() const;
};

// The data set of the head being calibrated.
class TGLINTROVER {
public:
    TGLINTROVER();

    bool Edited = false;
    std::array<std::unique_ptr<TLEDRange>, kRangeKinds> Ranges;
    int32_t Serial = 0;
    int32_t Model = 0;
    int32_t Temperature = 20;
    QString Photometer = QStringLiteral("IL1700");
    int32_t PowerLimit = 10;
    int32_t MeterPort = 1;  // 0 "COM 1", 1 "COM 2"
    // Dark adaptometer, cd/m2: bright white, bright blue, dim white, dim blue.
    double DarkAdaptometer[4] = {};
    // Which of the four the user edited (bit per value).
    uint32_t DarkEdits = 0;
    // The head: stimulator type 5 or 6 and connector 0 or 1.
    int StimulatorType = 0;
    int Head = 0;

    TLEDRange& Range(int kind) { return *Ranges.at(static_cast<size_t>(kind)); }
    const TLEDRange& Range(int kind) const { return *Ranges.at(static_cast<size_t>(kind)); }

    // Rebuilds the ranges empty from the head's stored record (or the
    // built-in defaults the console services give without one), with the
    // step-plan defaults of each range, and keeps the record as the base of
    // the next save.
    void LoadRecord(const TCalibrationRecord& stored, int type, int head, int32_t serial, int32_t model);
    const TCalibrationRecord& StoredRecord() const { return stored_; }
    // After a save: the record saved becomes the base of the next one.
    void Rebase(const TCalibrationRecord& stored) { stored_ = stored; }

    // Anything to save: a complete bright or dim LED range or xenon range.
    bool HasCompleteRange() const;
    // The head's record with what this session measured or the user edited
    // put over the stored one, dated `now`.
    TCalibrationRecord CalibrationRecord(double now) const;
    void WriteCalibrationFile(const QString& path) const;
    // The tab-separated export of the whole set.
    void WriteExportFile(const QString& path) const;

private:
    TCalibrationRecord stored_;
};

// Names used in files and on screen.
QString ColourName(int colour);       // "Red", "Green", "Blue", "Amber"
QString XenonSeriesName(int series);  // "LO-ADC", "HI-ADC", "Time"
QString VisionModeName(int mode);     // "Photopic", "Scotopic"
// "%5G": the general form padded on the left to five characters.
QString FormatWide5G(double value);
