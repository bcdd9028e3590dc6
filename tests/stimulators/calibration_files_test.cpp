// The calibration data set as the head's calibration file and the export
// file: byte for byte on a fixed clock, and a save keeps what the session
// did not touch.
#include "core/date_time.h"
#include "core/ini_file.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_file.h"
#include "hardware/calibration_store.h"
#include "stimulators/calibration/calibration_data.h"
#include "support/test_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace CO = CalibrationOffset;

namespace {

constexpr double kNow = 46000.5;  // 9 Dec 2025, 12:00

QString Golden(const QString& name) { return SourceFolder() + QStringLiteral("/tests/stimulators/data/") + name; }

// Compares a written file with its golden copy (TAMRIX_WRITE_GOLDEN set
// writes the copy anew).
void ExpectGolden(const TestFolder& folder, const QString& name) {
    const QByteArray written = folder.Read(name);
    if (!qEnvironmentVariable("TAMRIX_WRITE_GOLDEN").isEmpty()) {
        QFile::remove(Golden(name));
        QFile::copy(folder.File(name), Golden(name));
    }
    QFile golden(Golden(name));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(written, golden.readAll()) << name.toStdString();
}

// The dome's stored record, as a calibration file of an earlier session left
// it: xenon fits of every block, amber values, a power limit, camera
// parameters and one tube.
TCalibrationRecord StoredDome() {
    TCalibrationRecord r;
    DefaultCalibration(r, kHardwareAuravault, 1234);
    r.SetInt(CO::Source, 2);
    r.SetReal(CO::Date, 45000.25);
    r.SetInt(CO::PowerLimits, 15);
    r.SetInt(CO::TubesInstalled, 1);
    for (int i = 0; i < 8; ++i) r.SetInt(CO::CameraParameters + 4 * i, 10 * (i + 1));
    r.SetMatrix(CO::MatrixB, CO::MatrixX, 3, 0.571);
    r.SetMatrix(CO::MatrixB, CO::MatrixY, 3, 0.424);
    r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, 3, 3100);
    r.SetMatrix(CO::MatrixD, CO::MatrixScotopic, 3, 12.5);
    r.SetInt(CO::LightReading + 12, 3333);
    int block = 0;
    for (int offset : {CO::XenonBPhotopic, CO::XenonBScotopic, CO::XenonDPhotopic, CO::XenonDScotopic}) {
        ++block;
        r.SetReal(offset + CO::XenonFactor, 4.5 * block);
        for (int s = 0; s < 3; ++s) {
            r.SetInt(offset + CO::XenonTerms + 4 * s, 4);
            r.SetReal(offset + CO::XenonRange + 16 * s, 0.01 * block);
            r.SetReal(offset + CO::XenonRange + 16 * s + 8, 1.5 * block + s);
            for (int k = 0; k < 4; ++k) r.SetXenonCoefficient(offset, s, k, 1000.0 * block + 100 * s + k);
        }
    }
    return r;
}

void AddLedReadings(TLEDRange& r, int colours, double scale) {
    for (int i = 0; i < colours; ++i) {
        TTest& flash = r.FlashSeries[static_cast<size_t>(i)];
        flash.AddReading({0, 20, 0, 0});
        flash.AddReading({32000, 2500 + i, 0, scale * (1.2345 + i)});
        flash.AddReading({64000, 5000 + i, 0, scale * (2.6789 + i)});
        flash.FitMin = flash.FirstLitValue();
        flash.FitMax = flash.ValueAtClocks(64000);
        flash.Fit();
        TTest& back = r.BackgroundSeries[static_cast<size_t>(i)];
        back.AddReading({0, 0, 0, 0.0123});
        back.AddReading({1600, 0, 0, scale * (51.5 + i)});
        back.AddReading({3200, 0, 0, scale * (103.25 + i)});
        r.SetFlash(i, flash.ValueAtClocks(64000) * 1000 / r.DurationMs);
        r.Counts[i] = 5000 + i;
    }
}

void AddXenonReadings(TLEDRange& r) {
    for (int s = 0; s < 3; ++s) {
        TTest& t = r.FlashSeries[static_cast<size_t>(s)];
        const int32_t clocks[] = {0, 2050, 9800, 27000, 64000};
        for (int j = 0; j < 5; ++j) t.AddReading({clocks[j], 100 * j, 0, j == 0 ? 0 : (0.05 + s) * j * j});
        t.FitMin = t.FirstLitValue();
        t.FitMax = t.ValueAtClocks(64000);
        t.SetTerms(4);
    }
}

// A session on the dome: the bright LEDs in both vision modes, a dark
// adaptometer value typed in, the bright photopic xenon fits.
TGLINTROVER DomeSession() {
    TGLINTROVER d;
    d.LoadRecord(StoredDome(), kHardwareAuravault, 1, 1234, 61);
    d.Temperature = 22;
    d.PowerLimit = 12;
    AddLedReadings(d.Range(rkBrightPhotopic), 4, 1);
    AddLedReadings(d.Range(rkBrightScotopic), 4, 0.5);
    d.Range(rkBrightPhotopic).CIEx[3] = QStringLiteral("0.575");
    d.Range(rkBrightPhotopic).CIEy[3] = QStringLiteral("0.42");
    d.Range(rkBrightPhotopic).Edits |= reCie << 3;
    d.DarkAdaptometer[0] = 0.5;
    d.DarkEdits = 1;
    AddXenonReadings(d.Range(rkXenonBrightPhotopic));
    return d;
}

class CalibrationFiles : public ::testing::Test {
protected:
    void SetUp() override { SetNowSource([] { return kNow; }); }
    void TearDown() override { SetNowSource({}); }
    TestFolder folder;
};

}  // namespace

TEST_F(CalibrationFiles, DomeSessionWritesItsFilesByteForByte) {
    const TGLINTROVER d = DomeSession();
    d.WriteCalibrationFile(folder.File(QStringLiteral("AVLT1234.CAL")));
    d.WriteExportFile(folder.File(QStringLiteral("AVLT1234.DAT")));
    ExpectGolden(folder, QStringLiteral("AVLT1234.CAL"));
    ExpectGolden(folder, QStringLiteral("AVLT1234.DAT"));
}

TEST_F(CalibrationFiles, GlintroverExportHasNoDomeBlocks) {
    TCalibrationRecord stored;
    DefaultCalibration(stored, kHardwareGlintrover, 4321);
    TGLINTROVER d;
    d.LoadRecord(stored, kHardwareGlintrover, 0, 4321, 51);
    AddLedReadings(d.Range(rkDimPhotopic), 3, 0.01);
    AddLedReadings(d.Range(rkLowScotopic), 3, 0.0001);
    d.WriteCalibrationFile(folder.File(QStringLiteral("GLRV4321.CAL")));
    d.WriteExportFile(folder.File(QStringLiteral("GLRV4321.DAT")));
    ExpectGolden(folder, QStringLiteral("GLRV4321.CAL"));
    ExpectGolden(folder, QStringLiteral("GLRV4321.DAT"));
    const QByteArray table = folder.Read(QStringLiteral("GLRV4321.DAT"));
    EXPECT_FALSE(table.contains("Dark Adaptometer"));
    EXPECT_FALSE(table.contains("Xenon"));
    // Every row as wide as the widest.
    const QList<QByteArray> rows = table.split('\n');
    for (const QByteArray& row : rows) {
        if (!row.isEmpty()) {
            EXPECT_EQ(row.count('\t'), rows.first().count('\t'));
        }
    }
}

// Re-measuring only the LEDs keeps every xenon key, the amber values, the
// camera parameters and the tube count of the stored file.
TEST_F(CalibrationFiles, ASessionKeepsWhatItDidNotMeasure) {
    // The file as the program reads and writes it.
    const QString stored = folder.File(QStringLiteral("STORED.CAL"));
    TCalibrationRecord read;
    WriteCalibrationFile(StoredDome(), stored);
    ASSERT_TRUE(ReadCalibrationFile(read, kHardwareAuravault, stored, QStringLiteral("AURAVAULTHARDWARE"), 2));
    WriteCalibrationFile(read, stored);

    TGLINTROVER d;
    d.LoadRecord(read, kHardwareAuravault, 1, 1234, 61);
    AddLedReadings(d.Range(rkDimPhotopic), 3, 0.1);
    const QString saved = folder.File(QStringLiteral("AVLT1234.CAL"));
    d.WriteCalibrationFile(saved);

    TIniFile before, after;
    ASSERT_TRUE(before.Load(stored));
    ASSERT_TRUE(after.Load(saved));
    const QStringList old = before.SectionLines(QStringLiteral("AURAVAULTHARDWARE"));
    const QStringList now = after.SectionLines(QStringLiteral("AURAVAULTHARDWARE"));
    ASSERT_EQ(old.size(), now.size());
    QStringList changed;
    for (int i = 0; i < old.size(); ++i)
        if (old[i] != now[i]) changed.append(now[i].section(QLatin1Char('='), 0, 0));
    EXPECT_EQ(changed.join(QLatin1Char(',')), QStringLiteral("Calibration Date,MatrixD Photopic LUM"));
    const TCalibrationRecord r = d.CalibrationRecord(kNow);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, 0), 0.1 * 2.6789 * 1000 / 4);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixD, CO::MatrixScotopic, 3), 12.5);

    // A session that measures a xenon range replaces only that block's
    // series, and the counts of the full drive readings with their flashes.
    AddXenonReadings(d.Range(rkXenonDimScotopic));
    AddLedReadings(d.Range(rkBrightPhotopic), 3, 1);
    d.Range(rkBrightPhotopic).Flashes = 7;
    const TCalibrationRecord x = d.CalibrationRecord(kNow);
    EXPECT_EQ(x.XenonTerms(CO::XenonDScotopic, 1), 4);
    EXPECT_DOUBLE_EQ(x.XenonMax(CO::XenonDScotopic, 2), d.Range(rkXenonDimScotopic).FlashSeries[2].FitMax);
    EXPECT_DOUBLE_EQ(x.XenonFactor(CO::XenonDScotopic), d.Range(rkXenonDimScotopic).FlashSeries[2].FitMax);
    EXPECT_DOUBLE_EQ(x.XenonCoefficient(CO::XenonBPhotopic, 1, 2), 1102);
    EXPECT_EQ(x.Int(CO::LightFlashes), 7);
    EXPECT_EQ(x.Int(CO::LightReading), 5000);
    EXPECT_EQ(x.Int(CO::LightReading + 12), 3333);  // amber was not flashed
    EXPECT_EQ(x.Int(CO::TubesInstalled), 1);
    EXPECT_EQ(x.Int(CO::PowerLimits), 15);
}

// The flash count, drive levels (intensity and measurement counts), tube
// count and interline width are read within what the program writes them: a
// file asking for more (80 hours of calibration flashes, two thousand
// million colour entries, a count past full drive or below 0, "-0" too) is
// refused with its name and the key, and leaves the record as it was; so is
// a number past 32 bits or past the largest real, and one that is no number
// at all (never read as the default, which a save would write). These
// whole numbers read as such however they are written ("500.0", "5E2",
// "500,0"), not as the count of a head never calibrated (the luminances
// derived from a count follow it); one with a fraction is refused as one
// beyond its bounds is, and so is one written with a thousands separator
// ("64,000" or "64.000"), which would read a thousand times smaller.
TEST_F(CalibrationFiles, ValuesBeyondWhatTheProgramWritesAreRefused) {
    const struct {
        int type;
        const char* line;
        bool refused;
        int offset = -1;  // where a value read lands
        int32_t value = 0;
        const char* says = "outside";
    } cases[] = {
        {kHardwareAuravault, "Xenon Tubes Installed=2000000000|IRN:0:0:1:0:0:0", true},
        {kHardwareAuravault, "Xenon Tubes Installed=-1|", true},
        {kHardwareAuravault, "Xenon Tubes Installed=8|", false},
        {kHardwareGlintrover, "Calibration Light Flashes=1000000|IRN:0:0:1:0:0:0", true},
        {kHardwareGlintrover, "Calibration Light Flashes=0|", true},
        {kHardwareGlintrover, "Calibration Light Flashes=999|", false},
        {kHardwareGlintrover, "Calibration Light Flashes=lots|", true, -1, 0, "reads lots, not a number"},
        {kHardwareGlintrover, "Calibration Light Flashes=99999999999|IRN:0:0:1:0:0:0", true},
        {kHardwareGlintrover, "Calibration Light Flashes=1E12|", true},
        {kHardwareGlintrover, "Calibration Light Flashes=-2147483649|", true},
        {kHardwareAuravault, "Calibration Intensity=64001|", true},
        {kHardwareGlintrover, "Calibration Intensity=-1|", true},
        {kHardwareGlintrover, "Calibration Intensity=0|", false},
        {kHardwareGlintrover, "Calibration Intensity=4294967296|", true},
        {kHardwareGlintrover, "Photopic Bright Counts=1000000|IRN:0:0:1:0:0:0", true},
        {kHardwareGlintrover, "Photopic Dim Counts=-100|", true},
        {kHardwareAuravault, "Scotopic Bright Counts=64001|", true},
        {kHardwareAuravault, "Scotopic Dim Counts=99999999999|", true},
        {kHardwareGlintrover, "Photopic Dim Counts=64000|", false},
        {kHardwareAuravault, "Scotopic Bright Counts=0|", false},
        {kHardwareGlintrover, "Photopic Bright Counts=some|", true, -1, 0, "reads some, not a number"},
        {kHardwarePattern, "Calibration Width=99|", true},
        {kHardwarePattern, "Calibration Width=1000|", true},
        {kHardwarePattern, "Calibration Width=100|", false},
        {kHardwarePattern, "Calibration Width=4 00|", true, -1, 0, "reads 4 00, not a number"},
        {kHardwareGlintrover, "Photopic Bright Counts=500.0|", false, CO::PhotopicBrightCounts, 500},
        {kHardwareGlintrover, "Photopic Bright Counts=5E2|", false, CO::PhotopicBrightCounts, 500},
        {kHardwareGlintrover, "Photopic Bright Counts=500,0|", false, CO::PhotopicBrightCounts, 500},
        {kHardwareGlintrover, "Photopic Bright Counts=500|", false, CO::PhotopicBrightCounts, 500},
        {kHardwareGlintrover, "Photopic Bright Counts=500.5|", true, -1, 0, "reads 500.5, not a whole number"},
        {kHardwareGlintrover, "Photopic Bright Counts=0.5|", true, -1, 0, "reads 0.5, not a whole number"},
        {kHardwareAuravault, "Scotopic Dim Counts=32000.25|", true, -1, 0, "not a whole number"},
        {kHardwareAuravault, "Xenon Tubes Installed=2.0|", false, CO::TubesInstalled, 2},
        {kHardwareAuravault, "Xenon Tubes Installed=1.5|", true, -1, 0, "not a whole number"},
        {kHardwareGlintrover, "Calibration Light Flashes=12.0|", false, CO::LightFlashes, 12},
        {kHardwareGlintrover, "Calibration Intensity=63999.9|", true, -1, 0, "not a whole number"},
        {kHardwarePattern, "Calibration Width=400.0|", false, CO::CalibrationWidth, 400},
        {kHardwarePattern, "Calibration Width=400.4|", true, -1, 0, "not a whole number"},
        {kHardwareGlintrover, "Photopic Bright Counts=1e309|", true, -1, 0, "reads 1e309, outside 0 to 64000"},
        {kHardwareAuravault, "Scotopic Dim Counts=-1E309|", true, -1, 0, "reads -1E309, outside 0 to 64000"},
        {kHardwareGlintrover, "Photopic Dim Counts=-0|", true, -1, 0,
         "reads -0, a minus sign on a whole number that has none: write 0"},
        {kHardwareGlintrover, "Scotopic Bright Counts=-0.0|", true, -1, 0,
         "reads -0.0, a minus sign on a whole number that has none: write 0"},
        {kHardwareAuravault, "Xenon Tubes Installed=1e400|", true, -1, 0, "reads 1e400, outside 0 to 8"},
        {kHardwareGlintrover, "Photopic Dim Counts=64,000|", true, -1, 0,
         "reads 64,000, which may be 64000 with a thousands separator or 64 with a decimal comma: write 64000 or 64"},
        {kHardwareGlintrover, "Photopic Dim Counts=64.000|", true, -1, 0,
         "reads 64.000, which may be 64000 with a thousands separator or 64 with a decimal point: write 64000 or 64"},
        {kHardwareAuravault, "Scotopic Bright Counts=1,000|", true, -1, 0, "write 1000 or 1"},
        {kHardwareAuravault, "Scotopic Dim Counts=1.000.000|", true, -1, 0,
         "written with a thousands separator: write 1000000"},
        {kHardwareGlintrover, "Calibration Intensity=32,000|", true, -1, 0, "write 32000 or 32"},
        {kHardwareGlintrover, "Photopic Bright Counts=500.00|", false, CO::PhotopicBrightCounts, 500},
        {kHardwareGlintrover, "Photopic Bright Counts=1000|", false, CO::PhotopicBrightCounts, 1000},
        {kHardwareGlintrover, "Photopic Bright Counts=0.000|", false, CO::PhotopicBrightCounts, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString section = HardwareName(c.type) + QStringLiteral("HARDWARE");
        folder.Write(QStringLiteral("X.CAL"), "[" + section.toLatin1() + "]\r\nSerial Number=42|\r\n" +
                                                  "MatrixB Photopic LUM=1600|6400|1200|800|\r\n" + c.line + "\r\n");
        TCalibrationRecord before;
        DefaultCalibration(before, c.type, 7);
        TCalibrationRecord record = before;
        const QString key = QString::fromLatin1(c.line).section(QLatin1Char('='), 0, 0);
        try {
            EXPECT_TRUE(ReadCalibrationFile(record, c.type, folder.File(QStringLiteral("X.CAL")), section, 2));
            EXPECT_FALSE(c.refused);
            if (c.offset >= 0) {
                EXPECT_EQ(record.Int(c.offset), c.value);
            }
            if (c.offset == CO::PhotopicBrightCounts) {
                EXPECT_DOUBLE_EQ(record.Real(CO::PhotopicBrightValues + 8), c.value * 6400.0 / 64000);
            }
        } catch (const ETAMRIXERROR& e) {
            EXPECT_TRUE(c.refused) << qPrintable(e.Message());
            EXPECT_TRUE(e.Message().contains(folder.File(QStringLiteral("X.CAL")))) << qPrintable(e.Message());
            EXPECT_TRUE(e.Message().contains(QLatin1Char('"') + key + QLatin1Char('"'))) << qPrintable(e.Message());
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.says))) << qPrintable(e.Message());
            EXPECT_EQ(record, before);
        }
    }
}
