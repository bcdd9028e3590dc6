#pragma once

#include <QApplication>
#include <QStringList>

#include <functional>
#include <memory>

class TStationRun;

// Tesslate's application: every event is delivered under the program's
// error handler, so an error that no operation handles reaches it.
class TTesslateApplication : public QApplication {
public:
    TTesslateApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
    // The handler; without one an error shows its message and ends the
    // event loop.
    std::function<void(const QString& message)> OnError;
};

// The simulated station of "--simulate" (null without it), with the
// photometer the calibrations use on COM1 and COM2.
std::unique_ptr<TStationRun> StartTesslateStation(const QStringList& arguments);

// Tesslate, the stand-alone stimulus generator: makes the program folder the
// working folder, binds its modules and runs its form until it closes.
// Returns the process's exit code.
int TesslateEntry(int argc, char** argv);

// Makes the touch kit and this program's pictures ready.
void InitTesslate();
