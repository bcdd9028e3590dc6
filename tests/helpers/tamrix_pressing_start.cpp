// Tamrix as its operator starts the day: the program's own start-up, with
// "Start" pressed as soon as the main screen shows, which connects the
// patient database and opens the patient screen. The program folder is the
// one named by TAMRIX_TEST_PROGRAM_FOLDER; the arguments go to the program
// ("--simulate": the simulated station), and a box of the start (there, the
// note that the stimulus screen is missing) gets its Ok. Once connected it
// says "connected" on standard output.
//
// With TAMRIX_TEST_MINIMISE_IN_USE set, the screen in use (the patient
// screen) is then minimised ("minimised TSubjectsForm"), and from then on
// every window that shows or comes back from being minimised is said too
// ("shown TBackgroundForm", "restored TSubjectsForm").
//
// TAMRIX_TEST_SCRIPT names what the operator then does, and the line the
// helper says once that is under way (the test sends its signal then):
//   import:<file>  Transfer In of the file; "importing" once records are
//                  being stored, "asking" when the newer-record question
//                  shows (it is never answered);
//   export:<file>  Output File of all patients into the file (a new one);
//                  "exporting" once records are being written;
//   new-patient    New on the patient screen; "editing" on the new
//                  patient's details;
//   new-protocol   Protocols, then New there; "editing" likewise;
//   record         Protocols, Run on the listed protocol, Run on the test
//                  screen (any question answered Yes); "recording" once the
//                  first result is complete and the run goes on;
//   record-trials  the same, "recording" once two trials of the first
//                  result are in (the result not yet complete);
//   save-question  the same up to two trials, then Stop and Exit;
//                  "asking" once the save question shows (it is never
//                  answered).
#include "helper_support.h"

#include "core/program_folder.h"
#include "database/protocol_form.h"
#include "database/sql_base.h"
#include "database/subjects_form.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "engine/vep_save_form.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "shell/background_form.h"
#include "shell/program_entry.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_radio.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <functional>

namespace {

void SayWindow(const char* what, const QObject* window) {
    Say((QByteArray(what) + ' ' + window->metaObject()->className()).constData());
}

// Says which windows show, are raised or come back from being minimised.
class TWindowReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow()) return false;
        if (event->type() == QEvent::Show) {
            SayWindow("shown", widget);
        } else if (event->type() == QEvent::ZOrderChange) {
            SayWindow("raised", widget);
        } else if (event->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            if ((change->oldState() & Qt::WindowMinimized) && !widget->isMinimized()) SayWindow("restored", widget);
        }
        return false;
    }
};

// Once the screen in use shows, it is minimised and the reporting starts.
void MinimiseTheScreenInUse() {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer]() {
        QWidget* inUse = QApplication::activeModalWidget();
        if (!inUse || !inUse->isVisible()) return;
        timer->stop();
        inUse->showMinimized();
        SayWindow("minimised", inUse);
        qApp->installEventFilter(new TWindowReporter);
    });
    timer->start();
}

// Runs `step` every few milliseconds (also inside the program's own loops
// and waits) until it answers true.
void Every(std::function<bool()> step) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step]() {
        if (step()) timer->stop();
    });
    timer->start();
}

void RunScript(TSQLBASE& base, const QString& script) {
    if (script.startsWith(QLatin1String("import:"))) {
        const QString file = script.mid(7);
        Every([&base, said = false, asked = false]() mutable {
            if (!said && base.ProgressGauge->position() > 0) {
                said = true;
                Say("importing");
            }
            auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            if (!asked && box && box->MessageText().contains(QLatin1String("not the most recent"))) {
                asked = true;
                Say("asking");
            }
            return false;
        });
        Later([&base, file]() { base.ImportFromFile(file); });
    } else if (script.startsWith(QLatin1String("export:"))) {
        const QString file = script.mid(7);
        Later([&base]() { base.ShowTransferOptions(2); });
        Every([&base, file, started = false]() mutable {
            if (!started && base.isVisible() && QApplication::activeModalWidget() == &base) {
                started = true;
                Later([&base, file]() {
                    base.SubjectAllRadio->SetDown(true);
                    base.ExportToFile(file, false);
                });
            }
            if (!started || base.ProgressGauge->position() == 0) return false;
            Say("exporting");
            return true;
        });
    } else if (script == QLatin1String("new-patient")) {
        Later([]() {
            if (TSubjectsForm* patients = Shown<TSubjectsForm>()) patients->NewButtonPush();
        });
        Every([]() {
            TSubjectsForm* patients = Shown<TSubjectsForm>();
            if (!patients || !patients->DetailsShown()) return false;
            Say("editing");
            return true;
        });
    } else if (script == QLatin1String("new-protocol") || script == QLatin1String("record") ||
               script == QLatin1String("record-trials") || script == QLatin1String("save-question")) {
        const bool record = script != QLatin1String("new-protocol");
        const bool trials = script == QLatin1String("record-trials");
        const bool question = script == QLatin1String("save-question");
        Later([]() {
            if (TSubjectsForm* patients = Shown<TSubjectsForm>()) patients->ProtocolsButtonPush();
        });
        Every([record, trials, question, pushed = false, started = false, stopped = false]() mutable {
            TProtocolForm* protocols = Shown<TProtocolForm>();
            if (!pushed && protocols) {
                pushed = true;
                Later([protocols = QPointer<TProtocolForm>(protocols), record]() {
                    if (!protocols) return;
                    if (record)
                        protocols->RunButtonPush();
                    else
                        protocols->NewButtonPush();
                });
                return false;
            }
            if (!record) {
                if (!protocols || !protocols->DetailsShown()) return false;
                Say("editing");
                return true;
            }
            if (auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget()))
                Answer(box, {QStringLiteral("Yes"), QStringLiteral("Ok")});
            TVEPForm* screen = TestMethodModule().Screen();
            TTESTCLASS* test = TestMethodModule().State().CurrentTest;
            if (stopped) {
                if (!qobject_cast<TVEPSaveForm*>(QApplication::activeModalWidget())) return false;
                Say("asking");
                return true;
            }
            if (!screen || !test || QApplication::activeModalWidget() != screen) return false;
            if (!started) {
                started = true;
                Later([screen = QPointer<TVEPForm>(screen)]() {
                    if (screen) screen->StartRun();
                });
                return false;
            }
            const TSTEPCLASS* step = test->GetStep(test->CurrentStep);
            if (trials || question) {
                const TRESULTCLASS* result = test->GetRunResult(test->CurrentStep, 0);
                if (test->RunState != 2 || !result || result->TrialCount() < 2) return false;
                if (trials) {
                    Say("recording");
                    return true;
                }
                // Stop, then Exit: the close asks whether to save.
                stopped = true;
                Later([screen = QPointer<TVEPForm>(screen)]() {
                    if (!screen) return;
                    screen->StopButton->OnPush(screen->StopButton);
                    screen->ExitButton->OnPush(screen->ExitButton);
                });
                return false;
            }
            if (test->RunState != 2 || !step || step->GetChannel(0)->ResultCount() < 1) return false;
            Say("recording");
            return true;
        });
    }
}

void PressStartWhenShown() {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer]() {
        TBackgroundForm* main = Shown<TBackgroundForm>();
        if (!main) {
            if (auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget()))
                Answer(box, {QStringLiteral("Ok")});
            return;
        }
        if (QApplication::activeModalWidget()) return;
        timer->stop();
        // Said from the patient screen, once the connection is up.
        QTimer::singleShot(0, main, [main]() {
            if (main->Database() && main->Database()->IsConnected()) {
                Say("connected");
                if (qEnvironmentVariableIsSet("TAMRIX_TEST_MINIMISE_IN_USE")) MinimiseTheScreenInUse();
                const QString script = qEnvironmentVariable("TAMRIX_TEST_SCRIPT");
                if (!script.isEmpty()) RunScript(*main->Database(), script);
            }
        });
        main->StartButtonPush();
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(PressStartWhenShown)

int main(int argc, char** argv) {
    SetProgramFolder(qEnvironmentVariable("TAMRIX_TEST_PROGRAM_FOLDER"));
    return ProgramEntry(argc, argv);
}
