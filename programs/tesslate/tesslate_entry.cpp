#include "programs/tesslate/tesslate_entry.h"

#include "core/message_hook.h"
#include "core/program_folder.h"
#include "hardware/console_routines.h"
#include "platform/termination_signals.h"
#include "programs/tesslate/application_error.h"
#include "programs/tesslate/name_form.h"
#include "programs/tesslate/tesslate_modules.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "touchkit/program_end.h"
#include "touchkit/touchkit_init.h"

#include <QDir>
#include <QPointer>
#include <QScreen>

#include <cstdio>

static void InitTesslateResources() { Q_INIT_RESOURCE(tesslate); }

void InitTesslate() {
    InitTouchKit();
    InitTesslateResources();
}

bool TTesslateApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    RunGuarded([&] { result = QApplication::notify(receiver, event); },
               [this](const QString& message) {
                   if (OnError) {
                       OnError(message);
                   } else {
                       ShowMessageBox(TNameForm::kCaption, message, 16);
                       QCoreApplication::exit(1);
                   }
               });
    return result;
}

std::unique_ptr<TStationRun> StartTesslateStation(const QStringList& arguments) {
    std::unique_ptr<TStationRun> station = StartSimulatedStation(arguments);
    if (station) {
        for (const char* port : {"COM1", "COM2"})
            if (!station->Station().AttachPhotometer(QString::fromLatin1(port)))
                std::fprintf(stderr, "The simulated station has no photometer on %s.\n", port);
    }
    return station;
}

int TesslateEntry(int argc, char** argv) {
    // A signal from the first moment on ends the program as its own exit
    // does (the application object takes a while to reach the display).
    CatchTerminationSignals();
    TTesslateApplication app(argc, argv);
    InstallTerminationSignals();
    QApplication::setApplicationName(TNameForm::kCaption);
    InitTesslate();
    QDir::setCurrent(ProgramFolder());

    const QStringList arguments = QApplication::arguments();
    std::unique_ptr<TStationRun> station = StartTesslateStation(arguments);
    RegisterTesslateModules();

    auto* form = new TNameForm(arguments);
    QPointer<TNameForm> guard(form);
    app.OnError = [guard](const QString& message) {
        if (guard) guard->ApplicationError(message);
    };
    form->FormCreate();
    int result = 1;
    if (!form->Ended()) {
        // Exit and the close box end the program, whatever other window
        // (the pattern stimulus) is still open.
        EndProgramWhenClosed(*form);
        // A signal during the start (at one of its boxes) leaves nothing to
        // show.
        if (!TerminationSignal()) {
            if (const QScreen* screen = QApplication::primaryScreen())
                form->move(screen->availableGeometry().center() - form->rect().center());
            form->show();
        }
        result = RunEventLoop();
        // A signal ends the event loop with the form open: it closes as on
        // Finish.
        if (TerminationSignal() && guard) guard->close();
    }
    app.OnError = nullptr;
    delete form;
    // The console may sit on the station's link: it goes first.
    CloseIOCard();
    return result;
}
