#pragma once

#include "engine/console_port.h"
#include "engine/engine_dialogs.h"
#include "engine/engine_host.h"
#include "engine/run_view.h"
#include "engine/test_method_state.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

class TDLLMODULE;
class TDefineForm;

// TEngineContext: everything a working test reaches outside itself. Each
// test is made on a context and keeps it for its life; several tests (a
// shown test and the stored tests merged into it, or tests in separate
// fixtures) may share one context or use their own.
//
// The clock is the program's: TickCount() and NowDateTime() of
// core/date_time.h, which tests fix so that files come out byte-stable.
//
// The view, dialogs and host are not owned; setting none (nullptr) restores
// the built-in one: the null view, the headless dialogs, and a host whose
// module is not initialised (no parameters, every answer 0 or empty).
class TEngineContext {
public:
    using StimulatorFactory = std::function<std::unique_ptr<TDLLMODULE>(const QString& moduleName)>;
    using ConsoleFactory = std::function<std::unique_ptr<TConsolePort>()>;

    TEngineContext();
    ~TEngineContext();
    TEngineContext(const TEngineContext&) = delete;
    TEngineContext& operator=(const TEngineContext&) = delete;

    TRunView& View() const { return *view_; }
    void SetView(TRunView* view);
    TEngineDialogs& Dialogs() const { return *dialogs_; }
    void SetDialogs(TEngineDialogs* dialogs);
    TEngineHost& Host() const { return *host_; }
    void SetHost(TEngineHost* host);

    // The stimulus client of a test's stimulator module. By default a
    // TDLLSTIMULUS that reaches the module through the host's command
    // function; opening an unknown module raises the client's ETAMRIXERROR.
    std::unique_ptr<TDLLMODULE> OpenStimulator(const QString& moduleName) const;
    void SetStimulatorFactory(StimulatorFactory factory);
    // The console facade of a test. By default a TIOCardPort.
    std::unique_ptr<TConsolePort> OpenConsole() const;
    void SetConsoleFactory(ConsoleFactory factory);

    // The module-wide values shared with the test-method module.
    TTestMethodState& State() { return state_; }
    const TTestMethodState& State() const { return state_; }

    // Random choices (the random step sequencer): a value in 0 .. count - 1,
    // 0 when count is below 1. Seeded from the system at creation.
    int32_t RandomIndex(int32_t count);
    void SeedRandom(uint32_t seed);

    // The colours the result colour choice offers, in its order; results of
    // a test that cycles colours take them in turn.
    QList<int32_t> ResultColours;
    // Where the manual rejection dialog was last shown (below 1: not yet).
    int32_t ManualDialogLeft = 0;
    int32_t ManualDialogTop = 0;
    // The last value of the stimulator sound countdown that was sounded.
    int32_t LastSoundValue = -1;
    // The checksum of the last protocol load.
    uint32_t LastChecksum = 0;

    // The protocol editor form, made on first use. It belongs to the
    // context, not to a test: tests loaded only to be merged into the shown
    // one come and go without taking it along.
    TDefineForm& ProtocolEditor();
    bool HasProtocolEditor() const { return defineForm_ != nullptr; }

private:
    std::unique_ptr<TDefineForm> defineForm_;
    TTestMethodState state_;
    TNullRunView nullView_;
    TEngineDialogs headlessDialogs_;
    std::unique_ptr<TDLLSERVERMETHOD> idleServer_;
    std::unique_ptr<TServerHost> idleHost_;
    TRunView* view_ = nullptr;
    TEngineDialogs* dialogs_ = nullptr;
    TEngineHost* host_ = nullptr;
    StimulatorFactory stimulatorFactory_;
    ConsoleFactory consoleFactory_;
    std::mt19937 random_;
};
