#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TGlobal;
class TStationRun;

// Tamrix on the simulated station: "--simulate", as the service programs
// take it (see simulators/station_option.h), puts the simulated station in
// place of the console the settings name: a Glintrover head on the first
// stimulator connector (or the device "--simulate=..." names) and the
// Auravault dome on the second, the pattern stimulator on the software
// pattern card (whose trigger reaches the console's trigger input), the
// IL1700 photometer on COM1 and COM2 and the MWX button box on COM3 and
// COM4. "--simulate=OFF" (or no option) leaves the settings' console: the
// demonstration card unless a console is configured.
//
// The settings those devices need (the pattern stimulator and the button
// box switched on) are put in place in memory each time the modules open,
// and put back afterwards, so no settings file ever holds them.
std::unique_ptr<TStationRun> StartTamrixStation(const QStringList& arguments);

// One parameter of a module whose chosen item is replaced while the
// modules open.
struct TStartChoice {
    QString module;
    QString name;
    QString item;
};
// The choices of the running station (empty without one).
void SetStartChoices(std::vector<TStartChoice> choices);
const std::vector<TStartChoice>& StartChoices();

// Reloads the registry with the start choices in place while its modules
// open; afterwards each parameter holds its own line again.
void ReloadWithStartChoices(TGlobal& registry);
