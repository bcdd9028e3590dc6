/*
 * Service entries that build small command packets for the console test program, each a
 * CommandHeader followed by its arguments as raw 32-bit words. Most are sent through Send.
 * Command22 alone uses IOCardTransfer so it can read a reply word back, and CalibrateADCs and
 * SetChannelSwitches are built on it. EEPROM field access passes straight to AccessEEPROMField.
 */
#include "hardware/eeprom_fields.h"
#include "hardware/io_card.h"

#include "hardware/console_routines.h"

namespace {
// Reinterprets the signed argument bit for bit, so a negative value travels as its
// two's-complement word.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
}  // namespace

int TIOCARD::QueryHeadbox(int32_t value) { return CheckHeadbox(value); }

int TIOCARD::Command16() {
    uint32_t p[1] = {CommandHeader(0, kCmdRestart, 0, 0)};
    return Send(p, 1);
}

int TIOCARD::SetAdaptationLight(int32_t slot, int32_t lightBits, int32_t level) {
    uint32_t p[4] = {CommandHeader(0, kCmdAdaptationLight, 0, 3), U(slot), U(lightBits), U(level)};
    return Send(p, 4);
}

int32_t TIOCARD::Command22(int32_t subCommand, int32_t high, int32_t low) {
    // Only the low byte of low is kept: high 3 and low 300 give 3 x 256 + 44 = 812.
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(high) * 256u + (U(low) & 255u));
    uint32_t p[3] = {CommandHeader(0, kCmdCommand22, 1, 2), U(subCommand), U(value)};
    // A reply tagged with any other command counts as no reply and yields 0; otherwise the reply
    // word comes back in p[0].
    if (IOCardTransfer(3, p, 1) != kCmdCommand22) return 0;
    return static_cast<int32_t>(p[0]);
}

int32_t TIOCARD::CalibrateADCs() { return Command22(7, 0, 0); }

int TIOCARD::SetChannelSwitches(int channel, int32_t groundPos, int32_t commonPos, int32_t groundNeg,
                                int32_t commonNeg) {
    // Only channels 0 to 4 are accepted; any other channel sends nothing and still returns 0.
    if (channel < 0 || channel > 4) return 0;
    const int32_t bit = 1 << channel;
    // Each half is the channel bit plus 32 for common and 64 for ground: channel 2 with groundPos
    // 1 and commonPos 0 gives high 64 + 4 = 68, below 256, so it survives Command22's packing.
    Command22(13, 64 * groundPos + 32 * commonPos + bit, 64 * groundNeg + 32 * commonNeg + bit);
    return 0;
}

int TIOCARD::ReadAllEEPROM(int32_t slot, int32_t value) {
    uint32_t p[3] = {CommandHeader(0, kCmdReadAllEeprom, 0, 2), U(slot), U(value + 128)};
    return Send(p, 3);
}

int TIOCARD::ClearErrorCounts() {
    uint32_t p[2] = {CommandHeader(0, kCmdClearErrorCounts, 0, 1), 1u};
    return Send(p, 2);
}

double TIOCARD::ReadEEPROMField(int slot, int index, bool* answered) {
    return AccessEEPROMField(slot, false, index, 0.0, answered);
}

void TIOCARD::WriteEEPROMField(int slot, int index, double value) { AccessEEPROMField(slot, true, index, value); }
