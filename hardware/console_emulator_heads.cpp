#include "hardware/console_emulator.h"

namespace {
constexpr uint32_t kNotCharged = 0x4;
}  // namespace

void TConsoleEmulator::StartCharging(int slot, int32_t countdown) {
    if (slot != 0 && slot != 1) return;
    chargeCountdown_[slot] = countdown > 0 ? countdown : 0;
    if (chargeCountdown_[slot] > 0)
        headStatusBits[slot] |= kNotCharged;
    else
        headStatusBits[slot] &= ~kNotCharged;
}

void TConsoleEmulator::PutHeadCharge(std::vector<uint32_t>& reply) {
    for (int slot = 0; slot < 2; ++slot) {
        // Words 94 and 95 carry the status bits of the two connectors; word
        // 77 + 4 x slot the countdown, written only while a tube charges.
        reply[static_cast<size_t>(94 + slot)] = headStatusBits[slot];
        int32_t& left = chargeCountdown_[slot];
        if (left <= 0) continue;
        reply[static_cast<size_t>(77 + 4 * slot)] = static_cast<uint32_t>(left);
        if (--left == 0) headStatusBits[slot] &= ~kNotCharged;
    }
}
