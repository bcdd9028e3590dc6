#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TSimulatedStation;

// The service programs' "--simulate" option: "--simulate" gives the default
// station, "--simulate=AURAVAULT", "--simulate=LANTERNWISP" or
// "--simulate=QVT" (any letter case) puts that device in slot 0 instead of
// the Glintrover head, and "--simulate=NONE" leaves slot 0 empty. The last
// option given counts; "--simulate=OFF" takes back one given before it.
struct TSimulateOption {
    bool on = false;
    int slot0Kind = 5;  // 0: nothing in slot 0
};
TSimulateOption ParseSimulateOption(const QStringList& arguments);

// The station a program runs on with "--simulate": made, and installed as
// the console that every OpenIOCard opens from now on, until it is freed
// (which switches the simulated console off again). Null without the
// option.
class TStationRun {
public:
    explicit TStationRun(const TSimulateOption& option);
    ~TStationRun();
    TStationRun(const TStationRun&) = delete;
    TStationRun& operator=(const TStationRun&) = delete;
    TSimulatedStation& Station() { return *station_; }

private:
    std::unique_ptr<TSimulatedStation> station_;
};
std::unique_ptr<TStationRun> StartSimulatedStation(const QStringList& arguments);

// Called with the station once a TStationRun has made it and as it is about
// to free it, so that a test that runs a whole program as a process of its
// own can follow the station and keep what its console received (empty
// functions are not called).
struct TStationHooks {
    std::function<void(TSimulatedStation&)> started;
    std::function<void(TSimulatedStation&)> ending;
};
void SetStationHooks(TStationHooks hooks);
