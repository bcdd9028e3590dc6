#pragma once

#include "hardware/console_link.h"

#include <memory>

// The switch that puts a simulated console in place of the configured one
// (off until a factory is set). While it is on, OpenIOCard opens the USB
// console on a link made by the factory, whatever card type the settings
// name, as a console whose program already runs (no firmware is loaded).
void SetSimulatedConsole(ConsoleLinkFactory factory);
bool SimulatedConsole();
std::unique_ptr<TConsoleLink> CreateSimulatedConsoleLink();
