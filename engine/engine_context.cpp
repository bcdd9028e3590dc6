/*
 * Holds the engine's replaceable services: the run view, dialogs, host, stimulator and console
 * makers, and a seeded random source. Each setter falls back to a built-in default when given
 * null, so view_, dialogs_ and host_ are never null. The protocol editor is created on first
 * request and kept from then on.
 */
#include "engine/engine_context.h"

#include "core/dll_module.h"
#include "core/dll_server.h"
#include "engine/define_form.h"

// Uses defaults until a caller sets its own: a null view, headless dialogs, and a host wrapped
// around an idle server. The random source is seeded from std::random_device.
TEngineContext::TEngineContext()
    : idleServer_(std::make_unique<TDLLSERVERMETHOD>()),
      idleHost_(std::make_unique<TServerHost>(*idleServer_)),
      view_(&nullView_),
      dialogs_(&headlessDialogs_),
      host_(idleHost_.get()),
      random_(std::random_device{}()) {}

TEngineContext::~TEngineContext() = default;

TDefineForm& TEngineContext::ProtocolEditor() {
    if (!defineForm_) defineForm_ = std::make_unique<TDefineForm>();
    return *defineForm_;
}

void TEngineContext::SetView(TRunView* view) { view_ = view ? view : &nullView_; }

void TEngineContext::SetDialogs(TEngineDialogs* dialogs) { dialogs_ = dialogs ? dialogs : &headlessDialogs_; }

void TEngineContext::SetHost(TEngineHost* host) { host_ = host ? host : idleHost_.get(); }

std::unique_ptr<TDLLMODULE> TEngineContext::OpenStimulator(const QString& moduleName) const {
    // A factory that has been set replaces the built-in stimulator. Otherwise the module is opened
    // with the host's command.
    if (stimulatorFactory_) return stimulatorFactory_(moduleName);
    return std::make_unique<TDLLSTIMULUS>(moduleName, host_->HostCommand());
}

void TEngineContext::SetStimulatorFactory(StimulatorFactory factory) { stimulatorFactory_ = std::move(factory); }

std::unique_ptr<TConsolePort> TEngineContext::OpenConsole() const {
    if (consoleFactory_) return consoleFactory_();
    return std::make_unique<TIOCardPort>();
}

void TEngineContext::SetConsoleFactory(ConsoleFactory factory) { consoleFactory_ = std::move(factory); }

int32_t TEngineContext::RandomIndex(int32_t count) {
    // A count below 1 gives 0.
    if (count < 1) return 0;
    // Multiply and shift: the same choices from the same seed on every platform.
    return static_cast<int32_t>((static_cast<uint64_t>(random_()) * static_cast<uint64_t>(count)) >> 32);
}

// Reseeding with the same value repeats the same sequence of RandomIndex choices.
void TEngineContext::SeedRandom(uint32_t seed) { random_.seed(seed); }
