#include "programs/huecraft/huecraft_entry.h"

#include "core/program_folder.h"
#include "core/sound_cue.h"
#include "hardware/console_routines.h"
#include "platform/termination_signals.h"
#include "programs/huecraft/huecraft_dialogs.h"
#include "programs/huecraft/huecraft_form.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "touchkit/program_end.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QDir>
#include <QScreen>

#include <cstdio>

void ConnectSimulatedMeter(THuecraftForm& form, TSimulatedStation& station) {
    // The operator sets the meter up as each box of the run tells him.
    QObject::connect(&form, &THuecraftForm::MeterSetUp, &form, [&station](int setup) { station.SetUpMeter(setup); });
}

int HuecraftEntry(int argc, char** argv) {
    // A signal from the first moment on ends the program as its own exit
    // does (the application object takes a while to reach the display).
    CatchTerminationSignals();
    QApplication app(argc, argv);
    InstallTerminationSignals();
    QDir::setCurrent(ProgramFolder());
    QApplication::setApplicationName(QStringLiteral("HUECRAFT"));
    InstallMessageBoxes();
    InstallTouchSoundPlayer();
    SetPlaySounds(true);

    const QStringList arguments = QApplication::arguments();
    std::unique_ptr<TStationRun> station = StartSimulatedStation(arguments);
    if (station) {
        for (const char* port : {"COM1", "COM2"})
            if (!station->Station().AttachPhotometer(QString::fromLatin1(port)))
                std::fprintf(stderr, "The simulated station has no photometer on %s.\n", port);
    }

    auto* form = new THuecraftForm(arguments);
    if (station) ConnectSimulatedMeter(*form, station->Station());
    if (const QScreen* screen = QApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    // Its close ends the program, whatever other window is still open.
    EndProgramWhenClosed(*form);
    form->show();
    const int result = RunEventLoop();
    delete form;
    // The console may sit on the station's link: it goes first.
    CloseIOCard();
    return result;
}
