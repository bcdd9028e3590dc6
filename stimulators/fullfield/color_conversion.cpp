/*
 * Turns a head's CIE xyY colour requests into LED or xenon drive levels and back, using each
 * head's per-range colour transforms and scotopic weights held in heads_. ColorToDriveLevels is
 * the entry point. It resolves built-in colour codes through ResolveColorCode, turns scotopic
 * requests into photopic ones with ScotopicToPhotopic, and lets TryColorRange try the allowed
 * ranges up to bright until one holds the colour. The gamut, limit and text queries below reuse
 * the same conversions. TryColorRange briefly lowers the bright transform's minimum drive, so that
 * transform is shared state that changes during a conversion.
 */
#include "stimulators/fullfield/full_field_state.h"

#include "core/conversions.h"
#include "core/number_text.h"

#include <algorithm>
#include <cmath>

namespace {
// While the bright range converts a colour it accepts drives down to this.
constexpr double kBrightMinimumDrive = 1.0 / 64000.0;
// Minimum drive the bright transform gets back after each TryColorRange conversion; it equals the
// value LoadStimulatorCalibration gives every LED range.
constexpr double kMinimumDrive = 1.0 / 6400.0;

// The drive (red, green, blue, amber) a built-in code stands for; false for
// codes that are not converted.
bool CodeDrive(double code, TColor& drive) {
    // Codes missing from this table, among them White-6500K and the xenon codes, return false;
    // ResolveColorCode handles those before calling here. Peak maps to an all-zero drive.
    static const struct {
        int code;
        TColor drive;
    } kDrives[] = {{kColorAmber, {0, 0, 0, 1}}, {kColorYellow, {1, 1, 0, 0}}, {kColorRed, {1, 0, 0, 0}},
                   {kColorGreen, {0, 1, 0, 0}}, {kColorBlue, {0, 0, 1, 0}},   {kColorRod, {0, 1, 1, 0}},
                   {kColorPeak, {0, 0, 0, 0}}};
    for (const auto& d : kDrives)
        if (code == d.code) {
            drive = d.drive;
            return true;
        }
    return false;
}

// Dot product of the four LED drives with four per-LED weights; with scotopicWeights it gives a
// drive's scotopic luminance. Example: drive {0.5, 0, 0, 1} with weights {2, 3, 4, 5} gives 1 + 5
// = 6.
double WeightedSum(const TColor& drive, const double weights[4]) {
    double s = 0;
    for (int i = 0; i < 4; ++i) s += drive[static_cast<size_t>(i)] * weights[i];
    return s;
}
}  // namespace

// Replaces a colour code in colour[0..1] with the chromaticity it stands for on this head and
// range, leaving colour[2] (luminance) untouched. Plain coordinates and codes without a table
// drive pass through unchanged and still return true; only a failed ConvertColor returns false.
bool TFullFieldState::ResolveColorCode(int head, int range, TColor& colour) {
    const double x = colour[0], y = colour[1];
    if (!IsColorCode(x, y)) return true;
    if (x == kColorWhite6500) {
        colour[0] = 0.313;
        colour[1] = 0.329;
        return true;
    }
    // Every xenon code, the plain one and the numbered ones below it, maps to x = y = 1, where
    // LoadStimulatorCalibration puts the xenon transform's drive primary.
    if (x <= kColorXenon) {
        colour[0] = colour[1] = 1.0;
        return true;
    }
    TColor drive;
    if (!CodeDrive(x, drive)) return true;
    TColor xyY;
    // The code's drive goes through this head's transform for this range, so one code can resolve
    // to different chromaticities per range and per head.
    const int flags = ConvertColor(heads_[head & 1].transforms[static_cast<size_t>(range & 3)], COLOR_RGB, drive,
                                   COLOR_CIE_XYY, xyY, false);
    if (flags != 0) return false;
    colour[0] = xyY[0];
    colour[1] = xyY[1];
    return true;
}

// With fromDrive the colour is already a four-LED drive; otherwise its xyY is first converted to
// drive on the given range. The luminance is written even when that conversion reports flags, and
// false is then returned.
bool TFullFieldState::ScotopicLuminance(int head, int range, bool fromDrive, double& luminance,
                                        const TColor& colour) {
    const THeadColours& h = heads_[head & 1];
    range &= 3;
    TColor drive = colour;
    int flags = 0;
    if (!fromDrive) flags = ConvertColor(h.transforms[static_cast<size_t>(range)], COLOR_CIE_XYY, colour, COLOR_RGB,
                                         drive, false);
    luminance = WeightedSum(drive, h.scotopicWeights[range]);
    return flags == 0;
}

// Photopic Y of the colour whose scotopic luminance is colour[2], found by linearity. The
// chromaticity is converted at Y = 0.001 (with fitting) to a drive, the drive is scaled until its
// scotopic sum equals the request, and the scaled drive is converted back to xyY. Example: with a
// sum of 0.002 and a request of 5 the drive is multiplied by 2500. A failed first conversion
// yields 0.001; a non-positive sum gives a zero drive.
double TFullFieldState::ScotopicToPhotopic(int head, int range, const TColor& colour) {
    const THeadColours& h = heads_[head & 1];
    range &= 3;
    const TCOLORMATRIX& m = h.transforms[static_cast<size_t>(range)];
    TColor drive;
    if (ConvertColor(m, COLOR_CIE_XYY, {colour[0], colour[1], 0.001, 0}, COLOR_RGB, drive, true) != 0) return 0.001;
    const double s = WeightedSum(drive, h.scotopicWeights[range]);
    const double factor = s > 0 ? colour[2] / s : 0;
    for (double& v : drive) v *= factor;
    TColor xyY;
    ConvertColor(m, COLOR_DRIVE, drive, COLOR_CIE_XYY, xyY, false);
    return xyY[2];
}

// Tries one range. On success it returns that range, with out holding the four drives and a xenon
// level of 0. Otherwise it returns kRangeOutOfGamut and leaves out untouched.
int TFullFieldState::TryColorRange(int head, int range, bool photopic, bool fit, double x, double y,
                                   double intensity, TLevels& out) {
    TColor c = {x, y, intensity, 0};
    if (!ResolveColorCode(head, range, c)) return kRangeOutOfGamut;
    if (!photopic) c[2] = ScotopicToPhotopic(head, range, c);
    TCOLORMATRIX& m = heads_[head & 1].transforms[static_cast<size_t>(range)];
    // During this one conversion the bright transform accepts drives ten times smaller than the
    // other ranges. It is restored straight afterwards, before the gamut check below reads it.
    if (range == kRangeBright) m.minimumDrive = kBrightMinimumDrive;
    TColor drive;
    const int flags = ConvertColor(m, COLOR_CIE_XYY, c, COLOR_RGB, drive, fit);
    if (range == kRangeBright) m.minimumDrive = kMinimumDrive;
    // A colour that needs a negative drive is not this colour at any drive;
    // nor is one whose drive is no number (a coordinate or luminance past
    // the largest real).
    const bool numbers = std::all_of(drive.begin(), drive.end(), [](double v) { return std::isfinite(v); });
    if (flags != 0 || !numbers || ColorOutsideGamut(m, COLOR_CIE_XYY, c)) return kRangeOutOfGamut;
    out = {drive[0], drive[1], drive[2], drive[3], 0};
    return range;
}

// Unparsable or empty x, y and intensity count as 0, and attenuation as 1.
int TFullFieldState::ColorToDriveLevels(int head, bool photopic, bool fit, int largest, const QString& x,
                                        const QString& y, const QString& intensity, const QString& attenuation,
                                        TLevels& out) {
    return ColorToDriveLevels(head, photopic, fit, largest, TextToFloatDef(x, 0), TextToFloatDef(y, 0),
                              TextToFloatDef(intensity, 0), TextToFloatDef(attenuation, 1), out);
}

// out[0..3] receive the LED drives and out[4] the xenon level. LED colours try ranges from largest
// upward: dim, low, bright when largest is low; dim, bright when it is dim; only bright otherwise.
// The first range that holds the colour wins. Returns that range, kRangeXenon for xenon colours,
// or a negative result with all-zero levels when no range fits.
int TFullFieldState::ColorToDriveLevels(int head, bool photopic, bool fit, int largest, double x, double y,
                                        double intensity, double attenuation, TLevels& out) {
    out = {};
    // A zero, negative or NaN intensity without fitting needs no light: every level stays zero and
    // largest is returned as the range.
    if (!(intensity > 0) && !fit) return largest;
    if (!IsXenonColor(x, y)) {
        int range = kRangeOutOfGamut;
        if (largest == kRangeDim || largest == kRangeLow)
            range = TryColorRange(head, kRangeDim, photopic, fit, x, y, intensity, out);
        if (range < 0 && largest == kRangeLow) range = TryColorRange(head, kRangeLow, photopic, fit, x, y, intensity, out);
        if (range < 0) range = TryColorRange(head, kRangeBright, photopic, fit, x, y, intensity, out);
        if (range < 0) out = {};
        return range;
    }
    // The xenon tube: both heads take head 1's calibrated energies. A
    // missing calibration gives no flash rather than a full one.
    if (attenuation > 1) intensity *= attenuation;
    // The energy is divided by heads_[0]'s calibrated factor, and a scotopic request gives a
    // negative level. Example: energy 0.5 with factor 2 gives 0.25 photopic or −0.25 scotopic.
    const double energy = LuminanceToEnergy(intensity);
    const THeadColours& first = heads_[0];
    double level = 0;
    if (photopic) {
        if (first.xenonPhotopic > 0) level = energy / first.xenonPhotopic;
    } else if (first.xenonScotopic > 0) {
        level = -energy / first.xenonScotopic;
    }
    out[4] = level;
    return kRangeXenon;
}

// Every colour code counts as in gamut without a check. Other chromaticities are in gamut when any
// of the three LED ranges holds them at a nominal luminance of 0.001.
bool TFullFieldState::ColorInGamut(int head, double x, double y) const {
    if (IsColorCode(x, y)) return true;
    for (int range : {kRangeBright, kRangeDim, kRangeLow})
        if (!ColorOutsideGamut(heads_[head & 1].transforms[static_cast<size_t>(range)], COLOR_CIE_XYY, {x, y, 0.001, 0}))
            return true;
    return false;
}

// Checked without fitting: a xenon level must lie within −1..1, and an LED request must return a
// range not below kRangeBright, so a negative out-of-gamut result fails.
bool TFullFieldState::IntensityProducible(int head, bool photopic, int largest, double x, double y, double intensity,
                                          double attenuation) {
    TLevels levels;
    const int range = ColorToDriveLevels(head, photopic, false, largest, x, y, intensity, attenuation, levels);
    if (range == kRangeXenon) return levels[4] >= -1 && levels[4] <= 1;
    return range >= kRangeBright;
}

// Reports the minimum, over the heads the output drives, of the brightest fitted Y at this
// chromaticity on the bright range (or xenon). The value is taken as scotopic luminance when
// photopic is false. A failing head sets the result to 0, which a later head can only lower. With
// no head on the output the start value 99999999 is returned, scaled as below.
double TFullFieldState::MaxColorLuminance(int output, double widthMs, double x, double y, bool photopic,
                                          double attenuation) {
    const bool xenon = IsXenonColor(x, y);
    double result = 99999999.0;
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(output, head)) continue;
        int range = xenon ? kRangeXenon : kRangeBright;
        TColor c = {x, y, 0.001, 0};
        TColor brightest;
        bool ok = xenon || ResolveColorCode(head, kRangeBright, c);
        if (xenon) c = {1, 1, 0.001, 0};
        // A colour outside the bright LEDs' gamut reaches at most what the
        // dim range makes of it at full drive (its smallest drives then
        // lie above the range's minimum); outside both it has no luminance.
        TCOLORMATRIX m = heads_[head].transforms[static_cast<size_t>(range)];
        if (!xenon && ColorOutsideGamut(m, COLOR_CIE_XYY, c)) {
            range = kRangeDim;
            m = heads_[head].transforms[kRangeDim];
            m.minimumDrive = 0;
        }
        ok = ok && !ColorOutsideGamut(m, COLOR_CIE_XYY, c) &&
             ConvertColor(m, COLOR_CIE_XYY, c, COLOR_CIE_XYY, brightest, true) == 0;
        double value = brightest[2];
        if (ok && !photopic) ok = ScotopicLuminance(head, range, false, value, brightest);
        if (!ok)
            result = 0;
        else if (value < result)
            result = value;
    }
    // One scaling for the whole output: the lower head's value is scaled once.
    if (!xenon && widthMs >= 1 && widthMs < frameDuration_) result *= widthMs / frameDuration_;
    if (xenon && attenuation > 1) result /= attenuation;
    return result;
}

// Converts an intensity into the other photometric kind as text with four significant figures.
// Photopic input gives a scotopic result, and scotopic input a photopic one. Output 1 uses head
// index 1, and any other output head index 0. Non-positive input gives "0", and a colour no range
// can reach gives "N/A".
QString TFullFieldState::IntensityConversionText(int output, bool photopic, bool isLuminance,
                                                 const QString& colorName, const QString& intensity) {
    const int head = output == 1 ? 1 : 0;
    double value = TextToFloatDef(intensity, 0);
    if (!(value > 0)) return QStringLiteral("0");
    // Xenon names use a plain ratio of heads_[0]'s two factors; a missing divisor gives "0".
    if (PosNoCase(QStringLiteral("Xenon"), colorName) > 0) {
        const THeadColours& first = heads_[0];
        const double divisor = photopic ? first.xenonPhotopic : first.xenonScotopic;
        if (!(divisor > 0)) return QStringLiteral("0");
        const double other = photopic ? first.xenonScotopic : first.xenonPhotopic;
        return FormatGeneral(other * value / divisor, 4);
    }
    // Energy input becomes luminance for the conversion and is turned back into energy at the end.
    if (!isLuminance) value = EnergyToLuminance(value);
    const TLEDCOLOR& colour = ColorItem(ColorIndex(colorName));
    TLevels levels;
    const int range = ColorToDriveLevels(head, photopic, false, kRangeLow, TextToFloatDef(colour.x, 0),
                                         TextToFloatDef(colour.y, 0), value, 1, levels);
    if (range < 0 || range > kRangeXenon) return QStringLiteral("N/A");
    const THeadColours& h = heads_[head];
    TColor drive = {levels[0], levels[1], levels[2], levels[3]};
    double s = WeightedSum(drive, h.scotopicWeights[range]);
    // Scotopic-path drives are rescaled so their scotopic sum equals the request, then converted
    // to xyY to read the photopic Y. On the photopic path s is already the scotopic luminance.
    if (!photopic) {
        if (!(s > 0)) return QStringLiteral("0");
        for (double& v : drive) v *= value / s;
        TColor xyY;
        ConvertColor(h.transforms[static_cast<size_t>(range)], COLOR_DRIVE, drive, COLOR_CIE_XYY, xyY, false);
        s = xyY[2];
    }
    return FormatGeneral(isLuminance ? s : LuminanceToEnergy(s), 4);
}
