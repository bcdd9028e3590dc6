#pragma once

#include <QString>
#include <cstdint>

class TDSPCARD;

// Module-wide state of the console unit: the one card and what the flat
// console routines keep beside it.
struct TConsoleUnit {
    TDSPCARD* card = nullptr;
    int32_t cardType = 0;    // -1 demonstration card, 0 ISA card, 1 USB console
    int32_t portBase = 672;  // I/O port base of the ISA card (0x2A0)
    bool cardStarted = false;
    QString filterFileName;
    int32_t mainsFrequency = 60;   // last value sent with command 17
    int32_t triggerPosition = -1;  // the signal path's trigger position; command 12 clears it
    // Set by command 12 starting an acquisition, until the console's first
    // block of it (the one with the start bit) comes: blocks before it are
    // of the acquisition that went before.
    bool awaitingStart = false;
};

TConsoleUnit& ConsoleUnit();
