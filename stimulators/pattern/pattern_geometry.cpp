/*
 * Turns visual angles into pixel counts for the display, formats stored spatial sizes for showing
 * in degrees or minutes of arc, and gives the frame time from the pattern card when present or
 * 10000 µs otherwise.
 */
#include "stimulators/pattern/pattern_geometry.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "platform/pattern_card.h"

#include <algorithm>
#include <cmath>
#include <numbers>

int32_t VisualAngleToPixels(double interlineWidth, double viewDistance, double angle) {
    const double half = angle * std::numbers::pi / 180 / 2;
    const double c = std::cos(half);
    if (c == 0) return 0;
    const double w = interlineWidth / 1000;
    if (w == 0) return 0;
    // Pitch and distance both in millimetres here; e.g. 250 µm, 1000 mm, 1°: 2000 × tan(0.5°) =
    // 17.45, divided by 0.25 gives 69.8, so 70.
    const double pixels = 2 * viewDistance * std::sin(half) / c / w;
    // Not a number, negative or beyond any screen: 0 or the cap, never a
    // wrapped integer.
    if (!(pixels > 0)) return 0;
    return static_cast<int32_t>(RoundHalfEven(std::min(pixels, double(kMaxPatternPixels))));
}

void SizeToDisplay(const QString& value, bool inDegrees, QString& out, bool isCycles) {
    if (inDegrees) {
        out = FixDecimalSeparator(value);
        return;
    }
    const double v = TextToFloatDef(value, 0);
    out = FormatGeneral(isCycles ? v / 60 : v * 60, 4);
}

void SmallSizeToDisplay(const QString& value, bool inDegrees, QString& out) {
    if (inDegrees) {
        out = FixDecimalSeparator(value);
        return;
    }
    const double v = TextToFloatDef(value, 0);
    // e.g. 0.12345° × 6000 = 740.7, rounded to 741, divided by 100 gives 7.41 minutes.
    out = FormatGeneral(std::nearbyint(v * 6000) / 100);
}

int32_t FrameTime(bool vsgPresent) { return vsgPresent ? PatternCard().ScreenFrameTime() : 10000; }
