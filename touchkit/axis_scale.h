#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One tick of an axis: position in thousandths of the axis length counted
// from the axis start, text empty for a minor tick.
struct AxisTick {
    QString text;
    int32_t position = 0;
    bool operator==(const AxisTick&) const = default;
};

// The numbers behind one graph axis: value per division, divisions and zero
// position turned into units per pixel, an SI prefix, ticks and the channel
// label. Plain arithmetic, no drawing; `TAxis` draws it.
struct AxisScale {
    // Kinds of `SetValue`.
    enum Kind {
        kZeroPosition = 1,
        kStartValue = 2,
        kValuePerDivision = 4,
        kTrialDivider = 8,
        kDivisions = 16,
        kScaleMultiplier = 32,
        kUnitExponent = 64,
    };

    int32_t index = 0;         // channel number (Y) or column (X) of the axis
    int32_t windowStart = 0;   // data units; equal marks mean no window
    int32_t windowEnd = 0;
    std::vector<AxisTick> ticks;
    int32_t captionMode = 0;
    QString channelName;
    bool inverted = false;
    double zeroPosition = 0;
    double startValue = 0;
    double displayValuePerDivision = 0;
    double valuePerDivision = 100;
    double divisions = 4;
    double unitsPerPixel = 1;
    double displayDivisor = 1;
    double trialDivider = 1;
    double scaleMultiplier = 1;
    QString labelText;
    QString prefixText;
    QString unitText;
    int32_t unitExponent = 0;
    int32_t column = 0;
    int32_t extentStart = 0;
    int32_t extentLength = 0;
    bool minutesAllowed = false;

    // Time axis: seconds, data in microseconds, minutes allowed.
    static AxisScale TimeAxis();
    // Amplitude axis: volts, data in nanovolts, inverted, zero in the middle.
    static AxisScale AmplitudeAxis();

    // Changes one quantity and recomputes everything. A scale outside the
    // 32-bit range is refused: false, and every value stays as it was.
    bool SetValue(int kind, double value);
    void SetExtent(int32_t start, int32_t length);

    int32_t FullScale() const;            // nearest(value per division * divisions)
    QString ValueText(double value) const;  // "12.5ms", "3.25µV"
    // "100ms/Div": the value per division in display units with `precision`
    // significant digits.
    QString PerDivisionText(int precision = 4) const;

    // The tick list for K ticks per division, tick fraction f, value step s
    // and zero position z.
    void MakeTicks(int k, double f, double s, double z);
};

// The unit prefix of a group of three decades (-5 "f" ... 2 "M"); a blank for
// group 0, empty outside the table.
QString UnitPrefix(int group);
