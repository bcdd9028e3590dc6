/*
 * Holds the two calibration callbacks in function-local statics. The Console wrappers call the
 * installed function; when none is set they return 0 or false and leave the output argument as it
 * was.
 */
#include "hardware/console_hooks.h"

namespace {
XenonDriveFunction& XenonHook() {
    static XenonDriveFunction f;
    return f;
}
PatternGammaFunction& GammaHook() {
    static PatternGammaFunction f;
    return f;
}
}  // namespace

void SetXenonDriveFunction(XenonDriveFunction function) { XenonHook() = std::move(function); }

int32_t ConsoleXenonDrive(int stimulator, double strength, int32_t duration, int32_t& flags) {
    if (!XenonHook()) return 0;
    return XenonHook()(stimulator, strength, duration, flags);
}

void SetPatternGammaFunction(PatternGammaFunction function) { GammaHook() = std::move(function); }

bool ConsolePatternGamma(int serial, int index, uint32_t& word) {
    if (!GammaHook()) return false;
    return GammaHook()(serial, index, word);
}
