/*
 * Computes the scale of one plotted axis. From the value per division, the division count, the
 * zero position and the pixel extent, it derives the start value, units per pixel, a metric prefix
 * or a minutes display, the per-division text and tick positions with labels. SetValue is the one
 * place a setting changes, and it recomputes everything after the change. It rolls the whole
 * object back when the result leaves the 32-bit range. SetExtent stores a new extent and
 * recomputes through SetValue. ValueText and PerDivisionText format with whatever the last
 * accepted SetValue left.
 */
#include "touchkit/axis_scale.h"

#include "core/number_text.h"
#include "core/rounding.h"

#include <cmath>

namespace {

// Start, full scale and end must each fit a signed 32-bit integer, the largest of which is this
// value.
constexpr double kMax32 = 2147483647.0;

// Log10 for the decade group: values <= 0 count as 0.
double Log10OrZero(double x) { return x > 0 ? std::log10(x) : 0.0; }

}  // namespace

// The group counts powers of 1000 from the base unit: group 0 maps to index 5, a space, and -2 to
// the micro sign. Groups outside -5 to 2 give an empty prefix.
QString UnitPrefix(int group) {
    static const char16_t* const kPrefixes[8] = {u"f", u"p", u"n", u"\u00B5", u"m", u" ", u"k", u"M"};
    const int i = group + 5;
    if (i < 0 || i >= 8) return QString();
    return QString::fromUtf16(kPrefixes[i]);
}

// With an exponent of -6, UnitPrefix(-6 / 3) gives the micro sign, so time values are in
// microseconds.
AxisScale AxisScale::TimeAxis() {
    AxisScale a;
    a.unitText = QStringLiteral("s");
    a.unitExponent = -6;
    a.minutesAllowed = true;
    a.inverted = false;
    return a;
}

// An exponent of -9 gives the nano prefix. Inverted flips tick positions so they count from the
// other end, and the zero sits mid-axis.
AxisScale AxisScale::AmplitudeAxis() {
    AxisScale a;
    a.unitText = QStringLiteral("V");
    a.unitExponent = -9;
    a.minutesAllowed = false;
    a.inverted = true;
    a.zeroPosition = 0.5;
    return a;
}

// The copy of the whole object is what a refused change is restored from.
bool AxisScale::SetValue(int kind, double value) {
    // A refused change must leave every value as it was.
    const AxisScale before = *this;

    switch (kind) {
    case kZeroPosition: zeroPosition = value; break;
    // A start value is turned into a zero position: a start of -500 on a full scale of 1000 gives
    // 0.5.
    case kStartValue: {
        const double full = valuePerDivision * divisions;
        // A zero full scale is refused by the range check below.
        if (full != 0) zeroPosition = -value / full;
        break;
    }
    case kValuePerDivision: valuePerDivision = value; break;
    case kTrialDivider: trialDivider = value; break;
    case kDivisions: divisions = value; break;
    case kScaleMultiplier: scaleMultiplier = value; break;
    // The exponent is rounded half to even into an integer.
    case kUnitExponent: unitExponent = static_cast<int32_t>(RoundHalfEven(value)); break;
    default: break;
    }

    // Derived values are recomputed for every kind, unknown kinds included.
    startValue = -(zeroPosition * valuePerDivision * divisions);
    const double full = valuePerDivision * divisions;
    // A NaN also fails the comparison below, so units per pixel is never under 1.
    unitsPerPixel = extentLength >= 1 ? full * scaleMultiplier / extentLength : 1.0;
    if (!(unitsPerPixel >= 1)) unitsPerPixel = 1;

    // Refuses a full scale under 1 in size, or a start, full scale or end past the 32-bit limit.
    const bool inRange = std::fabs(startValue) <= kMax32 && std::fabs(full) >= 1 &&
                         std::fabs(full) <= kMax32 && std::fabs(startValue + full) <= kMax32;
    if (!inRange) {
        *this = before;
        return false;
    }

    // e counts whole thousands groups in the largest magnitude shown. A full scale of 5,000,000
    // from 0 gives log10 of about 6.7, truncated to 6, so e is 2.
    const int e = static_cast<int>(TruncToward0(Log10OrZero(std::fabs(full) + std::fabs(startValue)))) / 3;
    // Minutes are shown once the combined group reaches 1. For microseconds that is -2 + e >= 1,
    // so e >= 3.
    if (minutesAllowed && unitExponent / 3 + e >= 1) {
        prefixText = QStringLiteral("min");
        displayDivisor = 60000;
        // Adding 59 before truncating rounds up to whole sixties. 310000 per division gives (310 +
        // 59) / 60 = 6.15, truncated to 6, which snaps to 10 below; 300000 gives 5 and stays 5.
        double m = static_cast<double>(TruncToward0((valuePerDivision / 1000 + 59) / 60));
        int p = 0;
        while (m > 10) {
            m = m / 10;
            ++p;
        }
        double mantissa;
        if (m <= 1) mantissa = 1;
        else if (m <= 2) mantissa = 2;
        else if (m <= 2.5) mantissa = 2.5;
        else if (m <= 5) mantissa = 5;
        else mantissa = 10;
        displayValuePerDivision = mantissa * std::pow(10.0, p);
    } else {
        // Otherwise the prefix follows the combined group, and values are divided by 10 to the
        // power 3e.
        prefixText = UnitPrefix(unitExponent / 3 + e);
        displayDivisor = std::pow(10.0, 3 * e);
        displayValuePerDivision = valuePerDivision / displayDivisor;
    }

    // Ticks per division: 4 for a 2-like step, else 5 (2.5 rounds to 2).
    const double h = displayValuePerDivision > 0
                         ? static_cast<double>(RoundHalfEven(std::log10(displayValuePerDivision)))
                         : 0.0;
    // j is the leading digit after rounding. 200 gives h = 2 and j = 2, so 4 ticks. 500 gives h =
    // 3 (log10 of about 2.7 rounds up), so j = round(0.5) = 0 and 5 ticks.
    const int64_t j = RoundHalfEven(displayValuePerDivision / std::pow(10.0, h));
    const int k = j == 2 ? 4 : 5;
    // Passes k ticks per division, a fraction step of 1/(divisions·k), a value step of a k-th of a
    // division, and the zero position the ticks are counted from.
    MakeTicks(k, 1.0 / (divisions * k), displayValuePerDivision / k, zeroPosition);

    // The label holds the one-based index and the channel name; the per-division text is added
    // only when captionMode is 0.
    labelText = QStringLiteral(" ") + QString::number(index + 1) + QStringLiteral("-") + channelName;
    if (captionMode == 0) labelText += QStringLiteral(", ") + PerDivisionText();
    return true;
}

// After storing the extent, SetValue recomputes units per pixel and ticks for the new length; its
// result is not checked here.
void AxisScale::SetExtent(int32_t start, int32_t length) {
    extentStart = start;
    extentLength = length;
    SetValue(0, 0);
}

// A full scale past the 32-bit range saturates to the limit of its sign, and a NaN fails the
// comparison and gives INT32_MAX.
int32_t AxisScale::FullScale() const {
    const double full = valuePerDivision * divisions;
    if (!(std::fabs(full) <= kMax32)) return full < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(RoundHalfEven(full));
}

// A zero divisor shows 0 instead of dividing by it.
QString AxisScale::ValueText(double value) const {
    const double divisor = displayDivisor * scaleMultiplier;
    const double shown = divisor == 0 ? 0.0 : value / divisor;
    return FormatGeneral(shown, 4) + prefixText + unitText;
}

QString AxisScale::PerDivisionText(int precision) const {
    return FormatGeneral(displayValuePerDivision, precision) + prefixText + unitText + QStringLiteral("/Div");
}

// Fills ticks from the axis start to its end, labelling every k-th tick counted from the zero
// position.
void AxisScale::MakeTicks(int k, double f, double s, double z) {
    ticks.clear();
    // A fraction that never grows past the axis end would never stop.
    if (!(f > 0) || !std::isfinite(f) || !std::isfinite(z) || !std::isfinite(s) || k <= 0) return;
    const double q = z / f;
    // Keeps the rounding to int64 and the loop count bounded.
    if (!(std::fabs(q) < 1e15)) return;
    // Starts one step below the zero position's nearest tick. For example, z = 0.5 and f = 0.02
    // give q = 25 and i0 = 26, so a = -0.02 and the first tick is skipped. At i = 26 the fraction
    // is 0.5 and the value 0.
    const int64_t i0 = RoundHalfEven(q) + 1;
    const double a = z - static_cast<double>(i0) * f;
    const double b = -static_cast<double>(i0) * s;
    // Offsets j so the tick at i = i0, the zero position, has j divisible by k; this also holds
    // for negative i0, where C++ gives a negative remainder.
    int64_t j = k - (i0 % k);
    for (int64_t i = 0;; ++i) {
        double fraction = static_cast<double>(i) * f + a;
        double value = static_cast<double>(i) * s + b;
        // Snaps rounding residue to exactly 0, so the zero tick is not labelled with a tiny signed
        // value.
        if (std::fabs(fraction) < 1e-12) fraction = 0;
        if (std::fabs(value) < 1e-12) value = 0;
        if (fraction > 1) break;
        if (fraction >= 0) {
            AxisTick tick;
            if (j % k == 0) tick.text = FormatGeneral(value, 4);
            // Positions are thousandths of the axis length, counted from the far end when
            // inverted.
            tick.position = static_cast<int32_t>(RoundHalfEven(inverted ? (1 - fraction) * 1000 : fraction * 1000));
            ticks.push_back(tick);
        }
        ++j;
    }
}
