#include "simulators/simulated_patient.h"

#include "core/rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double Bell(double x) { return std::exp(-0.5 * x * x); }

// How long a response lasts after its stimulus.
constexpr int64_t kResponseUs = 500000;

// The standing potential: kDarkMicrovolts per degree dark adapted, (1 +
// kLightGain) times that light adapted. Its response to a change of light
// is damped (kDamping) and reaches its first extreme kExtremeMinutes
// after the change: the dark trough, the light peak.
constexpr double kDarkMicrovolts = 8.0;
constexpr double kLightGain = 0.65;
constexpr double kDamping = 0.35;
constexpr double kExtremeMinutes = 8.0;
// The light (cd/m2) at which the response is half way.
constexpr double kHalfLight = 10.0;
// Longer than this in one light, the response has settled.
constexpr double kSettledMinutes = 60.0;

double LightInput(double luminance) {
    const double l = std::max(luminance, 0.0);
    return l / (l + kHalfLight);
}

}  // namespace

TSimulatedPatient::TSimulatedPatient(uint32_t seed) : random_(seed) {}

void TSimulatedPatient::Stimulate(Stimulus kind, int64_t atUs, double energy) {
    // What no sample will reach again goes.
    const auto old = std::find_if(events_.begin(), events_.end(),
                                  [&](const Event& e) { return atUs - e.atUs < kResponseUs; });
    events_.erase(events_.begin(), old);
    events_.push_back({kind, atUs, energy});
}

void TSimulatedPatient::Fixate(double degrees, int64_t atUs) {
    if (degrees == toDegrees_) return;
    fromDegrees_ = EyeDegrees(atUs);
    toDegrees_ = degrees;
    fixatedUs_ = atUs;
}

double TSimulatedPatient::EyeDegrees(int64_t atUs) const {
    const int64_t since = atUs - fixatedUs_ - kSaccadeLatencyUs;
    if (since <= 0) return fromDegrees_;
    if (since >= kSaccadeUs) return toDegrees_;
    return fromDegrees_ + (toDegrees_ - fromDegrees_) * static_cast<double>(since) / kSaccadeUs;
}

void TSimulatedPatient::Light(double luminance, int64_t nowMs) {
    if (lightMs_ >= 0 && nowMs > lightMs_) {
        // level'' + 2 z w level' + w^2 (level - input) = 0, in the eye's
        // minutes, in small steps.
        const double minutes = static_cast<double>(nowMs - lightMs_) / kEyeMinuteMs;
        if (minutes > kSettledMinutes) {
            level_ = lightInput_;
            rate_ = 0;
        } else {
            const double w = std::numbers::pi / kExtremeMinutes / std::sqrt(1 - kDamping * kDamping);
            const int steps = std::max(1, static_cast<int>(std::ceil(minutes / 0.02)));
            const double h = minutes / steps;
            for (int i = 0; i < steps; ++i) {
                rate_ += h * (-2 * kDamping * w * rate_ - w * w * (level_ - lightInput_));
                level_ += h * rate_;
            }
        }
    }
    if (nowMs > lightMs_) lightMs_ = nowMs;
    lightInput_ = LightInput(luminance);
}

double TSimulatedPatient::MicrovoltsPerDegree() const { return kDarkMicrovolts * (1 + kLightGain * level_); }

double TSimulatedPatient::Response(Stimulus kind, double ms, int channel, double energy) {
    const double size = std::max(1.0 - 0.25 * channel, 0.25);
    const double t = ms - 3.0 * channel;
    if (kind == Stimulus::Pattern)
        return size * (-5 * Bell((t - 75) / 8) + 10 * Bell((t - 100) / 10) - 6 * Bell((t - 135) / 14));
    const double e = std::max(energy, 0.0);
    const double a = 150 * e / (e + 2);
    const double b = 300 * e / (e + 0.6);
    return size * (-a * Bell((t - 15) / 5) + b * Bell((t - 40) / 12));
}

void TSimulatedPatient::Samples(int64_t atUs, int channels, int32_t* out) {
    const double eog = EyeDegrees(atUs) * MicrovoltsPerDegree();
    for (int c = 0; c < channels; ++c) {
        double uv = eog * (1 - 0.05 * c) + noise_(random_);
        for (const Event& e : events_) {
            const int64_t since = atUs - e.atUs;
            if (since >= 0 && since < kResponseUs) uv += Response(e.kind, since / 1000.0, c, e.energy);
        }
        out[c] = static_cast<int32_t>(RoundHalfEven(uv * kCountsPerMicrovolt));
    }
}
