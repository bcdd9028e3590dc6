// Tamrix as its operator starts the day: the program's own start-up, with
// "Start" pressed as soon as the main screen shows, which connects the
// patient database and opens the patient screen. The program folder is the
// one named by TAMRIX_TEST_PROGRAM_FOLDER. Once connected it says
// "connected" on standard output.
#include "core/program_folder.h"
#include "database/sql_base.h"
#include "shell/background_form.h"
#include "shell/program_entry.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

void PressStartWhenShown() {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* main = qobject_cast<TBackgroundForm*>(widget);
            if (!main || !main->isVisible() || QApplication::activeModalWidget()) continue;
            timer->stop();
            // Said from the patient screen, once the connection is up.
            QTimer::singleShot(0, main, [main]() {
                if (main->Database() && main->Database()->IsConnected()) {
                    std::puts("connected");
                    std::fflush(stdout);
                }
            });
            main->StartButtonPush();
            return;
        }
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(PressStartWhenShown)

int main(int argc, char** argv) {
    SetProgramFolder(qEnvironmentVariable("TAMRIX_TEST_PROGRAM_FOLDER"));
    return ProgramEntry(argc, argv);
}
