// The test file: golden files of the three save modes, their record order
// read back with the stored record classes alone, round trips, the
// protocol checksum, truncation, reading files of other channel and marker
// counts, and damaged files that leave the test as it was.
#include "core/cells.h"
#include "core/tamrix_error.h"
#include "engine/sample_store.h"
#include "engine/stored_protocol.h"
#include "engine/stored_result.h"
#include "sample_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

class TestFileTest : public SampleTest {
protected:
    // Compares with the golden file; TAMRIX_WRITE_GOLDEN=1 writes it instead.
    void ExpectGolden(const QString& name, const QByteArray& bytes) {
        const QString path = SourceFolder() + QStringLiteral("/tests/engine/data/") + name;
        QFile file(path);
        if (qEnvironmentVariableIntValue("TAMRIX_WRITE_GOLDEN") == 1) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            return;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_TRUE(file.readAll() == bytes) << name.toStdString() << " differs from its golden file";
    }
};

// What a test file holds, read with the stored classes alone and in the
// record order of the layout: every count of a parent record says how many
// child records follow.
struct FileOutline {
    int32_t currentStep = -1, currentChannel = -1;
    QList<int32_t> markersPerStep, channelsPerStep;
    QList<int32_t> resultsPerChannel, currentResults;
    QList<int32_t> labelsPerResult, trialsPerResult;
    QStringList cells;  // the marker tables, row by row
    bool consumed = false;
};

FileOutline ReadOutline(const QString& path) {
    FileOutline o;
    TRECORDSTREAM stream(path, QIODevice::ReadOnly);
    TVEPERGTESTCLASS test;
    test.ReadFromStream(stream, 0);
    o.currentStep = test.CurrentStep;
    o.currentChannel = test.CurrentChannel;
    for (int32_t s = 0; s < test.StoredSteps; ++s) {
        TVEPERGSTEPCLASS step;
        step.ReadFromStream(stream, 0);
        o.markersPerStep << step.StoredMarkers;
        o.channelsPerStep << step.StoredChannels;
        for (int32_t m = 0; m < step.StoredMarkers; ++m) TVEPERGMARKCLASS().ReadFromStream(stream, 0);
        for (int32_t c = 0; c < step.StoredChannels; ++c) {
            TVEPERGCHANCLASS channel;
            channel.ReadFromStream(stream, 0);
            o.resultsPerChannel << channel.StoredResults;
            o.currentResults << channel.CurrentResult;
            for (int32_t r = 0; r < channel.StoredResults; ++r) {
                TVEPERGRESULTCLASS result(0, 4);
                result.ReadFromStream(stream, 0);
                o.labelsPerResult << result.StoredLabels;
                o.trialsPerResult << result.StoredTrials;
                const TCELLS& table = result.MarkerTable();
                for (int row = 0; row < table.RowCount(); ++row)
                    for (int col = 0; col < table.ColCount(); ++col) o.cells << table.GetCell(col, row);
                for (int32_t l = 0; l < result.StoredLabels; ++l) TVEPERGLABELCLASS().ReadFromStream(stream, 0);
                for (int32_t t = 0; t < result.StoredTrials; ++t) TVEPERGTRIALCLASS(0, 4).ReadFromStream(stream, 0);
            }
        }
    }
    stream.Finish();
    o.consumed = stream.pos() == stream.size();
    return o;
}

}  // namespace

TEST_F(TestFileTest, GoldenFilesOfTheThreeModesInTheirRecordOrder) {
    auto test = Sample();
    const QByteArray mode1 = Save(*test, 1);
    const QByteArray mode2 = Save(*test, 2);
    const QByteArray mode3 = Save(*test, 3);
    ExpectGolden(QStringLiteral("test_file_mode1.tmx"), mode1);
    ExpectGolden(QStringLiteral("test_file_mode2.tmx"), mode2);
    ExpectGolden(QStringLiteral("test_file_mode3.tmx"), mode3);

    folder.Write(QStringLiteral("outline.tmx"), mode1);
    FileOutline o = ReadOutline(folder.File(QStringLiteral("outline.tmx")));
    EXPECT_TRUE(o.consumed);
    EXPECT_EQ(o.currentStep, 0) << "the protocol leaves out which step is current";
    EXPECT_EQ(o.currentChannel, 0);
    EXPECT_EQ(o.markersPerStep, (QList<int32_t>{3, 1, 0}));
    EXPECT_EQ(o.channelsPerStep, (QList<int32_t>{2, 2, 2}));
    EXPECT_EQ(o.resultsPerChannel, (QList<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o.currentResults, (QList<int32_t>{0, 0, 0, 0, 0, 0}));

    folder.Write(QStringLiteral("outline.tmx"), mode2);
    o = ReadOutline(folder.File(QStringLiteral("outline.tmx")));
    EXPECT_TRUE(o.consumed);
    EXPECT_EQ(o.currentStep, 2);
    EXPECT_EQ(o.currentChannel, 1);
    EXPECT_EQ(o.resultsPerChannel, (QList<int32_t>{2, 1, 1, 0, 0, 0}));
    EXPECT_EQ(o.currentResults, (QList<int32_t>{1, 0, 0, -1, -1, -1}));
    EXPECT_EQ(o.labelsPerResult, (QList<int32_t>{3, 3, 3, 1}));
    EXPECT_EQ(o.trialsPerResult, (QList<int32_t>{0, 0, 0, 0})) << "mode 2 holds no trials";
    EXPECT_EQ(o.cells.mid(0, 5), (QStringList{"N75", "OS", "1.1.1", "13", "-2.139"}));

    folder.Write(QStringLiteral("outline.tmx"), mode3);
    o = ReadOutline(folder.File(QStringLiteral("outline.tmx")));
    EXPECT_TRUE(o.consumed);
    EXPECT_EQ(o.trialsPerResult, (QList<int32_t>{3, 2, 2, 1}));
}

TEST_F(TestFileTest, LoadingAndSavingAgainGivesTheSameBytes) {
    auto sample = Sample();
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        const QByteArray saved = Save(*sample, mode);
        auto loaded = Load(saved, mode);
        EXPECT_EQ(Save(*loaded, mode, nullptr, QStringLiteral("again.tmx")), saved);
        EXPECT_EQ(loaded->StepCount(), 3);
        EXPECT_EQ(loaded->ChannelCount, 2) << "the channel count is the record's";
    }
    // Results come back with averages, placements and marker tables, and
    // without trials from a mode-2 file.
    auto loaded = Load(Save(*sample, 2), 2);
    const TRESULTCLASS* original = sample->GetStep(0)->GetChannel(0)->GetResult(0);
    const TRESULTCLASS* result = loaded->GetStep(0)->GetChannel(0)->GetResult(0);
    EXPECT_EQ(result->TrialCount(), 0);
    EXPECT_EQ(result->TrialsInResult, 3);
    EXPECT_TRUE(std::equal(result->GetData().Samples(), result->GetData().Samples() + 60,
                           original->GetData().Samples()));
    EXPECT_EQ(result->LabelCount(), 3);
    EXPECT_EQ(result->GetLabel(1)->PlacedTime, original->GetLabel(1)->PlacedTime);
    EXPECT_EQ(result->MarkerTable().GetCell(3, 1), original->MarkerTable().GetCell(3, 1));
    EXPECT_EQ(result->MarkerAverage, original->MarkerAverage);
    EXPECT_EQ(loaded->GetStep(0)->GetChannel(0)->CurrentResult, 1);
    EXPECT_EQ(loaded->GetStep(2)->GetChannel(0)->CurrentResult, -1);
    EXPECT_EQ(loaded->CurrentStep, 2);
    EXPECT_EQ(Load(Save(*sample, 3), 3)->GetStep(0)->GetChannel(0)->GetResult(0)->TrialCount(), 3);
}

// The sample memory a closed test leaves waits for the next test read, which
// takes it; once that test has been read none is kept for no test.
TEST_F(TestFileTest, TheNextTestReadTakesTheSampleMemoryTheLastOneLeft) {
    ReleaseSampleBlocks();
    auto test = Make(2);
    // 20 s at 1 kHz: results and trials of 20000 samples.
    TSTEPCLASS* step = test->AddStep();
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:20000:0:0:0:3:0:0:0:0:0:0"));
    for (int c = 0; c < 2; ++c) Record(*step->GetChannel(c), 3, c + 1);
    const QByteArray saved = Save(*test, 3);
    // The sample blocks of the step's results and trials.
    const auto blocks = [](const TTESTCLASS& of) {
        std::set<const int32_t*> found;
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < of.GetStep(0)->GetChannel(c)->ResultCount(); ++r) {
                const TRESULTCLASS* result = of.GetStep(0)->GetChannel(c)->GetResult(r);
                found.insert(result->GetData().Samples());
                for (int t = 0; t < result->TrialCount(); ++t) found.insert(result->GetTrial(t)->GetData().Samples());
            }
        return found;
    };
    const std::set<const int32_t*> left = blocks(*test);
    ASSERT_EQ(left.size(), 8u);
    test.reset();
    EXPECT_EQ(KeptSampleBytes(), 8 * 20000 * 4) << "two results and six trials";
    // Read as a review reads it: no protocol file is read first.
    auto loaded = Make(2, tmProtocolOnly | tmDefaultProtocol);
    folder.Write(QStringLiteral("load.tmx"), saved);
    loaded->LoadFromFile(folder.File(QStringLiteral("load.tmx")), 3);
    EXPECT_EQ(blocks(*loaded), left);
    EXPECT_EQ(KeptSampleBytes(), 0);
    EXPECT_EQ(Save(*loaded, 3, nullptr, QStringLiteral("again.tmx")), saved);
}

namespace {

int64_t ResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

}  // namespace

// The memory a closed test's samples took goes back to the system, also
// where the program took a little memory of its own while the test was
// shown: after a stored test of 64 MB of trials was read for review and
// closed, and again after the next test was read, the program holds about
// what it held before.
TEST_F(TestFileTest, TheSamplesOfAClosedTestGoBackToTheSystem) {
    // Two channels, a result each of 2048 trials of 4000 samples.
    const QString large = folder.File(QStringLiteral("large.tmx"));
    const QString small = folder.File(QStringLiteral("small.tmx"));
    {
        auto test = Make(2);
        TSTEPCLASS* step = test->AddStep();
        step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:4000:0:0:0:2048:0:0:0:0:0:0"));
        for (int c = 0; c < 2; ++c) Record(*step->GetChannel(c), 2048, c + 1);
        folder.Write(QStringLiteral("large.tmx"), QByteArray());
        test->SaveToFile(large, 3);
        ASSERT_GT(QFileInfo(large).size(), 64000000);
        Save(*Sample(), 3, nullptr, QStringLiteral("small.tmx"));
    }
    ReleaseSampleBlocks();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const int64_t before = ResidentBytes();
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<char[]>> meanwhile;
    {
        auto reviewed = Make(2, tmProtocolOnly | tmDefaultProtocol);
        reviewed->LoadFromFile(large, 3);
        EXPECT_GT(ResidentBytes() - before, 60000000);
        for (int i = 0; i < 64; ++i) {
            meanwhile.push_back(std::make_unique<char[]>(1000));
            std::fill_n(meanwhile.back().get(), 1000, 'x');
        }
    }
    EXPECT_LT(ResidentBytes() - before, 8 << 20) << "closed";
    auto next = Make(2, tmProtocolOnly | tmDefaultProtocol);
    next->LoadFromFile(small, 3);
    EXPECT_EQ(KeptSampleBytes(), 0);
    EXPECT_LT(ResidentBytes() - before, 8 << 20) << "the next test read";
}

// Every pupil size the field offers (0 to 10 mm in tenths) comes back from
// a save and load, and again from a second one; an older file's whole
// millimetres are scaled, and a negative size reads as none.
TEST_F(TestFileTest, PupilSizesSurviveSavingAndLoading) {
    auto sample = Sample();
    for (int tenths = 0; tenths <= 100; ++tenths) {
        const double mm = tenths / 10.0, other = (100 - tenths) / 10.0;
        sample->SetPupilSize(0, mm);
        sample->SetPupilSize(1, other);
        auto once = Load(Save(*sample, 1), 1);
        auto twice = Load(Save(*once, 1, nullptr, QStringLiteral("again.tmx")), 1);
        for (const TTESTCLASS* back : {once.get(), twice.get()}) {
            EXPECT_DOUBLE_EQ(back->GetPupilSize(0), mm) << mm;
            EXPECT_DOUBLE_EQ(back->GetPupilSize(1), other) << mm;
        }
    }
    const struct {
        int32_t stored;
        double mm;
    } older[] = {{1, 1}, {4, 4}, {9, 9}, {-1, 0}, {-100, 0}, {INT32_MIN, 0}};
    for (const auto& c : older) {
        sample->OSPupilSize = c.stored;
        sample->ODPupilSize = c.stored;
        auto back = Load(Save(*sample, 1), 1);
        EXPECT_DOUBLE_EQ(back->GetPupilSize(0), c.mm) << c.stored;
        EXPECT_DOUBLE_EQ(Load(Save(*back, 1, nullptr, QStringLiteral("again.tmx")), 1)->GetPupilSize(1), c.mm)
            << c.stored;
    }
}

TEST_F(TestFileTest, AShorterSaveOverALongerFileEndsWhereItsRecordsEnd) {
    auto test = Sample();
    Save(*test, 3);
    test->DeleteStep(2);
    test->GetStep(0)->GetChannel(0)->DeleteResult(0);
    const QByteArray over = Save(*test, 3);
    EXPECT_EQ(over, Save(*test, 3, nullptr, QStringLiteral("fresh.tmx")));
    EXPECT_EQ(Load(over, 3)->StepCount(), 2);

    // Only a file that exists is saved into; nothing else is made.
    EXPECT_THROW(test->SaveToFile(folder.File(QStringLiteral("missing.tmx")), 1), ETAMRIXERROR);
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("missing.tmx"))));
    EXPECT_EQ(QDir(folder.Path()).entryList(QStringList{QStringLiteral("TMX-*")}, QDir::Files), QStringList());
}

TEST_F(TestFileTest, TheProtocolChecksumIgnoresCurrentStepChannelAndResults) {
    auto test = Sample();
    uint32_t first = 0, second = 0, third = 0, mode0 = 0;
    const QByteArray bytes = Save(*test, 1, &first);
    test->CurrentStep = 0;
    test->CurrentChannel = 0;
    test->GetStep(0)->GetChannel(0)->SelectResult(0);
    test->GetStep(1)->GetChannel(0)->DeleteResult(-1);
    Save(*test, 1, &second);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Save(*test, 0, &mode0), bytes) << "modes 0 and 1 write the same";
    EXPECT_EQ(mode0, first);
    EXPECT_EQ(test->CurrentChannel, 0);

    uint32_t loaded = 0;
    Load(bytes, 1, 2, &loaded);
    EXPECT_EQ(loaded, first);
    uint32_t none = 1;
    Save(*test, 2, &none);
    EXPECT_EQ(none, 0u) << "modes 2 and 3 have no checksum";

    test->GetStep(1)->GetMarker(0)->SearchRange = 11;
    Save(*test, 1, &third);
    EXPECT_NE(third, first) << "a change of the protocol changes the checksum";
}

TEST_F(TestFileTest, TheConstructorReadsTheFilesOfItsMode) {
    auto sample = Sample();
    const QString protocol = record.GetTempFile(kProtocolDataSlot);
    const QString whole = record.GetTempFile(kTestDataSlot);
    const uint32_t checksum = sample->SaveToFile(protocol, 1);
    sample->SaveToFile(whole, 3);

    context.LastChecksum = 0;
    auto recording = Make(2, tmRecording | tmDisplayOptions);
    EXPECT_EQ(context.LastChecksum, checksum);
    EXPECT_EQ(recording->StepCount(), 3);
    EXPECT_FALSE(recording->GetStep(0)->HasResults());
    EXPECT_EQ(recording->Description, QStringLiteral("Pattern VEP")) << "the record's fields win";
    EXPECT_EQ(recording->Comment, QByteArray("Good fixation\0", 14)) << "the protocol's notes";
    EXPECT_FALSE(recording->IsModified());

    auto review = Make(2, tmRecording | tmReview);
    EXPECT_EQ(context.LastChecksum, 0u);
    EXPECT_EQ(review->GetStep(0)->GetChannel(0)->GetResult(0)->TrialCount(), 3);

    context.LastChecksum = 7;
    auto merged = Make(2, tmLoadOnly | tmReview);
    EXPECT_EQ(merged->GetStep(1)->GetChannel(0)->ResultCount(), 1);
    EXPECT_EQ(context.LastChecksum, 7u) << "a test loaded to be merged keeps the last checksum";

    auto protocolOnly = Make(2, tmProtocolOnly);
    EXPECT_EQ(protocolOnly->StepCount(), 3);
    EXPECT_EQ(context.LastChecksum, checksum);

    // A protocol without notes keeps the notes template's.
    folder.Write(QStringLiteral("NOTES.TXT"), "Acuity:");
    sample->SetFlag(tfCommentValid, false);
    sample->SaveToFile(protocol, 1);
    auto withTemplate = Make(2, tmRecording);
    EXPECT_TRUE(withTemplate->GetFlag(tfCommentValid));
    EXPECT_EQ(withTemplate->Comment, QByteArray("Acuity:\0", 8));
}

TEST_F(TestFileTest, StepsTakeStimulatorDefaultsResultsPerRunAndTheFilterRule) {
    auto sample = Sample();
    sample->GetStep(1)->ResultsPerRun = 0;
    // A 1000 Hz step whose channel has no high-pass and its low-pass at the
    // sample frequency counts as unfiltered.
    sample->GetStep(2)->GetChannel(0)->SetAmplifierData(QStringLiteral("AMPLIFIER:256:1000:0:100:200:5:0:1:0:0"));
    const QByteArray bytes = Save(*sample, 1);
    EXPECT_TRUE(sample->GetStep(2)->GetChannel(0)->FilterDisabled);
    EXPECT_EQ(sample->GetStep(2)->GetChannel(0)->AmplifierSettings,
              QStringLiteral("AMPLIFIER:256:1000:0:100:200:5:0:1:1:0"));

    auto plain = Load(bytes, 1);
    EXPECT_EQ(plain->GetStep(1)->ResultsPerRun, 1);
    EXPECT_EQ(plain->GetStep(1)->StimulusSettings, QStringLiteral("EXTOUTTRIG:11:20"));
    EXPECT_EQ(plain->GetStep(1)->LastStimulusSettings, QStringLiteral("EXTOUTTRIG:11:20"));
    EXPECT_EQ(plain->GetStep(1)->StimulusPeriod, sample->GetStep(1)->StimulusPeriod);
    EXPECT_EQ(plain->GetStep(0)->PointsPerTrial, 60);

    folder.Write(QStringLiteral("defaults.tmx"), bytes);
    auto defaults = Make(2, tmProtocolOnly | tmStimulatorDefaults);
    defaults->LoadFromFile(folder.File(QStringLiteral("defaults.tmx")), 1);
    EXPECT_EQ(defaults->StimulatorDefaults, QStringLiteral("EXTOUTTRIG:10:20"));
    EXPECT_EQ(defaults->GetStep(2)->StimulusSettings, defaults->StimulatorDefaults);
}

TEST_F(TestFileTest, FilesOfOtherChannelAndMarkerCounts) {
    // Four channels into two: the others are read with their results and dropped.
    auto four = Make(4);
    TSTEPCLASS* step = four->AddStep();
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:50:10:1:0:3:0:0:10:10:0:0"));
    for (int c = 0; c < 4; ++c) {
        step->GetChannel(c)->Description = QStringLiteral("C%1").arg(c + 1);
        Record(*step->GetChannel(c), 1, c);
    }
    auto two = Load(Save(*four, 2), 2, 2);
    EXPECT_EQ(two->GetStep(0)->ChannelCount(), 2);
    EXPECT_EQ(two->GetStep(0)->GetChannel(1)->Description, QStringLiteral("C2"));
    EXPECT_EQ(two->GetStep(0)->GetChannel(1)->ResultCount(), 1);

    // Two into five: channels 3 to 5 get the channel table's defaults.
    auto five = Load(Save(*two, 2), 2, 5);
    TSTEPCLASS* loaded = five->GetStep(0);
    ASSERT_EQ(loaded->ChannelCount(), 5);
    EXPECT_EQ(loaded->GetChannel(1)->Description, QStringLiteral("C2"));
    TCHANCLASS* added = loaded->GetChannel(4);
    EXPECT_EQ(added->ResultCount(), 0);
    EXPECT_EQ(added->HighCut, 1000) << "the table's own value";
    EXPECT_EQ(five->CurrentChannel, 0) << "the test's current channel is left as it was";

    // A result stored with 2 placements in a step that now has 4 markers.
    auto sample = Sample();
    TSTEPCLASS* second = sample->GetStep(1);
    for (int k = 0; k < 3; ++k) second->AddMarker()->Name = QStringLiteral("M%1").arg(k);
    TRESULTCLASS* result = second->GetChannel(0)->GetResult(0);
    result->DeleteLabel(3);
    result->DeleteLabel(2);
    ASSERT_EQ(result->LabelCount(), 2);
    auto back = Load(Save(*sample, 2), 2);
    TRESULTCLASS* padded = back->GetStep(1)->GetChannel(0)->GetResult(0);
    ASSERT_EQ(padded->LabelCount(), 4);
    EXPECT_TRUE(padded->GetLabel(0)->GetFlag(1));
    EXPECT_FALSE(padded->GetLabel(2)->GetFlag(1));
    EXPECT_EQ(padded->GetLabel(3)->PlacedTime, 0);
}

TEST_F(TestFileTest, ADamagedFileRaisesAndLeavesTheTestAsItWas) {
    auto sample = Sample();
    const QByteArray whole = Save(*sample, 3);
    auto test = Load(whole, 3);
    test->CurrentStep = 1;
    const QByteArray before = Save(*test, 3, nullptr, QStringLiteral("before.tmx"));

    // Cut inside the last trial; then a sample frequency of 0 in step 2.
    QByteArray cut = whole.left(whole.size() - 40);
    QByteArray badStep = Save(*sample, 2);
    const QByteArray text = "ACQUISITION:258:2000:";
    const qsizetype at = badStep.indexOf(text);
    ASSERT_GT(at, 0);
    badStep.replace(at + 16, 4, "0000");
    for (const QByteArray& bad : {cut, badStep, QByteArray("TMX")}) {
        folder.Write(QStringLiteral("bad.tmx"), bad);
        EXPECT_THROW(test->LoadFromFile(folder.File(QStringLiteral("bad.tmx")), 3), ETAMRIXERROR);
        EXPECT_EQ(Save(*test, 3, nullptr, QStringLiteral("after.tmx")), before);
        EXPECT_EQ(test->CurrentStep, 1);
        EXPECT_EQ(test->GetStep(0)->GetChannel(0)->GetResult(0)->TrialCount(), 3);
    }
    EXPECT_THROW(test->LoadFromFile(folder.File(QStringLiteral("nowhere.tmx")), 1), ETAMRIXERROR);

    // Current step, channel and result beyond their lists are brought inside.
    QByteArray wild = Save(*sample, 2);
    folder.Write(QStringLiteral("wild.tmx"), wild);
    {
        // The TEST record's current step and channel (items 25 and 28), and
        // the first channel's current result.
        TRECORDSTREAM stream(folder.File(QStringLiteral("wild.tmx")), QIODevice::ReadOnly);
        TVEPERGTESTCLASS stored;
        stored.ReadFromStream(stream, 0);
        stored.StoredSteps = 3;
        stored.CurrentStep = 9;
        stored.CurrentChannel = -4;
        QByteArray head;
        {
            TRECORDSTREAM out(folder.File(QStringLiteral("head.tmx")), QIODevice::WriteOnly | QIODevice::Truncate);
            stored.WriteToStream(out, 2);
            out.Finish();
        }
        head = folder.Read(QStringLiteral("head.tmx"));
        stream.Finish();
        const qsizetype testEnd = 16 + qFromLittleEndian<int32_t>(wild.constData() + 12);
        wild = head + wild.mid(testEnd);
    }
    auto clamped = Load(wild, 2);
    EXPECT_EQ(clamped->CurrentStep, 2);
    EXPECT_EQ(clamped->CurrentChannel, 0);
}
