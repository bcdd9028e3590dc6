/*
 * Models what the photometer sees from the two heads. LED light is a straight line above a drive
 * threshold, and xenon flash energy is the inverse of a rising cubic in drive clocks. FlashEnergy
 * and SteadyView combine these for one flash or one steady setting. TLightMeterView keeps one
 * Track per head: it banks the energy of each finished run and multiplies the current run's flash
 * count by its per-flash energy. Before and After must bracket every console command, so that the
 * old run's flash count is taken before a new run replaces it. Zero sets the baseline that Reading
 * subtracts.
 */
#include "simulators/calibration_light.h"

#include <algorithm>
#include <cmath>

namespace {

// The dome's ring LEDs and tube; the Glintrover's rings carry no amber and
// no tube; the Lanternwisp's dim ring red and green only.
const TLightCurves kGlintroverCurves = {
    {{98, 24124, 26475, 0}, {1.75, 124.75, 153.37, 0}, {1.025, 1.7, 3.55, 0}},
    0.02,
    {},
    1.0,
};

const TLightCurves kAuravaultCurves = {
    {{150, 36000, 39500, 1800}, {2.6, 186, 229, 12}, {1.5, 2.5, 5.3, 0.35}},
    0.02,
    {
        // Bright: LO-ADC, HI-ADC, time.
        {{2000, 9000, 1500, 120}, {3000, 6000, 800, 60}, {1200, 12000, 2500, 200}},
        // Dim.
        {{1500, 40000, 20000, 8000}, {2500, 30000, 9000, 2500}, {1000, 60000, 30000, 15000}},
    },
    1.6,
};

const TLightCurves kLanternwispCurves = {
    {{0, 0, 0, 0}, {40, 20, 0, 0}, {0.4, 0.2, 0, 0}},
    0.02,
    {},
    1.0,
};

const TLightCurves kNoCurves = {{}, 0.02, {}, 1.0};

int RangeOf(int range) { return std::clamp(range, 0, kLightRanges - 1); }

// The heads resolve their drive to the clocks the calibration works in
// (1/64000 of full drive): the console's 16-bit level comes back as the
// drive the program asked for.
double DriveClocks(double fraction) { return std::nearbyint(64000 * std::clamp(fraction, 0.0, 1.0)); }

// Horner form of c0 + c1 e + c2 e^2 + c3 e^3; CubicSlope is its derivative, used by the Newton
// steps in XenonEnergy.
double Cubic(const double c[4], double e) { return ((c[3] * e + c[2]) * e + c[1]) * e + c[0]; }
double CubicSlope(const double c[4], double e) { return (3 * c[3] * e + 2 * c[2]) * e + c[1]; }

}  // namespace

// Any other kind gets kNoCurves: its zero xenon tables never fire the tube and its zero scotopic
// table gives no scotopic LED light, while photopic LED light still comes from the head's model.
TLightCurves DefaultLightCurves(int kind) {
    switch (kind) {
    case 5: return kGlintroverCurves;
    case 6: return kAuravaultCurves;
    case 7: return kLanternwispCurves;
    default: return kNoCurves;
    }
}

double LedOutput(const THeadLightModel& model, const TLightCurves& curves, int range, int colour, double fraction,
                 int visionMode) {
    // An out-of-range colour gives no light, but an out-of-range range is clamped to the nearest
    // one.
    if (colour < 0 || colour >= kLedColours) return 0;
    const int r = RangeOf(range);
    const double full = visionMode == 0 ? model.ledLuminance[r][colour] : curves.ledScotopic[r][colour];
    const double t = curves.ledThreshold;
    // The drive is snapped to whole clocks first. Example: threshold 0.02 and fraction 0.51 give f
    // = 0.51, so the output is full * 0.49 / 0.98, half of full, times the colour's drift.
    const double f = DriveClocks(fraction) / 64000;
    if (f <= t) return 0;
    return full * (f - t) / (1 - t) * model.drift[colour];
}

void LedClocksLine(const THeadLightModel& model, const TLightCurves& curves, int range, int colour, int onMs,
                   int visionMode, double coefficients[2]) {
    // Inverts LedOutput. The energy over onMs at full drive fixes the slope, so clocks = 64000 t +
    // 64000 (1 - t) E / energyAtFull. A dark LED gets slope 0 rather than a division by zero.
    const double energyAtFull = LedOutput(model, curves, range, colour, 1.0, visionMode) * onMs / 1000.0;
    const double t = curves.ledThreshold;
    coefficients[0] = 64000 * t;
    coefficients[1] = energyAtFull > 0 ? 64000 * (1 - t) / energyAtFull : 0;
}

double XenonEnergy(const TLightCurves& curves, bool bright, int series, double fraction, int visionMode) {
    if (series < 0 || series > 2) return 0;
    const double* c = curves.xenonCurve[bright ? 0 : 1][series];
    const double clocks = DriveClocks(fraction);
    // The result is 0 when the drive is at or below c0, or when no coefficient above c0 is
    // positive, since then the cubic never rises to the drive.
    if (clocks <= c[0] || (c[1] <= 0 && c[2] <= 0 && c[3] <= 0)) return 0;
    // The curve rises: bracket the energy, then halve the bracket.
    double lo = 0, hi = 1;
    while (Cubic(c, hi) < clocks && hi < 1e9) hi *= 2;
    double e = hi / 2;
    // Bisection stops after 200 halvings or once the bracket is within 1e-15 of its top; hi
    // doubles only up to about 1e9.
    for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
        e = (lo + hi) / 2;
        (Cubic(c, e) < clocks ? lo : hi) = e;
    }
    // A few Newton steps for the last digits.
    for (int i = 0; i < 3; ++i) {
        const double slope = CubicSlope(c, e);
        // A flat or falling slope stops Newton and keeps the bisection result.
        if (slope <= 0) break;
        e -= (Cubic(c, e) - clocks) / slope;
    }
    return visionMode == 0 ? e : e * curves.xenonScotopic;
}

void XenonClocksCurve(const TLightCurves& curves, bool bright, int series, int visionMode, double coefficients[4]) {
    const double* c = curves.xenonCurve[bright ? 0 : 1][std::clamp(series, 0, 2)];
    const double s = visionMode == 0 ? 1.0 : curves.xenonScotopic;
    // If scotopic energy S = sE, then E = S / s, so each power k's coefficient is divided by s^k.
    // Example: s = 1.6 divides c1 by 1.6, c2 by 2.56 and c3 by 4.096.
    for (int k = 0; k < 4; ++k) coefficients[k] = c[k] / std::pow(s, k);
}

double FlashEnergy(const THeadLightModel& model, const TLightCurves& curves, const TSimulatedHead::Flash& flash,
                   int range, int visionMode) {
    double energy = 0;
    for (int c = 0; c < kLedColours; ++c)
        energy += LedOutput(model, curves, range, c, flash.levels[c], visionMode) * std::max(flash.onMs, 0) / 1000.0;
    // Bits 0-1 hold the series plus one. Code 0 gives series -1 and no tube, and codes 1-3 pick
    // LO-ADC, HI-ADC or time.
    const int series = (flash.flags & 3) - 1;
    if (series >= 0 && flash.xenon > 0)
        energy += XenonEnergy(curves, (flash.flags & 4) != 0, series, flash.xenon, visionMode);
    return energy;
}

double SteadyView(const THeadLightModel& model, const TLightCurves& curves, int range, const double levels[kLedColours],
                  int visionMode) {
    double sum = 0;
    for (int c = 0; c < kLedColours; ++c) sum += LedOutput(model, curves, range, c, levels[c], visionMode);
    return sum;
}

// ---- the meter ------------------------------------------------------------------------------------------------

double TLightMeterView::Steady(const std::array<TSimulatedHead, 2>& heads) const {
    double sum = 0;
    for (size_t h = 0; h < heads.size(); ++h) {
        const TSimulatedHead& head = heads[h];
        if (head.BackgroundOn())
            sum += SteadyView(head.model, curves[h], head.BackgroundRange(), head.BackgroundLevels(), visionMode);
    }
    return sum;
}

double TLightMeterView::Energy(const std::array<TSimulatedHead, 2>& heads, int64_t now) const {
    double sum = 0;
    for (size_t h = 0; h < heads.size(); ++h) {
        const Track& t = tracks_[h];
        sum += t.banked;
        // The live flash count is used only while the head's run count still matches the tracked
        // one. Between a new run starting and After seeing it, only banked energy counts.
        if (heads[h].Runs() == t.runs) sum += static_cast<double>(heads[h].FlashesFired(now)) * t.perFlash;
    }
    return sum;
}

void TLightMeterView::Before(const std::array<TSimulatedHead, 2>& heads, int64_t now) {
    for (size_t h = 0; h < heads.size(); ++h)
        if (heads[h].Runs() == tracks_[h].runs) tracks_[h].fired = heads[h].FlashesFired(now);
    const double steady = Steady(heads);
    // A positive steady reading is kept in held_, which Reading shows once the light is dark.
    if (steady > 0) held_ = steady;
}

void TLightMeterView::After(const std::array<TSimulatedHead, 2>& heads, int64_t) {
    for (size_t h = 0; h < heads.size(); ++h) {
        Track& t = tracks_[h];
        const TSimulatedHead& head = heads[h];
        if (head.Runs() == t.runs) continue;
        // A new run: the one before is done with.
        t.banked += static_cast<double>(t.fired) * t.perFlash;
        t.runs = head.Runs();
        t.fired = 0;
        // Each flash of the run is priced as the head's LastFlash, so the run's energy is its
        // count times this value.
        t.perFlash = FlashEnergy(head.model, curves[h], head.LastFlash(), head.FlashRange(), visionMode);
    }
    const double steady = Steady(heads);
    if (steady > 0) held_ = steady;
}

void TLightMeterView::Zero(const std::array<TSimulatedHead, 2>& heads, int64_t now) {
    // The tracks are not cleared; the current total and time become the baseline Reading
    // subtracts. held_ is reset so no old steady light shows.
    zeroEnergy_ = Energy(heads, now);
    zeroTime_ = now;
    held_ = 0;
}

double TLightMeterView::Reading(const std::array<TSimulatedHead, 2>& heads, int64_t now) const {
    const double steady = Steady(heads);
    // Ambient light accumulates over the milliseconds since the zero, in seconds; a time before
    // the zero counts as 0. Example: ambient 0.5 over 4000 ms adds 2.
    const double outside = ambient * static_cast<double>(std::max<int64_t>(now - zeroTime_, 0)) / 1000.0;
    return Energy(heads, now) - zeroEnergy_ + outside + (steady > 0 ? steady : held_);
}

QByteArray TLightMeterView::ReadingAnswer(const std::array<TSimulatedHead, 2>& heads, int64_t now) {
    // Queued answers go out first, one per request, and the light is not read for them.
    if (!injected.isEmpty()) return injected.takeFirst();
    return Il1700Number(Reading(heads, now)) + '!';
}

QByteArray Il1700Number(double value) {
    QByteArray text = QByteArray::number(value, 'e', 12);
    // Example: 0.00123 formats as "1.230000000000e-03" and becomes "1.230000000000-03".
    text.replace('e', QByteArray());
    return text;
}
