#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The ARN7 amplifier behind the console and the console's own service
// readings, as a service engineer meets them:
//
// - Impedance: each channel's + and - input sees an electrode impedance
//   (ohms, set by the test), or the test load plugged into every input. While impedance mode is on (command 20), the
//   console takes a sample every 100 ms of the tick clock: the sample
//   counter advances and every input's count and ohms are latched. The
//   count is the input's own circuit: `zeroCount` at 0 ohms, `tenKCount`
//   at 10 kOhm, linear between. The ohms are what the console makes of the
//   count with the offsets and gains it was last sent (command 28), 0 while
//   offset and gain are equal.
// - The test DACs (command 22 sub-commands 8 to 12, taken over by 18), the
//   channel ADC words (offset + the channel's DAC; sub-command 7 calibrates
//   the offsets away) and the switch words (sub-command 13). Every command
//   22 is answered with the value it carried.
// - The auxiliary ADC inputs, the trigger and error counters (cleared by
//   command 27), the high-gain head box (command 13 answers 1 with it).
class TSimulatedAmplifier {
public:
    static constexpr int kChannels = 5;
    static constexpr int64_t kSamplePeriodMs = 100;

    TSimulatedAmplifier();

    // ---- set by the test ------------------------------------------------------
    std::array<std::array<double, 2>, kChannels> electrodeOhms{};
    // A test load on every input in place of the electrodes (ohms); negative
    // when none is plugged in.
    double testLoadOhms = -1;
    std::array<std::array<int32_t, 2>, kChannels> zeroCount{};
    std::array<std::array<int32_t, 2>, kChannels> tenKCount{};
    // False: the console stops sampling (the counter stands still).
    bool sampling = true;
    std::array<int32_t, kChannels> adcOffset{};
    // Auxiliary ADC inputs 0 and 1 (0..4095 for 0..5 V).
    std::array<int32_t, 2> auxAdc{};
    // 0 amplifier trigger inputs, 1 pattern card trigger input, 2 external
    // trigger input, 3 amplifier errors, 4 timeouts, 5 watchdog.
    std::array<int32_t, 6> counters{};
    bool highGainHeadBox = false;

    // ---- what the console was told ---------------------------------------------
    struct Scaling {
        int32_t offsetPos = 0, gainPos = 0, offsetNeg = 0, gainNeg = 0;
        int32_t adc = 0, adcHigh = 0;  // the scalings x 10, as sent
    };
    std::array<Scaling, kChannels> scalings{};
    std::array<int32_t, kChannels> dac{};
    // The last switch word (high x 256 + low) of each channel.
    std::array<int32_t, kChannels> switchWords{};
    int32_t mainsHz = 0;
    int adcCalibrations = 0;
    bool ImpedanceMode() const { return impedanceMode_; }

    // ---- the console side ---------------------------------------------------------
    void SetImpedanceMode(bool on, int64_t now);
    void SetScaling(int channel, const Scaling& scaling);
    // Command 22; the reply word.
    int32_t Command22(int32_t subCommand, int32_t value);
    void ClearCounters() { counters.fill(0); }
    uint32_t SampleCounter(int64_t now) const;
    // Count and ohms of input 0 (+) or 1 (-) of a channel as the last sample
    // left them.
    int32_t Count(int channel, int input) const { return latchedCount_[channel][input]; }
    int32_t Ohms(int channel, int input) const { return latchedOhms_[channel][input]; }
    // Takes the samples due by `now` and writes the amplifier's and the
    // console's readings into the status block.
    void PutStatus(std::vector<uint32_t>& status, int64_t now);

private:
    int64_t SamplesSince(int64_t now) const;
    void Latch();

    bool impedanceMode_ = false;
    int64_t modeStart_ = 0;
    uint32_t counterBase_ = 0;
    uint32_t latchedCounter_ = 0;
    std::array<int32_t, kChannels> pendingDac_{};
    std::array<std::array<int32_t, 2>, kChannels> latchedCount_{};
    std::array<std::array<int32_t, 2>, kChannels> latchedOhms_{};
};
