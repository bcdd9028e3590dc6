// The eight stored records: golden bytes with every field set, reading back,
// the reading fix-ups, shorter and damaged records.
#include "core/cells.h"
#include "core/tamrix_error.h"
#include "engine/stored_protocol.h"
#include "engine/stored_result.h"
#include "engine/stored_trial.h"
#include "engine_fixture.h"
#include "record_bytes.h"

namespace {

// Fixes the "now" source at 46000.25, so record fields stamped at write time come out the same on
// every run.
class StoredRecordTest : public ::testing::Test {
protected:
    void SetUp() override { SetNowSource([] { return 46000.25; }); }
    // An empty source is put back, so other tests do not see this fixed time.
    void TearDown() override { SetNowSource({}); }
    TestFolder folder;
};

// Sets every stored field of the test record to a distinct value, so the golden bytes fail if any
// field is missed or moved.
void FillTest(TVEPERGTESTCLASS& t) {
    t.Description = QStringLiteral("Pattern VEP");
    t.StimulatorModule = QStringLiteral("VSGPATTERN");
    t.MethodModule = QStringLiteral("VEPERG");
    t.StoredSteps = 3;
    t.ChannelCount = 2;
    t.TestDate = 46001.5;
    t.AdaptationTime = 125;
    t.StepSequencer = 1;
    t.StepPercent = 50;
    t.SetFlags(0x400000 | 0x1000 | 0x40);
    t.DisplayMode = 2;
    t.OptionCode = 7;
    t.OSPupilSize = 450;
    t.ODPupilSize = 520;
    t.SeparateMode = 1;
    t.OverlayMode = 3;
    t.MarkerShape = 2;
    t.CurrentStep = 2;
    t.CurrentChannel = 1;
    t.TableSortOrder = 5;
    t.AnalysisSettings = QStringLiteral("100|3");
    t.ExportFlags = 0x8001;
    t.ExportFileName = QStringLiteral("out.csv");
    t.PrintSettings = QStringLiteral("100|1");
    t.ExportSettings = QStringLiteral("100|2");
    t.OptionWord = 0x8008;
    t.AnalysisValue = 30;
    t.TestReserved = {1, 2, 3, 4, 5};
    t.Comment = QByteArray("Notes\0", 6);
}

// Body writes the layout field by field. Record takes a record kind (0 test, 1 step, 2 channel, 3
// result, 4 label, 5 trial, 6 marker, going by the tests below) and a stored version.
QByteArray GoldenTest() {
    return Body()
        .S("Pattern VEP").S("VSGPATTERN").S("VEPERG")
        .I(3).I(2).D(46001.5).I(2 + 5 * 128).I(1).I(50).I(0x401040).I(2)
        .Zeros(2).I(7).Zeros(1).I(450).I(520).Zeros(2).I(1).I(3).Zeros(2).I(2).I(2).Zeros(2).I(1).I(5)
        .S("100|3").I(0x8001).S("out.csv").S("100|1").S("100|2").I(0x8008).I(30)
        .I(1).I(2).I(3).I(4).I(5)
        .I(6).Raw(QByteArray("Notes\0", 6))
        .Record(0, 1);
}

}  // namespace

TEST_F(StoredRecordTest, TestRecordMatchesItsLayoutAndReadsBack) {
    TVEPERGTESTCLASS test;
    FillTest(test);
    const QByteArray golden = GoldenTest();
    EXPECT_EQ(RecordBytes(test, folder).toHex(), golden.toHex());

    TVEPERGTESTCLASS back;
    ReadRecordBytes(back, golden, folder);
    EXPECT_EQ(back.AdaptationTime, 125);
    EXPECT_EQ(back.OSPupilSize, 450);
    EXPECT_EQ(back.ODPupilSize, 520);
    EXPECT_EQ(back.Comment, QByteArray("Notes\0", 6));
    EXPECT_EQ(back.TestReserved, (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(back.Modified()) << "a comment read replaces the buffer";
    // Writing the read-back object must give the golden bytes again, so no field is lost or
    // changed on reading.
    EXPECT_EQ(RecordBytes(back, folder), golden);
}

TEST_F(StoredRecordTest, TestRecordFixUps) {
    // Whole millimetres of older files; no comment bytes without flag 4096.
    TVEPERGTESTCLASS test;
    // Values below 100 are taken as whole millimetres and multiplied by 100 on reading: 4 becomes
    // 400 and 5 becomes 500.
    test.OSPupilSize = 4;
    test.ODPupilSize = 5;
    test.Comment = QByteArray("kept in memory only");
    const QByteArray bytes = RecordBytes(test, folder);
    EXPECT_EQ(bytes.right(4), QByteArray(4, '\0')) << "comment length 0 ends the record";
    TVEPERGTESTCLASS back;
    ReadRecordBytes(back, bytes, folder);
    EXPECT_EQ(back.OSPupilSize, 400);
    EXPECT_EQ(back.ODPupilSize, 500);
    EXPECT_FALSE(back.Modified());

    // Setting an option marks the test modified, clearing does not.
    back.SetOption(8, false);
    // Clearing an option that is already clear leaves the test unmodified.
    EXPECT_FALSE(back.Modified());
    back.SetExportFlag(4, true);
    EXPECT_TRUE(back.GetExportFlag(4));
    EXPECT_TRUE(back.Modified());
    back.SetModified(false);
    back.SetCommentSize(3);
    // The comment is resized to 3 zero bytes, and the resize alone marks the test modified.
    EXPECT_EQ(back.Comment, QByteArray(3, '\0'));
    EXPECT_TRUE(back.Modified());
}

TEST_F(StoredRecordTest, AdaptationTimesPackMinutesAndSeconds) {
    // 125 s is 2 min 5 s, which packs to 2 + 5·128 = 642 and unpacks back to 125.
    EXPECT_EQ(PackAdaptationTime(125), 642);
    EXPECT_EQ(UnpackAdaptationTime(642), 125);
    EXPECT_EQ(UnpackAdaptationTime(PackAdaptationTime(127 * 60 + 59)), 127 * 60 + 59);
    // Past what the word holds the time stops at 127:59 instead of spilling
    // minutes into the seconds.
    EXPECT_EQ(UnpackAdaptationTime(PackAdaptationTime(20000)), 127 * 60 + 59);
    // Negative times pack to 0.
    EXPECT_EQ(PackAdaptationTime(-5), 0);
}

TEST_F(StoredRecordTest, StepRecordMatchesItsLayoutAndAShorterOneReadsAsZeros) {
    TVEPERGSTEPCLASS step;
    step.Description = QStringLiteral("Check 1");
    step.StoredChannels = 2;
    step.AdaptationTime = 61;
    step.ResultDelay = 3;
    step.StimulusSettings = QStringLiteral("VSGPATTERN:1");
    step.AcquisitionSettings = QStringLiteral("ACQUISITION:258");
    step.SetFlags(1 | 8);
    step.SamplePeriod = 500;
    step.PointsPerTrial = 500;
    step.PreTriggerPoints = 40;
    step.XDuration = 50000;
    step.XStart = -20000;
    step.XZero = 0.08;
    step.XTicks = 5;
    step.AcquisitionFlags = 3;
    step.PreTriggerTime = 20000;
    step.PostTriggerTime = 230000;
    step.TrialsPerResult = 64;
    step.ResultsPerRun = 2;
    step.AutoZeroStart = 10000;
    step.AutoZeroRange = 5000;
    step.PrintStart = 10;
    step.PrintRange = 200;
    step.StoredMarkers = 4;
    step.StimulusPeriod = 500000;
    step.DisplayText = QStringLiteral("Look at the dot");
    step.FirstRunTime = 46001.75;
    for (int k = 0; k < 12; ++k) step.StepReserved[k] = 100 + k;

    Body body;
    // AdaptationTime 61 is 1 min 1 s, packed as 1 + 128. Flags 1|8 are stored as 9, and the
    // geometry fields are stored as doubles.
    body.S("Check 1").I(2).I(1 + 1 * 128).I(3).S("VSGPATTERN:1").S("ACQUISITION:258").I(9).I(500).I(500).I(40)
        .D(50000).D(-20000).D(0.08).D(5).I(3).I(20000).I(230000).I(64).I(2).I(10000).I(5000).I(10).I(200)
        .I(4).I(500000).S("Look at the dot").D(46001.75);
    for (int k = 0; k < 12; ++k) body.I(100 + k);
    const QByteArray golden = body.Record(1, 3);
    EXPECT_EQ(RecordBytes(step, folder).toHex(), golden.toHex());
    TVEPERGSTEPCLASS back;
    ReadRecordBytes(back, golden, folder);
    EXPECT_EQ(RecordBytes(back, folder), golden);

    // An older step ends after the marker count: the rest reads as nothing.
    Body older;
    // Version 2 ends after the marker count of 2, with no stimulus period, display text, run time
    // or reserved words.
    older.S("Olds").I(1).I(0).I(0).S("").S("").I(0).I(1000).I(100).I(0).D(0).D(0).D(0).D(0).I(0).I(0).I(100000)
        .I(1).I(1).I(0).I(0).I(0).I(0).I(2);
    TVEPERGSTEPCLASS old;
    // Values set before reading must be cleared, not kept, when the record stops early.
    old.DisplayText = QStringLiteral("before");
    old.StepReserved[0] = 9;
    ReadRecordBytes(old, older.Record(1, 2), folder);
    EXPECT_EQ(old.StoredVersion(), 2);
    EXPECT_EQ(old.MarkerCount(), 2);
    EXPECT_EQ(old.StimulusPeriod, 0);
    EXPECT_EQ(old.DisplayText, QString());
    EXPECT_EQ(old.FirstRunTime, 0.0);
    EXPECT_EQ(old.StepReserved[0], 0);
}

TEST_F(StoredRecordTest, ChannelAndMarkerRecordsMatchTheirLayouts) {
    TVEPERGCHANCLASS channel;
    channel.Description = QStringLiteral("Oz-Fz");
    channel.AmplifierSettings = QStringLiteral("AMPLIFIER:256:100:1");
    channel.YScaling = 10000;
    channel.SetFlags(1 | 64);
    channel.TrialScale = 5;
    channel.Eye = 2;
    channel.YStart = -500.5;
    channel.YZero = 0.5;
    channel.YTicks = 6;
    channel.VirtualWord = 0x112;
    channel.StoredResults = 3;
    channel.ElectrodeType = 4;
    channel.CurrentResult = 1;
    for (int k = 0; k < 15; ++k) channel.ChanReserved[k] = -k;
    Body chan;
    // YScaling is stored as a double, and flags 1|64 as 65.
    chan.S("Oz-Fz").S("AMPLIFIER:256:100:1").D(10000).I(65).I(5).I(2).D(-500.5).D(0.5).D(6).I(0x112).I(3).I(4).I(1);
    for (int k = 0; k < 15; ++k) chan.I(-k);
    EXPECT_EQ(RecordBytes(channel, folder).toHex(), chan.Record(2, 1).toHex());
    TVEPERGCHANCLASS channelBack;
    ReadRecordBytes(channelBack, chan.Record(2, 1), folder);
    EXPECT_EQ(RecordBytes(channelBack, folder), chan.Record(2, 1));

    // The working bit 32 (normals found) is never stored and never read.
    TVEPERGMARKCLASS mark;
    mark.Name = QStringLiteral("P100");
    mark.SearchStart = 80;
    mark.SearchRange = 60;
    mark.MarkerType = 1;
    mark.SetFlags(8 | 32 | 256);
    mark.AmplitudeRelativeTo = QStringLiteral("N75");
    mark.PeriodRelativeTo = QString();
    mark.ChannelMask = 5;
    mark.AverageOver = 10;
    mark.MarkReserved[14] = 77;
    Body marker;
    // Bit 32 is dropped on writing, and MarkReserved[14] is the fifteenth and last reserved word.
    marker.S("P100").I(80).I(60).I(1).I(8 | 256).S("N75").S("").I(5).I(10).Zeros(14).I(77);
    EXPECT_EQ(RecordBytes(mark, folder).toHex(), marker.Record(6, 2).toHex());
    Body withBit32;
    withBit32.S("P100").I(80).I(60).I(1).I(8 | 32 | 256).S("N75").S("").I(5).I(10).Zeros(15);
    TVEPERGMARKCLASS markBack;
    ReadRecordBytes(markBack, withBit32.Record(6, 2), folder);
    // Reading a record that has bit 32 set leaves the bit clear.
    EXPECT_EQ(markBack.FlagWord(), 8 | 256);
}

TEST_F(StoredRecordTest, TrialResultAndLabelRecordsMatchTheirLayouts) {
    auto trialFields = [](Body& b, int32_t points, int32_t flags) {
        // The second word, 4, is the sample size in bytes and matches the constructors' second
        // argument. The double is the write-time stamp from the fixed "now" source.
        b.I(points).I(4).I(1).I(-7).I(20000).I(20000).I(-7).I(300).I(25).Zeros(3).I(12).I(900).I(1000).D(46000.25)
            .I(flags).I(points).I(1);
        for (int k = 0; k < 8; ++k) b.I(k + 1);
    };
    auto setTrial = [](TVEPERGTRIALCLASS& t, int32_t flags) {
        t.Rejected = 1;
        t.SetOffset(0, -7);
        t.SetOffset(1, 20000);
        t.XShift = 300;
        t.YScreenOffset = 25;
        t.DACValue = 12;
        t.ElapsedPoints = 900;
        t.SamplePeriod = 1000;
        t.SetFlags(flags);
        t.ValidPoints = t.GetData().Points();
        for (int k = 0; k < 8; ++k) t.TrialReserved[k] = k + 1;
        // The samples are i·1000 − 1, so a 3-point trial stores -1, 999 and 1999 after its fields.
        for (int32_t i = 0; i < t.GetData().Points(); ++i) t.GetData().Samples()[i] = i * 1000 - 1;
    };

    // 3 points of 4 bytes each.
    TVEPERGTRIALCLASS trial(3, 4);
    setTrial(trial, 0);
    Body t;
    trialFields(t, 3, 0);
    t.I(-1).I(999).I(1999);
    EXPECT_EQ(RecordBytes(trial, folder).toHex(), t.Record(5, 1).toHex());
    TVEPERGTRIALCLASS trialBack(0, 4);
    // Reading replaces the point count, 0 in the constructor, with the record's 3.
    ReadRecordBytes(trialBack, t.Record(5, 1), folder);
    EXPECT_EQ(trialBack.GetData().Points(), 3);
    EXPECT_EQ(trialBack.GetData().Samples()[2], 1999);
    EXPECT_EQ(trialBack.GetData().SamplePeriod, 1000);
    // SetOffset(1, 20000) sets the pre-trigger time, which appears twice in the fields.
    EXPECT_EQ(trialBack.GetData().PreTriggerTime, 20000);

    // A result: its averaged sweep, settings and a 3 x 5 marker table.
    TVEPERGRESULTCLASS result(2, 4);
    setTrial(result, 1);
    result.StoredTrials = 4;
    result.StoredLabels = 3;
    result.StimulusSettings = QStringLiteral("S");
    result.AcquisitionSettings = QString();
    result.AmplifierSettings = QStringLiteral("A");
    result.Description = QStringLiteral("Average: 1 2");
    result.Colour = 0xFF00;
    result.Eye = 1;
    result.Combined = 1;
    result.TrialsInResult = 4;
    result.TrialsRejected = 2;
    result.MarkerAverage = 5200;
    result.MarkerDeviation = 300;
    result.ResultReserved = {6, 5, 4, 3, 2, 1};
    // SetCell takes the column first. The table is written row by row, five strings per row.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) result.MarkerTable().SetCell(col, row, QStringLiteral("%1.%2").arg(row).arg(col));
    Body r;
    trialFields(r, 2, 1);
    r.I(-1).I(999).I(4).I(3).S("S").S("").S("A").S("Average: 1 2").I(0xFF00).I(1).I(1).I(4).I(2).I(1).Zeros(1)
        .I(5).I(3).I(5200).I(300).I(6).I(5).I(4).I(3).I(2).I(1);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) r.S(QStringLiteral("%1.%2").arg(row).arg(col).toLatin1());
    EXPECT_EQ(RecordBytes(result, folder).toHex(), r.Record(3, 3).toHex());
    TVEPERGRESULTCLASS resultBack(0, 4);
    ReadRecordBytes(resultBack, r.Record(3, 3), folder);
    EXPECT_EQ(resultBack.MarkerTable().RowCount(), 3);
    EXPECT_EQ(resultBack.MarkerTable().ColCount(), 5);
    // Column 4 of row 2 reads back as "2.4", so the order of rows and columns survives the round
    // trip.
    EXPECT_EQ(resultBack.MarkerTable().GetCell(4, 2), QStringLiteral("2.4"));
    EXPECT_EQ(RecordBytes(resultBack, folder), r.Record(3, 3));

    TVEPERGLABELCLASS label;
    label.PlacedTime = 120000;
    label.PlacedValue = -3500;
    label.XValue = 100000;
    label.YValue = -3400;
    label.SetFlags(1);
    label.LabelReserved[7] = 8;
    Body l;
    l.I(120000).I(-3500).I(100000).I(-3400).I(1).Zeros(7).I(8);
    EXPECT_EQ(RecordBytes(label, folder).toHex(), l.Record(4, 3).toHex());
    TVEPERGLABELCLASS labelBack;
    ReadRecordBytes(labelBack, l.Record(4, 3), folder);
    EXPECT_EQ(RecordBytes(labelBack, folder), l.Record(4, 3));
}

TEST_F(StoredRecordTest, EmptyTextsAndAnEmptyTable) {
    TVEPERGRESULTCLASS result(0, 4);
    const QByteArray bytes = RecordBytes(result, folder);
    TVEPERGRESULTCLASS back(5, 4);
    back.Description = QStringLiteral("replaced");
    back.MarkerTable().SetCell(0, 0, QStringLiteral("x"));
    // Reading an empty record clears the description, the table and the samples that were there
    // before.
    ReadRecordBytes(back, bytes, folder);
    EXPECT_EQ(back.Description, QString());
    EXPECT_EQ(back.MarkerTable().RowCount(), 0);
    EXPECT_EQ(back.GetData().Points(), 0);
    EXPECT_EQ(RecordBytes(back, folder), bytes);
}

TEST_F(StoredRecordTest, ATrialWhoseBodyEndsBeforeItsSamplesReadsZeros) {
    Body t;
    // The body declares 4 points of 4 bytes but ends before any sample.
    t.I(4).I(4).Zeros(7).Zeros(3).Zeros(3).D(0).Zeros(3).Zeros(8);
    TVEPERGTRIALCLASS trial(0, 4);
    ReadRecordBytes(trial, t.Record(5, 1), folder);
    ASSERT_EQ(trial.GetData().SampleCount(), 4);
    // Every missing sample reads as 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(trial.GetData().Samples()[i], 0);
}

TEST_F(StoredRecordTest, DamagedRecordsRaiseAndLeaveTheObjectAsItWas) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    Body bigTrial;
    // 32769 points is more than the sweep buffer holds.
    bigTrial.I(32769).I(4);
    Body smallPoints;
    smallPoints.I(3).I(2);
    Body partSamples;
    partSamples.I(4).I(4).Zeros(7).Zeros(3).Zeros(3).D(0).Zeros(3).Zeros(8).I(1).I(2);
    // Builds a result record with all fields zero except the marker table's column and row counts.
    auto resultWithTable = [](int32_t columns, int32_t rows) {
        Body r;
        r.Zeros(1).I(4).Zeros(7).Zeros(3).Zeros(3).D(0).Zeros(3).Zeros(8);
        r.Zeros(2).S("").S("").S("").S("").Zeros(6).Zeros(1).I(columns).I(rows).Zeros(8);
        return r.Record(3, 3);
    };
    const Case cases[] = {
        {"more points than a sweep buffer", bigTrial.Record(5, 1)},
        {"samples of 2 bytes", smallPoints.Record(5, 1)},
        {"samples cut short", partSamples.Record(5, 1)},
        {"nine table columns", resultWithTable(9, 1)},
        {"1001 table rows", resultWithTable(1, 1001)},
        {"negative table rows", resultWithTable(1, -1)},
    };
    for (const Case& c : cases) {
        // The record kind sits at byte 3, so kind 3 (a result) picks the result object.
        const bool isResult = c.bytes.at(3) == 3;
        if (isResult) {
            TVEPERGRESULTCLASS result(2, 4);
            result.Description = QStringLiteral("kept");
            result.GetData().Samples()[1] = 42;
            result.SetModified(true);
            // The bytes taken before the failed read must come out unchanged afterwards, and the
            // modified flag must stay set.
            const QByteArray before = RecordBytes(result, folder);
            EXPECT_THROW(ReadRecordBytes(result, c.bytes, folder), ETAMRIXERROR) << c.what;
            EXPECT_EQ(RecordBytes(result, folder), before) << c.what;
            EXPECT_TRUE(result.Modified()) << c.what;
        } else {
            TVEPERGTRIALCLASS trial(2, 4);
            trial.GetData().Samples()[1] = 42;
            const QByteArray before = RecordBytes(trial, folder);
            EXPECT_THROW(ReadRecordBytes(trial, c.bytes, folder), ETAMRIXERROR) << c.what;
            EXPECT_EQ(RecordBytes(trial, folder), before) << c.what;
        }
    }

    // A comment longer than what is left of its record.
    Body test;
    // A comment length of 100 with only 5 bytes left must throw before any field, including the
    // description, is replaced.
    test.S("").S("").S("").Zeros(2).D(0).Zeros(35).I(100).Raw("short");
    TVEPERGTESTCLASS t;
    t.Description = QStringLiteral("kept");
    EXPECT_THROW(ReadRecordBytes(t, test.Record(0, 1), folder), ETAMRIXERROR);
    EXPECT_EQ(t.Description, QStringLiteral("kept"));

    // A step longer than the sweep buffer.
    Body step;
    // 40000 points per trial is rejected, and PointsPerTrial keeps its value of 0.
    step.S("").I(1).I(0).I(0).S("").S("").I(0).I(1000).I(40000);
    TVEPERGSTEPCLASS s;
    EXPECT_THROW(ReadRecordBytes(s, step.Record(1, 3), folder), ETAMRIXERROR);
    EXPECT_EQ(s.PointsPerTrial, 0);
}

TEST_F(StoredRecordTest, TrialAccessors) {
    TVEPERGTRIALCLASS trial(5, 4);
    trial.SamplePeriod = 1000;
    for (int i = 0; i < 5; ++i) trial.GetData().Samples()[i] = 10 * i;
    trial.SetModified(false);
    // Offset 1 sets both PreTriggerTime and XOffset, and marks the trial modified.
    trial.SetOffset(1, 2000);
    EXPECT_EQ(trial.PreTriggerTime, 2000);
    EXPECT_EQ(trial.XOffset, 2000);
    EXPECT_TRUE(trial.Modified());
    trial.SetOffset(4, 500);
    trial.SetOffset(2, 5);
    // The time offset is 2000 from offset 1 plus 500 from offset 4.
    EXPECT_EQ(trial.GetTimeOffset(), 2500);
    // With a period of 1000 and an offset of 2500, time 0 is (0+2500)/1000, which is index 2.
    // Times before the start clamp to 0, and times past the end clamp to the last index, 4.
    EXPECT_EQ(trial.TimeToIndex(0), 2);
    EXPECT_EQ(trial.TimeToIndex(-10000), 0);
    EXPECT_EQ(trial.TimeToIndex(90000), 4);
    int32_t time = 0, value = 0;
    // Point 3 lies at 3·1000 − 2500 = 500. Its value is 30 less the value offset of 5, which gives
    // 25.
    trial.GetPoint(3, time, value);
    EXPECT_EQ(time, 500);
    EXPECT_EQ(value, 25);

    const int32_t source[] = {7, 8, 9};
    // Two source values from index 1 written at index 4 would run past 5 points, so nothing is
    // copied.
    trial.CopySamples(source, 1, 2, 4);  // would pass the end: nothing
    EXPECT_EQ(trial.GetData().Samples()[4], 40);
    // At index 3 they fit: source[1] and source[2] land at indexes 3 and 4, and ValidPoints stays
    // 5.
    trial.CopySamples(source, 1, 2, 3);
    EXPECT_EQ(trial.GetData().Samples()[3], 8);
    EXPECT_EQ(trial.GetData().Samples()[4], 9);
    EXPECT_EQ(trial.ValidPoints, 5);

    TVEPERGTRIALCLASS other(5, 4);
    other.CopyFrom(trial);
    EXPECT_EQ(other.GetData().Samples()[4], 9);
    EXPECT_EQ(other.XShift, 500);
    EXPECT_EQ(other.SamplePeriod, 1000);
    TVEPERGTRIALCLASS shorter(4, 4);
    // Going by XShift staying 0, a trial of 4 points takes nothing from one of 5.
    shorter.CopyFrom(trial);
    EXPECT_EQ(shorter.XShift, 0);
}

// Readers take a body that ends inside its last word's padding as ended: an
// older step whose display text is followed only by padding reads its first
// run time as 0.
TEST_F(StoredRecordTest, AnOlderStepEndingInPaddingReadsTheRestAsZero) {
    Body older;
    // After the marker count, this step adds a zero word and the display text "abc". The body then
    // ends in the padding of that string's last word.
    older.S("Old").I(1).I(0).I(0).S("").S("").I(0).I(1000).I(100).I(0).D(0).D(0).D(0).D(0).I(0).I(0).I(100000)
        .I(1).I(1).I(0).I(0).I(0).I(0).I(2).I(0).S("abc");
    TVEPERGSTEPCLASS old;
    ReadRecordBytes(old, older.Record(1, 2), folder);
    EXPECT_EQ(old.DisplayText, QStringLiteral("abc"));
    EXPECT_EQ(old.FirstRunTime, 0.0);
}
