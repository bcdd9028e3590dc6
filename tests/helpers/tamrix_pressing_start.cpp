// Tamrix as its operator starts the day: the program's own start-up, with
// "Start" pressed as soon as the main screen shows, which connects the
// patient database and opens the patient screen. The program folder is the
// one named by TAMRIX_TEST_PROGRAM_FOLDER. Once connected it says
// "connected" on standard output.
//
// With TAMRIX_TEST_MINIMISE_IN_USE set, the screen in use (the patient
// screen) is then minimised ("minimised TSubjectsForm"), and from then on
// every window that shows or comes back from being minimised is said too
// ("shown TBackgroundForm", "restored TSubjectsForm").
#include "core/program_folder.h"
#include "database/sql_base.h"
#include "shell/background_form.h"
#include "shell/program_entry.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <cstdio>

namespace {

void Say(const char* what, const QObject* window) {
    std::printf("%s %s\n", what, window->metaObject()->className());
    std::fflush(stdout);
}

// Says which windows show, are raised or come back from being minimised.
class TWindowReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow()) return false;
        if (event->type() == QEvent::Show) {
            Say("shown", widget);
        } else if (event->type() == QEvent::ZOrderChange) {
            Say("raised", widget);
        } else if (event->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            if ((change->oldState() & Qt::WindowMinimized) && !widget->isMinimized()) Say("restored", widget);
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
        Say("minimised", inUse);
        qApp->installEventFilter(new TWindowReporter);
    });
    timer->start();
}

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
                    if (qEnvironmentVariableIsSet("TAMRIX_TEST_MINIMISE_IN_USE")) MinimiseTheScreenInUse();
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
