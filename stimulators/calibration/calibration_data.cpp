/*
 * Holds a head's calibration data in three layers: reading series, ranges and the head's set of
 * ten ranges. A series keeps photometer readings sorted by drive and fits a polynomial of drive
 * against luminance. A range groups one flash and one background series per colour and records in
 * its Applied* fields which user factor its values already carry. ApplyScaling therefore scales
 * only by applied/wanted, and ClearSeries first returns the kept series to raw values. LoadRecord
 * replaces every range, so no readings, edits or scales from an earlier head survive it.
 */
#include "stimulators/calibration/calibration_data.h"

#include "core/number_text.h"
#include "core/poly_fit.h"

#include <algorithm>
#include <cmath>

namespace CO = CalibrationOffset;

// ---- one series ----------------------------------------------------------------------------------------------

TTest::TTest(bool isFlash, int32_t durationMs, int32_t terms)
    : DurationMs(durationMs), IsFlash(isFlash ? 1 : 0), terms_(std::clamp(terms, 1, kMaxFitTerms)) {}

// An index outside 0..Size()-1 gives 0; NearestClocks relies on this for an empty series, where
// its best index stays -1.
int32_t TTest::Clocks(int i) const { return i >= 0 && i < Size() ? Reading(i).Clocks : 0; }

// For example, a background reading of 25 cd/m2 at drive above 0 in a 4 ms range gives 4 x 25 /
// 1000 = 0.1; a reading at drive 0 is returned unconverted.
double TTest::Value(int i) const {
    if (i < 0 || i >= Size()) return 0;
    const TReading& r = Reading(i);
    // A steady luminance held for one flash duration is an energy.
    if (!IsFlash && r.Clocks > 0) return DurationMs * r.Value / 1000.0;
    return r.Value;
}

double TTest::Deviation(int i) const { return i >= 0 && i < Size() ? Reading(i).Deviation : 0; }

// A linear scan keeps the vector in ascending drive order, which Fit's interval search relies on.
// A duplicate drive keeps the old reading's Deviation.
void TTest::AddReading(const TReading& reading) {
    for (auto it = readings_.begin(); it != readings_.end(); ++it) {
        if (it->Clocks == reading.Clocks) {
            it->Count = reading.Count;
            it->Value = reading.Value;
            return;
        }
        if (it->Clocks > reading.Clocks) {
            readings_.insert(it, reading);
            return;
        }
    }
    readings_.push_back(reading);
}

// For example, 12 becomes 9 and 0 becomes 1; coefficients at or above the new count are zeroed
// before the refit, so a failed refit still leaves none beyond it.
void TTest::SetTerms(int32_t n) {
    terms_ = std::clamp(n, 1, kMaxFitTerms);
    std::fill(Coefficients + terms_, Coefficients + kMaxFitTerms, 0.0);
    Fit();
}

// Horner's rule over the lowest-power-first coefficients. For example, terms 3 with {1, 2, 3} at x
// = 2 gives 3, then 3 x 2 + 2 = 8, then 8 x 2 + 1 = 17.
double TTest::Evaluate(double x) const {
    double y = 0;
    for (int i = terms_ - 1; i >= 0; --i) y = y * x + Coefficients[i];
    return y;
}

// The strict < keeps the earliest reading on ties.
int32_t TTest::NearestClocks(double value) const {
    int best = -1;
    double distance = 0;
    for (int i = 0; i < Size(); ++i) {
        const double d = std::fabs(Value(i) - value);
        if (best < 0 || d < distance) {
            best = i;
            distance = d;
        }
    }
    return Clocks(best);
}

// The drive difference is taken in 64 bits; an empty series gives 0.
double TTest::ValueAtClocks(int32_t clocks) const {
    int best = -1;
    int64_t distance = 0;
    for (int i = 0; i < Size(); ++i) {
        const int64_t d = std::llabs(static_cast<int64_t>(Clocks(i)) - clocks);
        if (best < 0 || d < distance) {
            best = i;
            distance = d;
        }
    }
    return best < 0 ? 0.0 : std::max(0.0, Value(best));
}

// The 0.001 threshold skips readings taken while the light was effectively off.
double TTest::FirstLitValue() const {
    for (int i = 0; i < Size(); ++i)
        if (Value(i) > 0.001) return Value(i);
    return 0;
}

// A new factor of 0 leaves the series untouched. For example, old 1 and new 2 halve every value
// and both fit limits; Rescale(2, 1) restores them.
void TTest::Rescale(double oldFactor, double newFactor) {
    if (newFactor == 0) return;
    const double k = oldFactor / newFactor;
    for (TReading& r : readings_) r.Value *= k;
    FitMin *= k;
    FitMax *= k;
    Fit();
}

// lo ends at the last reading whose value is at most FitMin (0 if none), and hi at the last at
// most FitMax. With values rising along the drive-sorted readings, this spans the interval from
// just below FitMin to FitMax.
void TTest::Fit() {
    if (readings_.empty()) return;
    int lo = 0, hi = 0;
    for (int i = 0; i < Size(); ++i) {
        if (Value(i) <= FitMin) lo = i;
        if (Value(i) <= FitMax) hi = i;
    }
    const int n = hi - lo + 1;
    // One point cannot be fitted; the earlier coefficients stay.
    if (n < 2) return;
    // A long interval is thinned to points spread evenly across it, both
    // ends included.
    const int points = std::min(n, kMaxFitPoints);
    std::vector<double> x(static_cast<size_t>(points)), y(static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
        // For example, with n = 1000 and 256 points, k = 1 picks lo + lround(999 / 255) = lo + 4,
        // and k = 255 picks lo + 999 = hi.
        const int i = points == n ? lo + k : lo + static_cast<int>(std::lround(static_cast<double>(k) * (n - 1) / (points - 1)));
        x[static_cast<size_t>(k)] = Value(i);
        y[static_cast<size_t>(k)] = Clocks(i);
    }
    double fitted[kMaxFitTerms] = {};
    bool error = false;
    double fitValue = 0;
    // Luminance is the x-axis and drive the y-axis, so Evaluate maps a wanted luminance to a
    // drive.
    PolyFit(x.data(), y.data(), points, terms_, fitted, error, fitValue);
    // On a fit error the previous coefficients stay.
    if (error) return;
    std::copy(fitted, fitted + terms_, Coefficients);
    std::fill(Coefficients + terms_, Coefficients + kMaxFitTerms, 0.0);
}

// ---- one range ----------------------------------------------------------------------------------------------

TLEDRange::TLEDRange(int32_t kind, int32_t durationMs, int32_t terms) : DurationMs(durationMs), Kind(kind) {
    // Every colour's flash and background series share the range's duration and term count.
    for (int i = 0; i < kCalibrationColours; ++i) {
        FlashSeries[static_cast<size_t>(i)] = TTest(true, durationMs, terms);
        BackgroundSeries[static_cast<size_t>(i)] = TTest(false, durationMs, terms);
        CIEx[i] = CIEy[i] = QStringLiteral("0");
    }
}

// NaN, infinity, zero and negative values are all stored as 0.
void TLEDRange::SetFlash(int i, double value) {
    if (i < 0 || i >= kCalibrationColours) return;
    FlashLuminance[i] = std::isfinite(value) && value > 0 ? value : 0.0;
}

// Any set other than 0 clears the background series. For example, with an applied factor of 2, the
// kept series is rescaled by 2 / 1, which doubles it back to raw readings.
void TLEDRange::ClearSeries(int set, int i) {
    if (i < 0 || i >= kCalibrationColours) return;
    const bool photopic = VisionMode() == 0;
    if (IsXenon()) {
        // The xenon series share one factor: the others go back to their raw
        // readings so that the next scaling treats them all alike.
        double& applied = photopic ? AppliedPhotopicXenonScale : AppliedScotopicXenonScale;
        for (int s = 0; s < kXenonSeries; ++s)
            if (s != i) FlashSeries[static_cast<size_t>(s)].Rescale(applied, 1.0);
        if (set == 0) FlashSeries[static_cast<size_t>(i)].Clear();
        else BackgroundSeries[static_cast<size_t>(i)].Clear();
        applied = 1.0;
        return;
    }
    double& applied = photopic ? AppliedPhotopicScale[i] : AppliedScotopicScale[i];
    // A colour's flash and background series share one factor: the one kept
    // goes back to raw readings.
    if (set == 0) {
        BackgroundSeries[static_cast<size_t>(i)].Rescale(applied, 1.0);
        FlashSeries[static_cast<size_t>(i)].Clear();
        FlashLuminance[i] = 0;
    } else {
        FlashSeries[static_cast<size_t>(i)].Rescale(applied, 1.0);
        FlashLuminance[i] *= applied;
        BackgroundSeries[static_cast<size_t>(i)].Clear();
    }
    applied = 1.0;
}

void TLEDRange::Clear() {
    for (int i = 0; i < kCalibrationColours; ++i) {
        FlashSeries[static_cast<size_t>(i)].Clear();
        BackgroundSeries[static_cast<size_t>(i)].Clear();
        FlashLuminance[i] = 0;
        AppliedPhotopicScale[i] = AppliedScotopicScale[i] = 1.0;
    }
    AppliedPhotopicXenonScale = AppliedScotopicXenonScale = 1.0;
}

// For example, applied 1 and wanted 2 halve both series and the full-drive luminance and then
// record 2, so a second call changes nothing.
void TLEDRange::ApplyScaling() {
    if (!ScalingActive) return;
    const bool photopic = VisionMode() == 0;
    if (IsXenon()) {
        double& applied = photopic ? AppliedPhotopicXenonScale : AppliedScotopicXenonScale;
        const double wanted = photopic ? PhotopicXenonScale : ScotopicXenonScale;
        if (applied == wanted) return;
        for (int s = 0; s < kXenonSeries; ++s) FlashSeries[static_cast<size_t>(s)].Rescale(applied, wanted);
        applied = wanted;
        return;
    }
    for (int i = 0; i < kCalibrationColours; ++i) {
        double& applied = photopic ? AppliedPhotopicScale[i] : AppliedScotopicScale[i];
        const double wanted = photopic ? PhotopicScale[i] : ScotopicScale[i];
        // A wanted factor of 0 is skipped here, so FlashLuminance is never divided by zero.
        if (applied == wanted || wanted == 0) continue;
        FlashSeries[static_cast<size_t>(i)].Rescale(applied, wanted);
        BackgroundSeries[static_cast<size_t>(i)].Rescale(applied, wanted);
        FlashLuminance[i] = FlashLuminance[i] * applied / wanted;
        applied = wanted;
    }
}

// Entries 0..2 are red, green and blue for an LED range, and the three xenon series for a xenon
// range.
bool TLEDRange::IsComplete(int stimulatorType) const {
    for (int i = 0; i < 3; ++i)
        if (!FlashSeries[static_cast<size_t>(i)].HasReadings()) return false;
    if (!IsXenon() && stimulatorType == kHardwareAuravault)
        return FlashSeries[3].HasReadings() && BackgroundSeries[3].HasReadings();
    return true;
}

bool TLEDRange::Measured() const {
    return std::any_of(FlashSeries.begin(), FlashSeries.end(), [](const TTest& t) { return t.HasReadings(); });
}

// ---- the data set ---------------------------------------------------------------------------------------------

namespace {
struct TRangeDefaults {
    // The fields are listed in the order NewRange copies them.
    int32_t clockSteps, backgroundMaxClocks, backgroundClockSteps, flashes, maxFlashes, frequency;
    double exponent;
};
// By strength: bright, dim and low LEDs, then the xenon ranges.
const TRangeDefaults kBrightDefaults = {8, 3200, 4, 10, 10, 1, 1.0};
const TRangeDefaults kDimDefaults = {2, kFullDrive, 2, 20, 10, 2, 1.0};
const TRangeDefaults kLowDefaults = {1, kFullDrive, 1, 100, 10, 10, 1.0};
const TRangeDefaults kXenonDefaults = {16, kFullDrive, 10, 3, 3, 1, 4.0};

// This relies on the enum order: kinds 6..9 are xenon, 4..5 low, 2..3 dim and 0..1 bright.
const TRangeDefaults& DefaultsOf(int kind) {
    if (kind >= rkXenonBrightPhotopic) return kXenonDefaults;
    if (kind >= rkLowPhotopic) return kLowDefaults;
    if (kind >= rkDimPhotopic) return kDimDefaults;
    return kBrightDefaults;
}

std::unique_ptr<TLEDRange> NewRange(int kind) {
    const bool xenon = kind >= rkXenonBrightPhotopic;
    // Xenon ranges get a 2 ms duration with four fit terms; LED ranges get 4 ms with two terms, a
    // straight-line fit.
    auto range = std::make_unique<TLEDRange>(kind, xenon ? 2 : 4, xenon ? 4 : 2);
    const TRangeDefaults& d = DefaultsOf(kind);
    range->ClockSteps = d.clockSteps;
    range->BackgroundMaxClocks = d.backgroundMaxClocks;
    range->BackgroundClockSteps = d.backgroundClockSteps;
    range->Flashes = d.flashes;
    range->MaxFlashes = d.maxFlashes;
    range->Frequency = d.frequency;
    range->FlashExpConstant = range->ClockExpConstant = d.exponent;
    return range;
}

// The record block of an LED range: bright, dim, low.
int LedBlock(int kind) {
    // Kinds are tested in the same order as in DefaultsOf.
    if (kind >= rkLowPhotopic) return CO::MatrixL;
    if (kind >= rkDimPhotopic) return CO::MatrixD;
    return CO::MatrixB;
}
}  // namespace

TGLINTROVER::TGLINTROVER() {
    // Every slot is filled, so Range never dereferences an empty pointer.
    for (int k = 0; k < kRangeKinds; ++k) Ranges[static_cast<size_t>(k)] = NewRange(k);
}

void TGLINTROVER::LoadRecord(const TCalibrationRecord& stored, int type, int head, int32_t serial, int32_t model) {
    stored_ = stored;
    StimulatorType = type;
    Head = head;
    Serial = serial;
    Model = model;
    Photometer = QStringLiteral("IL1700");
    // The limit in force, as the stimulator reads it (0 to 100 %, as the
    // calibration reader bounds it), stays until the user changes it.
    PowerLimit = stored.Int(CO::PowerLimits);
    Edited = false;
    DarkEdits = 0;
    for (int k = 0; k < kRangeKinds; ++k) {
        Ranges[static_cast<size_t>(k)] = NewRange(k);
        // Xenon ranges take nothing from the record here; they stay empty.
        if (k >= rkXenonBrightPhotopic) continue;
        TLEDRange& r = Range(k);
        // The low ranges show the dim block's chromaticities.
        const int cieBlock = k >= rkDimPhotopic ? CO::MatrixD : CO::MatrixB;
        // For kinds 0..5, VisionMode is Kind % 2.
        const int lumField = r.VisionMode() == 0 ? CO::MatrixPhotopic : CO::MatrixScotopic;
        // Only red, green and blue are loaded; amber keeps the constructor's "0" chromaticities
        // and a luminance of 0.
        for (int i = 0; i < 3; ++i) {
            r.CIEx[i] = FormatFixed(stored.Matrix(cieBlock, CO::MatrixX, i), 3);
            r.CIEy[i] = FormatFixed(stored.Matrix(cieBlock, CO::MatrixY, i), 3);
            r.SetFlash(i, stored.Matrix(LedBlock(k), lumField, i));
        }
    }
    // The counts are 4-byte integers per colour and go to the bright photopic range only.
    for (int i = 0; i < 3; ++i) Range(rkBrightPhotopic).Counts[i] = stored.Int(CO::LightReading + 4 * i);
    for (int i = 0; i < 2; ++i) {
        // The values are 8-byte reals. Index order is bright white, bright blue, dim white, dim
        // blue, matching DarkAdaptometer.
        DarkAdaptometer[i] = stored.Real(CO::DarkAdaptometerBright + 8 * i);
        DarkAdaptometer[2 + i] = stored.Real(CO::DarkAdaptometerDim + 8 * i);
    }
}

bool TGLINTROVER::HasCompleteRange() const {
    // The low kinds 4 and 5 are left out, so a low range alone gives nothing to save.
    for (int k : {0, 1, 2, 3, 6, 7, 8, 9})
        if (Range(k).IsComplete(StimulatorType)) return true;
    return false;
}

QString ColourName(int colour) {
    static const char* const names[] = {"Red", "Green", "Blue", "Amber"};
    return colour >= 0 && colour < 4 ? QString::fromLatin1(names[colour]) : QString();
}

QString XenonSeriesName(int series) {
    static const char* const names[] = {"LO-ADC", "HI-ADC", "Time"};
    return series >= 0 && series < 3 ? QString::fromLatin1(names[series]) : QString();
}

// Any mode other than 0 is named Scotopic.
QString VisionModeName(int mode) { return mode == 0 ? QStringLiteral("Photopic") : QStringLiteral("Scotopic"); }

// rightJustified pads only; longer text is kept whole.
QString FormatWide5G(double value) { return FormatGeneral(value).rightJustified(5, QLatin1Char(' ')); }
