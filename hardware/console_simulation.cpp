/*
 * Keeps one process-wide console link factory: while it is empty there is no simulation, and once
 * set it makes each new simulated link.
 */
#include "hardware/console_simulation.h"

namespace {
ConsoleLinkFactory& Factory() {
    static ConsoleLinkFactory f;
    return f;
}
}  // namespace

void SetSimulatedConsole(ConsoleLinkFactory factory) { Factory() = std::move(factory); }

bool SimulatedConsole() { return static_cast<bool>(Factory()); }

std::unique_ptr<TConsoleLink> CreateSimulatedConsoleLink() {
    return Factory() ? Factory()() : nullptr;
}
