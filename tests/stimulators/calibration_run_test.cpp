// Calibration runs on the simulated station: the LEDs and the xenon tube
// measured through the IL1700 reproduce the station's light model, and bad
// meters, consoles and fits end a run with their message.
#include "calibration_screen_fixture.h"

#include "core/number_text.h"
#include "simulators/light_meter_view.h"
#include "stimulators/calibration/entry_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_grids.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>

namespace {

// Relative closeness of a fitted value to the modelled one.
void ExpectClose(double fitted, double modelled, double relative, const char* what) {
    EXPECT_NEAR(fitted, modelled, std::fabs(modelled) * relative) << what;
}

using CalibrationRunTest = CalibrationScreenTest;

// What the model says a range's LEDs give.
struct TModelled {
    double fullDrive;  // cd/m2
    double line[2];    // clocks against flash energy
    int64_t count;     // light-sensor count of the full drive sequence
};

// The meter in front of a head, through the detector head of the vision
// mode: what it reads of one LED lit steadily at `fraction` of full drive.
double LedSeen(TSimulatedStation& station, int head, int range, int colour, double fraction, int visionMode) {
    double levels[kLedColours] = {};
    levels[colour] = fraction;
    const double dark[kAdaptometerLights] = {};
    return SteadyMeterReading(station.Head(head).model, visionMode, range, levels, dark);
}

TModelled Modelled(TSimulatedStation& station, int head, int range, int colour, int visionMode, int flashes) {
    const TSimulatedHead& h = station.Head(head);
    TModelled m;
    m.fullDrive = LedSeen(station, head, range, colour, 1.0, visionMode);
    // The LEDs' output rises in a straight line from nothing at no drive.
    m.line[0] = 0;
    m.line[1] = 64000 / (m.fullDrive * 0.004);
    double levels[kLedColours] = {};
    levels[colour] = 1;
    m.count = flashes * FlashSensorCount(h.model, range, levels, 0, 4);
    return m;
}

}  // namespace

// The Glintrover's bright LEDs, photopic, with their step plans: each
// colour's full drive luminance and count, its fitted line and its
// background readings are the model's.
TEST_F(CalibrationRunTest, PhotopicGlintroverRunReproducesTheModel) {
    LedPlan(1, 4, 2, 2, 50);
    ChooseLeds(true, false, false, true);
    Push(form->RunPhotopicButton);
    EXPECT_TRUE(Texts().size() == 1) << Texts().join('\n').toStdString();
    EXPECT_EQ(boxes.front().caption, QStringLiteral("PHOTOPIC TEST"));

    const TLEDRange& r = form->Data().Range(rkBrightPhotopic);
    for (int i = 0; i < 3; ++i) {
        const TModelled m = Modelled(station, 0, lrBright, i, 0, 2);
        ExpectClose(r.FlashLuminance[i], m.fullDrive, 1e-9, "luminance");
        EXPECT_EQ(r.Counts[i], m.count);
        const TTest& flash = r.FlashSeries[static_cast<size_t>(i)];
        ASSERT_EQ(flash.Size(), 4);  // 0, 16000, 32000, 64000
        EXPECT_NEAR(flash.Coefficients[0], m.line[0], 1e-3) << "intercept";
        ExpectClose(flash.Coefficients[1], m.line[1], 1e-3, "slope");
        const TTest& back = r.BackgroundSeries[static_cast<size_t>(i)];
        ASSERT_EQ(back.Size(), 2);  // 0 and 3200
        const double lit = LedSeen(station, 0, lrBright, i, 3200 / 64000.0, 0);
        EXPECT_GT(lit, 0);
        ExpectClose(back.Reading(1).Value, lit, 1e-9, "background");
    }
    EXPECT_FALSE(r.FlashSeries[3].HasReadings());
    EXPECT_FALSE(r.ScalingActive);
    EXPECT_TRUE(form->StatusBox[0]->isChecked());
    EXPECT_FALSE(form->StatusBox[1]->isChecked());
    EXPECT_EQ(form->Progress(), nullptr);
    form->ResultsPageControl->setCurrentIndex(2);
    SaveGrab(form.get(), QStringLiteral("calibration_screen_led_graph"));
    form->ResultsPageControl->setCurrentIndex(0);
    SaveGrab(form.get(), QStringLiteral("calibration_screen_led_table"));
}

// The dome's dim and low LEDs, scotopic, full drive only, with the barrel
// off: the four colours' luminances and counts are the model's, divided by
// the scale factor while it is in force.
TEST_F(CalibrationRunTest, ScotopicDomeRunReproducesTheModelAndScales) {
    Head(1);
    ASSERT_EQ(form->Data().StimulatorType, kHardwareAuravault);
    EXPECT_TRUE(form->XenonTestGroup->isVisibleTo(form.get()));
    LedPlan(2, 2, 2, 3, 100);
    LedPlan(3, 1, 1, 4, 100);
    form->ResultsTabControl->setCurrentIndex(1);
    form->MainTabControl->setCurrentIndex(2);
    Type(form->ScotopicScaleEdit[0], QStringLiteral("2"));
    Light([](TLightMeterView& v) { v.visionMode = 1; });
    ChooseLeds(false, true, true, false);
    form->LEDBarrelOffRadio->SetDown(true);
    Push(form->RunScotopicButton);
    ASSERT_EQ(Texts().size(), 1) << Texts().join('\n').toStdString();
    EXPECT_EQ(boxes.front().caption, QStringLiteral("SCOTOPIC TEST"));

    for (const auto& [kind, range, flashes] : {std::tuple{rkDimScotopic, lrDim, 3}, std::tuple{rkLowScotopic, lrLow, 4}}) {
        const TLEDRange& r = form->Data().Range(kind);
        EXPECT_TRUE(r.ScalingActive);
        for (int i = 0; i < 4; ++i) {
            const TModelled m = Modelled(station, 1, range, i, 1, flashes);
            // The factor typed on the dim page is the dim range's.
            const double factor = i == 0 && kind == rkDimScotopic ? 2 : 1;
            ExpectClose(r.FlashLuminance[i], m.fullDrive / factor, 1e-9, "luminance");
            ExpectClose(r.FlashSeries[static_cast<size_t>(i)].Value(0), m.fullDrive * 0.004 / factor, 1e-9, "energy");
            EXPECT_EQ(r.Counts[i], m.count);
        }
    }
    // The factor back to 1 gives the readings back.
    Type(form->ScotopicScaleEdit[0], QStringLiteral("1"));
    ExpectClose(form->Data().Range(rkDimScotopic).FlashLuminance[0], Modelled(station, 1, lrDim, 0, 1, 3).fullDrive, 1e-9,
                "restored");
    EXPECT_EQ(form->FlashLumEdit[0]->GetText(), FormatGeneral(form->Data().Range(rkDimScotopic).FlashLuminance[0], 5));
    EXPECT_TRUE(form->StatusBox[4]->isChecked());  // scotopic dim
    EXPECT_TRUE(form->StatusBox[5]->isChecked());  // scotopic low
}

// Full drive only, the other vision mode on each head: the Glintrover
// scotopic (three colours), the dome photopic (four).
TEST_F(CalibrationRunTest, FullDriveRunsOfBothHeadsInTheOtherVisionMode) {
    for (const auto& [head, visionMode, colours] : {std::tuple{0, 1, 3}, std::tuple{1, 0, 4}}) {
        SCOPED_TRACE(head);
        Head(head);
        ASSERT_EQ(form->StimulatorCombo->GetItemIndex(), head);
        LedPlan(1, 1, 1, 3, 50);
        ChooseLeds(true, false, false, false);
        Light([visionMode](TLightMeterView& v) { v.visionMode = visionMode; });
        boxes.clear();
        Push(visionMode == 0 ? form->RunPhotopicButton : form->RunScotopicButton);
        ASSERT_EQ(Texts().size(), 1) << Texts().join('\n').toStdString();
        const TLEDRange& r = form->Data().Range(2 * 0 + visionMode);
        for (int i = 0; i < 4; ++i) {
            if (i >= colours) {
                EXPECT_FALSE(r.FlashSeries[static_cast<size_t>(i)].HasReadings());
                continue;
            }
            const TModelled m = Modelled(station, head, lrBright, i, visionMode, 3);
            ExpectClose(r.FlashLuminance[i], m.fullDrive, 1e-9, "luminance");
            EXPECT_EQ(r.Counts[i], m.count);
            EXPECT_EQ(r.FlashSeries[static_cast<size_t>(i)].Size(), 1);
        }
        EXPECT_FALSE(r.BackgroundSeries[0].HasReadings());
    }
}

namespace {
class XenonRunTest : public CalibrationRunTest {
protected:
    // The dome's xenon range of a main tab (4 bright, 5 dim) with a short
    // plan of single flashes.
    void XenonPlan(int tab, int visionMode) {
        Head(1);
        form->MainTabControl->setCurrentIndex(tab);
        form->XenonTabControl->setCurrentIndex(visionMode);
        Type(form->XenonStepsEdit, QStringLiteral("8"));
        Type(form->MinFlashesEdit, QStringLiteral("1"));
        Type(form->MaxFlashesEdit, QStringLiteral("1"));
        Type(form->XenonFrequencyEdit, QStringLiteral("50"));
        form->XenonBrightRadio->SetDown(tab == 4);
        form->XenonDimRadio->SetDown(tab == 5);
        Light([visionMode](TLightMeterView& v) { v.visionMode = visionMode; });
    }
    // Each series' fit against the tube's known curve, its readings scaled
    // down by `factor`.
    void ExpectCurves(int kind, bool bright, int visionMode, double factor) {
        const TLEDRange& r = form->Data().Range(kind);
        // The meter sees the tube's photopic energy E as r E: the drive
        // for a reading v is the cubic at v / r.
        const THeadLightModel& model = station.Head(1).model;
        const double seen = model.meterResponse[visionMode][lsXenon];
        for (int s = 0; s < 3; ++s) {
            const TTest& t = r.FlashSeries[static_cast<size_t>(s)];
            ASSERT_EQ(t.Size(), 8) << s;
            EXPECT_EQ(t.Terms(), 4);
            const TXenonCubic& curve = model.xenonCubic[bright ? 0 : 1][s];
            for (int k = 0; k < 4; ++k)
                ExpectClose(t.Coefficients[k], curve[static_cast<size_t>(k)] * std::pow(factor / seen, k), 1e-3,
                            "coefficient");
            const double full = XenonEnergy(curve, 64000) * seen / factor;
            ExpectClose(t.FitMax, full, 1e-9, "maximum");
            EXPECT_EQ(t.FitMin, t.FirstLitValue());
            EXPECT_GT(t.FitMin, 0.001);
        }
    }
};
}  // namespace

TEST_F(XenonRunTest, BrightPhotopicRunFitsTheTubesCurves) {
    XenonPlan(4, 0);
    const size_t mark = Mark();
    Push(form->RunXenonPhotopicButton);
    ASSERT_EQ(Texts().size(), 1) << Texts().join('\n').toStdString();
    ExpectCurves(rkXenonBrightPhotopic, true, 0, 1);
    // Each flash selects its series and the bright range: LO cap 0x25, HI
    // cap 0x26, time 0x27; the LEDs stay dark.
    std::vector<uint32_t> codes;
    for (const auto& p : Packets(kCmdFlash, mark)) {
        if (codes.empty() || codes.back() != p[14]) codes.push_back(p[14]);
        EXPECT_EQ(p[3] | p[4] | p[5] | p[6], 0u);
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{0x25, 0x26, 0x27}));
    EXPECT_TRUE(form->StatusBox[6]->isChecked());
    EXPECT_EQ(form->XenonGrid->rowCount(), 9);
}

TEST_F(XenonRunTest, DimScotopicRunWithTheBarrelOffIsScaled) {
    XenonPlan(5, 1);
    Type(form->ScotopicXenonScaleEdit, QStringLiteral("2"));
    form->XenonBarrelOffRadio->SetDown(true);
    Push(form->RunXenonScotopicButton);
    ASSERT_EQ(Texts().size(), 1) << Texts().join('\n').toStdString();
    EXPECT_EQ(boxes.front().caption, QStringLiteral("SCOTOPIC TEST"));
    ExpectCurves(rkXenonDimScotopic, false, 1, 2);
    EXPECT_DOUBLE_EQ(form->Data().Range(rkXenonDimScotopic).AppliedScotopicXenonScale, 2);
}

// Step plans: evenly spaced and ending at the maximum; with the
// exponential spacing dense at low drive, many flashes there and few at
// full drive.
TEST(CalibrationPlans, StepsSpacingAndFlashes) {
    const struct {
        int32_t max, count;
        std::vector<int32_t> steps;
    } plans[] = {
        {64000, 1, {64000}},
        {64000, 2, {0, 64000}},
        {64000, 4, {0, 16000, 32000, 64000}},
        {10, 3, {0, 3, 10}},
        {64000, -2, {0, 64000}},
        {64000, 0, {}},
    };
    for (const auto& p : plans) {
        std::vector<int32_t> list{7};
        EXPECT_EQ(MakeSteps(p.max, p.count, list), static_cast<int>(p.steps.size()));
        EXPECT_EQ(list, p.steps) << p.max << ' ' << p.count;
    }

    EXPECT_EQ(ExpSpacing(64000, 0, true, 3), 0);
    EXPECT_EQ(ExpSpacing(64000, 64000, true, 3), 64000);
    const int32_t half = ExpSpacing(64000, 32000, true, 3);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, 16000);
    EXPECT_EQ(ExpSpacing(64000, 32000, false, 3), 32000);
    EXPECT_EQ(ExpSpacing(64000, 32000, true, 0.5), 32000);

    EXPECT_EQ(ExpFlashes(0, 2, 40, true, 3), 40);
    EXPECT_EQ(ExpFlashes(64000, 2, 40, true, 3), 2);
    EXPECT_GT(ExpFlashes(32000, 2, 40, true, 3), 21);
    EXPECT_EQ(ExpFlashes(0, 2, 40, false, 3), 2);
    EXPECT_EQ(ExpFlashes(0, 2, 40, true, 0), 2);
}
