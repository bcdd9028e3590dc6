#pragma once

#include "hardware/dsp_card.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

class TConsoleEmulator;

// What plays more of the console than the emulator does (the simulated
// station's heads, device memories and patient). It sees every command
// packet first and returns the code of a reply it built into `reply`, -1 for
// a command it took without a reply, or 0 to leave the command to the
// emulator; it puts its own words into every status block the emulator
// builds; and it may play the channels' signals: at each sample position
// the console makes, after its trigger mark (`marked`), it fills the
// active channels' counts and returns true, or returns false to leave the
// console's own signals.
class TConsoleExtension {
public:
    virtual ~TConsoleExtension() = default;
    virtual int HandleCommand(const uint32_t* packet, int words, std::vector<uint32_t>& reply) = 0;
    virtual void PutStatus(std::vector<uint32_t>& status) = 0;
    virtual bool PlaySamples(const TConsoleEmulator& console, bool marked, int32_t* samples) {
        (void)console;
        (void)marked;
        (void)samples;
        return false;
    }
};

// The console as the demonstration card plays it: keeps what the commands
// send, generates synthetic channel signals and trigger markers, and builds
// the status and data replies in the console's own formats. The
// demonstration card answers from it in memory; the console peer of the
// tests frames its replies on a byte link.
class TConsoleEmulator {
public:
    explicit TConsoleEmulator(uint32_t seed = 1);

    // The demonstration signal stays where a recording shows it at the
    // default settings: a scaled channel reports this divisor, so the sine of
    // +-10 counts is about +-20 uV at the default ADC scaling (1068), and the
    // drift runs to and fro between +-kDriftLimit counts (+-10 uV).
    static constexpr uint32_t kDemoDivisor = 350000;
    // The divisor a scaled channel reports (an extension that plays the
    // signals may set its own).
    uint32_t channelDivisor = kDemoDivisor;
    static constexpr float kDriftLimit = 5.0f;

    // Handles one command packet (`words` words, header first). Returns the
    // code of the reply it built into `reply` (0 when none).
    int Handle(const uint32_t* packet, int words, std::vector<uint32_t>& reply);

    // The extension in front of the emulator (none: null); not owned.
    void SetExtension(TConsoleExtension* extension) { extension_ = extension; }

    // Generates `positions` sample positions (the timer event makes 100).
    void Generate(int positions);

    // True when the console as played here marks triggers of its own in
    // this trigger mode (the trains of the flash and trigger-output
    // stimulators, the EOG LEDs' swing); in any other mode a trigger comes
    // only from outside.
    static bool MakesOwnTriggers(uint32_t triggerMode) {
        // The trigger modules send their code with the enable (256) and
        // invert (512) bits above it: the code is the low byte.
        const uint32_t code = triggerMode & 0xFF;
        return (code == 2 || code == 4 || code == 32) && (triggerMode & 0x2E) != 0;
    }

    struct Channel {
        uint32_t virtualWord = 0;
        bool scaled = false;
        int32_t sine = 0;
        int32_t output = 0;
        bool off = false;
        bool invert = false;
        uint32_t multiplier = 1;
        uint32_t scaling = 1;
        uint32_t divisor = 1;
        int32_t impedance[4] = {};
        std::vector<int32_t> ring = std::vector<int32_t>(kRingLength, 0);
    };

    // Run settings from command 10.
    uint32_t consoleRate = 1000;
    uint32_t recordingRate = 0;
    uint32_t postTrigger = 0, preTrigger = 0, firstDelay = 0, trialDelay = 0;
    uint32_t flagWord = 0, trials = 0, word12 = 0, word13 = 0;
    bool runFlag = false;
    bool startFlag = false;

    // Stimulus state. On the demonstration card any command 8 asks for the
    // flash train of command 5. Where the console plays its stimulus codes
    // (playsStimulusCodes, the simulated station), command 8 code 2 or 3
    // starts the train (code 1 only lights the background); a stop (bit 15)
    // with code 2, 3 or 255 ends it, and no stop starts it.
    bool playsStimulusCodes = false;
    int32_t cycleCounter = 0, cyclePeriod = 0;
    // Flash cycles as the packet gives them: any 32-bit count runs down.
    uint32_t cyclesLeft = 0, cyclesRequested = 0;
    uint32_t stimulusFlags = 0;  // 1 start requested, 2 running
    uint32_t firstWord = 0, furtherWord = 0;

    // The EOG fixation LEDs' swing, where the console plays its stimulus
    // codes: one cycle takes the sum of the step durations of the last
    // command 37 (ms, in sample positions here). Command 8 code 4, 5, 12 or
    // 13 starts it; a stop with code 4 or 255
    // ends it. While the console takes its stimulator's trigger (as for the
    // flash train), each cycle's start is a trigger.
    uint32_t eogCycleMs = 0;
    int32_t eogPeriod = 0;
    int32_t eogCounter = 0;
    bool eogRunning = false;
    static bool IsEogCycleCode(uint32_t code) { return code == 4 || code == 5 || code == 12 || code == 13; }

    // The devices of the status block's six slots: hardware kind, version
    // (318 for 3.18), model and serial number. Slot 0 can be made a QVT
    // pattern generator (kind 3).
    struct Device {
        uint32_t kind = 1, version = 0, model = 0, serial = 0;
    };
    Device devices[6];
    // The payload of every pattern generator command (command 39) received.
    std::vector<std::vector<uint32_t>> patternCommands;

    std::vector<int32_t> markerRing = std::vector<int32_t>(kRingLength, 0);
    int readPos = 0;
    int writePos = 0;
    int32_t triggerCountdown = 0;
    int32_t triggerReload = 1;
    uint32_t triggerMode = 2;
    int activeChannels = 1;
    Channel channels[kMaxConsoleChannels];
    int phase[kMaxConsoleChannels] = {};
    float drift = 0.0f;
    float driftStep = 0.001f;
    int64_t tickCount = 0;
    uint32_t statusCounter = 0;
    // Trigger marks the console made of its own so far: at the flash
    // train's flashes and at the EOG LEDs' cycles.
    int64_t trainTriggers = 0;
    int64_t eogTriggers = 0;

    // Stimulator heads and the stimulus sequence (console_emulator_sequence.cpp).

    // What device slot 0..5 reports in the status block (kind, version,
    // code or model, serial) — the same entry as `devices`.
    void SetDevice(int slot, int32_t type, int32_t serial, int32_t version = 0, int32_t code = 0);

    // The console's sequence buffer: command 29 stores the eleven words after
    // the position (head 1 red, green, blue, amber, xenon drive, the same of
    // head 2, the duration). A step for a position outside the buffer is not
    // stored but counted. Command 8 code 3 plays the buffer from position 0,
    // each step for its duration on the tick clock, looping over the
    // positions written since the last upload at position 0 while stopped;
    // any stop (bit 15) halts it. The position is status word 78.
    static constexpr int kSequenceSteps = 400;
    using SequenceStep = std::array<uint32_t, 11>;
    const SequenceStep& SequenceAt(int position) const { return sequence_.at(static_cast<size_t>(position)); }
    int SequenceLength() const { return sequenceLength_; }
    int SequencePosition() const { return sequencePosition_; }
    bool SequenceRunning() const { return sequenceRunning_; }
    int RejectedSteps() const { return rejectedSteps_; }
    // Plays the running sequence up to `now` (every packet does this first).
    void AdvanceSequence(int64_t now);
    // With logPlayback on, every step the console starts is appended to
    // `playback` as it stood at that moment.
    bool logPlayback = false;
    std::vector<SequenceStep> playback;

    // Charge state of the stimulator heads (console_emulator_heads.cpp).

    // The status bits of the heads on connectors 0 and 1 (indexed parameter
    // 31; 0x4 the xenon tube is not charged).
    uint32_t headStatusBits[2] = {};
    // A tube on connector `slot` starts charging: bit 0x4 is set and the
    // charge countdown (stimulator parameter 26) reports `countdown`; each
    // status block sent lowers it by one, and the bit clears when it ends.
    void StartCharging(int slot, int32_t countdown);
    int32_t ChargeCountdown(int slot) const { return slot == 0 || slot == 1 ? chargeCountdown_[slot] : 0; }

private:
    void StoreSequenceStep(const uint32_t* packet, int words);
    void SequenceCommand(uint32_t mode);
    void PutHeadStatus(std::vector<uint32_t>& reply) const;
    void PutHeadCharge(std::vector<uint32_t>& reply);

    std::vector<SequenceStep> sequence_ = std::vector<SequenceStep>(kSequenceSteps);
    int sequenceLength_ = 0;
    int sequencePosition_ = 0;
    int64_t stepStart_ = 0;
    bool sequenceRunning_ = false;
    int rejectedSteps_ = 0;
    int32_t chargeCountdown_[2] = {};

    TConsoleExtension* extension_ = nullptr;

    // A train period in milliseconds as sample positions at the console rate.
    int32_t TrainPositions(uint32_t periodMs) const;
    void BuildStatus(std::vector<uint32_t>& reply);
    void BuildData(std::vector<uint32_t>& reply);
    std::mt19937 random_;
};
