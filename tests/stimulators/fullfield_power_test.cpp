/*
 * Checks the power limit the module applies to LED drive levels before they are sent.
 * CheckDrivePower takes background and flash levels with their ranges, period, on time and mode.
 * It paints the power indicator on each call, and on a failure it zeroes the four LED levels of
 * both arrays while the xenon level is left as given. Calibration light and reference readings
 * scale the levels, and the calibration power limit sets how much drive passes. ComputeDriveLevels
 * turns luminances and colour indices into a TFlashPlan and picks a range for each head, with
 * option bits in its last argument. Lanternwisp is not power-checked.
 */
#include "fullfield_fixture.h"

namespace {

namespace CO = CalibrationOffset;
// Indicator colours as the display records them: green passes easily, yellow passes near the
// limit, red fails or has no colour.
constexpr uint32_t kGreen = 0xFF00, kYellow = 0xFFFF, kRed = 0xFF;

struct PowerCase {
    const char* name;
    TLevels b, f;
    // rb and rf are the background and flash ranges. mode 1 is a waveform, which halves the flash
    // power.
    int rb, rf, period, onTime, mode;
    bool noBackgroundAdd;
    bool pass;
    uint32_t paint;
};

using FullFieldPower = FullFieldTest;

// Power limit 10 % of 14: 1.4.
TEST_F(FullFieldPower, EmpiricalPowerModel) {
    Initialise();
    const std::vector<PowerCase> cases = {
        {"small flash on a dim background", {0.1, 0, 0, 0, 0}, {0.5, 0, 0, 0, 0}, 1, 0, 1000, 4, 0, false, true, kGreen},
        {"bright amber background just inside the limit", {0, 0, 0, 0.099, 0}, {}, 0, 0, 1000, 4, 0, false, true, kYellow},
        {"bright amber background at the limit", {0, 0, 0, 0.1, 0}, {}, 0, 0, 1000, 4, 0, false, false, kRed},
        {"background power 1.8 and above", {0, 0, 0, 0.13, 0}, {}, 0, 0, 1000, 4, 0, false, false, kRed},
        {"xenon level outside -1..1", {}, {0, 0, 0, 0, 1.5}, 0, 3, 1000, 4, 0, false, false, kRed},
        {"xenon level inside", {}, {0, 0, 0, 0, -0.5}, 0, 3, 1000, 4, 0, false, true, kGreen},
        {"single flash: off time 1000 ms", {}, {0, 0, 0, 1, 0}, 0, 0, 4, 4, 0, false, true, kGreen},
        {"the same flash every 30 ms", {}, {0, 0, 0, 1, 0}, 0, 0, 30, 4, 0, false, false, kRed},
        {"a waveform halves the flash power", {}, {0, 0, 0, 1, 0}, 0, 0, 30, 4, 1, false, true, kYellow},
        {"background added under the flash", {0, 0, 0, 0.05, 0}, {0, 0, 0, 0.01, 0}, 0, 0, 6, 4, 0, false, false, kRed},
        {"background not added", {0, 0, 0, 0.05, 0}, {0, 0, 0, 0.01, 0}, 0, 0, 6, 4, 0, true, true, kYellow},
        {"no colour leaves the indicator red", {}, {}, -4, 0, 1000, 4, 0, false, true, kRed},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLevels b = c.b, f = c.f;
        display.paints.clear();
        // A passing check leaves the levels as given, and a failing one zeroes every LED slot in
        // both arrays.
        EXPECT_EQ(state.CheckDrivePower(0, c.mode, c.noBackgroundAdd, b, f, c.rb, c.rf, c.period, c.onTime), c.pass);
        ASSERT_FALSE(display.paints.empty());
        EXPECT_EQ(display.paints.back(), c.paint);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(b[i], c.pass ? c.b[i] : 0) << i;
            EXPECT_EQ(f[i], c.pass ? c.f[i] : 0) << i;
        }
        EXPECT_EQ(f[4], c.f[4]);  // the xenon level is the console's to limit
    }
}

TEST_F(FullFieldPower, CalibrationFactorsScaleTheLevelsAndLanternwispIsNotChecked) {
    TCalibrationRecord r = FixedRecord(kHardwareGlintrover, kSerial1);
    // 80 / 100 gives 0.8, so red levels are multiplied by 0.8 after the check.
    r.SetInt(CO::LightReading, 80);
    r.SetInt(CO::ReferenceReading, 100);  // red reads 0.8 of its reference
    // The next LED reads 4 times its reference, which is outside 0.5..2, so its levels stay
    // uncorrected (f[1] stays 0.5).
    r.SetInt(CO::LightReading + 4, 400);
    r.SetInt(CO::ReferenceReading + 4, 100);  // beyond 0.5..2: no correction
    // A limit of 20 % of 14 gives 2.8.
    r.SetInt(CO::PowerLimits, 20);
    Store(r);
    Initialise();
    // Under a limit of 2.8 a background of 1.75 passes; 1.82 never does.
    TLevels strong = {0, 0, 0, 0.125, 0}, stronger = {0, 0, 0, 0.13, 0}, dark{};
    EXPECT_TRUE(state.CheckDrivePower(0, 0, false, strong, dark, 0, 0, 1000, 4));
    EXPECT_FALSE(state.CheckDrivePower(0, 0, false, stronger, dark, 0, 0, 1000, 4));
    // The failed check zeroed the background's amber level.
    EXPECT_EQ(stronger[3], 0);

    TLevels b = {0.1, 0.2, 0, 0, 0}, f = {0.5, 0.5, 0, 0, 0};
    EXPECT_TRUE(state.CheckDrivePower(0, 0, false, b, f, 1, 0, 1000, 4));
    EXPECT_DOUBLE_EQ(b[0], 0.08);
    EXPECT_DOUBLE_EQ(f[0], 0.4);
    EXPECT_DOUBLE_EQ(f[1], 0.5);

    state.model = kModelLanternwisp;
    TLevels heavy = {0, 0, 0, 0.13, 0}, none{};
    // Under Lanternwisp even the background that just failed passes unchanged, and the indicator
    // turns green.
    EXPECT_TRUE(state.CheckDrivePower(0, 0, false, heavy, none, 0, 0, 1000, 4));
    EXPECT_EQ(heavy[3], 0.13);
    EXPECT_EQ(display.paints.back(), kGreen);
}

TEST_F(FullFieldPower, LevelsOfAStep) {
    Initialise();
    const int red = state.ColorIndex("Red");
    const int photopic = 0xC;
    TFlashPlan plan;

    // Pulse on output 0: background and flash on the dim range, the flash
    // sent as background plus flash; head 2 untouched.
    state.ComputeDriveLevels(0, 0, true, plan, 1, 1, 0.5, red, red, 1000, 4, photopic);
    EXPECT_EQ(plan.backgroundRange[0], kRangeDim);
    EXPECT_EQ(plan.flashRange[0], kRangeDim);
    EXPECT_NEAR(plan.background[0][0], 1 / kDimRed, 1e-12);
    EXPECT_NEAR(plan.flash[0][0], 1.5 / kDimRed, 1e-12);
    EXPECT_EQ(plan.backgroundRange[1], 0);
    EXPECT_EQ(plan.flash[1][0], 0);

    // Together above full dim drive: the flash goes to bright on top of the
    // bright background's levels; the background stays dim.
    state.ComputeDriveLevels(2, 0, true, plan, 1, 8, 6, red, red, 1000, 4, photopic);
    for (int head = 0; head < 2; ++head) {
        EXPECT_EQ(plan.backgroundRange[head], kRangeDim);
        EXPECT_EQ(plan.flashRange[head], kRangeBright);
        EXPECT_NEAR(plan.background[head][0], 8 / kDimRed, 1e-12);
        EXPECT_NEAR(plan.flash[head][0], 14 / kBrightRed, 1e-12);
    }
    // Without the sum both end on bright.
    state.ComputeDriveLevels(1, 1, false, plan, 0, 8, 6, red, red, 400, 200, photopic);
    EXPECT_EQ(plan.backgroundRange[1], kRangeBright);
    EXPECT_NEAR(plan.flash[1][0], 6 / kBrightRed, 1e-12);
    // Alternated: each keeps its own range.
    state.ComputeDriveLevels(0, 0, false, plan, 1, 8, 6, red, red, 1000, 4, photopic | 0x80);
    EXPECT_EQ(plan.flashRange[0], kRangeDim);
    EXPECT_NEAR(plan.flash[0][0], 6 / kDimRed, 1e-12);
    // Bright only.
    state.ComputeDriveLevels(0, 0, true, plan, 1, 1, 0.5, red, red, 1000, 4, photopic | 0x4000);
    EXPECT_EQ(plan.backgroundRange[0], kRangeBright);
    EXPECT_NEAR(plan.flash[0][0], 1.5 / kBrightRed, 1e-12);

    // A background too strong for the heads: zero levels, red indicator.
    display.paints.clear();
    // 1000 cd/m2 of background is beyond what the check allows, so both heads' levels are zeroed
    // and the indicator turns red.
    state.ComputeDriveLevels(2, 0, true, plan, 1, 1000, 1, red, red, 1000, 4, photopic);
    EXPECT_EQ(plan.background[0][0], 0);
    EXPECT_EQ(plan.flash[1][0], 0);
    EXPECT_EQ(display.paints.back(), kRed);

    // No colour at all.
    state.ComputeDriveLevels(2, 0, true, plan, 1, 1, 1, -1, red, 1000, 4, photopic);
    EXPECT_EQ(plan.backgroundRange, (std::array<int, 2>{kRangeNoColor, kRangeNoColor}));
    EXPECT_EQ(plan.flashRange, (std::array<int, 2>{kRangeNoColor, kRangeNoColor}));
}

}  // namespace
