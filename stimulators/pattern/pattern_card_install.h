#pragma once

#include "platform/soft_pattern_card.h"

// The colour conversions of a stand-in monitor through the program's colour
// matrices: what the software pattern card converts its colours with.
TSoftPatternCard::ColourConverter StandInMonitorColours(const TStandInMonitor& monitor);

// Makes the software pattern card the program's pattern card. The program
// calls it when the stimulator modules register, before the settings load
// (the hardware module starts the card from there).
void InstallPatternCard();
