// A day's tests in one session, as a user works through them from the
// README: one start of Tamrix on the simulated station, one patient, a
// pattern VEP, a flash ERG and an EOG protocol made on the protocol screen,
// and the three recorded one after the other in several orders. Each run
// records its trials whatever ran before it, each trial from the stimulus
// the run showed: the pattern's reversals (through the software card's
// trigger), the head's flashes, the EOG LEDs' swing. Each protocol asks for
// three trials a result: every trial of a run is counted, and each came
// from a stimulus of that run (none late from the run before, none extra).
#include "readme_walk.h"

namespace {

const QString kVep = QStringLiteral("PATTERN VEP");
const QString kErg = QStringLiteral("FLASH ERG");
const QString kEog = QStringLiteral("EOG");
constexpr int kTrials = 3;

// The protocol of the list whose description is `description`, tapped.
void ChooseProtocol(TProtocolForm& protocols, const QString& description) {
    const QList<QSqlRecord>& shown = protocols.Grid->Shown();
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i].value(QStringLiteral("DESCRIPTION")).toString() != description) continue;
        QTest::mouseClick(protocols.Grid, Qt::LeftButton, {}, protocols.Grid->CellRect(i).center());
        return;
    }
    ADD_FAILURE() << description.toStdString() << " is not in the protocol list";
}

}  // namespace

class OneSessionTest : public ReadmeWalk {};

TEST_F(OneSessionTest, EveryKindOfTestRecordsInAnyOrder) {
    const QStringList order = {kVep, kErg, kEog, kErg, kVep, kEog, kVep};
    struct Seen {
        QString protocol;
        Recording run;
        int stimuli = 0;  // what the run's stimulus gave the console
    };
    QList<Seen> seen;
    TSimulatedStation& station = station_->Station();
    FromStart([&](TBackgroundForm& form, TSubjectsForm& patients) {
        TSQLBASE& base = *form.Database();
        NewPatient(patients);
        AtProtocols(patients, [&](TProtocolForm& protocols) {
            const auto threeTrials = [](TDefineForm& editor) {
                Press(editor.AcquisitionButton);
                SetUnder(editor, QStringLiteral("Acquisition"), QStringLiteral("Trials per result"),
                         QString::number(kTrials));
            };
            NewProtocol(protocols, {QStringLiteral("VEPERG"), QStringLiteral("VSGPATTERN"), kVep, false, QString(),
                                    threeTrials});
            NewProtocol(protocols, {QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"), kErg, false, QString(),
                                    threeTrials});
            NewProtocol(protocols, {QStringLiteral("EOGTEST"), QStringLiteral("EOGLEDS"), kEog, false, QString(),
                                    threeTrials});
            for (const QString& protocol : order) {
                ChooseProtocol(protocols, protocol);
                const TConsoleEmulator& console = station.Emulator();
                const int64_t before[] = {station.InputTriggers(), console.trainTriggers, console.eogTriggers};
                Seen one{protocol, Record(protocols, QStringLiteral("session"), false, 0, false, 20000), 0};
                // What reached the console from the stimulus of this run.
                const int64_t after[] = {station.InputTriggers(), console.trainTriggers, console.eogTriggers};
                const int kind = protocol == kVep ? 0 : protocol == kErg ? 1 : 2;
                one.stimuli = static_cast<int>(after[kind] - before[kind]);
                seen << one;
                if (!one.run.finished) break;
            }
        });
        EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), seen.size());
    });
    ASSERT_EQ(seen.size(), order.size()) << "a run did not finish: " << seen.last().protocol.toStdString();
    for (const Seen& one : seen) {
        SCOPED_TRACE(one.protocol.toStdString());
        EXPECT_TRUE(one.run.screen);
        EXPECT_EQ(one.run.description, one.protocol);
        EXPECT_TRUE(one.run.finished);
        EXPECT_EQ(one.run.trialsWanted, kTrials);
        EXPECT_EQ(one.run.results, 1);
        EXPECT_EQ(one.run.trialsInResult, kTrials);
        // Every trial of the run came from a stimulus of the run, of its own
        // kind: each flash and each LED cycle gives one trial; a reversal
        // that comes while the console takes a trial gives none.
        const int kind = one.protocol == kVep ? 0 : one.protocol == kErg ? 1 : 2;
        for (int k = 0; k < 3; ++k) {
            if (k != kind)
                EXPECT_EQ(one.run.stimuliInRun[k], 0) << "stimulus kind " << k;
            else if (kind == 0)
                EXPECT_GE(one.run.stimuliInRun[k], kTrials);
            else
                EXPECT_EQ(one.run.stimuliInRun[k], kTrials);
        }
        EXPECT_GE(one.stimuli, kTrials);
        EXPECT_TRUE(one.run.saveAsked);
    }
}
