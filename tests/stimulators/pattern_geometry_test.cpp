#include "hardware/calibration_record.h"
#include "hardware/calibration_store.h"
#include "stimulators/pattern/pattern_colours.h"
#include "stimulators/pattern/pattern_geometry.h"
#include "stimulators/pattern/pattern_settings.h"

#include "core/module_list.h"
#include "pattern_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// ---- sizes ------------------------------------------------------------------------------------

TEST(PatternGeometry, VisualAngleToPixels) {
    // A NaN width or angle is expected to give 0 pixels, not a value carried through the
    // arithmetic.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width, distance, angle;
        int32_t pixels;
    } cases[] = {
        {250, 500, 1, 35},          // round(2 * 500 * tan(0.5 deg) / 0.25) = round(34.9)
        {0, 500, 1, 0},             // no pitch
        {250, 500, -1, 0},          // negative angle
        {250, 500, 0, 0},
        {250, 0, 1, 0},             // no distance
        {250, 500, nan, 0},         // not a number
        {nan, 500, 1, 0},
        {250, 500, 180, kMaxPatternPixels},  // tan(90 deg): beyond any screen
        // 22.5 and 57.5 exactly: halves go to the even neighbour.
        {800, 9, 90, 22},
        {800, 23, 90, 58},
    };
    // Worked case: 2 * 9 * tan(45 deg) = 18, and 18 / 0.8 = 22.5, which rounds to the even 22;
    // likewise 46 / 0.8 = 57.5 rounds to 58, so these two rows pin the rounding mode.
    for (const Case& c : cases)
        EXPECT_EQ(VisualAngleToPixels(c.width, c.distance, c.angle), c.pixels)
            << c.width << " " << c.distance << " " << c.angle;
}

TEST(PatternGeometry, SizeTexts) {
    QString out;
    // With the second argument true the value stays in degrees and a comma is taken as the decimal
    // point.
    SizeToDisplay(QStringLiteral("0,5"), true, out, false);
    EXPECT_EQ(out, QStringLiteral("0.5"));
    // With it false the value is multiplied by 60: 0.25 * 60 = 15, and 1.2345 * 60 = 74.07.
    SizeToDisplay(QStringLiteral("0.25"), false, out, false);
    EXPECT_EQ(out, QStringLiteral("15"));
    SizeToDisplay(QStringLiteral("1.2345"), false, out, false);
    EXPECT_EQ(out, QStringLiteral("74.07"));  // four significant digits
    // The fourth argument divides instead: 3 / 60 = 0.05.
    SizeToDisplay(QStringLiteral("3"), false, out, true);
    EXPECT_EQ(out, QStringLiteral("0.05"));  // cycles per degree to per minute
    // A text that is not a number shows as 0.
    SizeToDisplay(QStringLiteral("x"), false, out, false);
    EXPECT_EQ(out, QStringLiteral("0"));

    // SmallSizeToDisplay keeps two decimals: 0.1234 * 60 = 7.404, round(740.4) = 740, 740 / 100 =
    // 7.4.
    SmallSizeToDisplay(QStringLiteral("0.1234"), false, out);
    EXPECT_EQ(out, QStringLiteral("7.4"));  // round(740.4) / 100
    // 0.00583 * 60 = 0.3498, round(34.98) = 35, giving 0.35.
    SmallSizeToDisplay(QStringLiteral("0.00583"), false, out);
    EXPECT_EQ(out, QStringLiteral("0.35"));
    SmallSizeToDisplay(QStringLiteral("2,5"), true, out);
    EXPECT_EQ(out, QStringLiteral("2.5"));
}

// ---- colours ----------------------------------------------------------------------------------

namespace {

TCOLORMATRIX MonitorMatrix() {
    const TStandInMonitor m;
    TCOLORMATRIX matrix;
    // The primaries fill three of the four slots in each array; the fourth is passed as 0.
    const double x[4] = {m.x[0], m.x[1], m.x[2], 0}, y[4] = {m.y[0], m.y[1], m.y[2], 0};
    const double lum[4] = {m.luminance[0], m.luminance[1], m.luminance[2], 0};
    SetColorPrimaries(matrix, x, y, lum);
    return matrix;
}

}  // namespace

// The list holds 7 built-in colours before any Build. Build takes '|'-separated names, CIE x texts
// and CIE y texts, each ending in a format field that is not read as an entry.
TEST(PatternColours, ListOfBuiltInsAndUserColours) {
    TVSGCOLORLIST list;
    EXPECT_EQ(list.ColorCount(), 7);
    list.Build(QStringLiteral("Amber light for the dark room|Cyan|SRN:0:16:0:0:0:0"),
               QStringLiteral("0.55|0.2|SRN:0:8:0:0:0:0"), QStringLiteral("0.4123456789|SRN:0:8:0:0:0:0"));
    // The two user names are appended after the built-ins, as indices 7 and 8.
    ASSERT_EQ(list.ColorCount(), 9);
    EXPECT_EQ(list.ColorEntry(0).Name, QStringLiteral("Black"));
    EXPECT_EQ(list.ColorEntry(6).CIEx, QStringLiteral("0"));
    // The name's format field limits it to 16 characters and the CIE fields to 8, so the texts are
    // cut rather than refused.
    EXPECT_EQ(list.ColorEntry(7).Name, QStringLiteral("Amber light for "));  // 16 characters
    EXPECT_EQ(list.ColorEntry(7).CIEy, QStringLiteral("0.412345"));       // 8 characters
    // A CIE list shorter than the names: the colour reads as Black.
    EXPECT_EQ(list.ColorEntry(8).CIEx, QStringLiteral("0.2"));
    // The y list has one value for two names, so the second colour's y takes Black's code -6,
    // while its x keeps its own 0.2.
    EXPECT_EQ(list.ColorEntry(8).CIEy, QStringLiteral("-6"));
    // FindColor ignores case, and an unknown name gives 0, the index of Black.
    EXPECT_EQ(list.FindColor(QStringLiteral("cyan")), 8);
    EXPECT_EQ(list.FindColor(QStringLiteral("Magenta")), 0);
    // An index past the end also reads as Black instead of failing.
    EXPECT_EQ(list.ColorEntry(99).Name, QStringLiteral("Black"));

    // Building with empty texts drops the user colours and leaves the built-ins.
    list.Build(QString(), QString(), QString());
    EXPECT_EQ(list.ColorCount(), 7);
    EXPECT_EQ(list.FindColor(QStringLiteral("ROD")), 5);
}

// CIEToDeviceColor returns the colour's luminance, and a negative x and y pair chooses a built-in
// instead of a chromaticity. Red (-4), green and blue give 21.3 + 71.5 + 7.2 = 100, the peak.
TEST(PatternColours, DeviceColourOfCodesAndChromaticities) {
    const TCOLORMATRIX m = MonitorMatrix();
    TColor out{};
    // Peak: all three primaries, the monitor's whole luminance (as the cone
    // fundamentals give it: M + L is 0.99996 Y).
    EXPECT_NEAR(CIEToDeviceColor(m, QStringLiteral("0"), QStringLiteral("0"), kPatternSpace, out), 100.0, 0.01);
    EXPECT_NEAR(CIEToDeviceColor(m, QStringLiteral("-4"), QStringLiteral("-4"), kPatternSpace, out), 21.3, 0.01);
    // Code -1 sums two primaries, 71.5 + 7.2.
    EXPECT_NEAR(CIEToDeviceColor(m, QStringLiteral("-1"), QStringLiteral("-1"), kPatternSpace, out), 71.5 + 7.2, 0.01);
    // In RGB space code -3 drives the green gun alone.
    CIEToDeviceColor(m, QStringLiteral("-3"), QStringLiteral("-3"), COLOR_RGB, out);
    EXPECT_EQ(out, (TColor{0, 1, 0, 0}));
    // Black converts like White-6500K: the brightest white.
    const double white = CIEToDeviceColor(m, QStringLiteral("-5"), QStringLiteral("-5"), COLOR_CIE_XYY, out);
    EXPECT_NEAR(out[0], 0.313, 1e-9);
    EXPECT_NEAR(out[1], 0.329, 1e-9);
    EXPECT_NEAR(CIEToDeviceColor(m, QStringLiteral("-6"), QStringLiteral("-6"), COLOR_CIE_XYY, out), white, 1e-9);
    // x = y = 0.3 is a chromaticity, not a code.
    CIEToDeviceColor(m, QStringLiteral("0.3"), QStringLiteral("0.3"), COLOR_CIE_XYY, out);
    EXPECT_NEAR(out[0], 0.3, 1e-9);
    EXPECT_GT(out[2], 0);
    // Below the codes: not converted.
    EXPECT_EQ(CIEToDeviceColor(m, QStringLiteral("-7"), QStringLiteral("-7"), COLOR_RGB, out), 0.001);
    // IsBlackColor compares the x text with "-6" as text, so "-6.0" is not black and the y text
    // does not decide.
    EXPECT_TRUE(IsBlackColor(QStringLiteral("-6"), QStringLiteral("0.3")));
    EXPECT_FALSE(IsBlackColor(QStringLiteral("-6.0"), QStringLiteral("-6")));
}

// In ColourVector the third component is the luminance. Two different colours take L + delta and L
// - delta, clamped at 0 and at each colour's maximum: L 10, delta 4 gives 14 and 6.
TEST(PatternColours, ColourVectorLuminances) {
    const TCOLORMATRIX m = MonitorMatrix();
    // red and peak are the maxima from the device-colour test, reused as expected values.
    const double red = 21.3, peak = 100;
    struct Case {
        const char* name1;
        const char* code1;
        const char* name2;
        const char* code2;
        double luminance, delta;
        double y1, y2;
    } cases[] = {
        {"Peak", "0", "Peak", "0", 50, 5, 50, 0},             // same colour: against black
        {"Red", "-4", "Green", "-3", 10, 4, 14, 6},           // two colours: L +- delta
        {"Red", "-4", "Green", "-3", 3, 4, 7, 0},             // a negative luminance is 0
        {"Peak", "0", "Peak", "0", 999, 0, peak, 0},          // maximum of one colour
        {"Black", "-6", "Red", "-4", 8, 2, 8, 0},             // black takes the other colour
        {"Red", "-4", "Black", "-6", 999, 2, red, 0},
        {"Black", "-6", "Black", "-6", 40, 0, 0, 0},          // two blacks stay black
        {"Black", "-6", "Black", "-6", 999, 0, 0, 0},
        // Maxima of green and red, delta 5: L = 71.5 - 5, then 61.5 > 21.3 gives L = 26.3;
        // green is the brighter, and 31.3 > 71.5 does not hold.
        {"Green", "-3", "Red", "-4", 999, 5, 31.3, 21.3},
        // Red first: L = 21.3 - 5, so green gets 10 below red.
        {"Red", "-4", "Green", "-3", 999, 5, red, red - 10},
    };
    // Each case starts from plain settings and sets x and y of both colours to the same code.
    for (const Case& c : cases) {
        TPatternSettings s = PlainSettings();
        s.colour1Name = QString::fromLatin1(c.name1);
        s.colour1X = s.colour1Y = QString::fromLatin1(c.code1);
        s.colour2Name = QString::fromLatin1(c.name2);
        s.colour2X = s.colour2Y = QString::fromLatin1(c.code2);
        s.luminance = c.luminance;
        s.deltaLuminance = c.delta;
        const TColourVector v = ColourVector(m, s);
        EXPECT_NEAR(v.colour1[2], c.y1, 0.01) << c.name1 << " " << c.name2 << " " << c.luminance;
        EXPECT_NEAR(v.colour2[2], c.y2, 0.01) << c.name1 << " " << c.name2 << " " << c.luminance;
    }
}

TEST(PatternColours, ColourVectorChromaticities) {
    const TCOLORMATRIX m = MonitorMatrix();
    TPatternSettings s = PlainSettings();
    s.colour1Name = QStringLiteral("Black");
    s.colour1X = s.colour1Y = QStringLiteral("-6");
    s.colour2Name = QStringLiteral("Red");
    s.colour2X = s.colour2Y = QStringLiteral("-4");
    // Black has no chromaticity of its own and takes colour 2's.
    TColourVector v = ColourVector(m, s);
    EXPECT_EQ(v.colour1[0], v.colour2[0]);
    EXPECT_EQ(v.colour1[1], v.colour2[1]);

    // Colour 1 as the centre: mirrored about it.
    s.colour1Name = QStringLiteral("Green");
    s.colour1X = s.colour1Y = QStringLiteral("-3");
    const TColourVector plain = ColourVector(m, s);
    // With colour 1 as the centre, only colour 1's chromaticity is mirrored through its plain
    // value; both luminances and colour 2 stay as they were.
    s.options.SetOptionBits(kOptionColour1Centre, true);
    v = ColourVector(m, s);
    EXPECT_DOUBLE_EQ(v.colour1[0], 2 * plain.colour1[0] - plain.colour2[0]);
    EXPECT_DOUBLE_EQ(v.colour1[1], 2 * plain.colour1[1] - plain.colour2[1]);
    EXPECT_EQ(v.colour1[2], plain.colour1[2]);
    EXPECT_EQ(v.colour2, plain.colour2);
}

TEST(PatternColours, MatricesOfTheCardAndTheQvt) {
    PatternCardFixture f;
    TCOLORMATRIX card;
    EXPECT_EQ(SetUpCardColorMatrix(card, f.card), 0);
    const TCOLORMATRIX monitor = MonitorMatrix();
    EXPECT_NEAR(card.maxLuminance, monitor.maxLuminance, 1e-9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(card.primaries[i].x, monitor.primaries[i].x, 1e-12);
        EXPECT_NEAR(card.primaries[i].y, monitor.primaries[i].y, 1e-12);
    }

    TCalibrationRecord record;
    DefaultCalibration(record, kHardwarePattern, 77);
    TCOLORMATRIX qvt;
    EXPECT_EQ(SetUpQvtColorMatrix(qvt, record), 0);
    // The QVT's maximum luminance is the sum of its three primaries' luminances, 166.01.
    EXPECT_NEAR(qvt.maxLuminance, 35.61 + 113.8 + 16.6, 1e-9);
    EXPECT_NEAR(qvt.primaries[2].x, 0.15, 1e-12);
    EXPECT_NEAR(qvt.primaries[1].y, 0.6, 1e-12);
}

TEST(PatternSettingsList, LinesAndBadNumbers) {
    TMODULELIST list;
    // Positions follow the settings layout: 0 version, 1 type, 2 view distance, 4 size, 5 rate, 10
    // options, 15 patch shape, 21 presentation, 22 trigger phase, 24 to 27 colour CIE texts, 28
    // and 29 fixation CIE texts.
    const char* lines[] = {"260", "2", "600", "80", "x", "-3", "Red", "Peak", "999", "45", "327", "3", "Blue",
                           "0.5", "0", "8", "2", "30", "4", "100", "400", "1", "12.5", "5", "-4", "-4", "0", "0",
                           "-2", "-2", "0", "0", "0", "0"};
    for (const char* l : lines) list.Add(QString::fromLatin1(l));
    // FromList reads by position alone and does no range checks.
    const TPatternSettings s = TPatternSettings::FromList(list);
    EXPECT_EQ(s.type, kSineGrating);
    EXPECT_EQ(s.viewDistance, 600);
    // An unreadable number becomes 0.
    EXPECT_EQ(s.spatialSize, 0);  // not a number
    // An out-of-range value such as a negative rate is kept as it is; correction is left to
    // validation.
    EXPECT_EQ(s.reversalRate, -3);
    // The options word is kept whole, and each flag is tested against it.
    EXPECT_EQ(s.options.word, 327u);
    EXPECT_TRUE(s.options.TestOptionBits(kOptionRestrict | kOptionBackgroundOff));
    EXPECT_FALSE(s.options.TestOptionBits(kOptionNoFrameLock));
    EXPECT_EQ(s.patchShape, kPatchSquare);
    EXPECT_EQ(s.presentation, kOnsetOffset);
    EXPECT_EQ(s.triggerPhase, 12.5);
    EXPECT_EQ(s.colour1X, QStringLiteral("-4"));
    EXPECT_EQ(s.fixationY, QStringLiteral("-2"));
}
