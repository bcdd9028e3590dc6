#pragma once

#include <cstdint>
#include <random>
#include <vector>

// The patient on the simulated station: what the electrodes bring to the
// console's channels.
//
// - After each stimulus a response locked to it: a pattern VEP after each
//   reversal of the pattern (N75, P100 of about 10 uV at 100 ms, N135), a
//   flash ERG after each flash of a head (an a-wave trough near 15 ms and a
//   b-wave peak near 40 ms, both growing with the flash's energy). The
//   second and later channels take a somewhat smaller response a little
//   later.
// - The eyes follow the EOG fixation LEDs: a saccade 180 ms after a LED
//   lights, to its place on the LED bar (the outer LEDs of the five at
//   +-15 degrees, of the nine at +-30). The EOG they make is the eye's
//   angle times its standing potential per degree, which falls in the dark
//   to a dark trough and rises in the light to a light peak before it
//   settles (a damped response to the light of the head, about 8 uV per
//   degree in the dark and an Arden ratio of about 2). That response runs
//   time-shortened: one minute of a real eye's takes kEyeMinuteMs here.
// - Noise on every channel that is locked to nothing (white, about 3 uV
//   rms): averaging keeps the responses and shrinks it.
//
// Samples are counts of 1/kCountsPerMicrovolt uV.
class TSimulatedPatient {
public:
    static constexpr int kCountsPerMicrovolt = 10;
    static constexpr int64_t kEyeMinuteMs = 500;
    static constexpr double kNoiseMicrovolts = 3.0;
    static constexpr int64_t kSaccadeLatencyUs = 180000;
    static constexpr int64_t kSaccadeUs = 40000;

    enum class Stimulus { Pattern, Flash };

    explicit TSimulatedPatient(uint32_t seed = 7);

    // A stimulus at `atUs` on the sample clock; a flash of `energy`
    // photopic cd.s/m2.
    void Stimulate(Stimulus kind, int64_t atUs, double energy = 0);
    // The eyes' fixation from `atUs` on: degrees to the right.
    void Fixate(double degrees, int64_t atUs);
    // The light the eyes are in up to `nowMs` (the tick clock): photopic
    // cd/m2. Time with no call counts as in the light of the last call.
    void Light(double luminance, int64_t nowMs);

    // The samples of `channels` channels at `atUs`.
    void Samples(int64_t atUs, int channels, int32_t* out);

    // What the model holds now: the standing potential (uV per degree) and
    // the eyes' angle at `atUs`.
    double MicrovoltsPerDegree() const;
    double EyeDegrees(int64_t atUs) const;
    // The evoked response alone, uV, of `kind` at `ms` after its stimulus
    // on channel `channel` (flash of `energy`).
    static double Response(Stimulus kind, double ms, int channel, double energy);

private:
    struct Event {
        Stimulus kind;
        int64_t atUs;
        double energy;
    };
    std::vector<Event> events_;
    // The fixation: where the eyes were, where they go and since when.
    double fromDegrees_ = 0, toDegrees_ = 0;
    int64_t fixatedUs_ = 0;
    // The standing potential's response to light: its level (0 dark
    // adapted, near 1 light adapted) and rate, at lightMs_.
    double level_ = 0.9, rate_ = 0;
    double lightInput_ = 0.9;
    int64_t lightMs_ = -1;
    std::mt19937 random_;
    std::normal_distribution<double> noise_{0.0, kNoiseMicrovolts};
};
