/*
 * Plans the drive levels of a stimulus for each head of an output and checks them against the
 * head's power limits, colouring the power indicator. ComputeDriveLevels converts the background
 * and flash colours through ColorToDriveLevels and moves them onto a common range where both light
 * LEDs. It then hands each head's levels to CheckDrivePower. That method scales the levels by the
 * head's calibrated light ratios, estimates the power, zeroes the LED levels when a limit is
 * passed and paints green, yellow or red. The plan's levels are changed in place, so callers go on
 * with the scaled values.
 */
#include "stimulators/fullfield/full_field_state.h"

#include "core/conversions.h"

namespace CO = CalibrationOffset;

namespace {
// Power indicator colours handed to Paint.
constexpr uint32_t kGreen = 0xFF00;
constexpr uint32_t kYellow = 0xFFFF;
constexpr uint32_t kRed = 0xFF;

// The empirical power of four LED levels on a range: the three colour LEDs
// draw a third of the amber LED's power; the LED ranges below bright a
// hundredth of it.
double LedPower(const TLevels& v, int range) {
    // Example: full amber on bright gives 14, full red, green and blue on bright 0.99 × 14 =
    // 13.86, and any range other than bright a hundredth of these.
    double p = 0.33 * (v[0] + v[1] + v[2]) + 1.0 * v[3];
    if (range != kRangeBright) p *= 0.01;
    return p * 14;
}

bool AnyLed(const TLevels& v) { return v[0] > 0 || v[1] > 0 || v[2] > 0 || v[3] > 0; }

bool SumAboveOne(const TLevels& a, const TLevels& b) {
    for (int i = 0; i < 4; ++i)
        if (a[static_cast<size_t>(i)] + b[static_cast<size_t>(i)] > 1) return true;
    return false;
}
}  // namespace

// Fails in four cases: the flash power cannot fit the off time, the background alone reaches 1.8,
// a xenon level lies outside −1..1, or background plus flash passes the record's power limit. On
// failure it returns false and zeroes both LED level sets; the xenon level f[4] is kept. The limit
// is a percentage of 14.
bool TFullFieldState::CheckDrivePower(int head, int mode, bool noBackgroundAdd, TLevels& b, TLevels& f, int rb,
                                      int rf, int32_t periodMs, int32_t onTimeMs) {
    if (model == kModelLanternwisp) {
        Paint(kGreen);
        return true;
    }
    const TCalibrationRecord& record = heads_[head & 1].record;
    for (int i = 0; i < 4; ++i) {
        // Each LED's light ratio sits eight offsets after the previous one, starting at
        // LightRatio.
        const double factor = record.Real(CO::LightRatio + 8 * i);
        b[static_cast<size_t>(i)] *= factor;
        f[static_cast<size_t>(i)] *= factor;
    }
    bool ok = true;
    double F = 0;
    if (rf < kRangeXenon)
        F = LedPower(f, rf);
    else if (!(f[4] >= -1 && f[4] <= 1))
        ok = false;
    const double B = LedPower(b, rb);
    if (!noBackgroundAdd) F += B;
    if (mode == 1) F /= 2;
    const double W = onTimeMs;
    double P = periodMs;
    // F is weighted by the on-time W; t = 4F / margin must not exceed the off time P − W, and F
    // becomes t spread over that off time. A period not longer than W is taken as W + 1000.
    // Example: B = 0.8, W = 1 and a full amber flash make F = 3.5. The available power 0.25 + 14 −
    // 3.5 is positive and t = 14. With P = 100, 99 ≥ 14 passes and F = 14/99 ≈ 0.14.
    F = W * F / 4;
    if (B < 1.8) {
        const double margin = 1.8 - B;
        const double available = W * margin / 4 + 14 - F;
        if (P <= W) P = W + 1000;
        if (available > 0) {
            const double t = 4 * F / margin;
            if ((P - W) - t < 0) ok = false;
            F = t / (P - W) * margin;
        } else {
            ok = false;
            F = 0;
        }
    } else {
        ok = false;
    }
    const double limit = record.Int(CO::PowerLimits) * 14.0 / 100.0;
    if (B + F > limit || !ok) {
        ok = false;
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = f[static_cast<size_t>(i)] = 0;
    }
    // Green below 0.7, yellow below 1.8, red otherwise; a negative range on either side also
    // paints red.
    if (ok && rb >= 0 && rf >= 0)
        Paint(B + F < 0.7 ? kGreen : B + F < 1.8 ? kYellow : kRed);
    else
        Paint(kRed);
    for (int i = 0; i < 4; ++i) {
        b[static_cast<size_t>(i)] = ClampLevel(b[static_cast<size_t>(i)], 1);
        f[static_cast<size_t>(i)] = ClampLevel(f[static_cast<size_t>(i)], 1);
    }
    return ok;
}

// Flags: 0x8 background photopic, 0x4 flash photopic, 0x80 alternate; 0x4000 restricts conversion
// to the bright range, otherwise it starts from low. A negative colour index clears both heads'
// plans with kRangeNoColor. Heads the output does not drive keep their plan entries.
void TFullFieldState::ComputeDriveLevels(int output, int mode, bool sumFlash, TFlashPlan& plan, double attenuation,
                                         double backgroundIntensity, double flashIntensity, int backgroundColor,
                                         int flashColor, int32_t periodMs, int32_t onTimeMs, int32_t flags) {
    const bool backgroundPhotopic = flags & 0x8;
    const bool flashPhotopic = flags & 0x4;
    const bool alternate = flags & 0x80;
    const bool noBackgroundAdd = alternate || sumFlash;
    const int largest = (flags & 0x4000) ? kRangeBright : kRangeLow;
    if (backgroundColor < 0 || flashColor < 0) {
        for (int h = 0; h < 2; ++h) {
            plan.background[static_cast<size_t>(h)] = {};
            plan.flash[static_cast<size_t>(h)] = {};
            plan.backgroundRange[static_cast<size_t>(h)] = kRangeNoColor;
            plan.flashRange[static_cast<size_t>(h)] = kRangeNoColor;
        }
        return;
    }
    const double bx = TextToFloatDef(ColorItem(backgroundColor).x, 0);
    const double by = TextToFloatDef(ColorItem(backgroundColor).y, 0);
    const double fx = TextToFloatDef(ColorItem(flashColor).x, 0);
    const double fy = TextToFloatDef(ColorItem(flashColor).y, 0);
    bool failed = false;
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(output, head)) continue;
        TLevels& bl = plan.background[static_cast<size_t>(head)];
        TLevels& fl = plan.flash[static_cast<size_t>(head)];
        int& rb = plan.backgroundRange[static_cast<size_t>(head)];
        int& rf = plan.flashRange[static_cast<size_t>(head)];
        auto background = [&](int k) {
            rb = ColorToDriveLevels(head, backgroundPhotopic, false, k, bx, by, backgroundIntensity, 1, bl);
        };
        auto flash = [&](int k) {
            rf = ColorToDriveLevels(head, flashPhotopic, false, k, fx, fy, flashIntensity, attenuation, fl);
        };
        background(largest);
        const TLevels savedBackground = bl;
        const int savedRange = rb;
        flash(largest);
        // When the background lights any LED and the flash is neither xenon nor alternating, both
        // must share a range. A low flash joins a dim or bright background, and a low background
        // joins a dim or bright flash. If they still differ, or a non-bright sum would pass 1 on
        // some LED, both move to bright.
        if (!alternate && rf != kRangeXenon && AnyLed(bl)) {
            if (rf == kRangeLow && (rb == kRangeDim || rb == kRangeBright))
                flash(rb);
            else if (rb == kRangeLow && (rf == kRangeDim || rf == kRangeBright))
                background(rf);
            if (rb != rf || (rb != kRangeBright && SumAboveOne(bl, fl))) {
                if (rb != kRangeBright) background(kRangeBright);
                if (rf != kRangeBright) flash(kRangeBright);
            }
            // With sumFlash the flash carries background plus flash per LED, while the background
            // returns to its first, unshifted levels and range.
            if (sumFlash) {
                for (int i = 0; i < 4; ++i) fl[static_cast<size_t>(i)] += bl[static_cast<size_t>(i)];
                bl = savedBackground;
                rb = savedRange;
            }
        }
        if (!CheckDrivePower(head, mode, noBackgroundAdd, bl, fl, rb, rf, periodMs, onTimeMs)) failed = true;
    }
    // One failing head repaints the indicator red after every head has been checked.
    if (failed) Paint(0xFF);
}
