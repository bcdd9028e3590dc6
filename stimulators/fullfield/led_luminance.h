#pragma once

#include "hardware/calibration_record.h"

#include <QString>

// LED values of a user file given as luminances, against one head's
// calibration record (LED 0 red, 1 green, 2 blue, 3 amber).

// Whether the head of this record has the light (the LEDs by their index,
// 4 the xenon tube): every head has red, green and blue; only the dome has
// amber, and a xenon tube when its record counts any installed.
bool HeadHasLight(const TCalibrationRecord& record, int light);

// True when each value is at most that LED's full-drive luminance on the dim
// range (photopic or scotopic).
bool FitsDimRange(const TCalibrationRecord& record, double red, double green, double blue, double amber,
                  bool photopic);

// Whether the LED has a full-drive luminance on the dim or bright range
// (above 1e-6): a head without that LED, or never calibrated for it, has
// none, and no luminance can be asked of it there.
bool LedHasLuminance(const TCalibrationRecord& record, int led, bool photopic, bool dim);

// The drive level giving `value` on the dim or bright range: value over the
// LED's full-drive luminance there; 0 when it has none (LedHasLuminance).
double LedLevelFromLuminance(const TCalibrationRecord& record, int led, double value, bool photopic, bool dim);

// The luminance of a drive level on that range, rounded as its "%G" text
// with 6 significant digits reads.
double LedLuminanceValue(const TCalibrationRecord& record, int led, bool dim, bool photopic, double level);
