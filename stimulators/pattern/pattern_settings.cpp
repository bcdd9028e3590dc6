#include "stimulators/pattern/pattern_settings.h"

#include "core/module_list.h"

#include <cmath>

namespace {
// A real of a settings line; what is not a finite number reads as 0.
double Real(const TMODULELIST& s, int line) {
    // NaN or infinity becomes 0, and any finite value, negative ones included, passes unchanged.
    const double v = s.GetFloat(line);
    return std::isfinite(v) ? v : 0.0;
}
}  // namespace

TPatternSettings TPatternSettings::FromList(const TMODULELIST& s) {
    TPatternSettings p;
    p.type = s.GetInteger(1);
    p.viewDistance = s.GetInteger(2);
    p.contrast = Real(s, 3);
    p.spatialSize = Real(s, 4);
    p.reversalRate = Real(s, 5);
    p.colour1Name = s.GetString(6);
    p.colour2Name = s.GetString(7);
    p.luminance = Real(s, 8);
    p.rotation = Real(s, 9);
    // A negative integer keeps its bit pattern in the cast, so -1 sets every option bit.
    p.options.word = static_cast<uint32_t>(s.GetInteger(10));
    p.fixationShape = s.GetInteger(11);
    p.fixationName = s.GetString(12);
    p.fixationSize = Real(s, 13);
    p.patchShape = s.GetInteger(15);
    p.patchSize = Real(s, 16);
    p.patchRotation = Real(s, 17);
    p.patchEccentricity = Real(s, 18);
    p.onset = Real(s, 19);
    p.offset = Real(s, 20);
    p.presentation = s.GetInteger(21);
    p.triggerPhase = Real(s, 22);
    p.deltaLuminance = Real(s, 23);
    p.colour1X = s.GetString(24);
    p.colour1Y = s.GetString(25);
    p.colour2X = s.GetString(26);
    p.colour2Y = s.GetString(27);
    p.fixationX = s.GetString(28);
    p.fixationY = s.GetString(29);
    return p;
}
