/*
 * Converts between LED drive levels and luminances with one head's calibration record. Each
 * conversion reads the LED's full-drive luminance from the record's matrix, picking the dim or
 * bright table and the photopic or scotopic row. A full-drive luminance at or below 1e-6 counts as
 * none.
 */
#include "stimulators/fullfield/led_luminance.h"

#include "stimulators/fullfield/user_file_text.h"

namespace CO = CalibrationOffset;

namespace {
double FullDriveLuminance(const TCalibrationRecord& record, int led, bool photopic, bool dim) {
    return record.Matrix(dim ? CO::MatrixD : CO::MatrixB, photopic ? CO::MatrixPhotopic : CO::MatrixScotopic, led);
}
}  // namespace

bool HeadHasLight(const TCalibrationRecord& record, int light) {
    // Lights 0 to 2 pass for any record; light 3 needs the record type to match, and light 4 also
    // a positive tube count.
    if (light < 3) return true;
    if (record.Type() != kHardwareAuravault) return false;
    return light == 3 || record.Int(CO::TubesInstalled) > 0;
}

bool FitsDimRange(const TCalibrationRecord& record, double red, double green, double blue, double amber,
                  bool photopic) {
    const double v[4] = {red, green, blue, amber};
    // The negated comparison also fails a NaN value, so NaN never fits the dim range.
    for (int led = 0; led < 4; ++led)
        if (!(v[led] <= FullDriveLuminance(record, led, photopic, true))) return false;
    return true;
}

namespace {
// A full-drive luminance at or below this is none.
constexpr double kNoLuminance = 1e-6;
}  // namespace

bool LedHasLuminance(const TCalibrationRecord& record, int led, bool photopic, bool dim) {
    return FullDriveLuminance(record, led, photopic, dim) > kNoLuminance;
}

double LedLevelFromLuminance(const TCalibrationRecord& record, int led, double value, bool photopic, bool dim) {
    const double lum = FullDriveLuminance(record, led, photopic, dim);
    // Returning 0 here avoids dividing by a zero or tiny luminance.
    if (!(lum > kNoLuminance)) return 0;
    return value / lum;
}

double LedLuminanceValue(const TCalibrationRecord& record, int led, bool dim, bool photopic, double level) {
    return UserNumberValue(level * FullDriveLuminance(record, led, photopic, dim), 6);
}
