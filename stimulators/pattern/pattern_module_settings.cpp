// The pattern stimulator's settings list: defaults, the upgrade of older
// lists, the test for a changed stimulus, the stimulus period and the report
// lines.
#include "stimulators/pattern/pattern_module.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/rounding.h"
#include "stimulators/pattern/pattern_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Lines of the settings list.
enum : int {
    kLineVersion = 0,
    kLineType = 1,
    kLineViewDistance = 2,
    kLineContrast = 3,
    kLineSpatialSize = 4,
    kLineReversals = 5,
    kLineColour1 = 6,
    kLineColour2 = 7,
    kLineLuminance = 8,
    kLineAngle = 9,
    kLineOptions = 10,
    kLineFixationShape = 11,
    kLineFixationColour = 12,
    kLineFixationSize = 13,
    kLineOptionCopy = 14,
    kLinePatchShape = 15,
    kLinePatchSize = 16,
    kLinePatchRotation = 17,
    kLinePatchEccentricity = 18,
    kLineOnset = 19,
    kLineOffset = 20,
    kLinePresentation = 21,
    kLineTriggerPhase = 22,
    kLineDelta = 23,
};

// Flags or'ed onto a line number (every line number here is below 0x1000) that tell
// ParameterListsDiffer and ParameterValuesDiffer how to compare the line.
constexpr int32_t kReal = 0x1000;
constexpr int32_t kInteger = 0x2000;

QString Units(const TMODULELIST& definitions, const QString& name) {
    // The units are parsed from the last '|'-separated field of the parameter's values; with no
    // '|' the whole text is parsed.
    const QStringList items = definitions.Values(name).split(QLatin1Char('|'));
    TATTRIBUTES attributes;
    attributes.Parse(items.last());
    return attributes.GetText(TATTRIBUTES::Units);
}

void AddGroup(TMODULELIST& lines, const QString& label, const QString& value, const QString& units) {
    lines.Add(label);
    lines.Add(value);
    lines.Add(units);
    lines.Add(QString());
}

// Microseconds of a millisecond or period value, held within 32 bits.
int32_t Microseconds(double ms) {
    // Input that is not a number or is infinite gives 0; the clamp keeps the cast defined, e.g.
    // 16.6667 ms gives 16666.7, rounded to 16667 µs.
    if (!std::isfinite(ms)) return 0;
    const double us = std::clamp(ms * 1000, double(std::numeric_limits<int32_t>::min()),
                                 double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(RoundHalfEven(us));
}

}  // namespace

void PatternDefaults(const TMODULELIST& d, uint32_t optionWord, const TVSGCOLORLIST& colours, TMODULELIST& s) {
    auto value = [&](const char* name) { return d.GetCurrentValue(QString::fromLatin1(name)); };
    auto index = [&](const char* name) { return QString::number(d.GetCurrentIndex(QString::fromLatin1(name))); };
    // A list without Peak or Red gives whatever entry FindColor returns for an unknown name.
    const TVSGCOLOR& peak = colours.ColorEntry(colours.FindColor(QStringLiteral("Peak")));
    const TVSGCOLOR& red = colours.ColorEntry(colours.FindColor(QStringLiteral("Red")));
    const QString lines[TPatternSettings::kLines] = {
        QString::number(TDLLVSG::kModuleVersion),
        index("Stimulus Type"),
        value("View Distance"),
        value("Contrast"),
        value("Spatial Size"),
        value("Reversals"),
        QStringLiteral("Peak"),
        QStringLiteral("Peak"),
        value("Luminance"),
        value("Rotation Angle"),
        QString::number(optionWord),
        index("Fixation Shape"),
        QStringLiteral("Red"),
        value("Fixation Size"),
        QString::number(optionWord & 0x132u),
        index("Patch Shape"),
        value("Patch Size"),
        value("Patch Rotation"),
        value("Patch Eccentricity"),
        value("Temporal Onset"),
        value("Temporal Offset"),
        index("Presentation"),
        value("Trigger Phase"),
        value("Delta Luminance"),
        peak.CIEx,
        peak.CIEy,
        peak.CIEx,
        peak.CIEy,
        red.CIEx,
        red.CIEy,
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("0"),
    };
    for (const QString& line : lines) s.Add(line);
}

void UpgradePatternSettings(TMODULELIST& s) {
    // Lists from version 260 on are left as they are.
    if (s.GetInteger(kLineVersion) >= TDLLVSG::kModuleVersion) return;
    const int32_t shape = s.GetInteger(kLinePatchShape);
    if (shape == 0) {
        // No patch: the shape stays 0 with the patch switched off.
        s.SetBits(kLineOptions | (kOptionPatch << 8), false);
        s.SetBits(kLineOptionCopy | (kOptionPatch << 8), false);
    } else {
        // e.g. old shape 1 becomes kPatchSquare and old 5 becomes 3.
        s.SetInteger(kLinePatchShape, shape == 1 ? kPatchSquare : shape - 2);
    }
    // Marked as converted, so a list stored again is not converted twice.
    s.SetInteger(kLineVersion, TDLLVSG::kModuleVersion);
}

int32_t PatternSettingsChanged(const TMODULELIST& current, const TMODULELIST& next) {
    int32_t changed = 0;
    // Compared on every call, the last four with kReal.
    static constexpr std::array<int32_t, 9> always = {
        kLineType,   kLinePresentation,        kLinePatchShape,          kLineColour1, kLineColour2,
        kLineContrast | kReal, kLineSpatialSize | kReal, kLineLuminance | kReal, kLineDelta | kReal};
    ParameterListsDiffer(current, next, always, changed);
    const uint32_t copy = static_cast<uint32_t>(current.GetInteger(kLineOptionCopy));
    // The patch geometry counts only when the current list shows a square patch; a change of shape
    // is caught by the lines above.
    if ((copy & kOptionPatch) && current.GetInteger(kLinePatchShape) == kPatchSquare) {
        static constexpr std::array<int32_t, 3> patch = {kLinePatchSize | kReal, kLinePatchRotation | kReal,
                                                         kLinePatchEccentricity | kReal};
        ParameterListsDiffer(current, next, patch, changed);
    }
    // Chequerboards have no rotation angle to compare.
    if (current.GetInteger(kLineType) != kChequerboard) {
        static constexpr std::array<int32_t, 1> angle = {kLineAngle | kReal};
        ParameterListsDiffer(current, next, angle, changed);
    }
    // Reversal presentation compares only the rate; other presentations compare onset, offset and
    // the 0x30 bits of the option copy.
    if (current.GetInteger(kLinePresentation) == kReversal) {
        static constexpr std::array<int32_t, 1> rate = {kLineReversals | kReal};
        ParameterListsDiffer(current, next, rate, changed);
    } else {
        static constexpr std::array<int32_t, 2> times = {kLineOnset | kReal, kLineOffset | kReal};
        ParameterListsDiffer(current, next, times, changed);
        const int32_t a = current.GetInteger(kLineOptionCopy) & 0x30;
        const int32_t b = next.GetInteger(kLineOptionCopy) & 0x30;
        // The masked values are compared as integer text, so only those bits of each list count.
        ParameterValuesDiffer(QString::number(a), QString::number(b), kInteger, changed);
    }
    // The trigger phase is always looked at: the copy of the option bits
    // never holds the frame-lock bit, so a test on it would never compare.
    static constexpr std::array<int32_t, 1> phase = {kLineTriggerPhase | kReal};
    ParameterListsDiffer(current, next, phase, changed);
    return changed;
}

int32_t PatternStimulusPeriod(const TMODULELIST& s) {
    // Any non-zero presentation uses onset plus offset in ms, e.g. 100 + 400 gives 500000 µs.
    if (s.GetInteger(kLinePresentation) != 0) return Microseconds(s.GetFloat(kLineOnset) + s.GetFloat(kLineOffset));
    const double rate = s.GetFloat(kLineReversals);
    // Presentation 0 uses the reversal rate: 4 gives 1000 / 4 = 250 ms, 250000 µs; a rate of 0,
    // negative or not finite gives 0.
    if (rate > 0 && std::isfinite(rate)) return Microseconds(1000 / rate);
    return 0;
}

void DescribePatternSettings(const TMODULELIST& d, const TMODULELIST& s, TMODULELIST& lines) {
    const uint32_t options = static_cast<uint32_t>(s.GetInteger(kLineOptions));
    // One option bit sets degrees or minutes for both the spatial and the patch sizes.
    const bool degrees = options & kOptionDegrees;
    const QString angleUnit = degrees ? QStringLiteral("deg") : QStringLiteral("min");
    const int32_t type = s.GetInteger(kLineType);
    auto item = [&](const char* name, int line) { return d.GetField(QString::fromLatin1(name), s.GetInteger(line)); };
    auto units = [&](const char* name) { return Units(d, QString::fromLatin1(name)); };

    AddGroup(lines, QStringLiteral("Stimulus Type"), item("Stimulus Type", kLineType), QString());
    QString size;
    // In minutes a grating's cycles are divided by 60 and a chequerboard's size multiplied by 60;
    // in degrees the text is shown as stored.
    SizeToDisplay(s.GetString(kLineSpatialSize), degrees, size, type != kChequerboard);
    AddGroup(lines, type == kChequerboard ? QStringLiteral("Size") : QStringLiteral("Cycles"), size, angleUnit);
    AddGroup(lines, QStringLiteral("Contrast"), s.GetString(kLineContrast), units("Contrast"));
    AddGroup(lines, QStringLiteral("View Distance"), s.GetString(kLineViewDistance), units("View Distance"));
    AddGroup(lines, QStringLiteral("Color1"), s.GetString(kLineColour1), QString());
    AddGroup(lines, QStringLiteral("Color2"), s.GetString(kLineColour2), QString());
    AddGroup(lines, QStringLiteral("Luminance"), s.GetString(kLineLuminance), units("Luminance"));
    if (type != kChequerboard)
        AddGroup(lines, QStringLiteral("Rotation Angle"), s.GetString(kLineAngle), units("Rotation Angle"));
    if (s.GetInteger(kLinePresentation) == kReversal) {
        AddGroup(lines, QStringLiteral("Reversals"), s.GetString(kLineReversals), units("Reversals"));
    } else {
        // Onset and offset share one group, joined by a dash, with the onset's units.
        AddGroup(lines, QStringLiteral("Temporal Onset"),
                 s.GetString(kLineOnset) + QLatin1Char('-') + s.GetString(kLineOffset), units("Temporal Onset"));
    }
    // With the patch off, one Patch Shape group reads None and the patch lines are left out.
    if (!(options & kOptionPatch)) {
        AddGroup(lines, QStringLiteral("Patch Shape"), QStringLiteral("None"), QString());
        return;
    }
    AddGroup(lines, QStringLiteral("Patch Shape"), item("Patch Shape", kLinePatchShape), QString());
    QString text;
    // text is reused: each SmallSizeToDisplay call overwrites it.
    SmallSizeToDisplay(s.GetString(kLinePatchSize), degrees, text);
    AddGroup(lines, QStringLiteral("Patch Size"), text, angleUnit);
    SmallSizeToDisplay(s.GetString(kLinePatchEccentricity), degrees, text);
    AddGroup(lines, QStringLiteral("Patch Eccentricity"), text, angleUnit);
    AddGroup(lines, QStringLiteral("Patch Rotation"), s.GetString(kLinePatchRotation), units("Patch Rotation"));
}
