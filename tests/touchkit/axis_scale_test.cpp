/*
 * Tests how AxisScale turns a per-division value, a division count, a zero position and a pixel
 * extent into a start value, a unit prefix, a display value, units per pixel and a tick list.
 * Scaled applies the settings through SetValue in a fixed order and expects each call to be
 * accepted, so every test starts from a consistent scale. Tick positions are in thousandths of the
 * axis, and labels fall on whole divisions counted from zero. A refused SetValue must leave every
 * derived field as it was, and MakeTicks is also tested directly for labelling and for a step that
 * never ends.
 */
#include "touchkit/axis_scale.h"

#include <gtest/gtest.h>

namespace {

// Ticks per division from the tick list: ticks over the whole axis, minus the
// closing one, divided by the divisions.
int TicksPerDivision(const AxisScale& a) {
    // Integer division: 21 ticks over 4 divisions gives (21 - 1) / 4 = 5.
    return static_cast<int>((a.ticks.size() - 1) / a.divisions);
}

// The extent is set before any SetValue so that units per pixel is worked out from it; divisions
// go first, then the value per division, then the zero position.
AxisScale Scaled(AxisScale a, double perDivision, double divisions, double zero, int extent = 400) {
    a.extentLength = extent;
    EXPECT_TRUE(a.SetValue(AxisScale::kDivisions, divisions));
    EXPECT_TRUE(a.SetValue(AxisScale::kValuePerDivision, perDivision));
    EXPECT_TRUE(a.SetValue(AxisScale::kZeroPosition, zero));
    return a;
}

}  // namespace

TEST(AxisScale, TimeAxisInMicroseconds) {
    // 100 per division over 4 divisions is a full scale of 400; zero at the middle puts the start
    // at -200, and 400 units over 400 pixels is 1 unit per pixel.
    const AxisScale a = Scaled(AxisScale::TimeAxis(), 100, 4, 0.5);
    EXPECT_EQ(a.startValue, -200);
    EXPECT_EQ(a.prefixText, QString::fromUtf8("µ"));
    EXPECT_EQ(a.displayValuePerDivision, 100);
    EXPECT_EQ(a.unitsPerPixel, 1);
    // 20 ticks across 1000 thousandths puts one every 50, with every fifth one, one per division,
    // carrying a label.
    ASSERT_EQ(a.ticks.size(), 21u);  // every 20 units
    std::vector<AxisTick> labelled;
    for (const AxisTick& t : a.ticks)
        if (!t.text.isEmpty()) labelled.push_back(t);
    const std::vector<AxisTick> expected = {
        {"-200", 0}, {"-100", 250}, {"0", 500}, {"100", 750}, {"200", 1000}};
    EXPECT_EQ(labelled, expected);
    EXPECT_EQ(a.ticks[1].position, 50);
    EXPECT_EQ(a.FullScale(), 400);
}

TEST(AxisScale, AmplitudeAxisInNanovolts) {
    AxisScale a = AxisScale::AmplitudeAxis();
    a.index = 1;
    a.channelName = "Cz";
    // 5000 per division shows as 5 in µ with a divisor of 1000; a full scale of 20000 over 400
    // pixels gives 50 units per pixel, and index 1 is shown as 2 in the label.
    a = Scaled(a, 5000, 4, 0.5);
    EXPECT_EQ(a.prefixText, QString::fromUtf8("µ"));
    EXPECT_EQ(a.displayValuePerDivision, 5);
    EXPECT_EQ(a.displayDivisor, 1000);
    EXPECT_EQ(TicksPerDivision(a), 5);
    EXPECT_EQ(a.labelText, QString::fromUtf8(" 2-Cz, 5µV/Div"));
    EXPECT_EQ(a.ValueText(3250), QString::fromUtf8("3.25µV"));
    EXPECT_EQ(a.unitsPerPixel, 50);
    // Positive values up: the top tick is +10 µV.
    EXPECT_EQ(a.ticks.front().text, "-10");
    EXPECT_EQ(a.ticks.front().position, 1000);
    EXPECT_EQ(a.ticks.back().text, "10");
    EXPECT_EQ(a.ticks.back().position, 0);

    // With caption mode 1 the rebuilt label keeps only the index and channel and drops the
    // per-division text.
    a.captionMode = 1;
    a.SetValue(0, 0);
    EXPECT_EQ(a.labelText, " 2-Cz");
}

TEST(AxisScale, PrefixesAndTicksPerDivision) {
    struct Case {
        bool time;
        double perDivision;
        const char* prefix;
        double display;
        int ticks;
    };
    // Amplitude values are in nanovolts and time values in microseconds here; a display value
    // starting with 2 or 2.5 gets 4 ticks a division, and one starting with 1 or 5 gets 5.
    const Case cases[] = {
        {false, 200, "µ", 0.2, 4},   {false, 250, "µ", 0.25, 4}, {false, 2000, "µ", 2, 4},
        {false, 2500, "µ", 2.5, 4},  // 2.5 rounds to 2 (halves to even)
        {false, 20000, "µ", 20, 4},  {false, 25000, "µ", 25, 4}, {false, 10000, "µ", 10, 5},
        {false, 50000, "µ", 50, 5},  {false, 100, "n", 100, 5},  {false, 5e6, "m", 5, 5},
        {false, 5e8, " ", 0.5, 5},   {true, 2000, "m", 2, 4},    {true, 10000, "m", 10, 5},
        {true, 5e6, " ", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perDivision);
        const AxisScale a = Scaled(c.time ? AxisScale::TimeAxis() : AxisScale::AmplitudeAxis(), c.perDivision, 4,
                                   c.time ? 0.0 : 0.5);
        EXPECT_EQ(a.prefixText, QString::fromUtf8(c.prefix));
        EXPECT_DOUBLE_EQ(a.displayValuePerDivision, c.display);
        EXPECT_EQ(TicksPerDivision(a), c.ticks);
    }
}

TEST(AxisScale, TickPositionsRoundHalvesToEven) {
    // 2 ms per division: 4 ticks a division, a tick every 62.5 thousandths.
    const AxisScale a = Scaled(AxisScale::TimeAxis(), 2000, 4, 0);
    std::vector<int> positions;
    for (int i = 0; i < 8; ++i) positions.push_back(a.ticks[i].position);
    // 62.5 rounds to 62, 187.5 to 188, 312.5 to 312 and 437.5 to 438, so each half goes to the
    // even neighbour.
    EXPECT_EQ(positions, (std::vector<int>{0, 62, 125, 188, 250, 312, 375, 438}));
    EXPECT_EQ(a.ticks[4].text, "2");
    EXPECT_EQ(a.ticks[1].text, "");
    // 12500 microseconds reads as 12.5 in the millisecond prefix.
    EXPECT_EQ(a.ValueText(12500), "12.5ms");
}

TEST(AxisScale, UnitsPerPixel) {
    EXPECT_EQ(Scaled(AxisScale::TimeAxis(), 100, 4, 0, 0).unitsPerPixel, 1);     // no extent
    EXPECT_EQ(Scaled(AxisScale::TimeAxis(), 100, 4, 0, 1000).unitsPerPixel, 1);  // below 1
    EXPECT_EQ(Scaled(AxisScale::TimeAxis(), 100, 4, 0, 100).unitsPerPixel, 4);
    AxisScale a = Scaled(AxisScale::TimeAxis(), 100, 4, 0, 100);
    // Doubling the multiplier doubles units per pixel from 4 to 8, and ValueText divides by it:
    // 400 reads as 200µs.
    a.SetValue(AxisScale::kScaleMultiplier, 2);
    EXPECT_EQ(a.unitsPerPixel, 8);
    EXPECT_EQ(a.ValueText(400), QString::fromUtf8("200µs"));
}

TEST(AxisScale, StartValueAndUnitExponentKinds) {
    AxisScale a = Scaled(AxisScale::TimeAxis(), 100, 4, 0.5);
    // A start of -100 on a full scale of 400 moves zero to 100 / 400 = 0.25.
    ASSERT_TRUE(a.SetValue(AxisScale::kStartValue, -100));
    EXPECT_DOUBLE_EQ(a.zeroPosition, 0.25);
    EXPECT_EQ(a.startValue, -100);
    ASSERT_TRUE(a.SetValue(AxisScale::kUnitExponent, -2.5));  // rounds to -2
    EXPECT_EQ(a.unitExponent, -2);
    ASSERT_TRUE(a.SetValue(AxisScale::kTrialDivider, 3));
    EXPECT_EQ(a.trialDivider, 3);
}

TEST(AxisScale, RefusedScaleLeavesEverythingAsItWas) {
    // Each case starts from a copy of this accepted scale and checks that the refused value
    // changed none of its fields.
    const AxisScale before = Scaled(AxisScale::AmplitudeAxis(), 5000, 4, 0.5);
    struct Case {
        int kind;
        double value;
    };
    const Case cases[] = {
        {AxisScale::kValuePerDivision, 0.1},  // full scale below 1
        {AxisScale::kDivisions, 1e9},         // full scale beyond 32 bits
        {AxisScale::kZeroPosition, 1e6},      // start value beyond 32 bits
        {AxisScale::kStartValue, 3e9},
        {AxisScale::kDivisions, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        AxisScale a = before;
        EXPECT_FALSE(a.SetValue(c.kind, c.value));
        EXPECT_EQ(a.valuePerDivision, before.valuePerDivision);
        EXPECT_EQ(a.divisions, before.divisions);
        EXPECT_EQ(a.zeroPosition, before.zeroPosition);
        EXPECT_EQ(a.startValue, before.startValue);
        EXPECT_EQ(a.unitsPerPixel, before.unitsPerPixel);
        EXPECT_EQ(a.ticks, before.ticks);
        EXPECT_EQ(a.labelText, before.labelText);
    }
}

TEST(AxisScale, MinutesModeForLongSpans) {
    // 3e8 per division divided by the divisor of 60000 gives the display value 5000 with the
    // minutes prefix.
    const AxisScale a = Scaled(AxisScale::TimeAxis(), 3e8, 4, 0);
    EXPECT_EQ(a.prefixText, "min");
    EXPECT_EQ(a.displayDivisor, 60000);
    EXPECT_EQ(a.displayValuePerDivision, 5000);
    EXPECT_EQ(a.PerDivisionText(15), "5000mins/Div");
    // Amplitude axes never switch to minutes.
    const AxisScale y = Scaled(AxisScale::AmplitudeAxis(), 3e8, 4, 0);
    EXPECT_EQ(y.prefixText, " ");
}

TEST(AxisScale, MakeTicksLabelsWholeDivisionsFromZero) {
    AxisScale a;
    // Labels fall every fifth tick counted from the zero tick, so tick 0 (-6) is blank, tick 1 is
    // -5, tick 6 is 0 at position 300 and tick 11 is 5.
    a.MakeTicks(5, 1.0 / 20, 1, 0.3);  // zero at 0.3: ticks at -6 ... 14
    ASSERT_EQ(a.ticks.size(), 21u);
    EXPECT_EQ(a.ticks[0].text, "");
    EXPECT_EQ(a.ticks[1].text, "-5");
    int zero = -1;
    for (size_t i = 0; i < a.ticks.size(); ++i)
        if (a.ticks[i].text == "0") zero = static_cast<int>(i);
    ASSERT_EQ(zero, 6);
    EXPECT_EQ(a.ticks[zero].position, 300);
    EXPECT_EQ(a.ticks[11].text, "5");
    EXPECT_EQ(a.ticks[10].text, "");
    // A step that never reaches the axis end gives no ticks rather than hang.
    a.MakeTicks(5, -0.1, 1, 0.5);
    EXPECT_TRUE(a.ticks.empty());
}
