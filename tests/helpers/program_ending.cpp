// A program as its operator starts and ends it: "program_ending
// tamrix|tesslate|quellbox|huecraft <arguments>" starts the program's own
// entry (in the program folder named by TAMRIX_TEST_PROGRAM_FOLDER) and does
// what TAMRIX_TEST_SCRIPT names, saying on standard output how far it got:
//   box     says "box: " and the text of the first message box of the
//           start, and leaves it open;
//   main    answers the boxes of the start with their Ok and says "main"
//           once the main screen shows with nothing over it;
//   finish  as main, then, once a line comes on its standard input (the
//           test has seen what runs), asks for the program's own exit as
//           the user gives it: "click X Y" names the point of the screen
//           (of the X display) where the control stands that the test then
//           clicks there: Tamrix "Finish & Shut Down" and, once its box
//           shows, "Windows"; Tesslate "Exit", Quellbox "Close", Huecraft
//           "Close". The helper itself pushes nothing;
//   run     (Tesslate) as main, then "Apply" on the pattern stimulator,
//           saying "running" once the software card runs its stimulus and
//           its window shows the frames;
//   run-finish  (Tesslate) as run, then as finish while the pattern runs.
#include "helper_support.h"

#include "core/program_folder.h"
#include "platform/pattern_card.h"
#include "platform/pattern_presenter.h"
#include "platform/soft_pattern_card.h"
#include "programs/huecraft/huecraft_entry.h"
#include "programs/huecraft/huecraft_form.h"
#include "programs/quellbox/ganz_form.h"
#include "programs/quellbox/quellbox_entry.h"
#include "programs/tesslate/name_form.h"
#include "programs/tesslate/stimulus_combo.h"
#include "programs/tesslate/tesslate_entry.h"
#include "shell/background_form.h"
#include "shell/program_entry.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_speed.h"

#include <QPushButton>

#include <vector>

#include <poll.h>

namespace {

QByteArray gProgram;

// The program's main screen when it shows with nothing over it.
QWidget* MainScreen() {
    QWidget* main = nullptr;
    if (gProgram == "tamrix") main = Shown<TBackgroundForm>();
    else if (gProgram == "tesslate") main = Shown<TNameForm>();
    else if (gProgram == "quellbox") main = Shown<TGanzForm>();
    else main = Shown<THuecraftForm>();
    return main && !QApplication::activeModalWidget() ? main : nullptr;
}

// The program's own exit control on its main screen.
QWidget* ExitControl(QWidget* main) {
    if (auto* tamrix = qobject_cast<TBackgroundForm*>(main)) return tamrix->ShutDownButton;
    if (auto* tesslate = qobject_cast<TNameForm*>(main)) return tesslate->ExitButton;
    if (auto* quellbox = qobject_cast<TGanzForm*>(main)) return quellbox->CloseButton;
    if (auto* huecraft = qobject_cast<THuecraftForm*>(main)) return huecraft->ButtonClose;
    return nullptr;
}

// Says where the control stands on the screen, for the test to click it
// (its window raised first, as the user brings it to the front).
void SayClick(QWidget* control) {
    control->window()->raise();
    control->window()->activateWindow();
    const QPoint at = control->mapToGlobal(control->rect().center());
    Say(qPrintable(QStringLiteral("click %1 %2").arg(at.x()).arg(at.y())));
}

// A line has come on standard input.
bool Told() {
    pollfd input{0, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}

// The software card runs a stimulus and its window has shown frames since.
bool PatternRunning() {
    auto* card = dynamic_cast<TSoftPatternCard*>(&PatternCard());
    if (!card || !card->Running() || !card->Presenter()) return false;
    static int64_t first = -1;
    const int64_t frames = card->Presenter()->Frames();
    if (first < 0) first = frames;
    return frames > first + 10;
}

void Drive() {
    const QString script = qEnvironmentVariable("TAMRIX_TEST_SCRIPT");
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    enum Stage { kStarting, kToldToFinish, kFinishing, kApplied };
    QObject::connect(timer, &QTimer::timeout, timer, [timer, script, stage = kStarting]() mutable {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        if (box && !box->isVisible()) box = nullptr;
        if (script == QLatin1String("box")) {
            if (!box) return;
            Say(qPrintable(QStringLiteral("box: ") + box->MessageText().replace(QLatin1Char('\n'), QLatin1Char(' '))));
            timer->stop();
            return;
        }
        switch (stage) {
            case kStarting: {
                // The boxes of the start get their Ok.
                if (box) Answer(box, {QStringLiteral("Ok")});
                QWidget* main = MainScreen();
                if (!main) return;
                Say("main");
                if (script == QLatin1String("finish")) {
                    stage = kToldToFinish;
                } else if (auto* form = qobject_cast<TNameForm*>(main);
                           form && (script == QLatin1String("run") || script == QLatin1String("run-finish"))) {
                    Later([form = QPointer<TNameForm>(form)] {
                        if (!form) return;
                        form->StimulusComboChange(form->StimulusCombo->IndexOfModule(QStringLiteral("VSGPATTERN")));
                        form->ApplyButton->SetDown(true);
                        form->ApplyButtonClick();
                    });
                    stage = kApplied;
                } else {
                    timer->stop();
                }
                return;
            }
            case kToldToFinish:
                if (QWidget* main = MainScreen(); main && Told()) {
                    stage = kFinishing;
                    if (QWidget* control = ExitControl(main)) SayClick(control);
                }
                return;
            case kFinishing:
                // Tamrix asks how to finish: to the desktop.
                if (box) {
                    for (TTouchBtn* button : box->findChildren<TTouchBtn*>())
                        if (button->isVisible() && button->GetCaption() == QLatin1String("Windows")) {
                            SayClick(button);
                            timer->stop();
                        }
                }
                return;
            case kApplied:
                if (box) Answer(box, {QStringLiteral("Ok")});
                if (!PatternRunning()) return;
                Say("running");
                if (script == QLatin1String("run-finish"))
                    stage = kToldToFinish;
                else
                    timer->stop();
                return;
        }
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)

int main(int argc, char** argv) {
    SetProgramFolder(qEnvironmentVariable("TAMRIX_TEST_PROGRAM_FOLDER"));
    if (argc < 2) return 2;
    gProgram = argv[1];
    std::vector<char*> arguments{argv[0]};
    for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    const int count = argc - 1;
    if (gProgram == "tamrix") return ProgramEntry(count, arguments.data());
    if (gProgram == "tesslate") return TesslateEntry(count, arguments.data());
    if (gProgram == "quellbox") return QuellboxEntry(count, arguments.data());
    return HuecraftEntry(count, arguments.data());
}
