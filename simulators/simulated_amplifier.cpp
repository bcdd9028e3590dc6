/*
 * Simulates the amplifier's impedance sampling and service words. The test sets electrode or
 * test-load ohms and each input's circuit counts; the console side sets impedance mode, scalings
 * and DAC values through SetImpedanceMode, SetScaling and Command22. PutStatus derives the sample
 * counter from the clock, relatches counts and ohms whenever the counter has moved, and writes
 * everything into fixed words of the status vector.
 */
#include "simulators/simulated_amplifier.h"

#include <cmath>

TSimulatedAmplifier::TSimulatedAmplifier() {
    // Each input's circuit a little apart from the others, as real ones are.
    for (int c = 0; c < kChannels; ++c) {
        for (int input = 0; input < 2; ++input) {
            // Example: channel 2's - input gets zero 1200 + 40 + 7 = 1247 and ten-k 5200 + 70 - 11
            // = 5259.
            zeroCount[c][input] = 1200 + 20 * c + 7 * input;
            tenKCount[c][input] = 5200 + 35 * c - 11 * input;
        }
        adcOffset[c] = 12 - 5 * c;
    }
    auxAdc = {2048, 4095};
}

void TSimulatedAmplifier::SetImpedanceMode(bool on, int64_t now) {
    // Repeating the current mode keeps modeStart_, so the counter does not restart.
    if (on == impedanceMode_) return;
    impedanceMode_ = on;
    modeStart_ = now;
    // The counter goes on from its last latched value rather than from 0.
    counterBase_ = latchedCounter_;
}

void TSimulatedAmplifier::SetScaling(int channel, const Scaling& scaling) {
    if (channel >= 0 && channel < kChannels) scalings[static_cast<size_t>(channel)] = scaling;
}

int32_t TSimulatedAmplifier::Command22(int32_t subCommand, int32_t value) {
    if (subCommand == 7) {
        adcOffset.fill(0);
        ++adcCalibrations;
    } else if (subCommand >= 8 && subCommand <= 12) {
        // Sub-commands 8..12 stage values for channels 0..4; dac takes them only on sub-command
        // 18.
        pendingDac_[static_cast<size_t>(subCommand - 8)] = value;
    } else if (subCommand == 18) {
        dac = pendingDac_;
    } else if (subCommand == 13) {
        // The channel is the bit of 2^channel in both halves.
        const int bits = (value >> 8) & 31;
        for (int c = 0; c < kChannels; ++c)
            if (bits & (1 << c)) switchWords[static_cast<size_t>(c)] = value;
    }
    return value;
}

int64_t TSimulatedAmplifier::SamplesSince(int64_t now) const {
    // Whole 100 ms periods since the mode change: 250 ms gives 2; times at or before the start
    // give 0.
    return now > modeStart_ ? (now - modeStart_) / kSamplePeriodMs : 0;
}

uint32_t TSimulatedAmplifier::SampleCounter(int64_t now) const {
    // Outside impedance mode, or with sampling off, the counter stays at its last latched value.
    if (!impedanceMode_ || !sampling) return latchedCounter_;
    return counterBase_ + static_cast<uint32_t>(SamplesSince(now));
}

void TSimulatedAmplifier::Latch() {
    for (int c = 0; c < kChannels; ++c) {
        const Scaling& s = scalings[static_cast<size_t>(c)];
        const int32_t offsets[2] = {s.offsetPos, s.offsetNeg};
        const int32_t gains[2] = {s.gainPos, s.gainNeg};
        for (int input = 0; input < 2; ++input) {
            const double zero = zeroCount[c][input];
            const double span = tenKCount[c][input] - zero;
            // A test load of 0 ohms or more overrides every electrode.
            const double ohms = testLoadOhms >= 0 ? testLoadOhms : electrodeOhms[c][input];
            // Linear in ohms: zero 1200, ten-k 5200 and 2500 ohms give 1200 + 2500 x 4000 / 10000
            // = 2200.
            const int32_t count = static_cast<int32_t>(std::lround(zero + ohms * span / 10000.0));
            latchedCount_[c][input] = count;
            // The console's offset and gain turn the count back into ohms in 64 bits: offset 1200,
            // gain 5200, count 2200 give 1000 x 10000 / 4000 = 2500.
            const int64_t range = static_cast<int64_t>(gains[input]) - offsets[input];
            latchedOhms_[c][input] =
                range == 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(count) - offsets[input]) * 10000 / range);
        }
    }
}

void TSimulatedAmplifier::PutStatus(std::vector<uint32_t>& status, int64_t now) {
    const uint32_t counter = SampleCounter(now);
    // Latching only when the counter moves keeps counts and ohms fixed between samples, so a
    // changed electrode shows at the next sample.
    if (counter != latchedCounter_) {
        latchedCounter_ = counter;
        Latch();
    }
    // status must hold at least 94 words; put writes by index without a bounds check.
    auto put = [&status](size_t word, int32_t value) { status[word] = static_cast<uint32_t>(value); };
    for (size_t c = 0; c < kChannels; ++c) {
        // Seven words per channel from word 40, six written: channel 4 fills 68..73.
        const size_t b = 40 + 7 * c;
        put(b, adcOffset[c] + dac[c]);
        put(b + 1, dac[c]);
        put(b + 2, latchedOhms_[c][0]);
        put(b + 3, latchedOhms_[c][1]);
        put(b + 4, latchedCount_[c][0]);
        put(b + 5, latchedCount_[c][1]);
    }
    // Words 85..90 take the six counters in their order.
    for (size_t i = 0; i < counters.size(); ++i) put(85 + i, counters[i]);
    put(91, auxAdc[0]);
    put(92, auxAdc[1]);
    put(93, static_cast<int32_t>(latchedCounter_));
}
