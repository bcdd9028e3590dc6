#pragma once

#include "hardware/dsp_card.h"

#include <cstdint>
#include <random>
#include <vector>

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
    static constexpr float kDriftLimit = 5.0f;

    // Handles one command packet (`words` words, header first). Returns the
    // code of the reply it built into `reply` (0 when none).
    int Handle(const uint32_t* packet, int words, std::vector<uint32_t>& reply);

    // Generates `positions` sample positions (the timer event makes 100).
    void Generate(int positions);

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

    // Stimulus state.
    int32_t cycleCounter = 0, cyclePeriod = 0;
    // Flash cycles as the packet gives them: any 32-bit count runs down.
    uint32_t cyclesLeft = 0, cyclesRequested = 0;
    uint32_t stimulusFlags = 0;  // 1 start requested, 2 running
    uint32_t firstWord = 0, furtherWord = 0;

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

private:
    void BuildStatus(std::vector<uint32_t>& reply);
    void BuildData(std::vector<uint32_t>& reply);
    std::mt19937 random_;
};
