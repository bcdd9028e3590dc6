// Trial swap files: their layout, the trials that go out of memory when a
// result stops being current and come back when it is current again,
// deleted trials that stay deleted, mode-3 saves, failures and clean-up.
#include "core/tamrix_error.h"
#include "record_bytes.h"
#include "sample_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class TrialSwapTest : public SampleTest {
protected:
    // A result of n trials (samples t * 100 + i) beside a second result.
    TCHANCLASS& TwoResults(TTESTCLASS& test, int32_t n) {
        TSTEPCLASS* step = test.AddStep();
        step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:8:0:0:0:1:0:0:0:0:0:0"));
        TCHANCLASS& channel = *step->GetChannel(0);
        TRESULTCLASS* first = channel.AddResult();
        for (int32_t t = 0; t < n; ++t) {
            TTRIALCLASS* trial = first->AddTrial();
            for (int32_t i = 0; i < 8; ++i) trial->GetData().Samples()[i] = t * 100 + i;
            trial->MeanValue = t;
        }
        channel.AddResult()->AddTrial();
        channel.CurrentResult = 0;
        return channel;
    }

    QStringList SwapFiles() const {
        return QDir(ProcessTempFolder()).entryList(QStringList{QStringLiteral("TMX*.TMP")}, QDir::Files);
    }
};

}  // namespace

TEST_F(TrialSwapTest, TheSwapFileHoldsTheTrialsInTheirLayout) {
    auto test = Make(1);
    TCHANCLASS& channel = TwoResults(*test, 10);
    TRESULTCLASS* result = channel.GetResult(0);
    QByteArray expected = Body().Record(255, 10);
    for (const auto& trial : result->Trials()) expected += Body().Record(5, 0) + RecordBytes(*trial, folder);

    channel.SelectResult(1);
    EXPECT_TRUE(result->TrialsSwappedOut());
    EXPECT_EQ(result->TrialCount(), 0);
    EXPECT_EQ(result->CurrentTrial, -1);
    const QString swap = result->SwapFileName();
    EXPECT_EQ(QFileInfo(swap).absolutePath(), ProcessTempFolder());
    EXPECT_EQ(QFileInfo(ProcessTempFolder()).absolutePath(), QFileInfo(temp.Path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(swap).fileName().startsWith(QStringLiteral("TMX")));
    QFile file(swap);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    file.close();

    // Back in memory as they were; then four of them make a file of four.
    channel.SelectResult(0);
    ASSERT_EQ(result->TrialCount(), 10);
    EXPECT_EQ(result->CurrentTrial, 9);
    EXPECT_EQ(result->GetTrial(3)->GetData().Samples()[5], 305);
    EXPECT_EQ(result->GetTrial(3)->MeanValue, 3);
    const qint64 trialSize = RecordBytes(*result->GetTrial(0), folder).size();
    for (int k = 0; k < 6; ++k) result->DeleteTrial(4);
    channel.SelectResult(1);
    EXPECT_EQ(QFileInfo(swap).size(), 16 + 4 * (16 + trialSize));
    channel.SelectResult(0);
    EXPECT_EQ(result->TrialCount(), 4);
    EXPECT_EQ(result->GetTrial(3)->GetData().Samples()[0], 300);
}

TEST_F(TrialSwapTest, DeletedTrialsStayDeleted) {
    auto test = Make(1);
    TCHANCLASS& channel = TwoResults(*test, 3);
    TRESULTCLASS* result = channel.GetResult(0);
    channel.SelectResult(1);
    channel.SelectResult(0);
    result->DeleteTrial(1);
    channel.SelectResult(1);
    channel.SelectResult(0);
    EXPECT_EQ(result->TrialCount(), 2);
    EXPECT_EQ(result->GetTrial(1)->MeanValue, 2);

    // All of them: none come back, and the visit's release writes it too.
    result->ClearTrials();
    EXPECT_TRUE(result->ReleaseTrials());
    result->SwapInTrials();
    EXPECT_EQ(result->TrialCount(), 0);
    EXPECT_FALSE(result->TrialsSwappedOut());

    // Swapping in twice, or releasing twice, changes nothing.
    result->AddTrial()->MeanValue = 42;
    ASSERT_TRUE(result->ReleaseTrials());
    ASSERT_TRUE(result->ReleaseTrials());
    result->SwapInTrials();
    result->SwapInTrials();
    ASSERT_EQ(result->TrialCount(), 1);
    EXPECT_EQ(result->GetTrial(0)->MeanValue, 42);
}

TEST_F(TrialSwapTest, AModeThreeSaveWritesTheTrialsAsTheyAreNow) {
    auto sample = Sample();
    TCHANCLASS& channel = *sample->GetStep(0)->GetChannel(0);
    channel.SelectResult(0);  // result 2's trials go to their swap file
    TRESULTCLASS* out = channel.GetResult(1);
    ASSERT_TRUE(out->TrialsSwappedOut());
    channel.GetResult(0)->DeleteTrial(0);  // changed in memory, not yet swapped

    auto loaded = Load(Save(*sample, 3), 3);
    EXPECT_EQ(loaded->GetStep(0)->GetChannel(0)->GetResult(0)->TrialCount(), 2);
    EXPECT_EQ(loaded->GetStep(0)->GetChannel(0)->GetResult(1)->TrialCount(), 2);
    EXPECT_FALSE(out->TrialsSwappedOut()) << "written trials stay in memory";
    EXPECT_EQ(out->TrialCount(), 2);
    EXPECT_FALSE(out->IsModified());
}

TEST_F(TrialSwapTest, SwapFilesGoWithTheirResults) {
    auto test = Make(1);
    const QStringList before = SwapFiles();  // the test record's own files
    TCHANCLASS& channel = TwoResults(*test, 2);
    channel.SelectResult(1);
    channel.SelectResult(0);
    ASSERT_EQ(SwapFiles().size(), before.size() + 2);
    const QString second = channel.GetResult(1)->SwapFileName();
    channel.DeleteResult(1);
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(SwapFiles().size(), before.size() + 1);
    test.reset();
    EXPECT_EQ(SwapFiles(), before);
}

TEST_F(TrialSwapTest, ASwapFileThatCannotBeMadeOrWrittenIsReportedOnce) {
    auto test = Make(1);
    TCHANCLASS& channel = TwoResults(*test, 3);
    const QString blocked = folder.File(QStringLiteral("plain-file"));
    folder.Write(QStringLiteral("plain-file"), "x");
    SetPrivateTempFolder(blocked + QStringLiteral("/tmp"));
    messages.clear();
    channel.SelectResult(1);
    channel.SelectResult(0);
    channel.SelectResult(1);
    channel.SelectResult(0);
    // One notice for each result whose file failed, however often it is tried.
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral("The trials of result 1 could not be stored")));
    EXPECT_TRUE(messages.at(1).startsWith(QStringLiteral("The trials of result 2 could not be stored")));
    EXPECT_TRUE(messages.at(0).endsWith(QStringLiteral("(48)")));
    TRESULTCLASS* kept = channel.GetResult(0);
    EXPECT_FALSE(kept->TrialsSwappedOut());
    EXPECT_EQ(kept->TrialCount(), 3) << "the trials stay in memory";
    EXPECT_TRUE(kept->SwapFileName().isEmpty());

    // A swap file that went missing cannot be written: its result keeps
    // its trials, and nothing stale comes back.
    SetPrivateTempFolder(temp.Path());
    messages.clear();
    TSTEPCLASS* step = test->GetStep(0);
    TCHANCLASS& fresh = *step->AddChannel();
    fresh.AddResult()->AddTrial();
    TRESULTCLASS* other = fresh.AddResult();
    other->AddTrial();
    fresh.SelectResult(0);
    fresh.SelectResult(1);
    ASSERT_FALSE(other->SwapFileName().isEmpty());
    ASSERT_TRUE(QFile::remove(other->SwapFileName()));
    other->AddTrial();
    fresh.SelectResult(0);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(other->TrialCount(), 2);
    fresh.SelectResult(1);
    EXPECT_EQ(other->TrialCount(), 2);
}

TEST_F(TrialSwapTest, ADamagedSwapFileRaisesAndChangesNothing) {
    auto test = Make(1);
    TCHANCLASS& channel = TwoResults(*test, 4);
    TRESULTCLASS* result = channel.GetResult(0);
    channel.SelectResult(1);
    QFile file(result->SwapFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The header claims five trials where four follow.
    bytes.replace(0, 16, Body().Record(255, 5));
    folder.Write(QStringLiteral("swap.tmp"), bytes);
    ASSERT_TRUE(QFile::remove(result->SwapFileName()));
    ASSERT_TRUE(QFile::copy(folder.File(QStringLiteral("swap.tmp")), result->SwapFileName()));
    EXPECT_THROW(result->SwapInTrials(), ETAMRIXERROR);
    EXPECT_TRUE(result->TrialsSwappedOut());
    EXPECT_EQ(result->TrialCount(), 0);
    EXPECT_THROW(Save(*test, 3), ETAMRIXERROR) << "a mode-3 save needs the trials";
}
