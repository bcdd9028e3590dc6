#pragma once

#include "hardware/console_packets.h"

#include <QString>
#include <cstdint>

class TDSPCARD;

// The flat console routines over the one process-wide console card.

// Opens the card of `cardType` (0 ISA card, 1 USB console, anything else the
// demonstration card). The firmware and boot files are looked up by name in
// the program folder only. A card that does not start is replaced by the
// demonstration card after a warning box. Always true.
bool OpenIOCard(int cardType, int portValue, const QString& programFile, const QString& filterFile,
                const QString& bootFile);
bool CloseIOCard();

// Reads (and with `write` nonzero then writes) console parameter `number`;
// returns the value read before any write. Indexes outside a parameter's
// range read 0.
int32_t IOCardParam(int number, int index, int write);

// Sends a packet of `words` words. The reply, when one is awaited and comes,
// is copied over the packet, at most `capacity` words (the words sent when
// -1). An error shows the "DSPCARD ERROR" box. Returns 0.
int IOCardCommand(int words, uint32_t* packet, int waitMode, int capacity = -1);
// The same, returning the reply code received (0 when none came). A reply
// awaited in vain shows the "DSPCARD ERROR" box once for its command: not
// again until that command is answered or the card is reset.
int IOCardTransfer(int words, uint32_t* packet, int waitMode, int capacity = -1);
// False while the console leaves the awaited reply of `command` unanswered
// (and without a card).
bool IOCardAnswered(int command);

int IOCardReset(int argument);
int IOCardLoadSequence(int first, int count, const TStimulusStep* steps);
// Pattern stimulator colour table (command 39); `entries` holds as many
// values as the mode's entry count.
int IOCardColourTable(int ignored, int mode, const int32_t* entries);

// The card itself, for the signal path; null before OpenIOCard.
TDSPCARD* IOCardObject();

// A firmware or boot file name resolved in the program folder: only the
// file name part is used.
QString ConsoleFileInProgramFolder(const QString& name);
