#pragma once

#include <QString>
#include <cstdint>

// Pixels that a visual angle covers on a display with this pixel pitch
// (interline width, micrometres) at this view distance (millimetres):
// round(2 d tan(angle / 2) / w), halves to even. 0 when the pitch is 0, the
// angle is 0 or negative or a value is not a number; never above
// kMaxPatternPixels.
int32_t VisualAngleToPixels(double interlineWidth, double viewDistance, double angle);
constexpr int32_t kMaxPatternPixels = 1 << 20;

// A spatial size for showing: in degrees the stored text itself (with the
// decimal point); in minutes of arc the value times 60, or for cycles per
// degree divided by 60, with four significant digits.
void SizeToDisplay(const QString& value, bool inDegrees, QString& out, bool isCycles);
// A fixation or patch size or a patch eccentricity: in minutes of arc with
// at most two decimals.
void SmallSizeToDisplay(const QString& value, bool inDegrees, QString& out);

// The display frame time in microseconds: the pattern card's when the card
// is present, else the QVT's 100 Hz.
int32_t FrameTime(bool vsgPresent);
