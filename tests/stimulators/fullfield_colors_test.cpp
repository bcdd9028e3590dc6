#include "fullfield_fixture.h"

#include "core/number_text.h"

#include <cmath>

namespace {

namespace CO = CalibrationOffset;

QStringList Names(const TFullFieldState& s) {
    QStringList n;
    for (const TLEDCOLOR& c : s.Colors()) n << c.name + '=' + c.x + ',' + c.y;
    return n;
}

using FullFieldColors = FullFieldTest;

TEST_F(FullFieldColors, ColourListFollowsTheModel) {
    // A name without coordinates is left out; the list's empty tail too.
    Initialise("Lilac|Teal|Orphan|", "0.3|0.2|", "0.25|0.4|");
    EXPECT_EQ(Names(state), QStringList({"White-6500K=-9,-9", "Yellow=-5,-5", "Red=-4,-4", "Green=-3,-3",
                                         "Blue=-2,-2", "Rod=-1,-1", "Peak=0,0", "Lilac=0.3,0.25", "Teal=0.2,0.4"}));
    EXPECT_EQ(state.ColorIndex("teal"), 8);
    EXPECT_EQ(state.ColorIndex("Magenta"), 0);  // falls back to the first colour

    state.model = kModelLanternwisp;
    Initialise("Lilac", "0.3", "0.25");
    EXPECT_EQ(Names(state), QStringList({"Both=-5,-5", "Background=-4,-4", "Stimulus=-3,-3"}));
    EXPECT_EQ(state.ColorIndex("Nothing"), 0);

    // The dome with four tubes in head 1's record.
    TCalibrationRecord dome = FixedRecord(kHardwareGlintrover, kSerial1);
    dome.SetInt(CO::TubesInstalled, 4);
    Store(dome);
    state.model = kModelAuravault;
    Initialise();
    EXPECT_EQ(Names(state).mid(7), QStringList({"Amber=-6,-6", "Xenon=-10,-10", "Xenon 1=-11,-11", "Xenon 2=-12,-12"}));
    dome.SetInt(CO::TubesInstalled, 0);
    Store(dome);
    Initialise();
    EXPECT_EQ(Names(state).mid(7), QStringList({"Amber=-6,-6"}));
}

TEST_F(FullFieldColors, CalibrationLoadWarnsOnlyForAKnownSerialWithoutRecord) {
    Emulator().SetDevice(1, kHardwareGlintrover, 303);  // no record stored for it
    Initialise();
    EXPECT_EQ(display.Label(0, TFullFieldLabel::MatrixSource), "Cal");
    EXPECT_EQ(display.Label(1, TFullFieldLabel::MatrixSource), "Def");
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].second,
              "Color matrix for stimulator 2 serial number 303 cannot be found. Using default matrix");
    // A red weight of 9999 was never measured: it counts 0.
    EXPECT_EQ(state.Head(0).scotopicWeights[kRangeDim][0], 0);
    EXPECT_EQ(state.Head(0).scotopicWeights[kRangeBright][0], 98);
    EXPECT_EQ(state.Head(0).scotopicWeights[kRangeXenon][2], 8 * 1000.0 / 4);

    Emulator().SetDevice(1, kHardwareGlintrover, 0);  // an unknown serial is not worth a warning
    state.Console().RequestStatus(true);
    messages.boxes.clear();
    Initialise();
    EXPECT_TRUE(messages.boxes.empty());
}

struct DriveCase {
    const char* name;
    int head;
    bool photopic;
    int largest;
    double x, y, intensity, attenuation;
    int range;
    TLevels levels;
};

TEST_F(FullFieldColors, ColourToDriveLevels) {
    Initialise();
    const double peakDim = 10 / (kDimRed + kDimGreen + kDimBlue);
    const std::vector<DriveCase> cases = {
        {"peak answers with the reference chromaticity", 0, true, 2, 0, 0, 10, 1, kRangeDim,
         {peakDim, peakDim, peakDim, 0, 0}},
        {"too bright for dim and low", 0, true, 2, -4, -4, 1000, 1, kRangeBright, {1000 / kBrightRed, 0, 0, 0, 0}},
        {"dim refuses a drive below 1/6400, low takes it", 0, true, 2, -4, -4, 0.001, 1, kRangeLow,
         {0.001 / kLowRed, 0, 0, 0, 0}},
        {"bright accepts down to 1/64000", 0, true, 0, -4, -4, 0.05, 1, kRangeBright, {0.05 / kBrightRed, 0, 0, 0, 0}},
        {"bright only", 1, true, 0, -3, -3, 10, 1, kRangeBright, {0, 10 / kBrightGreen, 0, 0, 0}},
        {"a scotopic colour without scotopic weight", 0, false, 2, -4, -4, 5, 1, kRangeDim, {0, 0, 0, 0, 0}},
        {"no intensity gives the largest range", 0, true, 2, -4, -4, 0, 1, kRangeLow, {0, 0, 0, 0, 0}},
        {"no conversion possible", 0, true, 2, 0.3, 0, 1, 1, kRangeOutOfGamut, {0, 0, 0, 0, 0}},
        {"xenon 2 cd.s/m2 photopic", 0, true, 2, -10, -10, 500, 1, kRangeXenon, {0, 0, 0, 0, 0.5}},
        {"xenon scotopic", 0, false, 2, -11, -11, 500, 1, kRangeXenon, {0, 0, 0, 0, -0.25}},
        {"xenon attenuated", 0, true, 2, -10, -10, 500, 2, kRangeXenon, {0, 0, 0, 0, 1.0}},
    };
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLevels out;
        EXPECT_EQ(state.ColorToDriveLevels(c.head, c.photopic, false, c.largest, c.x, c.y, c.intensity, c.attenuation,
                                           out),
                  c.range);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[i], c.levels[i], 1e-9 + std::fabs(c.levels[i]) * 1e-9) << i;
    }

    // Head 2 takes head 1's xenon energies.
    TCalibrationRecord other = FixedRecord(kHardwareGlintrover, kSerial2);
    other.SetReal(CO::XenonBPhotopic + CO::XenonFactor, 100);
    Store(other);
    Initialise();
    TLevels out;
    EXPECT_EQ(state.ColorToDriveLevels(1, true, false, 2, "-10", "-10", "500", "", out), kRangeXenon);
    EXPECT_DOUBLE_EQ(out[4], 0.5);

    // The dim red a scotopic request cannot use: a photopic one on dim
    // then gives that colour's level from its photopic luminance.
    EXPECT_EQ(state.ColorToDriveLevels(0, true, false, 1, "-4", "-4", "6", "1", out), kRangeDim);
    EXPECT_NEAR(out[0], 6 / kDimRed, 1e-12);
}

// The LED gamuts of the fixed records: dim red (0.719, 0.281), green (0.18,
// 0.744), blue (0.126, 0.072); bright green (0.108, 0.647) and blue (0.143,
// 0.039). A colour that needs a negative drive on every range it may use has
// no drive at all, and no maximum.
TEST_F(FullFieldColors, ColoursOutsideTheLedGamutHaveNoDrive) {
    Initialise();
    const struct {
        const char* name;
        double x, y, intensity;
        int largest;
        int range;
        bool maximum;
    } cases[] = {
        {"white, inside both", 0.313, 0.329, 1, kRangeDim, kRangeDim, true},
        {"the dim green primary", 0.18, 0.744, 1, kRangeDim, kRangeDim, true},
        {"on the dim red-green edge", 0.4495, 0.5125, 1, kRangeDim, kRangeDim, true},
        {"the same, bright only: outside the bright gamut", 0.4495, 0.5125, 1, kRangeBright, kRangeOutOfGamut, true},
        {"inside the bright gamut only", 0.2, 0.08, 10, kRangeDim, kRangeBright, true},
        {"on the bright red-blue edge", 0.431, 0.16, 100, kRangeBright, kRangeBright, true},
        {"just outside that edge", 0.431, 0.15, 1, kRangeLow, kRangeOutOfGamut, false},
        {"deep red-violet at 10 cd/m2", 0.9, 0.05, 10, kRangeLow, kRangeOutOfGamut, false},
        {"beyond green", 0.08, 0.8, 1, kRangeLow, kRangeOutOfGamut, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLevels out{1, 1, 1, 1, 1};
        EXPECT_EQ(state.ColorToDriveLevels(0, true, false, c.largest, c.x, c.y, c.intensity, 1, out), c.range);
        if (c.range == kRangeOutOfGamut) {
            EXPECT_EQ(out, TLevels{});
        }
        for (double level : out) EXPECT_GE(level, 0);
        EXPECT_EQ(state.MaxColorLuminance(0, 4, c.x, c.y, true, 1) > 0, c.maximum);
    }
}

TEST_F(FullFieldColors, CodesResolveOnTheRangeAndKeepTheLuminance) {
    Initialise();
    TColor white = {-9, -9, 7, 0};
    EXPECT_TRUE(state.ResolveColorCode(0, kRangeDim, white));
    EXPECT_EQ(white, (TColor{0.313, 0.329, 7, 0}));
    TColor red = {-4, -4, 3, 0};
    EXPECT_TRUE(state.ResolveColorCode(0, kRangeBright, red));
    EXPECT_NEAR(red[0], 0.719, 1e-12);
    EXPECT_NEAR(red[1], 0.281, 1e-12);
    EXPECT_EQ(red[2], 3);
    TColor unused = {-7, -7, 1, 0};  // codes -7 and -8 stay as they are
    EXPECT_TRUE(state.ResolveColorCode(0, kRangeBright, unused));
    EXPECT_EQ(unused[0], -7);

    // The scotopic luminance of a drive and the photopic luminance giving a
    // scotopic one agree with the weights.
    double scotopic = 0;
    EXPECT_TRUE(state.ScotopicLuminance(0, kRangeBright, true, scotopic, {0.5, 0.25, 0, 0}));
    EXPECT_DOUBLE_EQ(scotopic, 0.5 * 98 + 0.25 * 24124);
    EXPECT_EQ(state.ScotopicToPhotopic(0, kRangeBright, {0.3, 0, 100, 0}), 0.001);  // no drive for it
    TColor green = {-3, -3, 241.24, 0};
    state.ResolveColorCode(0, kRangeBright, green);
    EXPECT_NEAR(state.ScotopicToPhotopic(0, kRangeBright, green), 241.24 / 24124 * kBrightGreen, 1e-6);
}

TEST_F(FullFieldColors, MaximumLuminanceOfTheLowerHeadIsScaledOnce) {
    // Head 2 twice as bright as head 1: both outputs show head 1's maximum.
    TCalibrationRecord bright = FixedRecord(kHardwareGlintrover, kSerial2);
    for (int led = 0; led < 4; ++led)
        bright.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, led, 2 * bright.Matrix(CO::MatrixB, CO::MatrixPhotopic, led));
    Store(bright);
    Initialise();
    const double red = kBrightRed;
    EXPECT_NEAR(state.MaxColorLuminance(0, 4, -4, -4, true, 1), red, 1e-6);
    EXPECT_NEAR(state.MaxColorLuminance(1, 4, -4, -4, true, 1), 2 * red, 1e-6);
    // A 2 ms pulse in a 4 ms frame halves it, once, with both heads.
    EXPECT_NEAR(state.MaxColorLuminance(2, 2, -4, -4, true, 1), red / 2, 1e-6);
    EXPECT_NEAR(state.MaxColorLuminance(2, 0.5, -4, -4, true, 1), red, 1e-6);  // below 1 ms: not scaled
    EXPECT_NEAR(state.MaxColorLuminance(2, 4, -4, -4, false, 1), 98, 1e-6);  // scotopic: red's weight
    // Xenon: 4 cd.s/m2 is 1000 cd/m2; the attenuation divides once.
    EXPECT_NEAR(state.MaxColorLuminance(2, 0, -10, -10, true, 2), 500, 1e-9);
    EXPECT_NEAR(state.MaxColorLuminance(0, 0, -10, -10, false, 1), 2000, 1e-9);
    EXPECT_EQ(state.MaxColorLuminance(2, 4, 0.3, 0, true, 1), 0);  // cannot be converted
}

TEST_F(FullFieldColors, IntensityInTheOtherAdaptationState) {
    Initialise("Lilac", "0.3", "0.25");
    EXPECT_EQ(state.IntensityConversionText(0, true, true, "Peak", "0"), "0");
    EXPECT_EQ(state.IntensityConversionText(0, true, false, "Xenon", "3"), "6");  // 8 / 4 x 3
    EXPECT_EQ(state.IntensityConversionText(0, false, false, "Xenon", "3"), "1.5");
    // Photopic red: its scotopic weight; given as an energy, back as one.
    EXPECT_EQ(state.IntensityConversionText(2, true, true, "Red", "500"),
              FormatGeneral(500 / kBrightRed * 98, 4));
    EXPECT_EQ(state.IntensityConversionText(0, true, false, "Red", "2"), FormatGeneral(500 / kBrightRed * 98 * 0.004, 4));
    // Scotopic blue at 10 fits the dim range: the photopic luminance giving it.
    EXPECT_EQ(state.IntensityConversionText(1, false, true, "Blue", "10"), FormatGeneral(10.0 / 153.37 * kDimBlue, 4));
    EXPECT_EQ(state.IntensityConversionText(0, true, true, "Lilac", "1e9"), "N/A");
}

TEST(FullFieldHelpers, SmallHelpers) {
    EXPECT_EQ(PosNoCase("xenon", "Big XENON 2"), 5);
    EXPECT_EQ(PosNoCase("Amber", "Red"), 0);
    EXPECT_EQ(ClampLevel(5e-7, 1), 0);
    EXPECT_EQ(ClampLevel(1.5, 1), 1);
    EXPECT_EQ(ClampLevel(0.25, 1), 0.25);
    EXPECT_EQ(ClampLevel(std::nan(""), 1), 0);
    const QStringList labels = {RangeLabelText(-4), RangeLabelText(-1), RangeLabelText(0), RangeLabelText(1),
                                RangeLabelText(2), RangeLabelText(3)};
    EXPECT_EQ(labels, QStringList({"Off", "Off", "Bri", "Dim", "Low", "Xen"}));
}

}  // namespace
