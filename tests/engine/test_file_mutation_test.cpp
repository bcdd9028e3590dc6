// Damaged test files and swap files, seeded: every mutation of the golden
// mode-1, -2 and -3 files either loads completely or raises ETAMRIXERROR
// and leaves the test exactly as it was; every mutation of a swap file
// either brings its trials back or raises and leaves them out.
#include "core/tamrix_error.h"
#include "mutation.h"
#include "sample_test.h"

#include <QFile>

namespace {

// Fixture with no members of its own; it uses the SampleTest helpers Load, Save, Make, Record and
// folder.
class TestFileMutationTest : public SampleTest {};

// Returns an empty array when the file cannot be opened, which each caller's ASSERT_FALSE(isEmpty)
// turns into a failure.
QByteArray Golden(const char* name) {
    QFile file(SourceFolder() + QStringLiteral("/tests/engine/data/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST_F(TestFileMutationTest, DamagedTestFilesLoadCompletelyOrChangeNothing) {
    const QByteArray whole = Golden("test_file_mode3.tmx");
    ASSERT_FALSE(whole.isEmpty());
    // A fixed seed makes the mutations the same on every run.
    std::mt19937 random(20261219u);
    int raised = 0, loaded = 0;
    for (int mode : {1, 2, 3}) {
        const QByteArray golden = Golden(mode == 1 ? "test_file_mode1.tmx" : mode == 2 ? "test_file_mode2.tmx"
                                                                                     : "test_file_mode3.tmx");
        ASSERT_FALSE(golden.isEmpty());
        // Whatever the mode, the test starts from the full mode-3 file, and its mode-3 save is the
        // reference a raise must leave untouched.
        auto test = Load(whole, 3);
        const QByteArray before = Save(*test, 3, nullptr, QStringLiteral("before.tmx"));
        for (int iteration = 0; iteration < 300; ++iteration) {
            // Each iteration mutates the untouched golden bytes, not the previous mutation.
            folder.Write(QStringLiteral("mutated.tmx"), Mutate(golden, random));
            try {
                test->LoadFromFile(folder.File(QStringLiteral("mutated.tmx")), mode);
                ++loaded;
                // A damaged file that loads gives a test that works on.
                Save(*test, 3, nullptr, QStringLiteral("after.tmx"));
                test->RemeasureAll();
                // A load that succeeded changed the test, so it is rebuilt from the full file to
                // keep before valid for later raises.
                test = Load(whole, 3);
            } catch (const ETAMRIXERROR&) {
                ++raised;
                ASSERT_EQ(Save(*test, 3, nullptr, QStringLiteral("after.tmx")), before)
                    << "mode " << mode << " iteration " << iteration;
            }
        }
    }
    // Across 900 iterations both outcomes must occur often, so the mutations exercise loading as
    // well as failing.
    EXPECT_GT(raised, 200);
    EXPECT_GT(loaded, 100);
}

TEST_F(TestFileMutationTest, DamagedSwapFilesBringTheTrialsBackOrLeaveThemOut) {
    auto test = Make(1);
    TSTEPCLASS* step = test->AddStep();
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:12:0:0:0:1:0:0:0:0:0:0"));
    TCHANCLASS& channel = *step->GetChannel(0);
    TRESULTCLASS* result = Record(channel, 6, 1, 5);
    channel.AddResult();
    channel.SelectResult(0);
    channel.SelectResult(1);
    // The assert checks that adding and selecting a second result left this result's trials in its
    // swap file.
    ASSERT_TRUE(result->TrialsSwappedOut());
    const QString path = result->SwapFileName();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray golden = file.readAll();
    file.close();

    std::mt19937 random(20261220u);
    int raised = 0, loaded = 0;
    for (int iteration = 0; iteration < 400; ++iteration) {
        const QByteArray mutated = Mutate(golden, random);
        QFile out(path);
        // Truncate so no tail of an earlier write stays behind the mutated bytes.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(mutated);
        out.close();
        try {
            result->SwapInTrials();
            ++loaded;
            ASSERT_FALSE(result->TrialsSwappedOut());
            result->Reaverage();
            // Releasing the trials again lets the next iteration swap in from the file once more.
            ASSERT_TRUE(result->ReleaseTrials());
        } catch (const ETAMRIXERROR&) {
            ++raised;
            ASSERT_TRUE(result->TrialsSwappedOut()) << "iteration " << iteration;
            // On a raise no trials are held in memory.
            ASSERT_EQ(result->TrialCount(), 0);
        }
    }
    EXPECT_GT(raised, 100);
    EXPECT_GT(loaded, 50);
}
