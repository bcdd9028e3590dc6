/*
 * Keeps the stimulus sequence buffer that command 29 fills and command 8 plays, and fills the
 * device and sequence-position words of the status block. StoreSequenceStep writes steps,
 * SequenceCommand starts or halts playback, and AdvanceSequence, which Handle runs before each
 * packet, moves the position forward by each step's duration on the tick clock.
 */
#include "hardware/console_emulator.h"

#include "core/date_time.h"

#include <algorithm>

void TConsoleEmulator::SetDevice(int slot, int32_t type, int32_t serial, int32_t version, int32_t code) {
    if (slot < 0 || slot >= 6) return;
    // The code argument becomes the Device's model field.
    devices[slot] = Device{static_cast<uint32_t>(type), static_cast<uint32_t>(version), static_cast<uint32_t>(code),
                           static_cast<uint32_t>(serial)};
}

void TConsoleEmulator::PutHeadStatus(std::vector<uint32_t>& reply) const {
    reply[78] = static_cast<uint32_t>(sequencePosition_);
}

void TConsoleEmulator::StoreSequenceStep(const uint32_t* packet, int words) {
    // The stream cards declare eleven payload words and send twelve (the
    // position and the step's eleven words): read what arrived.
    const int payload = words - 1;
    auto w = [&](int k) -> uint32_t { return k <= payload ? packet[k] : 0u; };
    const uint32_t position = w(1);
    if (position >= static_cast<uint32_t>(kSequenceSteps)) {
        ++rejectedSteps_;
        return;
    }
    // An upload that starts a new sequence while the console is stopped.
    if (position == 0 && !sequenceRunning_) sequenceLength_ = 0;
    SequenceStep& step = sequence_[position];
    for (int k = 0; k < 11; ++k) step[static_cast<size_t>(k)] = w(2 + k);
    sequenceLength_ = std::max(sequenceLength_, static_cast<int>(position) + 1);
}

void TConsoleEmulator::SequenceCommand(uint32_t mode) {
    if (mode & 0x8000) {
        sequenceRunning_ = false;
        return;
    }
    // Only a mode of exactly 3 with a stored sequence starts playback, so 0x103 does not.
    if (mode != 3 || sequenceLength_ == 0) return;
    sequenceRunning_ = true;
    sequencePosition_ = 0;
    stepStart_ = TickCount();
    if (logPlayback) playback.push_back(sequence_[0]);
}

void TConsoleEmulator::AdvanceSequence(int64_t now) {
    if (!sequenceRunning_ || sequenceLength_ == 0) return;
    for (;;) {
        // A duration below 1 ms still takes one.
        const int32_t d = static_cast<int32_t>(sequence_[static_cast<size_t>(sequencePosition_)][10]);
        const int64_t duration = d < 1 ? 1 : d;
        // Steps fall due from stepStart_ rather than from now, so a late packet catches up through
        // every missed step. With two steps of 5 ms started at 0, advancing at 12 lands back on
        // step 0 with stepStart_ 10.
        if (stepStart_ + duration > now) return;
        stepStart_ += duration;
        sequencePosition_ = (sequencePosition_ + 1) % sequenceLength_;
        if (logPlayback) playback.push_back(sequence_[static_cast<size_t>(sequencePosition_)]);
    }
}
