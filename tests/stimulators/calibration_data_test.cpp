// The full-field calibration data set: series, fits, scaling, ranges and
// what a head's stored record gives back.
#include "core/math_error.h"
#include "hardware/calibration_store.h"
#include "stimulators/calibration/calibration_data.h"

#include <gtest/gtest.h>

#include <cmath>

namespace CO = CalibrationOffset;

namespace {

// The third field of the reading is always 0 here; only the drive in clocks, the value and the
// optional count vary.
TReading At(int32_t clocks, double value, int32_t count = 0) { return TReading{clocks, count, 0, value}; }

// A series whose drive is an exact polynomial of its luminance.
TTest Polynomial(const std::vector<double>& c, const std::vector<double>& luminances) {
    TTest t(true, 2, static_cast<int32_t>(c.size()));
    for (double x : luminances) {
        double y = 0;
        // Horner's rule from the highest term down, so c[0] is the constant; for {3200, 9000} at
        // luminance 1 this gives 0·1+9000 = 9000, then 9000·1+3200 = 12200 clocks.
        for (size_t k = c.size(); k-- > 0;) y = y * x + c[k];
        t.AddReading(At(static_cast<int32_t>(std::lround(y)), x));
    }
    // The interval spans the first and last luminance given, so the luminances must be passed in
    // ascending order for every point to be fitted.
    t.FitMin = luminances.front();
    t.FitMax = luminances.back();
    return t;
}

}  // namespace

// Readings end up sorted by drive whatever the order they arrive in; a second reading at 300
// clocks replaces the first, count and value both; an index outside the series gives 0.
TEST(CalibrationSeries, KeepsReadingsInDriveOrderAndReplacesARepeatedDrive) {
    TTest t;
    t.AddReading(At(500, 2.0, 5));
    t.AddReading(At(100, 1.0, 1));
    t.AddReading(At(300, 1.5, 3));
    t.AddReading(At(300, 1.6, 7));
    ASSERT_EQ(t.Size(), 3);
    EXPECT_EQ(t.Clocks(0), 100);
    EXPECT_EQ(t.Clocks(1), 300);
    EXPECT_EQ(t.Clocks(2), 500);
    EXPECT_EQ(t.Reading(1).Count, 7);
    EXPECT_DOUBLE_EQ(t.Value(1), 1.6);
    EXPECT_EQ(t.Clocks(3), 0);
    EXPECT_EQ(t.Value(-1), 0);
}

// Only readings with a nonzero drive are converted to a flash dose; the 1600-clock step turns 50
// into 0.2.
TEST(CalibrationSeries, BackgroundReadingsCountAsOneFlashDuration) {
    TTest back(false, 4, 2);
    back.AddReading(At(0, 0.02));
    back.AddReading(At(1600, 50));
    EXPECT_DOUBLE_EQ(back.Value(0), 0.02);  // the zero step stays raw
    EXPECT_DOUBLE_EQ(back.Value(1), 0.2);   // 50 cd/m2 for 4 ms
}

// 1.0 appears at 3000 and 4000 and the first wins; 0.7 lies 0.2 from 0.5 and 0.3 from 1.0, so 2000
// is nearest; 2500 takes the 2000 reading rather than interpolating.
TEST(CalibrationSeries, LooksUpByValueAndDriveTakingTheFirstOnTies) {
    TTest t;
    for (const TReading& r : {At(0, 0), At(1000, 0.0005), At(2000, 0.5), At(3000, 1.0), At(4000, 1.0), At(5000, -0.2)})
        t.AddReading(r);
    EXPECT_EQ(t.NearestClocks(1.0), 3000);
    EXPECT_EQ(t.NearestClocks(0.7), 2000);
    EXPECT_DOUBLE_EQ(t.ValueAtClocks(2500), 0.5);
    EXPECT_DOUBLE_EQ(t.ValueAtClocks(64000), 0.0);  // never below 0
    // The first lit value skips 0 and 0.0005; the dark series below shows 0.001 also counts as
    // unlit, giving 0.
    EXPECT_DOUBLE_EQ(t.FirstLitValue(), 0.5);

    TTest dark;
    dark.AddReading(At(0, 0));
    dark.AddReading(At(64000, 0.001));
    EXPECT_EQ(dark.FirstLitValue(), 0);
    EXPECT_EQ(TTest().NearestClocks(1), 0);
}

TEST(CalibrationSeries, FitsDriveAgainstLuminanceWithEveryTerm) {
    struct Case {
        std::vector<double> coefficients;
        int points;
    };
    // A straight line, the xenon cubic, an order 7 fit and a long series
    // that the fit thins to 256 points.
    const Case cases[] = {
        {{3200, 9000}, 8},
        {{300, 2000, 150, 20}, 16},
        {{500, 900, 40, 3, 0.2, 0.01, 0.001, 0.0001}, 40},
        {{100, 640}, 1000},
    };
    for (const Case& c : cases) {
        std::vector<double> x;
        // Luminances spread evenly from 0.5 (i = 0) to 10 (last i); with 8 points the step is
        // 9.5/7.
        for (int i = 0; i < c.points; ++i) x.push_back(0.5 + 9.5 * i / (c.points - 1));
        TTest t = Polynomial(c.coefficients, x);
        t.Fit();
        // 6.25 lies inside every case's interval, and the expected drive comes from the same
        // Horner evaluation as the series itself.
        const double probe = 6.25;
        double expected = 0;
        for (size_t k = c.coefficients.size(); k-- > 0;) expected = expected * probe + c.coefficients[k];
        EXPECT_NEAR(t.Evaluate(probe), expected, 1.0) << c.coefficients.size() << " terms";
        // The constant term is compared only for fits of up to four terms; the order 7 case is
        // checked through Evaluate alone.
        if (c.coefficients.size() <= 4) {
            EXPECT_NEAR(t.Coefficients[0], c.coefficients[0], 1.0) << c.points << " points";
        }
        // Every coefficient past the fitted terms, up to kMaxFitTerms, must stay exactly 0.
        for (size_t k = c.coefficients.size(); k < kMaxFitTerms; ++k) EXPECT_EQ(t.Coefficients[k], 0);
    }
}

TEST(CalibrationSeries, FitsOnlyTheIntervalAndKeepsItsCoefficientsWhenItCannot) {
    TTest t = Polynomial({1000, 5000}, {0.5, 1, 2, 3});
    t.AddReading(At(60000, 3.5));  // beyond the interval: not on the line
    t.Fit();
    EXPECT_NEAR(t.Coefficients[0], 1000, 0.5);
    EXPECT_NEAR(t.Coefficients[1], 5000, 0.5);

    // One point in the interval: the old fit stays.
    t.FitMin = 3;
    t.FitMax = 3.2;
    t.Fit();
    EXPECT_NEAR(t.Coefficients[1], 5000, 0.5);

    // Points at one luminance cannot be fitted.
    TTest flat;
    flat.AddReading(At(100, 1));
    flat.AddReading(At(200, 1));
    flat.FitMax = 1;
    flat.Coefficients[1] = 42;
    try {
        flat.Fit();
        FAIL() << "no error";
    } catch (const EMathError& e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("matrix is singular"))) << e.Message().toStdString();
    }
    EXPECT_EQ(flat.Coefficients[1], 42);
}

// SetTerms refits at once: with 4 terms the cubic's 20 is found again, and dropping to 2 zeroes
// coefficients 2 and 3.
TEST(CalibrationSeries, SetTermsClearsTheHigherCoefficientsAndRefits) {
    TTest t = Polynomial({300, 2000, 150, 20}, {0.5, 1, 2, 3, 4, 5, 6});
    t.SetTerms(4);
    EXPECT_NEAR(t.Coefficients[3], 20, 0.05);
    t.SetTerms(2);
    EXPECT_EQ(t.Terms(), 2);
    EXPECT_EQ(t.Coefficients[2], 0);
    EXPECT_EQ(t.Coefficients[3], 0);
}

// Rescale(1, 2) halves each value and both interval ends, 4 becoming 2 and 1..4 becoming 0.5..2,
// while the drives stay, so the slope doubles from 1000 to 2000.
TEST(CalibrationSeries, RescalesReadingsAndInterval) {
    TTest t = Polynomial({0, 1000}, {1, 2, 4});
    t.Rescale(1, 2);
    EXPECT_DOUBLE_EQ(t.Value(2), 2);
    EXPECT_DOUBLE_EQ(t.FitMin, 0.5);
    EXPECT_DOUBLE_EQ(t.FitMax, 2);
    EXPECT_NEAR(t.Coefficients[1], 2000, 1e-6);
}

// ---- ranges ---------------------------------------------------------------------------------------------------------

namespace {
// A measured LED range: full drive and one step of each colour.
void Measure(TLEDRange& r) {
    // Per colour i: flash readings of 1+i at 32000 and 2+i at 64000 clocks, one background reading
    // of 100·(i+1) at 1600 clocks, and a flash luminance of 500·(i+1).
    for (int i = 0; i < 4; ++i) {
        r.FlashSeries[static_cast<size_t>(i)].AddReading(At(32000, 1.0 + i));
        r.FlashSeries[static_cast<size_t>(i)].AddReading(At(64000, 2.0 + i));
        r.BackgroundSeries[static_cast<size_t>(i)].AddReading(At(1600, 100.0 * (i + 1)));
        r.SetFlash(i, 500.0 * (i + 1));
    }
}
}  // namespace

// The photopic factor 2 halves colour 1: 3 becomes 1.5, its background 200 becomes 100, its
// luminance 1000 becomes 500; the scotopic factor leaves colour 0 at 2.
TEST(CalibrationRange, ScalesOnlyWithTheBarrelOffAndOnlyByItsOwnVisionMode) {
    TLEDRange photopic(rkBrightPhotopic, 4, 2);
    Measure(photopic);
    photopic.ScalingActive = true;
    photopic.PhotopicScale[1] = 2;
    photopic.ScotopicScale[0] = 4;  // not this range's mode
    photopic.ApplyScaling();
    EXPECT_DOUBLE_EQ(photopic.FlashSeries[1].Value(1), 1.5);
    EXPECT_DOUBLE_EQ(photopic.BackgroundSeries[1].Reading(0).Value, 100);
    EXPECT_DOUBLE_EQ(photopic.FlashLuminance[1], 500);
    EXPECT_DOUBLE_EQ(photopic.FlashSeries[0].Value(1), 2);
    // Going back to factor 1 restores 3 and 1000 exactly, so scaling starts from the unscaled
    // readings each time instead of compounding.
    photopic.PhotopicScale[1] = 1;
    photopic.ApplyScaling();
    EXPECT_DOUBLE_EQ(photopic.FlashSeries[1].Value(1), 3);
    EXPECT_DOUBLE_EQ(photopic.FlashLuminance[1], 1000);

    // ScalingActive is never set on this range, and its scotopic factor 2 leaves colour 0 at 2.
    TLEDRange barrelOn(rkDimScotopic, 4, 2);
    Measure(barrelOn);
    barrelOn.ScotopicScale[0] = 2;
    barrelOn.ApplyScaling();
    EXPECT_DOUBLE_EQ(barrelOn.FlashSeries[0].Value(1), 2);

    // The xenon range takes the single scotopic xenon factor: 8 becomes 2, the photopic xenon
    // factor is ignored, and the applied factor 4 is recorded.
    TLEDRange xenon(rkXenonDimScotopic, 2, 4);
    for (int s = 0; s < 3; ++s) xenon.FlashSeries[static_cast<size_t>(s)].AddReading(At(64000, 8));
    xenon.ScalingActive = true;
    xenon.ScotopicXenonScale = 4;
    xenon.PhotopicXenonScale = 2;
    xenon.ApplyScaling();
    EXPECT_DOUBLE_EQ(xenon.FlashSeries[2].Value(0), 2);
    EXPECT_DOUBLE_EQ(xenon.AppliedScotopicXenonScale, 4);
}

TEST(CalibrationRange, ClearingASeriesResetsTheFactorOfItsOwnVisionMode) {
    TLEDRange r(rkBrightScotopic, 4, 2);
    Measure(r);
    r.ScalingActive = true;
    r.ScotopicScale[0] = 2;
    r.ApplyScaling();
    // Clearing colour 0 empties its flash series, zeroes its luminance, puts the applied factor
    // back to 1 and undoes the factor on the background reading it keeps.
    r.ClearSeries(0, 0);
    EXPECT_DOUBLE_EQ(r.AppliedScotopicScale[0], 1);
    EXPECT_FALSE(r.FlashSeries[0].HasReadings());
    EXPECT_EQ(r.FlashLuminance[0], 0);
    // The background series kept goes back to its reading, so the next
    // scaling treats old and new readings alike.
    EXPECT_DOUBLE_EQ(r.BackgroundSeries[0].Reading(0).Value, 100);
    // Applying the factor 2 again halves the new reading 6 to 3 and the kept background reading
    // 100 to 50.
    r.FlashSeries[0].AddReading(At(64000, 6));
    r.ApplyScaling();
    EXPECT_DOUBLE_EQ(r.FlashSeries[0].Value(0), 3);
    EXPECT_DOUBLE_EQ(r.BackgroundSeries[0].Reading(0).Value, 50);
    EXPECT_DOUBLE_EQ(r.AppliedScotopicScale[0], 2);
}

TEST(CalibrationRange, CompletenessDependsOnTheHead) {
    TLEDRange led(rkDimPhotopic, 4, 2);
    for (int i = 0; i < 3; ++i) led.FlashSeries[static_cast<size_t>(i)].AddReading(At(64000, 1));
    // A Glintrover head is complete with three flash colours; an Auravault head also needs the
    // fourth colour's flash and background readings.
    EXPECT_TRUE(led.IsComplete(kHardwareGlintrover));
    EXPECT_FALSE(led.IsComplete(kHardwareAuravault));
    led.FlashSeries[3].AddReading(At(64000, 1));
    EXPECT_FALSE(led.IsComplete(kHardwareAuravault));
    led.BackgroundSeries[3].AddReading(At(0, 0));
    EXPECT_TRUE(led.IsComplete(kHardwareAuravault));

    TGLINTROVER set;
    set.StimulatorType = kHardwareGlintrover;
    for (int i = 0; i < 3; ++i) set.Range(rkLowScotopic).FlashSeries[static_cast<size_t>(i)].AddReading(At(64000, 1));
    // Three colours in the low scotopic range leave the set incomplete; the same three in the
    // xenon dim scotopic range complete it.
    EXPECT_FALSE(set.HasCompleteRange());  // the low ranges do not count
    for (int i = 0; i < 3; ++i) set.Range(rkXenonDimScotopic).FlashSeries[static_cast<size_t>(i)].AddReading(At(64000, 1));
    EXPECT_TRUE(set.HasCompleteRange());
}

// The power limit is read as the stimulator reads it, 0 included (the
// calibration reader bounds it to 0 .. 100 %), so that the screen shows and
// saves the limit in force.
TEST(CalibrationDataSet, TakesThePowerLimitTheStimulatorUses) {
    // The bounds 0 and 100 and values between them come back unchanged through LoadRecord.
    for (int32_t limit : {0, 1, 15, 100}) {
        TCalibrationRecord stored;
        DefaultCalibration(stored, kHardwareGlintrover, 7);
        stored.SetInt(CO::PowerLimits, limit);
        TGLINTROVER set;
        set.LoadRecord(stored, kHardwareGlintrover, 0, 7, 1);
        EXPECT_EQ(set.PowerLimit, limit);
    }
}

TEST(CalibrationDataSet, RebuildsItsRangesFromTheStoredRecord) {
    TCalibrationRecord stored;
    DefaultCalibration(stored, kHardwareAuravault, 2051);
    stored.SetMatrix(CO::MatrixB, CO::MatrixX, 3, 0.57);
    stored.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, 3, 3100);
    // Light readings are four offsets apart per colour, so +8 is colour 2 and shows up in
    // Counts[2].
    stored.SetInt(CO::LightReading + 8, 2600);
    stored.SetInt(CO::PowerLimits, 15);
    stored.SetReal(CO::DarkAdaptometerDim + 8, 0.25);
    TGLINTROVER set;
    // This reading is made before loading; LoadRecord rebuilds the ranges, so the range is no
    // longer measured afterwards.
    set.Range(rkXenonBrightPhotopic).FlashSeries[0].AddReading(At(64000, 1));
    set.LoadRecord(stored, kHardwareAuravault, 1, 2051, 61);

    EXPECT_EQ(set.Serial, 2051);
    EXPECT_EQ(set.Model, 61);
    EXPECT_EQ(set.Head, 1);
    EXPECT_EQ(set.PowerLimit, 15);
    EXPECT_EQ(set.Photometer, QStringLiteral("IL1700"));
    const TLEDRange& bright = set.Range(rkBrightPhotopic);
    EXPECT_EQ(bright.CIEx[0], QStringLiteral("0.719"));
    EXPECT_EQ(bright.CIEy[2], QStringLiteral("0.039"));
    EXPECT_EQ(bright.CIEx[3], QStringLiteral("0"));  // amber is not read back
    EXPECT_EQ(bright.FlashLuminance[3], 0);
    EXPECT_EQ(bright.FlashLuminance[1], 7700);
    EXPECT_EQ(bright.Counts[2], 2600);
    EXPECT_EQ(set.Range(rkBrightScotopic).FlashLuminance[2], 26475);
    // The low ranges show the dim chromaticities and their own luminances.
    EXPECT_EQ(set.Range(rkLowPhotopic).CIEx[1], QStringLiteral("0.180"));
    EXPECT_DOUBLE_EQ(set.Range(rkLowScotopic).FlashLuminance[0], 1.025);
    EXPECT_DOUBLE_EQ(set.DarkAdaptometer[3], 0.25);
    EXPECT_FALSE(set.Range(rkXenonBrightPhotopic).Measured());
    // The step plans of each strength.
    EXPECT_EQ(bright.ClockSteps, 8);
    EXPECT_EQ(bright.BackgroundMaxClocks, 3200);
    EXPECT_EQ(set.Range(rkDimScotopic).Flashes, 20);
    EXPECT_EQ(set.Range(rkLowPhotopic).Frequency, 10);
    EXPECT_EQ(set.Range(rkXenonDimPhotopic).ClockSteps, 16);
    EXPECT_EQ(set.Range(rkXenonDimPhotopic).MaxFlashes, 3);
    EXPECT_DOUBLE_EQ(set.Range(rkXenonDimPhotopic).ClockExpConstant, 4.0);
    EXPECT_EQ(set.Range(rkXenonDimPhotopic).FlashSeries[0].Terms(), 4);
    EXPECT_EQ(set.Range(rkXenonDimPhotopic).DurationMs, 2);
}
