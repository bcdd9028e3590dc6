#include "simulators/head_light_model.h"

#include "core/rounding.h"

#include <algorithm>

namespace {
// The LED heads share their rings; the dome has more of them and a xenon
// tube, the Lanternwisp one dim ring of red and green.
constexpr THeadLightModel kGlintrover = {
    {{1717, 7700, 1742, 0}, {12.163, 58.013, 12.55, 0}, {0.0725, 0.5275, 0.33, 0}},
    {{520, 1900, 460, 0}, {52, 190, 46, 0}, {5.2, 19, 4.6, 0}},
    {1, 1, 1, 1},
    0,
    0,
    20,
};

constexpr THeadLightModel kAuravault = {
    {{2570, 11500, 2600, 3100}, {18.2, 87, 18.8, 22}, {0.11, 0.79, 0.5, 0.6}},
    {{610, 2250, 540, 700}, {61, 225, 54, 70}, {6.1, 22.5, 5.4, 7}},
    {1, 1, 1, 1},
    10,
    4000,
    25,
};

constexpr THeadLightModel kLanternwisp = {
    {{0, 0, 0, 0}, {120, 60, 0, 0}, {1.2, 0.6, 0, 0}},
    {{0, 0, 0, 0}, {800, 400, 0, 0}, {8, 4, 0, 0}},
    {1, 1, 1, 1},
    0,
    0,
    15,
};

constexpr THeadLightModel kDark = {{}, {}, {1, 1, 1, 1}, 0, 0, 0};

int RangeIndex(int range) { return std::clamp(range, 0, kLightRanges - 1); }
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
    for (int c = 0; c < kLedColours; ++c) sum += std::clamp(levels[c], 0.0, 1.0) * model.ledLuminance[r][c] * model.drift[c];
    return sum;
}
