#include "simulators/head_light_model.h"

#include "core/rounding.h"

#include <algorithm>
#include <cmath>

namespace {
// A cubic that reaches count 64000 at the energy `top` and `low` at E = 0,
// shaped by the shares p1, p2, p3 (adding up to 1) of its three powers.
constexpr TXenonCubic ShapedCubic(double low, double top, double p1, double p2, double p3) {
    const double span = 64000 - low;
    return {low, span * p1 / top, span * p2 / (top * top), span * p3 / (top * top * top)};
}

// The IL1700 as every head's light reaches it: the photopic filter is a
// little off for red, blue and amber; the scotopic filter weights blue
// strongly and red hardly at all; the bare sensor has its own colour.
constexpr double kResponse[kMeterSetups][kLightSources] = {
    {0.985, 1, 1.03, 0.99, 1, 1.02, 1},
    {0.0571, 3.133, 15.2, 0.41, 2.2, 11.5, 2.4},
    {0.82, 1.1, 0.64, 0.9, 1.05, 0.7, 1.7},
};
constexpr double kMeterDark[kMeterSetups] = {2.1e-5, 3.4e-5, 1.6e-5};
constexpr double kLuxPerCdm2 = 3.1416;

constexpr THeadLightModel SeenByTheMeter(THeadLightModel m) {
    for (int s = 0; s < kMeterSetups; ++s) {
        for (int c = 0; c < kLightSources; ++c) m.meterResponse[s][c] = kResponse[s][c];
        m.meterDark[s] = kMeterDark[s];
    }
    m.s2000LuxPerCdm2 = kLuxPerCdm2;
    return m;
}

// The LED heads share their rings; the dome has more of them, the dark
// adaptometer and a xenon tube, the Lanternwisp one dim ring of red and
// green. Rows of the LED tables: bright, dim, low; columns red, green, blue,
// amber.
constexpr THeadLightModel kGlintrover = SeenByTheMeter({
    .ledLuminance = {{1717, 7700, 1742, 0}, {12.163, 58.013, 12.55, 0}, {0.0725, 0.5275, 0.33, 0}},
    .ledCounts = {{520, 1900, 460, 0}, {52, 190, 46, 0}, {5.2, 19, 4.6, 0}},
    .drift = {1, 1, 1, 1},
    .darkCount = 20,
    .ledChromaticity = {{{0.701, 0.297}, {0.142, 0.665}, {0.133, 0.071}, {0, 0}},
                        {{0.705, 0.294}, {0.158, 0.712}, {0.129, 0.075}, {0, 0}}},
});

constexpr THeadLightModel kAuravault = SeenByTheMeter({
    .ledLuminance = {{2570, 11500, 2600, 3100}, {18.2, 87, 18.8, 22}, {0.11, 0.79, 0.5, 0.6}},
    .ledCounts = {{610, 2250, 540, 700}, {61, 225, 54, 70}, {6.1, 22.5, 5.4, 7}},
    .drift = {1, 1, 1, 1},
    // white dim, white bright, blue dim, blue bright
    .adaptometerLuminance = {0.012, 0.35, 0.004, 0.09},
    // bright ring LO-ADC, HI-ADC, Time; dim ring likewise
    .xenonCubic = {{ShapedCubic(20, 0.8, 0.55, 0.30, 0.15), ShapedCubic(35, 3.2, 0.5, 0.3, 0.2),
                    ShapedCubic(50, 12.5, 0.45, 0.35, 0.2)},
                   {ShapedCubic(20, 0.04, 0.55, 0.30, 0.15), ShapedCubic(35, 0.16, 0.5, 0.3, 0.2),
                    ShapedCubic(50, 0.6, 0.45, 0.35, 0.2)}},
    .xenonCounts = 4000,
    .darkCount = 25,
    .ledChromaticity = {{{0.695, 0.303}, {0.139, 0.671}, {0.131, 0.068}, {0.585, 0.412}},
                        {{0.699, 0.299}, {0.153, 0.716}, {0.127, 0.074}, {0.596, 0.402}}},
});

constexpr THeadLightModel kLanternwisp = SeenByTheMeter({
    .ledLuminance = {{0, 0, 0, 0}, {120, 60, 0, 0}, {1.2, 0.6, 0, 0}},
    .ledCounts = {{0, 0, 0, 0}, {800, 400, 0, 0}, {8, 4, 0, 0}},
    .drift = {1, 1, 1, 1},
    .darkCount = 15,
    .ledChromaticity = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0.69, 0.30}, {0.17, 0.70}, {0, 0}, {0, 0}}},
});

constexpr THeadLightModel kDark = {.drift = {1, 1, 1, 1}};

int RangeIndex(int range) { return std::clamp(range, 0, kLightRanges - 1); }

// The heads drive their outputs in steps of 1/64000: a level reaches the
// nearest step.
double Steps(double level) { return static_cast<double>(RoundHalfEven(std::clamp(level, 0.0, 1.0) * 64000)) / 64000; }
int SetupIndex(int setup) { return std::clamp(setup, 0, kMeterSetups - 1); }
}  // namespace

THeadLightModel DefaultLightModel(int kind) {
    switch (kind) {
    case 5: return kGlintrover;
    case 6: return kAuravault;
    case 7: return kLanternwisp;
    default: return kDark;
    }
}

int64_t FlashSensorCount(const THeadLightModel& model, int range, const double levels[kLedColours], double xenon,
                         int onMs) {
    const int r = RangeIndex(range);
    double leds = 0;
    for (int c = 0; c < kLedColours; ++c) leds += std::clamp(levels[c], 0.0, 1.0) * model.ledCounts[r][c] * model.drift[c];
    const double count = model.darkCount + leds * std::max(onMs, 0) / 4.0 + std::clamp(xenon, 0.0, 1.0) * model.xenonCounts;
    return RoundHalfEven(count);
}

double SteadyLuminance(const THeadLightModel& model, int range, const double levels[kLedColours]) {
    const int r = RangeIndex(range);
    double sum = 0;
    for (int c = 0; c < kLedColours; ++c) sum += Steps(levels[c]) * model.ledLuminance[r][c] * model.drift[c];
    return sum;
}

double XenonCount(const TXenonCubic& c, double energy) {
    return c[0] + energy * (c[1] + energy * (c[2] + energy * c[3]));
}

double XenonEnergy(const TXenonCubic& cubic, double count) {
    if (count <= cubic[0] || (cubic[1] <= 0 && cubic[2] <= 0 && cubic[3] <= 0)) return 0;
    // The model's cubics rise with the energy: bracket the count, then halve.
    double low = 0;
    double high = 1;
    while (XenonCount(cubic, high) < count && high < 1e12) high *= 2;
    for (int i = 0; i < 200 && high - low > high * 1e-15; ++i) {
        const double mid = 0.5 * (low + high);
        (XenonCount(cubic, mid) < count ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

int XenonFlashRing(int32_t flags) {
    const int code = flags & 7;
    return code >= 1 && code <= 3 ? 1 : 0;
}

int XenonFlashMode(int32_t flags) {
    const int code = flags & 7;
    if (code >= 1 && code <= 3) return code - 1;
    if (code >= 5) return code - 5;
    return 2;
}

double SteadyMeterReading(const THeadLightModel& model, int setup, int range, const double levels[kLedColours],
                          const double adaptometer[kAdaptometerLights]) {
    const int s = SetupIndex(setup);
    const int r = RangeIndex(range);
    double sum = 0;
    for (int c = 0; c < kLedColours; ++c)
        sum += Steps(levels[c]) * model.ledLuminance[r][c] * model.drift[c] * model.meterResponse[s][c];
    // Bits 1 and 2 are the white light, 4 and 8 the blue one.
    for (int a = 0; a < kAdaptometerLights; ++a) {
        const int source = a < 2 ? lsWhiteAdaptometer : lsBlueAdaptometer;
        sum += std::max(adaptometer[a], 0.0) * model.adaptometerLuminance[a] * model.meterResponse[s][source];
    }
    return sum;
}

double FlashMeterEnergy(const THeadLightModel& model, int setup, int range, const double levels[kLedColours],
                        int onMs, double xenon, int32_t flags) {
    const int s = SetupIndex(setup);
    const double adaptometerOff[kAdaptometerLights] = {};
    const double leds = SteadyMeterReading(model, s, range, levels, adaptometerOff) * std::max(onMs, 0) / 1000.0;
    double tube = 0;
    if (xenon > 0) {
        const TXenonCubic& cubic = model.xenonCubic[XenonFlashRing(flags)][XenonFlashMode(flags)];
        tube = XenonEnergy(cubic, Steps(xenon) * 64000) * model.meterResponse[s][lsXenon];
    }
    return leds + tube;
}
