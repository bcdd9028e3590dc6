/*
 * Fills a TFlashPlan for three stimulus kinds: pulses, a generated periodic waveform and a
 * user-file sequence. Each Prepare method resets the plan, reads its settings by position from the
 * TMODULELIST, and sets period, on-time and cycles. Each finishes with ComputeDriveLevels, whose
 * mode argument (0, 1 or 2) reaches CheckDrivePower. The waveform builds one step of duration 1
 * per millisecond of its period and uploads the steps before the levels are computed. Each returns
 * plan.source.
 */
#include "stimulators/fullfield/full_field_state.h"

#include "core/module_list.h"
#include "core/rounding.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {
// Settings positions.
enum : int {
    // Positions within the settings list passed to each Prepare method.
    kPulseFrequency = 1,
    kFlashColor = 3,
    kBackgroundColor = 5,
    kPulsePeriod = 7,
    kWaveFrequency = 11,
    kWaveShape = 12,
    kWaveTimeConstant = 13,
    kWaveContrast = 14,
    kFlashCycles = 15,
    kUserFile = 16,
    kUserVariable1 = 17,
    kSourceIntensity = 22,
    kSourceColor = 23,
};

// 1000 / f ms rounded, held within 32 bits.
int32_t PeriodOf(double hz) {
    const double ms = 1000.0 / hz;
    if (!(ms < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(RoundHalfEven(ms));
}

// Value of a waveform shape at step i of n; y is the first-order rise at i.
double ShapeValue(int shape, int i, int n, double y) {
    // w runs from 0 to just below 2 over the period. Shapes: 0 is a square (+1 for the first
    // half), 1 and 2 are ramps from −1 to 1 and from 1 to −1, and 3 is one sine cycle. Shape 4 is
    // the first-order rise shifted to −1..0, shape 5 that rise inverted, and any other shape is
    // flat 0.
    const double w = 2.0 * i / n;
    switch (shape) {
    case 0: return i < n / 2 ? 1.0 : -1.0;
    case 1: return w - 1;
    case 2: return 1 - w;
    case 3: return std::sin(std::numbers::pi * w);
    case 4: return y - 1;
    case 5: return -y;
    default: return 0;
    }
}
}  // namespace

// Energy is first turned into luminance; an on-time shorter than frameDuration_ scales it up by
// frameDuration_ / onTime, e.g. 20 over 5 multiplies it by 4.
double TFullFieldState::PulseLuminance(double intensity, bool energy, int32_t onTime) const {
    if (energy) intensity = EnergyToLuminance(intensity);
    if (onTime > 0 && onTime < frameDuration_) intensity = intensity * frameDuration_ / onTime;
    return intensity;
}

int TFullFieldState::PreparePulse(int output, int32_t flags, const TMODULELIST& settings, TFlashPlan& plan,
                                  double attenuation, double backgroundIntensity, double flashIntensity) {
    // A new preparation ends any sequence still streaming.
    StopStreaming();
    plan = TFlashPlan{};
    // The on-time comes from the pulse-period setting and defaults to frameDuration_ when not
    // positive. The period comes from the frequency (2 Hz → 500), is never shorter than the
    // on-time, and equals it for a single cycle.
    int32_t onTime = settings.GetInteger(kPulsePeriod);
    if (onTime <= 0) onTime = frameDuration_;
    flashIntensity = PulseLuminance(flashIntensity, false, onTime);
    const double f = settings.GetFloat(kPulseFrequency);
    int32_t period = f > 0 ? PeriodOf(f) : onTime;
    if (period < onTime) period = onTime;
    plan.cycles = settings.GetInteger(kFlashCycles);
    if (plan.cycles == 1) period = onTime;
    plan.period = period;
    plan.onTime = onTime;
    const int flash = ColorIndex(settings.GetString(kFlashColor));
    const int background = ColorIndex(settings.GetString(kBackgroundColor));
    // Mode 0 with sumFlash, so the flash is planned as background plus flash.
    ComputeDriveLevels(output, 0, true, plan, attenuation, backgroundIntensity, flashIntensity, background, flash,
                       period, onTime, flags);
    plan.source = 1;
    return plan.source;
}

int TFullFieldState::PrepareWaveform(int output, int32_t flags, const TMODULELIST& settings, TFlashPlan& plan,
                                     double backgroundIntensity) {
    plan = TFlashPlan{};
    const double f = settings.GetFloat(kWaveFrequency);
    // At least one step, however high the frequency.
    const int n = f > 1 ? std::max<int32_t>(1, PeriodOf(f)) : 400;
    plan.period = n;
    plan.onTime = n / 2;
    plan.cycles = settings.GetInteger(kFlashCycles);
    const int shape = settings.GetInteger(kWaveShape);
    const double contrast = settings.GetFloat(kWaveContrast) / 100;
    // A zero time constant becomes 1, which makes the rise jump to 1 on the second step.
    double tc = settings.GetFloat(kWaveTimeConstant) * 0.8547;
    if (tc == 0) tc = 1.0;
    const int background = ColorIndex(settings.GetString(kBackgroundColor));
    int flash = background;
    double flashIntensity = backgroundIntensity * contrast;
    uint32_t sourceWord = 0;
    plan.source = 0;
    // On this model the modulated source has its own colour and intensity, and the colour's name
    // picks the source bits carried in every step.
    if (model == kModelLanternwisp) {
        flash = ColorIndex(settings.GetString(kSourceColor));
        flashIntensity = settings.GetFloat(kSourceIntensity);
        const QString& name = ColorItem(flash).name;
        sourceWord = name == QLatin1String("Stimulus") ? 0x2000 : name == QLatin1String("Background") ? 0x1000 : 0x3000;
        plan.source = 1;
    }
    // The modulation takes the background's photometric choice.
    flags = (flags & ~0x80) | 0x40;
    flags = (flags & ~0x4) | ((flags & 0x8) ? 0x4 : 0);

    std::vector<TStimulusStep> steps(static_cast<size_t>(n));
    double y = 0;
    for (int i = 0; i < n; ++i) {
        // First-order rise towards 1: each step keeps (tc − 1)/tc of y and adds 1/tc; y is 0 on
        // the first step.
        if (i > 0) y = (tc - 1) * y / tc + 1 / tc;
        TStimulusStep& s = steps[static_cast<size_t>(i)];
        s = TStimulusStep{};
        // Every level gets half the contrast times the shape, so 100 % contrast swings ±0.5; only
        // the first step carries 0x8000.
        const double level = contrast * ShapeValue(shape, i, n, y) * 0.5;
        for (double& l : s.levels) l = level;
        s.duration = 1;
        s.flags = static_cast<int32_t>(sourceWord | (i == 0 ? 0x8000u : 0u));
    }
    UploadSequence(std::move(steps));

    // Mode 1 halves the flash power in CheckDrivePower; sumFlash is off and the attenuation of 0
    // applies none.
    ComputeDriveLevels(output, 1, false, plan, 0, backgroundIntensity, flashIntensity, background, flash, n, n / 2,
                       flags);
    return plan.source;
}

int TFullFieldState::PrepareUserFile(int output, int32_t flags, const TMODULELIST& settings, TFlashPlan& plan,
                                     double backgroundIntensity) {
    plan = TFlashPlan{};
    plan.cycles = settings.GetInteger(kFlashCycles);
    // Every '%' in the stored name becomes ':' before loading.
    const QString file = settings.GetString(kUserFile).replace(QLatin1Char('%'), QLatin1Char(':'));
    const int background = ColorIndex(settings.GetString(kBackgroundColor));
    const TLEDCOLOR& colour = ColorItem(background);
    // The colour's y is passed before its x, and the user variables run from the fourth back to
    // the first.
    const int steps = LoadUserFile(output, file, flags & 0x8, backgroundIntensity, colour.y, colour.x, colour.name,
                                   settings.GetString(kUserVariable1 + 3), settings.GetString(kUserVariable1 + 2),
                                   settings.GetString(kUserVariable1 + 1), settings.GetString(kUserVariable1));
    plan.period = steps;
    // A file that yields no steps marks the plan refused. Levels are still computed with flash
    // intensity 0, so the flash levels stay zero.
    plan.refused = steps == 0;
    ComputeDriveLevels(output, 2, false, plan, 0, backgroundIntensity, 0, background, 0, steps, 0, flags);
    plan.source = 1;
    return plan.source;
}
