// Damaged and hostile test records: seeded byte flips, truncations and
// corrupted counts of a file holding one record of each stored class. Every
// read either completes or raises ETAMRIXERROR and leaves its object as it
// was; nothing crashes, hangs or reads past the file.
#include "core/cells.h"
#include "core/tamrix_error.h"
#include "engine/stored_protocol.h"
#include "engine/stored_result.h"
#include "engine/stored_trial.h"
#include "engine_fixture.h"
#include "mutation.h"

#include <QtEndian>

#include <functional>
#include <random>

namespace {

// One record of each stored class, every field set.
struct Records {
    TVEPERGTESTCLASS test;
    TVEPERGSTEPCLASS step;
    TVEPERGMARKCLASS mark;
    TVEPERGCHANCLASS chan;
    TVEPERGRESULTCLASS result{6, 4};
    TVEPERGLABELCLASS label;
    TVEPERGTRIALCLASS trial{5, 4};

    Records() {
        test.Description = QStringLiteral("Pattern VEP");
        test.StimulatorModule = QStringLiteral("VSGPATTERN");
        test.StoredSteps = 1;
        test.AdaptationTime = 90;
        test.OSPupilSize = 410;
        test.SetFlags(0x1000);
        // The explicit length of 6 keeps the trailing NUL byte inside the array, so a comment with
        // an embedded NUL is written and read back as well.
        test.Comment = QByteArray("Notes\0", 6);
        step.Description = QStringLiteral("Checks");
        step.AcquisitionSettings = QStringLiteral("ACQUISITION:258:1000:6:0:1:0:1:0:0:0:0:0:0");
        step.SamplePeriod = 1000;
        step.PointsPerTrial = 6;
        step.XTicks = 5;
        step.DisplayText = QStringLiteral("Look");
        mark.Name = QStringLiteral("P100");
        mark.AmplitudeRelativeTo = QStringLiteral("N75");
        mark.SetFlags(8);
        chan.Description = QStringLiteral("Oz");
        chan.AmplifierSettings = QStringLiteral("AMPLIFIER:256:100:1");
        chan.YScaling = 10000;
        chan.StoredResults = 1;
        // Six samples: -250, -150, -50, 50, 150 and 250.
        for (int i = 0; i < 6; ++i) result.GetData().Samples()[i] = i * 100 - 250;
        result.Description = QStringLiteral("Result 1");
        result.StoredLabels = 1;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 5; ++c) result.MarkerTable().SetCell(c, r, QStringLiteral("%1%2").arg(r).arg(c));
        label.PlacedTime = 4000;
        label.SetFlags(1);
        for (int i = 0; i < 5; ++i) trial.GetData().Samples()[i] = -i;
    }

    // Records are written, read and matched to goldenRecords in this order, so index k names the
    // same class in all three.
    std::vector<TRECORDCLASS*> All() { return {&test, &step, &mark, &chan, &result, &label, &trial}; }
};

// All seven records go into one file, one after another. The stream is finished and closed by its
// inner scope before the file is read back.
QByteArray WriteAll(Records& records, const TestFolder& folder) {
    const QString path = folder.File(QStringLiteral("golden.tmx"));
    {
        TRECORDSTREAM stream(path, QIODevice::WriteOnly | QIODevice::Truncate);
        for (TRECORDCLASS* record : records.All()) record->WriteToStream(stream, 0);
        stream.Finish();
    }
    return folder.Read(QStringLiteral("golden.tmx"));
}

// A single record is written alone, overwriting one.tmx on each call. Equal bytes are taken as
// equal stored state when an object is compared with its golden record.
QByteArray Bytes(TRECORDCLASS& record, const TestFolder& folder) {
    const QString path = folder.File(QStringLiteral("one.tmx"));
    {
        TRECORDSTREAM stream(path, QIODevice::WriteOnly | QIODevice::Truncate);
        record.WriteToStream(stream, 0);
        stream.Finish();
    }
    return folder.Read(QStringLiteral("one.tmx"));
}

}  // namespace

TEST(RecordMutation, DamagedRecordsRaiseCleanlyAndChangeNothing) {
    // A fixed clock makes anything a write takes from it the same in every serialization, so byte
    // comparisons made at different moments still match.
    SetNowSource([] { return 46000.0; });
    TestFolder folder;
    Records golden;
    const QByteArray goldenBytes = WriteAll(golden, folder);
    std::vector<QByteArray> goldenRecords;
    for (TRECORDCLASS* record : golden.All()) goldenRecords.push_back(Bytes(*record, folder));

    // A fixed seed makes the 1500 mutations the same on every run, so a failing iteration can be
    // repeated.
    std::mt19937 random(20261214u);
    int raised = 0, clean = 0;
    for (int iteration = 0; iteration < 1500; ++iteration) {
        const QByteArray mutated = Mutate(goldenBytes, random);
        folder.Write(QStringLiteral("mutated.tmx"), mutated);
        // Objects that already hold the golden records: a failed read must
        // leave each as it was.
        Records target;
        std::vector<TRECORDCLASS*> objects = target.All();
        TRECORDSTREAM stream(folder.File(QStringLiteral("mutated.tmx")), QIODevice::ReadOnly);
        // All records read from one stream in file order, and each read starts where the one
        // before it stopped.
        for (std::size_t k = 0; k < objects.size(); ++k) {
            try {
                objects[k]->ReadFromStream(stream, 0);
                ++clean;
            } catch (const ETAMRIXERROR&) {
                ++raised;
                // The object that raised is written again and must match its golden bytes. The
                // reads stop at the first raise, since the stream's position after a failed read
                // is not checked.
                ASSERT_EQ(Bytes(*objects[k], folder), goldenRecords[k]) << "iteration " << iteration << " record " << k;
                break;
            }
        }
    }
    // Of at most 7 * 1500 reads, enough must raise and enough must complete, so the mutations are
    // neither all harmless nor all fatal.
    EXPECT_GT(raised, 100);
    EXPECT_GT(clean, 1000);
    // The clock source is cleared so later tests use the default.
    SetNowSource({});
}
