// Tamrix on the simulated station, as the README's main command starts it
// ("--simulate"): the program's own modules on the station's console with
// its heads and the pattern stimulator on the software card; a protocol made
// on the protocol screen with its test type and stimulator chosen there,
// and Run on the test screen. Each kind of test receives trials. On the
// demonstration console a stimulator whose trigger cannot reach it is
// refused at Run in words. Every wait is bounded.
#include "clinic_station.h"
#include "shell_fixture.h"
#include "station_database.h"

#include "core/message_hook.h"
#include "core/settings_registry.h"
#include "engine/test_method_state.h"
#include "engine/define_form.h"
#include "engine/test_model.h"
#include "engine/vep_save_form.h"
#include "touchkit/message_form.h"
#include "hardware/console_routines.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "shell/background_form.h"
#include "shell/module_entries.h"
#include "shell/station_start.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "touchkit/touch_button.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>

namespace {

void TapButton(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// What the test screen showed of one run.
struct RunSeen {
    bool screen = false;
    bool running = false;
    int trials = 0;
    int rejected = 0;
    int results = 0;  // stored on the steps once the run ended
    QString refusal;
    int stateAfterRun = -1;
};

}  // namespace

class SimulatedStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        InitShellResources();
        ASSERT_NO_FATAL_FAILURE(WriteQuietSettings(folder_));
        QFile card(SourceFolder() + QStringLiteral("/platform/files/VSGCONF.VSG"));
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        folder_.Write(QStringLiteral("VSGCONF.VSG"), card.readAll());
        folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n");
        ASSERT_TRUE(MakeStationDatabase(folder_.File(QStringLiteral("TAMRIX.FDB"))));
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        // What the program says through its message hook (the warnings of
        // its start and of its modules) is kept and answered Ok.
        SetMessageHandler([this](const QString&, const QString& text, int) {
            said_ << text;
            return 1;
        });
        InstallModuleFramework();
        ClearModuleEntries();
        RegisterProgramModules();
        watchdog_.Start(60000, "the station");
    }
    void TearDown() override {
        watchdog_.Stop();
        CloseIOCard();
        station_.reset();
        SetStartChoices({});
        ClearModuleEntries();
        InstallTouchMessageHandler();
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // The station as run.sh asks for it.
    void StartStation(const QStringList& options = {QStringLiteral("--simulate")}) {
        station_ = StartTamrixStation(QStringList{QStringLiteral("tamrix")} + options);
    }

    // From Start: a new patient, a new protocol of the test type and
    // stimulator chosen on the protocol screen, Run there, and on the test
    // screen Run until `trials` trials have come (or the run was refused),
    // then Stop and Exit without saving.
    RunSeen Record(const QString& method, const QString& stimulus, int trials) {
        RunSeen seen;
        TBackgroundForm form;
        TSQLBASE& base = *form.Database();
        WhenModal([&](QWidget* screen) {
            auto* patients = qobject_cast<TSubjectsForm*>(screen);
            if (!patients) {
                ADD_FAILURE() << "no patient screen";
                return;
            }
            EnterNewPatient(*patients, base);
            WhenModal([&](QWidget* next) {
                auto* protocols = qobject_cast<TProtocolForm*>(next);
                if (!protocols) {
                    ADD_FAILURE() << "no protocol screen";
                    return;
                }
                protocols->NewButtonPush();
                TypeInto(protocols->DescriptionEdit, method + QLatin1Char(' ') + stimulus);
                TypeInto(protocols->MethodEdit, method);
                TypeInto(protocols->StimulusEdit, stimulus);
                // The protocol's parameters: the method's dialog, taken as
                // it comes.
                QString dialogShown;
                WhenModal([&](QWidget* dialog) {
                    dialogShown = dialog->windowTitle();
                    if (auto* editor = qobject_cast<TDefineForm*>(dialog))
                        TapButton(editor->CloseButton);
                    else
                        ADD_FAILURE() << "no protocol editor";
                });
                protocols->ParametersButtonPush();
                EXPECT_FALSE(dialogShown.isEmpty());
                AnswerNextBox(QStringLiteral("Yes"));
                EXPECT_TRUE(protocols->CloseDetails());
                EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT STIMULUS_MODULE FROM PROTOCOL")).toString(),
                          stimulus);
                WhenTestScreen([&](TVEPForm& shown) {
                    TVEPForm* screen = &shown;
                    seen.screen = true;
                    TTESTCLASS* test = TestMethodModule().State().CurrentTest;
                    // A refusal is a box of its own over the screen.
                    bool refused = false;
                    auto* refusalWatch = new QTimer;
                    refusalWatch->setInterval(5);
                    QObject::connect(refusalWatch, &QTimer::timeout, [&refused, &seen, screen, refusalWatch] {
                        QWidget* modal = QApplication::activeModalWidget();
                        if (!modal || modal == screen || !modal->isVisible()) return;
                        if (!qobject_cast<TMessageForm*>(modal)) return;
                        refusalWatch->stop();
                        refusalWatch->deleteLater();
                        seen.refusal = BoxText(modal);
                        refused = true;
                        PushButton(modal, QStringLiteral("Ok"));
                    });
                    refusalWatch->start();
                    TapButton(screen->RunButton);
                    // Trials of the first channel on every step: those of
                    // the results being recorded and of those stored.
                    const auto count = [test](bool rejected) {
                        int n = 0;
                        for (int s = 0; s < test->StepCount(); ++s) {
                            if (const TRESULTCLASS* result = test->GetRunResult(s, 0);
                                result && test->RunState != 0 && s == test->CurrentStep)
                                n += rejected ? result->TrialsRejected : result->TrialCount();
                            const TCHANCLASS* channel = test->GetStep(s)->GetChannel(0);
                            for (int r = 0; channel && r < channel->ResultCount(); ++r)
                                n += rejected ? channel->GetResult(r)->TrialsRejected
                                              : channel->GetResult(r)->TrialCount();
                        }
                        return n;
                    };
                    const auto arrived = [&] { return count(false); };
                    seen.running = test->RunState == 2;
                    (void)QTest::qWaitFor([&] { return refused || arrived() >= trials || test->RunState == 0; }, 45000);
                    if (!refused) {
                        refusalWatch->stop();
                        refusalWatch->deleteLater();
                    }
                    seen.trials = arrived();
                    seen.rejected = count(true);
                    // The run ends by itself when its result is complete.
                    (void)QTest::qWaitFor([&] { return test->RunState == 0; }, 20000);
                    for (int s = 0; s < test->StepCount(); ++s)
                        if (const TCHANCLASS* channel = test->GetStep(s)->GetChannel(0))
                            seen.results += channel->ResultCount();
                    if (test->RunState != 0) TapButton(screen->StopButton);
                    seen.stateAfterRun = test->RunState;
                    WhenModal([](QWidget* box) {
                        PushButton(box, qobject_cast<TVEPSaveForm*>(box) ? QStringLiteral("No") : QStringLiteral("Yes"));
                    });
                    TapButton(screen->ExitButton);
                });
                protocols->RunButtonPush();
                protocols->BackButtonPush();
            });
            patients->ProtocolsButtonPush();
            patients->BackButtonPush();
        });
        form.StartButtonPush();
        form.close();
        EXPECT_FALSE(watchdog_.TimedOut());
        return seen;
    }

    TSimulatedStation* Station() { return station_ ? &station_->Station() : nullptr; }

    // A run that recorded: the test screen shown, Run taken, trials and a
    // result come, and the run ended.
    static void ExpectRecorded(const RunSeen& seen) {
        EXPECT_TRUE(seen.screen);
        EXPECT_TRUE(seen.refusal.isEmpty()) << seen.refusal.toStdString();
        EXPECT_TRUE(seen.running);
        EXPECT_GE(seen.trials, 1);
        EXPECT_GE(seen.results, 1);
        EXPECT_EQ(seen.stateAfterRun, 0);
    }

    TestFolder folder_;
    TestFolder temp_;
    QStringList said_;
    std::unique_ptr<TStationRun> station_;
    RunWatchdog watchdog_;
};

// A pattern VEP: the pattern stimulator on the software card reverses its
// pages, and each reversal's trigger reaches the console's trigger input as
// the photodiode on the card's patch would bring it; trials come.
TEST_F(SimulatedStationTest, APatternVepReceivesTrials) {
    StartStation();
    ASSERT_NE(Station(), nullptr);
    const RunSeen seen = Record(QStringLiteral("VEPERG"), QStringLiteral("VSGPATTERN"), 1);
    ExpectRecorded(seen);
    EXPECT_GT(Station()->InputTriggers(), 0);
    // The stimulus screen named in VSGCONF.VSG is not there (one screen):
    // the pages show in a window, which was said once.
    EXPECT_EQ(said_.filter(QStringLiteral("There is no screen 1 for the pattern stimulus")).size(), 1)
        << said_.join(QLatin1Char('\n')).toStdString();
}

// A full-field flash ERG on the Glintrover head of the first connector: its
// flashes trigger the console.
TEST_F(SimulatedStationTest, AFlashErgWithTheGlintroverRecords) {
    StartStation();
    ASSERT_NE(Station(), nullptr);
    const RunSeen seen = Record(QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"), 1);
    ExpectRecorded(seen);
}

// An EOG with the fixation LEDs of the head: trials come.
TEST_F(SimulatedStationTest, AnEogRecords) {
    StartStation();
    ASSERT_NE(Station(), nullptr);
    const RunSeen seen = Record(QStringLiteral("EOGTEST"), QStringLiteral("EOGLEDS"), 1);
    ExpectRecorded(seen);
}

// On the demonstration console the pattern stimulator (switched on, on the
// software card) cannot trigger a trial: Run is refused in words that say
// what would work, and nothing shows itself recording.
TEST_F(SimulatedStationTest, ThePatternStimulatorIsRefusedAtRunOnTheDemonstrationConsole) {
    StartStation({QStringLiteral("--simulate"), QStringLiteral("--simulate=OFF")});
    ASSERT_EQ(Station(), nullptr);
    folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n[VSGPATTERNHARDWARE]\r\n"
                                                 "Pattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0\r\n");
    const RunSeen seen = Record(QStringLiteral("VEPERG"), QStringLiteral("VSGPATTERN"), 1);
    EXPECT_TRUE(seen.screen);
    EXPECT_EQ(seen.refusal, NoDemonstrationTriggerText());
    EXPECT_TRUE(seen.refusal.contains(QStringLiteral("\"External Trigger Output\"")));
    EXPECT_TRUE(seen.refusal.contains(QStringLiteral("bash scripts/run.sh")));
    EXPECT_FALSE(seen.running);
    EXPECT_EQ(seen.trials, 0);
    EXPECT_EQ(seen.stateAfterRun, 0);
}

// On the demonstration console, as the README says: a stimulator it does
// not have (the pattern stimulator the settings leave off, the flash and
// EOG heads) is not detected (the heads' own check says so as the test
// screen opens); one it has that cannot trigger it is refused. Both are
// said with the words that name "External Trigger Output".
TEST_F(SimulatedStationTest, OnTheDemonstrationConsoleRunSaysWhyAStimulatorRecordsNothing) {
    const QString notDetected = NoStimulatorOnTheDemonstrationText();
    EXPECT_TRUE(notDetected.startsWith(QStringLiteral("The test stimulator is not detected or connected. ")));
    EXPECT_TRUE(notDetected.contains(QStringLiteral("\"External Trigger Output\"")));
    const QString noHead = QStringLiteral("Stimulator 1 has not been detected, try plugging it in");
    const struct {
        const char* method;
        const char* stimulus;
        QString atOpening;  // the stimulator's own check, "" when it says nothing
        QString atRun;
    } cases[] = {
        {"VEPERG", "VSGPATTERN", {}, notDetected},
        {"VEPERG", "GLINTROVER", noHead, notDetected},
        {"EOGTEST", "EOGLEDS", noHead, notDetected},
        {"VEPERG", "EXTINTRIG", {}, NoDemonstrationTriggerText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stimulus);
        ASSERT_TRUE(MakeStationDatabase(folder_.File(QStringLiteral("TAMRIX.FDB"))));
        StartStation({QStringLiteral("--simulate"), QStringLiteral("--simulate=OFF")});
        ASSERT_EQ(Station(), nullptr);
        // The stimulator's check before the test: answered Ok.
        QString opening;
        QTimer check;
        check.setInterval(5);
        QObject::connect(&check, &QTimer::timeout, [&] {
            auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->MessageText().contains(noHead)) return;
            opening = box->MessageText();
            PushButton(box, QStringLiteral("Ok"));
        });
        check.start();
        const RunSeen seen = Record(QString::fromLatin1(c.method), QString::fromLatin1(c.stimulus), 1);
        check.stop();
        EXPECT_TRUE(seen.screen);
        EXPECT_EQ(opening.contains(noHead), !c.atOpening.isEmpty()) << opening.toStdString();
        EXPECT_EQ(seen.refusal, c.atRun);
        EXPECT_EQ(seen.trials, 0);
        EXPECT_EQ(seen.stateAfterRun, 0);
        CloseIOCard();
    }
}
