// Readable dumps of the stored records and of module settings strings,
// against golden texts (tests/engine/data/describe_*.txt).
#include "core/cells.h"
#include "core/module_list.h"
#include "engine/record_descriptions.h"
#include "engine/stored_protocol.h"
#include "engine/stored_result.h"
#include "engine/stored_trial.h"
#include "support/test_support.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Every test in this fixture sets the default locale to English (United Kingdom) first, so the
// numbers and dates in the descriptions are formatted the same way as in the golden texts on any
// machine.
class DescriptionTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    // Restores the system locale so the fixed setting does not carry over into tests that run
    // later in the same process.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Entries as "label | value | units" lines.
    static QString Entries(const TMODULELIST& lines) {
        QString text;
        // Lines come in triples of label, value and units; the i + 2 bound drops a trailing group
        // of one or two lines instead of reading past the end, so 7 lines give two entries and the
        // seventh line is ignored.
        for (int i = 0; i + 2 < lines.Count(); i += 3)
            text += lines.GetLine(i) + QStringLiteral(" | ") + lines.GetLine(i + 1) + QStringLiteral(" | ") +
                    lines.GetLine(i + 2) + QLatin1Char('\n');
        return text;
    }
    // Compares with the golden file; TAMRIX_WRITE_GOLDEN=1 writes it instead.
    static void ExpectGolden(const QString& name, const QString& text) {
        // The path is built from the source folder, so writing the golden file updates the copy
        // kept with the sources rather than one in the build tree.
        const QString path = SourceFolder() + QStringLiteral("/tests/engine/data/") + name;
        QFile file(path);
        // Only the value 1 switches to writing; the test then passes without any comparison. If
        // the variable is unset or holds any other value, the test compares.
        if (qEnvironmentVariableIntValue("TAMRIX_WRITE_GOLDEN") == 1) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text.toUtf8());
            return;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Both sides are converted to std::string so that gtest prints both texts as readable
        // strings when they differ.
        EXPECT_EQ(QString::fromUtf8(file.readAll()).toStdString(), text.toStdString()) << name.toStdString();
    }
};

}  // namespace

TEST_F(DescriptionTest, EveryModuleLayout) {
    // The list includes a lowercase module name and an empty string, so the output for these
    // inputs, if any, is also fixed by the golden file.
    const char* settings[] = {
        "AMPLIFIER:16777472:100:0.5:80:500:10:True:0:1:0",
        "ACQUISITION:258:2000:230:20:5:100:64:50:12:10:40:0:0",
        "VSGPATTERN:16777217:0:1000:98:0.8:1.5:White:Black:50:45:19:1:255:0.5:0:3:10:0:5:0:0:1:25:10:"
        "0.31:0.32:0.33:0.34:0.35:0.36",
        "EXTOUTTRIG:16777472:10:490:100:1:2",
        "extintrig:16777472:1:0:2:50000:100:3",
        "GLINTROVER:16777472:2:3:Red:30:White:17412:500:4:0:1:30:3:40:80:5:C%\\STIM%USER.COL:1:2:3:4:2",
        "AURAVAULT:16777472:2:3:Red:30:White:0:500:4:0:2:30:5:40:80:5::1:2:3:4:1:0:0:7",
        "EOGLEDS:16777472:0.5:100:Red:50:98304",
        "LANTERNWISP:16777472:1:2:3",
        "",
    };
    TMODULELIST lines;
    // Every call appends to the same list, so the golden file holds all the descriptions in this
    // order.
    for (const char* s : settings) DescribeModuleSettings(QString::fromLatin1(s), lines);
    ExpectGolden(QStringLiteral("describe_modules.txt"), Entries(lines));
}

TEST_F(DescriptionTest, ModuleSettingsEdgeCases) {
    TMODULELIST amplifier;
    DescribeModuleSettings(QStringLiteral("AMPLIFIER:16777472:100:1:100:1000:1:0:1:0:0"), amplifier);
    EXPECT_EQ(amplifier.GetLine(4), QStringLiteral("V1.00"));
    EXPECT_EQ(amplifier.GetLine(7), QStringLiteral("V1.00"));
    EXPECT_EQ(amplifier.GetLine(9), QStringLiteral("      High filter"));
    EXPECT_EQ(amplifier.Count(), 3 * (3 + 8));

    TMODULELIST other;
    DescribeModuleSettings(QStringLiteral("LANTERNWISP:5:1:2"), other);
    // These settings give nine lines, which is three entries.
    EXPECT_EQ(other.Count(), 9);

    TMODULELIST flash;
    // The last field, 1028, is 1024 + 4, and exactly two entries are expected to read True, named
    // in the order in which they are described.
    DescribeModuleSettings(QStringLiteral("GLINTROVER:0:2:3:4:5:6:1028"), flash);
    QStringList on;
    // The bound only requires the value line of each triple to exist; labels are trimmed because
    // indented labels carry leading spaces.
    for (int i = 0; i + 1 < flash.Count(); i += 3)
        if (flash.GetLine(i + 1) == QLatin1String("True")) on << flash.GetLine(i).trimmed();
    EXPECT_EQ(on, (QStringList{QStringLiteral("Photopic flash"), QStringLiteral("Variable 1 enabled")}));
}

TEST_F(DescriptionTest, EveryRecord) {
    TMODULELIST lines;

    TVEPERGTESTCLASS test;
    test.Description = QStringLiteral("Pattern VEP");
    test.StimulatorModule = QStringLiteral("VSGPATTERN");
    test.MethodModule = QStringLiteral("VEPERG");
    test.ChannelCount = 2;
    test.StoredSteps = 3;
    test.TestDate = 46001.5;
    test.AdaptationTime = 125;
    test.StepSequencer = 2;
    test.StepPercent = 50;
    test.OSPupilSize = 450;
    test.ODPupilSize = 525;
    test.MarkerShape = 1;
    test.TableSortOrder = 3;
    test.DisplayMode = 1;
    test.SeparateMode = 2;
    test.OverlayMode = 3;
    test.ExportFileName = QStringLiteral("out.csv");
    test.ExportFlags = 0x8005;
    test.OptionWord = 2 | 8;
    // 0x80000000 does not fit in int32_t as a positive value, so the cast produces a negative word
    // that has its top bit set alongside the other bits.
    test.SetFlags(static_cast<int32_t>(0x80000000u | 0x1000 | 0x40 | 0x4 | 0x80000));
    // The explicit length of 16 keeps the bytes after the embedded NUL, which the plain const
    // char* constructor would cut off; the text also contains one non-ASCII byte.
    test.Comment = QByteArray("Caf\xe9 notes\0rest", 16);
    test.Describe(lines);

    TVEPERGSTEPCLASS step;
    step.Description = QStringLiteral("Checks 30'");
    step.ResultDelay = 2;
    step.AdaptationTime = 61;
    step.StoredChannels = 2;
    step.StoredMarkers = 1;
    step.SetFlags(1 | 16);
    step.StimulusSettings = QStringLiteral("EXTOUTTRIG:16777472:10:490:100:1:2");
    step.AcquisitionSettings = QStringLiteral("ACQUISITION:258:2000:230:20:1:0:64:0:0:0:0:0:0");
    step.SamplePeriod = 500;
    step.StimulusPeriod = 500000;
    step.PointsPerTrial = 500;
    step.PreTriggerPoints = 40;
    step.PreTriggerTime = 20000;
    step.PostTriggerTime = 230000;
    step.TrialsPerResult = 64;
    step.XDuration = 50000;
    step.XStart = -20000;
    step.XZero = 0.08;
    step.XTicks = 5;
    step.AcquisitionFlags = 1;
    step.PrintRange = 250;
    step.DisplayText = QStringLiteral("Look at the dot");
    step.Describe(lines);

    TVEPERGCHANCLASS channel;
    channel.Description = QStringLiteral("Oz");
    channel.Eye = 1;
    channel.AmplifierSettings = QStringLiteral("AMPLIFIER:16777472:100:1:100:1000:1:0:1:0:0");
    channel.SetFlags(1 | 8);
    channel.TrialScale = 2;
    channel.ElectrodeType = 3;
    channel.YScaling = 10000;
    channel.YStart = -250.3;
    channel.YZero = 0.5;
    channel.YTicks = 6;
    channel.StoredResults = 1;
    channel.VirtualWord = 0x121;
    channel.Describe(lines);

    TVEPERGMARKCLASS mark;
    mark.Name = QStringLiteral("P100");
    mark.SetFlags(8 | 4 | 1 | 128 | 256);
    mark.AmplitudeRelativeTo = QStringLiteral("N75");
    mark.MarkerType = 1;
    mark.SearchStart = 80;
    mark.SearchRange = 60;
    mark.AverageOver = 10;
    mark.ChannelMask = 5;
    mark.Describe(lines);

    TVEPERGRESULTCLASS result(2, 4);
    result.TimeRecorded = 46001.75;
    result.SamplePeriod = 1000;
    result.PreTriggerTime = 1000;
    result.MeanValue = -3;
    result.YUnitScaling = 2;
    result.XOffset = 1000;
    result.XShift = 500;
    result.YOffset = 4;
    result.Rejected = 1;
    result.StoredTrials = 4;
    result.StoredLabels = 2;
    result.Description = QStringLiteral("Average: 1 2");
    result.Eye = 2;
    result.Combined = 1;
    result.TrialsInResult = 4;
    result.TrialsRejected = 1;
    result.AmplifierSettings = QStringLiteral("AMPLIFIER:16777472:100:1:100:1000:1:0:1:0:0");
    result.Colour = 0x00FF80;
    result.SetFlags(1);
    // The second row has an empty fourth cell, so the golden text also fixes how an empty cell is
    // described.
    const char* rows[][5] = {{"P100", "OD", "1.1.1", "101.5", "5.2"}, {"Average", "OD", "1.1.1", "", "5.2"}};
    // SetCell takes the column first and the row second.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c) result.MarkerTable().SetCell(c, r, QString::fromLatin1(rows[r][c]));
    result.Describe(lines);
    // The samples and data fields are set after the result has been described, so they affect only
    // the data block's own description below.
    result.GetData().Samples()[0] = 10;
    result.GetData().Samples()[1] = -20;
    result.GetData().SamplePeriod = 1000;
    result.GetData().PreTriggerTime = 1000;
    result.GetData().YUnitScaling = 2;
    result.GetData().Describe(lines);

    TVEPERGRESULTCLASS normals(0, 4);
    const char* normalRow[7] = {"N75", "OS", "1.2.3", "75", "72±4", "-3.1", "-4±1.5"};
    // fromUtf8 is used here, instead of fromLatin1 as above, because this row contains the ± sign.
    for (int c = 0; c < 7; ++c) normals.MarkerTable().SetCell(c, 0, QString::fromUtf8(normalRow[c]));
    TMODULELIST normalLines;
    normals.Describe(normalLines);
    // Only the last eight entries, that is 24 lines, of this description are added to the golden
    // text; all the lines before them are dropped.
    for (int i = normalLines.Count() - 8 * 3; i < normalLines.Count(); ++i) lines.Add(normalLines.GetLine(i));

    TVEPERGLABELCLASS label;
    label.PlacedTime = 120000;
    label.PlacedValue = 350;
    label.XValue = 100000;
    label.YValue = 5200;
    label.Describe(lines);

    // A single golden file holds all the record descriptions, in the order in which they were
    // appended.
    ExpectGolden(QStringLiteral("describe_records.txt"), Entries(lines));
}
