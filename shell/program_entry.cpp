#include "shell/program_entry.h"

#include "core/module_registry.h"
#include "core/program_folder.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "shell/background_form.h"
#include "shell/main_title.h"
#include "shell/module_entries.h"
#include "shell/shell_bitmaps.h"
#include "shell/station_start.h"
#include "hardware/console_routines.h"
#include "simulators/station_option.h"
#include "touchkit/message_form.h"
#include "touchkit/program_end.h"
#include "touchkit/splash_form.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScreen>

#include <cstdio>

bool ScreenSizeAccepted(const QSize& size) { return size.width() >= 800 && size.height() >= 600; }

QString AlreadyRunningText() {
    return QStringLiteral("Tamrix is already running on this display: it has been brought to the front.");
}

QString ScreenTooSmallText() {
    return QString::asprintf("%s %d*%d %s", "Screen resolution must be", 800, 600, "or greater");
}

bool CheckSingleInstance(TSingleInstance& instance) {
    const TSingleInstance::TClaim claim = instance.Claim(10000);
    if (claim == TSingleInstance::ciOtherAsked) {
        // Nothing of this start shows: whoever started it is told why.
        std::fputs(qPrintable(AlreadyRunningText() + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    }
    return claim != TSingleInstance::ciFirst;
}

int ProgramEntry(int argc, char** argv) {
    // A signal from the first moment on ends the program as its own exit
    // does (the application object takes a while to reach the display).
    CatchTerminationSignals();
    QApplication app(argc, argv);
    InstallTerminationSignals();
    InitTouchKit();
    InitShellResources();

    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !ScreenSizeAccepted(screen->size())) {
        TouchMessageDlg(nullptr, QStringLiteral("Tamrix Fatal Error"), ScreenTooSmallText(), 0);
        return 1;
    }

    TSingleInstance instance(QStringLiteral("tamrix"));
    if (CheckSingleInstance(instance)) return 0;

    SplashForm = new TSplashForm;
    SplashForm->show();
    SplashForm->repaint();
    QApplication::processEvents();

    QDir::setCurrent(ProgramFolder());
    QApplication::setApplicationName(ApplicationTitle());

    // The simulated station, when asked for, before the modules open the
    // console.
    std::unique_ptr<TStationRun> station = StartTamrixStation(QApplication::arguments());
    InstallModuleFramework();
    RegisterProgramModules();
    auto* main = new TBackgroundForm;
    main->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TBackgroundForm> guard(main);
    instance.OnActivate = [guard]() {
        if (guard) guard->BringToFront();
    };

    SplashForm->hide();
    delete SplashForm;
    SplashForm = nullptr;

    // The main screen's close ends the program (Finish, the clock's double
    // click, the close box), whatever other window is still open.
    EndProgramWhenClosed(*main);
    // A signal during the start (at one of its boxes) leaves nothing to show.
    if (!TerminationSignal()) {
        main->show();
        main->MakeVisible(true);
    }
    const int result = RunEventLoop();
    // A signal ends the event loops with the main screen still open: it
    // closes as on Finish.
    if (guard) {
        guard->close();
        delete guard.data();
    }
    // The console may sit on the station's link: it goes first.
    CloseIOCard();
    station.reset();
    return result;
}
