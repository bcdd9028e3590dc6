/*
 * Keeps the console state that command packets set, and answers status and data requests from it.
 * Handle first plays the stimulus sequence up to the tick clock, then offers the packet to the
 * extension, then dispatches on the header's command code; only the headbox, status, data and
 * command 66 cases return a reply code. Generate advances the flash train and the EOG swing once
 * per sample position and writes each active channel's output and the trigger marker into rings at
 * writePos. BuildData drains readPos..writePos from those rings, so samples appear only if
 * Generate runs between data requests.
 */
#include "hardware/console_emulator.h"

#include "core/date_time.h"
#include "core/rounding.h"

#include <algorithm>
#include <climits>
#include <cmath>

TConsoleEmulator::TConsoleEmulator(uint32_t seed) : random_(seed) {}

int TConsoleEmulator::Handle(const uint32_t* packet, int words, std::vector<uint32_t>& reply) {
    reply.clear();
    if (!packet || words < 1) return 0;
    AdvanceSequence(TickCount());
    if (extension_) {
        const int taken = extension_->HandleCommand(packet, words, reply);
        // A negative result means the extension took the command without a reply: 0 is returned
        // and the emulator does not handle it as well.
        if (taken != 0) return taken < 0 ? 0 : taken;
    }
    const TCommandHeader h = SplitHeader(packet[0]);
    // The payload as it lands in the emulator's memory: words not sent read 0.
    auto w = [&](int k) -> uint32_t { return (k <= h.payloadLength && k < words) ? packet[k] : 0u; };
    auto channel = [&]() -> Channel* {
        const uint32_t c = w(1);
        // An index of kMaxConsoleChannels or above gives null, and each channel command then
        // changes nothing.
        return c < static_cast<uint32_t>(kMaxConsoleChannels) ? &channels[c] : nullptr;
    };
    switch (h.command) {
    case kCmdVirtualChannel:
        if (Channel* c = channel()) c->virtualWord = w(2);
        break;
    case kCmdFlash:
        // The pulse train of the flash: one trigger each period t2 (word 9,
        // milliseconds, in sample positions at the console rate), t3 cycles
        // (word 11; 0 runs on), as the console plays it.
        cyclePeriod = TrainPositions(w(9));
        cyclesRequested = w(11);
        firstWord = std::min(w(5), w(6));
        furtherWord = w(10);
        // A new flash setting clears any running or requested train, so the train starts again
        // only on a later command 8.
        stimulusFlags = 0;
        cycleCounter = 0;
        break;
    case kCmdCommand8: {
        const uint32_t mode = w(2);
        const uint32_t code = mode & 0xFF;
        if (!playsStimulusCodes) {
            // The demonstration card: any command 8 asks for the train.
            if (!(stimulusFlags & 2)) stimulusFlags |= 1;
        } else if (mode & 0x8000) {
            if (code == 2 || code == 3 || code == 255) stimulusFlags = 0;
            if (code == 4 || code == 255) eogRunning = false;
        } else if (IsEogCycleCode(code)) {
            // A cycle shorter than a sample position still takes one.
            eogPeriod = std::max(TrainPositions(eogCycleMs), 1);
            eogRunning = eogCycleMs > 0;
            eogCounter = 0;
        } else if ((code == 2 || code == 3) && !(stimulusFlags & 2)) {
            stimulusFlags |= 1;
        }
        SequenceCommand(mode);
        break;
    }
    case kCmdFixationLeds: {
        uint64_t cycleMs = 0;
        // The nine step durations are summed in 64 bits and capped, so large words cannot wrap the
        // 32-bit cycle length.
        for (int k = 3; k <= 11; ++k) cycleMs += w(k);
        eogCycleMs = static_cast<uint32_t>(std::min<uint64_t>(cycleMs, UINT32_MAX));
        break;
    }
    case kCmdStimulusStep:
        StoreSequenceStep(packet, words);
        break;
    case kCmdSetupAcquisition:
        consoleRate = w(1);
        // Each 32-bit setting arrives as two 16-bit halves, low word first: word 2 = 0x0010 and
        // word 3 = 0x0001 give postTrigger 0x10010.
        postTrigger = (w(3) << 16) | (w(2) & 0xFFFF);
        preTrigger = (w(5) << 16) | (w(4) & 0xFFFF);
        firstDelay = (w(8) << 16) | (w(7) & 0xFFFF);
        trialDelay = (w(10) << 16) | (w(9) & 0xFFFF);
        flagWord = w(6);
        trials = w(11);
        word12 = w(12);
        word13 = w(13);
        recordingRate = w(14);
        break;
    case kCmdResetAcquisition:
        // A nonzero word 1 sets both flags and discards unread samples by moving readPos to
        // writePos; zero clears both flags and keeps the ring.
        runFlag = startFlag = w(1) != 0;
        if (w(1) != 0) {
            readPos = writePos;
            triggerCountdown = 0;
        }
        break;
    case kCmdHeadbox:
        // Word 1 is read as signed, so 0x80000000 gives 0 and 5 gives 1.
        reply.push_back(static_cast<int32_t>(w(1)) >= 0 ? 1 : 0);
        return kCmdHeadbox;
    case kCmdChannelOff:
        if (Channel* c = channel()) c->off = w(2) != 0;
        break;
    case kCmdAmplifierScaling:
        if (Channel* c = channel()) {
            // Multiplying by 65537 copies the 16-bit value into both halves: 0x1234 gives
            // 0x12341234.
            c->multiplier = (w(6) & 0xFFFF) * 65537u;
            c->divisor = channelDivisor;
            c->scaling = (w(9) << 16) | (w(8) & 0xFFFF);
            c->impedance[0] = static_cast<int32_t>(w(2));
            c->impedance[1] = static_cast<int32_t>(w(4));
            // The last two impedances are differences of words 3 and 2 and of words 5 and 4, taken
            // modulo 2^32 and read as signed.
            c->impedance[2] = static_cast<int32_t>(w(3) - w(2));
            c->impedance[3] = static_cast<int32_t>(w(5) - w(4));
            c->scaled = true;
        }
        break;
    case kCmdTriggerOutput:
        triggerMode = w(1);
        break;
    case kCmdCommand32:
        // A count outside 1..5 is ignored, and the previous count stays.
        if (w(1) >= 1 && w(1) <= 5) activeChannels = static_cast<int>(w(1));
        break;
    case kCmdStatus:
        BuildStatus(reply);
        return kCmdStatus;
    case kCmdData:
        BuildData(reply);
        return kCmdData;
    case kCmdCommand66:
        reply.push_back(16);
        return kCmdCommand66;
    case kCmdColourTable: {
        std::vector<uint32_t> payload;
        // The card declares 18 words and sends 16: keep what arrived.
        for (int k = 1; k < words; ++k) payload.push_back(w(k));
        patternCommands.push_back(std::move(payload));
        break;
    }
    default:
        break;
    }
    return 0;
}

int32_t TConsoleEmulator::TrainPositions(uint32_t periodMs) const {
    // Two 32-bit words multiply within 64 unsigned bits.
    const uint64_t positions = static_cast<uint64_t>(periodMs) * consoleRate / 1000;
    // Integer division truncates, and the result is capped at INT32_MAX: 250 ms at 1000 Hz gives
    // 250, while 1 ms at 500 Hz gives 0.
    return static_cast<int32_t>(std::min<uint64_t>(positions, INT32_MAX));
}

void TConsoleEmulator::BuildStatus(std::vector<uint32_t>& reply) {
    reply.assign(kStatusBlockWords, 0);
    // Slots 0..9 report kind 1 first; slots 0..5 are then overwritten from devices.
    for (int s = 0; s < 10; ++s) reply[4 * s] = 1;
    for (int s = 0; s < 6; ++s) {
        reply[4 * s] = devices[s].kind;
        reply[4 * s + 1] = devices[s].version;
        reply[4 * s + 2] = devices[s].model;
        reply[4 * s + 3] = devices[s].serial;
    }
    std::uniform_int_distribution<int> ohms(0, 4999), raw(0, 17999);
    for (int c = 0; c < kMaxConsoleChannels; ++c) {
        // Each channel takes seven words from word 40: the output, 0, two random impedances of
        // 0..4999, two raw values of 0..17999 and the off flag, so channel 1 starts at word 47.
        // random_ is seeded in the constructor, so one seed repeats the same blocks.
        const int b = 40 + 7 * c;
        reply[b] = static_cast<uint32_t>(channels[c].output);
        reply[b + 1] = 0;
        reply[b + 2] = static_cast<uint32_t>(ohms(random_));
        reply[b + 3] = static_cast<uint32_t>(ohms(random_));
        reply[b + 4] = static_cast<uint32_t>(raw(random_));
        reply[b + 5] = static_cast<uint32_t>(raw(random_));
        reply[b + 6] = channels[c].off ? 1 : 0;
    }
    reply[76] = 1234;  // stimulator word 2, half 0
    reply[79] = 3456;  // stimulator word 1, half 1
    ++statusCounter;
    reply[88] = 1024;
    reply[89] = 2048;
    reply[90] = statusCounter;
    // The head words and the extension's words come last, so they override anything written
    // earlier to the same words.
    PutHeadStatus(reply);
    PutHeadCharge(reply);
    if (extension_) extension_->PutStatus(reply);
}

void TConsoleEmulator::BuildData(std::vector<uint32_t>& reply) {
    const int r = readPos;
    const int w = writePos;
    // Unread positions are counted with wrap-around: readPos L-2 and writePos 3 give m = 5 for a
    // ring of length L. Equal positions give 0.
    const int m = w >= r ? w - r : kRingLength - r + w;
    uint32_t state = 2;
    if (m > 0) state |= 1;
    if (runFlag) state |= 4;
    if (startFlag) state |= 16;
    // startFlag is reported in a single data block after a reset, then cleared.
    startFlag = false;
    if (flagWord != 0) state |= 32;
    const int n = activeChannels;
    reply.clear();
    reply.reserve(static_cast<size_t>(kDataHeaderWords + n * (kDataChannelWords + m) + m));
    reply.insert(reply.end(), {static_cast<uint32_t>(n), static_cast<uint32_t>(m), state, postTrigger, preTrigger,
                               firstDelay, trialDelay, trials, consoleRate, recordingRate, 0u});
    auto append = [&](const std::vector<int32_t>& ring) {
        for (int i = 0, p = r; i < m; ++i, p = p + 1 == kRingLength ? 0 : p + 1)
            reply.push_back(static_cast<uint32_t>(ring[p]));
    };
    for (int c = 0; c < n; ++c) {
        reply.insert(reply.end(), {channels[c].multiplier, channels[c].divisor, 0u, 0u, 0u, 0u});
        append(channels[c].ring);
    }
    append(markerRing);
    // readPos moves to the writePos captured on entry, so each reply consumes what it carried; a
    // second call without Generate in between returns m = 0.
    readPos = w;
}

void TConsoleEmulator::Generate(int positions) {
    for (int pos = 0; pos < positions; ++pos) {
        ++tickCount;
        const uint32_t triggerCode = triggerMode & 0xFF;
        // The flash train advances only in trigger codes 2, 4 and 32; in any other mode it holds
        // still.
        if (triggerCode == 2 || triggerCode == 4 || triggerCode == 32) {
            // A trigger starts each cycle of a running train; an idle console
            // sends none.
            if ((stimulusFlags & 2) && cycleCounter == cyclePeriod && MakesOwnTriggers(triggerMode)) {
                triggerCountdown = triggerReload;
                ++trainTriggers;
            }
            if (cycleCounter > 0) --cycleCounter;
            if (stimulusFlags & 2) {
                if (cycleCounter == 0) {
                    // cyclesLeft is compared before it is decremented, so 2 plays two cycles, and
                    // 0 wraps to UINT32_MAX so the train runs on.
                    if (cyclesLeft-- == 1)
                        stimulusFlags &= ~3u;
                    else
                        cycleCounter = cyclePeriod;
                }
            } else if (stimulusFlags & 1) {
                // Trace with period 3 and 2 cycles: the position that sees the request loads
                // counter 3 and sets running. Each following position that finds counter 3 marks a
                // trigger, then the counter falls to 2, 1 and 0. At 0 the counter reloads once,
                // and then the flags clear, which gives two triggers in all.
                cycleCounter = cyclePeriod;
                cyclesLeft = cyclesRequested;
                stimulusFlags |= 2;
            }
        }
        for (int j = 0; j < activeChannels; ++j) {
            channels[j].sine =
                static_cast<int32_t>(RoundHalfEven(10.0 * std::sin((j + 1) * 6.28318 * phase[j] / 255.0)));
            phase[j] = (phase[j] + 1) & 255;
        }
        if (eogRunning) {
            // A trigger is marked on the first position after the swing starts, when the mode
            // allows it, and after that every eogPeriod positions.
            if (eogCounter == 0) {
                if (MakesOwnTriggers(triggerMode)) {
                    triggerCountdown = triggerReload;
                    ++eogTriggers;
                }
                eogCounter = eogPeriod;
            }
            --eogCounter;
        }
        int32_t marker = 0;
        // A trigger loaded with reload R sets the marker R-1 positions later; the default reload
        // of 1 marks the same position.
        if (triggerCountdown > 0 && --triggerCountdown == 0) marker = 0x7FFF;
        int32_t played[kMaxConsoleChannels] = {};
        // When the extension plays the samples, its counts replace the sine and no drift is added.
        const bool own = !(extension_ && extension_->PlaySamples(*this, marker != 0, played));
        for (int j = 0; j < activeChannels; ++j) {
            Channel& c = channels[j];
            const int32_t value = own ? c.sine : played[j];
            c.output = (c.off || !c.scaled) ? 0 : (c.invert ? -value : value);
            if (!own) {
                c.ring[writePos] = c.output;
                continue;
            }
            // The drift is added after the off and scale test, so an off channel still carries the
            // drift in the console's own signal.
            c.output += static_cast<int32_t>(RoundHalfEven(drift));
            // The drift wanders between its limits instead of growing on.
            drift = static_cast<float>(static_cast<double>(drift) + driftStep);
            if (drift >= kDriftLimit)
                driftStep = -0.001f;
            else if (drift <= -kDriftLimit)
                driftStep = 0.001f;
            c.ring[writePos] = c.output;
        }
        markerRing[writePos] = marker;
        // writePos wraps without regard to readPos, so more than kRingLength positions between
        // data requests overwrite unread samples.
        writePos = writePos + 1 == kRingLength ? 0 : writePos + 1;
    }
}
