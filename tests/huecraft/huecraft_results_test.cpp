#include "core/cells.h"
#include "core/module_list.h"
#include "hardware/calibration_file.h"
#include "programs/huecraft/calibration_results.h"
#include "programs/huecraft/export_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace CO = CalibrationOffset;

TEST(LedResults, TheS2000LuxGoThroughTheIl1700sGreen) {
    TCalibrationRecord r;
    SetRecordDefaults(r, true, false);  // bright counts 100
    SetColourValue(r, CO::S2000PhotopicBright, kGreen, 50);
    SetColourValue(r, CO::PhotopicBrightValues, kGreen, 0.5);
    SetColourValue(r, CO::S2000PhotopicBright, kRed, 20);
    SetColourValue(r, CO::PhotopicBrightValues, kRed, 0.25);
    ComputeLedLuminances(r, true);
    // k = 0.5 / 50: 20 lux red is 20 x 0.01 x 640 cd/m2.
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, kRed), 128);
    EXPECT_DOUBLE_EQ(S2000Ratio(r, kRed), (20.0 / 50) * (0.5 / 0.25));
    EXPECT_DOUBLE_EQ(S2000Ratio(r, kGreen), 1);
    EXPECT_EQ(S2000Ratio(r, kBlue), 0);
    EXPECT_TRUE(LuminancesUseS2000(r));
    ComputeLedLuminances(r, false);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, kRed), 0.25 * 640);
    EXPECT_FALSE(LuminancesUseS2000(r));

    // Counts below 1 count as 1: no infinite luminance.
    r.SetInt(CO::PhotopicBrightCounts, 0);
    r.SetInt(CO::PhotopicDimCounts, -5);
    SetColourValue(r, CO::PhotopicDimValues, kRed, 2);
    for (bool s2000 : {false, true}) {
        ComputeLedLuminances(r, s2000);
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(std::isfinite(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, c)));
            EXPECT_TRUE(std::isfinite(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, c)));
        }
    }
    ComputeLedLuminances(r, false);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, kRed), 2 * 64000);
}

// Luminances of the IL1700 alone, written to a calibration file with its
// five digits and read back, are not taken for the S2000's; one made with
// an S2000 ratio a little off 1 still is. With "Use S2000 Lux" a colour
// without an S2000 reading keeps its IL1700 luminance rather than 0.
TEST(LedResults, TheFilesFiveDigitsAreNotTakenForTheS2000) {
    const struct {
        double value;     // IL1700 bright red, cd/m2 at 100 counts
        double s2000;     // the S2000's red against green; 0 none
        bool usesS2000;
    } cases[] = {
        {2.64302, 0, false}, {1.23456, 0, false}, {9.99996, 0, false}, {0.000123456, 0, false},
        {777.777, 0, false}, {2.64302, 1.001, true}, {0.000123456, 1.1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TCalibrationRecord r;
        SetRecordDefaults(r, true, false);
        r.SetByte(CO::Type, 5);
        r.SetSerial(4321);
        SetColourValue(r, CO::PhotopicBrightValues, kRed, c.value);
        SetColourValue(r, CO::PhotopicBrightValues, kGreen, 3.5);
        // Blue gives light as red and green do.
        SetColourValue(r, CO::PhotopicBrightValues, kBlue, 0.875);
        if (c.s2000 > 0) {
            SetColourValue(r, CO::S2000PhotopicBright, kGreen, 100);
            SetColourValue(r, CO::S2000PhotopicBright, kRed, 100 * c.s2000 * c.value / 3.5);
        }
        ComputeLedLuminances(r, c.s2000 > 0);
        TMODULELIST keys;
        keys.AddStrings(CalibrationFileLines(r).mid(1));
        TCalibrationRecord back;
        ASSERT_TRUE(ParseCalibration(back, 5, 2, keys));
        EXPECT_EQ(LuminancesUseS2000(back), c.usesS2000);
    }

    // S2000 lux for green and red only (the entry cancelled at red's dim
    // reading): blue and red's dim ring keep the IL1700's luminances.
    TCalibrationRecord r;
    SetRecordDefaults(r, true, false);
    for (int c = 0; c < 3; ++c) {
        SetColourValue(r, CO::PhotopicBrightValues, c, 1 + c);
        SetColourValue(r, CO::PhotopicDimValues, c, 10 + c);
    }
    SetColourValue(r, CO::S2000PhotopicBright, kGreen, 40);
    SetColourValue(r, CO::S2000PhotopicBright, kRed, 30);
    SetColourValue(r, CO::S2000PhotopicDim, kGreen, 400);
    ComputeLedLuminances(r, true);
    const double k = 2.0 / 40;
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, kRed), 30 * k * 640);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, kBlue), 3 * 640);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, kGreen), 400 * k);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, kRed), 10);
    // No green lux at all: the IL1700's luminances throughout.
    SetColourValue(r, CO::S2000PhotopicBright, kGreen, 0);
    ComputeLedLuminances(r, true);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, c), (1 + c) * 640.0) << c;
        EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, c), 10 + c) << c;
    }
}

// Any mix of colours and rings with and without S2000 lux, computed with
// and without "Use S2000 Lux", written to a calibration file and read back:
// the box comes back so that computing the luminances again gives the same
// file.
TEST(LedResults, AnyMixOfS2000LuxReloadsToTheSameFile) {
    const auto lines = [](const TCalibrationRecord& r) { return CalibrationFileLines(r); };
    // Bit c of each mask: colour c has lux in that ring (green's bright lux
    // gives the others their scale).
    for (int bright = 0; bright < 16; ++bright) {
        for (int dim = 0; dim < 16; dim += 3) {
            for (const bool use : {false, true}) {
                SCOPED_TRACE(testing::Message() << "bright " << bright << " dim " << dim << " use " << use);
                TCalibrationRecord r;
                SetRecordDefaults(r, true, false);
                r.SetByte(CO::Type, 6);
                r.SetSerial(55);
                for (int c = 0; c < 4; ++c) {
                    SetColourValue(r, CO::PhotopicBrightValues, c, 1.23456 + 0.7 * c);
                    SetColourValue(r, CO::PhotopicDimValues, c, 54.321 + 3.1 * c);
                    // The S2000 sees the colours a little otherwise than the IL1700.
                    if (bright & (1 << c)) SetColourValue(r, CO::S2000PhotopicBright, c, 40 + 7.77 * c);
                    if (dim & (1 << c)) SetColourValue(r, CO::S2000PhotopicDim, c, 2000 + 333.3 * c);
                }
                ComputeLedLuminances(r, use);
                TMODULELIST keys;
                keys.AddStrings(lines(r).mid(1));
                TCalibrationRecord back;
                ASSERT_TRUE(ParseCalibration(back, 6, 2, keys));
                TCalibrationRecord again = back;
                ComputeLedLuminances(again, LuminancesUseS2000(back));
                EXPECT_EQ(lines(again), lines(back));
            }
        }
    }
}

TEST(LedResults, ReadingsBecomeValuesLuminancesAndTheLowRange) {
    TCalibrationRecord r;
    SetRecordDefaults(r, true, false);
    THuecraftTables t;
    t.LedReadings[kPhotopic][kBright][kBlue] = 2;
    t.LedReadings[kScotopic][kBright][kBlue] = 30;
    t.LedReadings[kPhotopic][kDim][kBlue] = 10;
    t.LedReadings[kScotopic][kDim][kBlue] = 150;
    t.LedReadings[kNoFilter][kDim][kBlue] = 8;
    t.LedReadings[kNoFilter][kLow][kBlue] = 0.4;
    t.LedReadings[kPhotopic][kDim][kRed] = 5;  // no no-filter reading: no low range
    t.AdaptometerReadings[kPhotopic][kWhiteBright] = 0.3;
    t.AdaptometerReadings[kNoFilter][kWhiteBright] = 0.6;
    t.AdaptometerReadings[kNoFilter][kWhiteDim] = 0.02;
    t.InternalCounts[kBlue] = 5000;
    ComputeLedResults(r, t);
    EXPECT_DOUBLE_EQ(ColourValue(r, CO::PhotopicBrightValues, kBlue), 2);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixScotopic, kBlue), 30 * 640);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixD, CO::MatrixScotopic, kBlue), 150);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixL, CO::MatrixPhotopic, kBlue), 10 * 0.4 / 8);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixL, CO::MatrixScotopic, kBlue), 150 * 0.4 / 8);
    EXPECT_EQ(r.Matrix(CO::MatrixL, CO::MatrixPhotopic, kRed), 0);
    EXPECT_EQ(r.Int(CO::LightReading + 4 * kBlue), 5000);
    EXPECT_DOUBLE_EQ(r.Real(CO::DarkAdaptometerBright), 0.3);
    EXPECT_DOUBLE_EQ(r.Real(CO::DarkAdaptometerDim), 0.3 * 0.02 / 0.6);
    EXPECT_EQ(r.Real(CO::DarkAdaptometerDim + 8), 0);  // no blue readings
}

TEST(LedResults, SetupsAreTooSimilarWhenAnyOfRedGreenBlueDiffersByLessThanHalf) {
    THuecraftTables t;
    for (int ring = 0; ring < 2; ++ring)
        for (int c = 0; c < 4; ++c) {
            t.LedReadings[kPhotopic][ring][c] = 10;
            t.LedReadings[kScotopic][ring][c] = 30;
        }
    EXPECT_FALSE(LedSetupsTooSimilar(t));
    t.LedReadings[kScotopic][kDim][kAmber] = 10;  // amber is not compared
    EXPECT_FALSE(LedSetupsTooSimilar(t));
    t.LedReadings[kScotopic][kDim][kRed] = 14;
    EXPECT_TRUE(LedSetupsTooSimilar(t));
    t.XenonReadings[kPhotopic][kBright][kTime][0] = 4;
    t.XenonReadings[kScotopic][kBright][kTime][0] = 9;
    EXPECT_FALSE(XenonSetupsTooSimilar(t));
    t.XenonReadings[kPhotopic][kBright][kHiAdc][0] = 4;
    t.XenonReadings[kScotopic][kBright][kHiAdc][0] = 5;
    EXPECT_TRUE(XenonSetupsTooSimilar(t));
}

TEST(XenonResults, DimCurvesScaleTheNoFilterCurveByTheFilteredReading) {
    THuecraftTables t;
    for (int i = 0; i < kXenonPoints; ++i) t.XenonReadings[kNoFilter][kDim][kLoAdc][i] = 1 + i;
    t.XenonReadings[kScotopic][kDim][kLoAdc][0] = 3;
    t.XenonReadings[kPhotopic][kBright][kLoAdc][7] = 0.7;
    ComputeXenonValues(t);
    EXPECT_DOUBLE_EQ(t.XenonValues[kScotopic][kDim][kLoAdc][5], 6 * 3.0 / 1);
    EXPECT_DOUBLE_EQ(t.XenonValues[kPhotopic][kBright][kLoAdc][7], 0.7);
    // Without the no-filter reading at full drive the dim curve is 0.
    EXPECT_EQ(t.XenonValues[kScotopic][kDim][kHiAdc][3], 0);
}

TEST(ExportTables, RawDataOfAXenonOnlyRunStartsOnRowNine) {
    TCalibrationRecord r;
    r.SetByte(CO::Type, 6);
    r.SetSerial(7);
    THuecraftTables t;
    for (int m = 0; m < 3; ++m) {
        t.XenonReadings[kPhotopic][kBright][m][0] = 1;
        t.XenonReadings[kNoFilter][kDim][m][23] = 0.5;
    }
    t.XenonReadings[kPhotopic][kBright][kTime][1] = 1;  // not in all three modes: no row
    TCELLS cells;
    BuildRawDataTable(r, t, false, true, cells);
    EXPECT_EQ(cells.GetCell(0, 0), QStringLiteral("Raw data file for AURAVAULT serial number 7"));
    EXPECT_EQ(cells.GetCell(0, 8), QString());
    EXPECT_EQ(cells.GetCell(0, 9), QStringLiteral("BRIGHT XENON "));
    EXPECT_EQ(cells.GetCell(0, 10), QStringLiteral("PHOTOPIC cd.s/m2"));
    EXPECT_EQ(cells.GetCell(1, 10), QStringLiteral("64000"));
    EXPECT_EQ(cells.GetCell(1, 11), QString());
    EXPECT_EQ(cells.GetCell(0, 12), QStringLiteral("DIM XENON "));
    EXPECT_EQ(cells.GetCell(0, 13), QStringLiteral("NO FILTER"));
    EXPECT_EQ(cells.GetCell(1, 13), QStringLiteral("100"));
    EXPECT_EQ(cells.GetCell(4, 13), QStringLiteral("0.5"));
    EXPECT_EQ(cells.RowCount(), 15);
    EXPECT_EQ(cells.ColCount(), 5);
}

}  // namespace
