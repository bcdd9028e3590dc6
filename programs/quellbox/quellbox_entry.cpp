#include "programs/quellbox/quellbox_entry.h"

#include "core/program_folder.h"
#include "hardware/console_routines.h"
#include "platform/termination_signals.h"
#include "programs/quellbox/ganz_form.h"
#include "programs/quellbox/station_impedances.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "touchkit/program_end.h"
#include "touchkit/splash_form.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int QuellboxEntry(int argc, char** argv) {
    // A signal from the first moment on ends the program as its own exit
    // does (the application object takes a while to reach the display).
    CatchTerminationSignals();
    QApplication app(argc, argv);
    InstallTerminationSignals();
    InitTouchKit();
    SplashForm = new TSplashForm;
    SplashForm->show();
    SplashForm->repaint();
    QApplication::processEvents();

    QDir::setCurrent(ProgramFolder());
    QApplication::setApplicationName(QStringLiteral("QUELLBOX"));

    const QStringList arguments = QApplication::arguments();
    std::unique_ptr<TStationRun> station = StartSimulatedStation(arguments);
    // The MWX page opens its box on any of the ports it offers.
    if (station && !station->Station().AttachButtonBox({"COM1", "COM2", "COM3", "COM4"}))
        std::fprintf(stderr, "socat is not available: the simulated station has no button box.\n");

    auto* form = new TGanzForm(arguments);
    if (station) ConnectSimulatedImpedances(*form, station->Station());
    SplashForm->hide();
    delete SplashForm;
    SplashForm = nullptr;
    // Its close ends the program, whatever other window is still open.
    EndProgramWhenClosed(*form);
    form->show();
    const int result = RunEventLoop();
    delete form;
    // The console may sit on the station's link: it goes first.
    CloseIOCard();
    return result;
}
