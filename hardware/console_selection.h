#pragma once

#include <QString>

class TMODULELIST;

// How the console is chosen from the settings.
struct TConsoleSelection {
    int cardType = -1;  // 0 ISA card, 1 USB console, -1 the demonstration card
    int port = 672;
    int voltageReading = 0;
};
// With "IO Card Enabled" on, and either a system that allows port access or
// "Windows XP Direct IO" on, the card type, port (672 when empty or not a
// number) and voltage reading (4095) from the definitions; otherwise the
// demonstration card with port 672 and voltage reading 0.
TConsoleSelection SelectConsole(const TMODULELIST& definitions, bool restrictedPortAccess);

// A file name from the settings with the program folder in front when it
// names no folder; "\" reads as "/". Empty stays empty.
QString InProgramFolder(const QString& folder, const QString& name);
