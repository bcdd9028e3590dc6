// A service program on the simulated station as its operator runs a
// calibration: "service_program_calibrating huecraft|tesslate <arguments>"
// starts the program's own entry (in the program folder named by
// TAMRIX_TEST_PROGRAM_FOLDER) and does what TAMRIX_TEST_SCRIPT names,
// answering every box with Ok:
//   led-run         Huecraft: Calibrate with the LEDs of the Glintrover head;
//   full-field-run  Tesslate: Calibrate on GLINTROVER, then the photopic LED
//                   run of the full-field calibration screen;
//   qvt-run         Tesslate (with --simulate=QVT): Calibrate on VSGPATTERN,
//                   then Calibrate on the monitor calibration page.
// It says "running" once the run has put light out (a lit head, a flash
// run, a lit monitor); the test sends its signal then. As the station goes
// with the program, what its console was last told to show is written to
// the file named by TAMRIX_TEST_STATION_FILE: "lit", "flashing",
// "adaptometer" (0 or 1) and "monitor" (1 while the monitor shows more than
// black).
#include "core/date_time.h"
#include "helper_support.h"

#include "core/program_folder.h"
#include "programs/huecraft/huecraft_entry.h"
#include "programs/huecraft/huecraft_form.h"
#include "programs/tesslate/name_form.h"
#include "programs/tesslate/stimulus_combo.h"
#include "programs/tesslate/tesslate_entry.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "stimulators/calibration/il1700_form.h"
#include "stimulators/pattern/vsg_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

TSimulatedStation* gStation = nullptr;

void Push(TTouchBtn* button) {
    Later([button = QPointer<TTouchBtn>(button)]() {
        if (button && button->OnPush) button->OnPush(button);
    });
}

// Every box the run shows gets its Ok.
void AnswerBoxes() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) Later([ok = QPointer<QAbstractButton>(ok)] {
                if (ok) ok->click();
            });
    } else if (auto* form = qobject_cast<TMessageForm*>(modal)) {
        Answer(form, {QStringLiteral("Ok")});
    }
}

bool HeadLit() {
    if (!gStation) return false;
    const TSimulatedHead& head = gStation->Head(0);
    bool lit = false;
    for (int c = 0; c < kLedColours; ++c) lit = lit || (head.BackgroundOn() && head.BackgroundLevels()[c] > 0);
    return lit;
}
bool Flashing() { return gStation && gStation->Head(0).Running(TickCount()); }
bool Adaptometer() {
    if (!gStation) return false;
    for (int i = 0; i < 4; ++i)
        if (gStation->Head(0).AdaptometerLevels()[i] > 0) return true;
    return false;
}
bool MonitorLit() { return gStation && gStation->Monitor().Luminance() > gStation->Monitor().black * 1.01; }

// Tesslate: the module chosen, then "Calibrate" (which opens the module's
// calibration screen modally). False while the main form is not shown.
bool CalibrateOn(const QString& module) {
    TNameForm* form = Shown<TNameForm>();
    if (!form) return false;
    Later([form = QPointer<TNameForm>(form), module] {
        if (!form) return;
        form->StimulusComboChange(form->StimulusCombo->IndexOfModule(module));
        form->CalibrateButtonClick();
    });
    return true;
}

void Drive() {
    const QString script = qEnvironmentVariable("TAMRIX_TEST_SCRIPT");
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    int stage = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, script, stage]() mutable {
        AnswerBoxes();
        if (script == QLatin1String("led-run")) {
            THuecraftForm* form = Shown<THuecraftForm>();
            if (!form) return;
            if (stage == 0 && form->RadioGlintrover->isChecked() && form->ButtonCalibrate->isEnabled()) {
                stage = 1;
                form->CheckLeds->setChecked(true);
                form->CheckXenon->setChecked(false);
                form->CheckS2000->setChecked(false);
                Later([button = QPointer<QPushButton>(form->ButtonCalibrate)] {
                    if (button) button->click();
                });
            } else if (stage == 1 && form->RunInProgress && (HeadLit() || Flashing())) {
                stage = 2;
            }
        } else if (script == QLatin1String("full-field-run")) {
            if (stage == 0) {
                if (CalibrateOn(QStringLiteral("GLINTROVER"))) stage = 1;
            } else if (stage == 1) {
                TIL1700Form* screen = TIL1700Form::Current();
                if (!screen || !screen->isVisible()) return;
                stage = 2;
                Push(screen->RunPhotopicButton);
            } else if (stage == 2 && (HeadLit() || Flashing())) {
                stage = 3;
            }
        } else if (script == QLatin1String("qvt-run")) {
            if (stage == 0) {
                if (CalibrateOn(QStringLiteral("VSGPATTERN"))) stage = 1;
            } else if (stage == 1) {
                TVSGForm* page = Shown<TVSGForm>();
                if (!page || !page->CalibrateButton || !page->CalibrateButton->GetEnabled()) return;
                stage = 2;
                Push(page->CalibrateButton);
            } else if (stage == 2 && MonitorLit()) {
                stage = 3;
            }
        }
        if (stage == 2 + (script == QLatin1String("led-run") ? 0 : 1)) {
            Say("running");
            timer->setInterval(20);
            stage = 100;
        }
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)

int main(int argc, char** argv) {
    SetProgramFolder(qEnvironmentVariable("TAMRIX_TEST_PROGRAM_FOLDER"));
    const QString out = qEnvironmentVariable("TAMRIX_TEST_STATION_FILE");
    SetStationHooks({[](TSimulatedStation& station) { gStation = &station; },
                     [out](TSimulatedStation&) {
                         QFile file(out);
                         if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                             file.write(QStringLiteral("lit %1\nflashing %2\nadaptometer %3\nmonitor %4\n")
                                            .arg(HeadLit())
                                            .arg(Flashing())
                                            .arg(Adaptometer())
                                            .arg(MonitorLit())
                                            .toLatin1());
                         gStation = nullptr;
                     }});
    if (argc < 2) return 2;
    const QByteArray program = argv[1];
    std::vector<char*> arguments{argv[0]};
    for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    const int count = argc - 1;
    return program == "huecraft" ? HuecraftEntry(count, arguments.data()) : TesslateEntry(count, arguments.data());
}
