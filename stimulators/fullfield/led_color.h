#pragma once

#include <QString>
#include <vector>

// One entry of the full-field module's colour list. The CIE texts hold a
// number; an entry whose x equals its y and is 0 or below is a colour code
// (-9 .. 0 the built-in LED colours, -10 and below the xenon tube).
struct TLEDCOLOR {
    QString name;  // at most 16 characters
    QString x;     // at most 8 characters
    QString y;     // at most 8 characters
};
using TLEDColorList = std::vector<TLEDCOLOR>;

// Colour codes of the built-in entries.
constexpr int kColorWhite6500 = -9;
constexpr int kColorAmber = -6;
constexpr int kColorYellow = -5;
constexpr int kColorRed = -4;
constexpr int kColorGreen = -3;
constexpr int kColorBlue = -2;
constexpr int kColorRod = -1;
constexpr int kColorPeak = 0;
constexpr int kColorXenon = -10;

// Appends an entry; the texts are cut to the lengths the entry holds.
void AddColor(const QString& name, const QString& x, const QString& y, TLEDColorList& list);

// Appends the user colours of three '|'-separated lists matched by
// position (empty items but the last removed first). A name without both
// coordinates, or an empty name, is left out.
void BuildColorList(const QString& names, const QString& xList, const QString& yList, TLEDColorList& list);

// True for a colour code: x equal to y and 0 or below.
bool IsColorCode(double x, double y);
// True for the xenon tube: x and y both -10 or below.
bool IsXenonColor(double x, double y);

// 1-based position of needle in text ignoring case; 0 when absent.
int PosNoCase(const QString& needle, const QString& text);

// 0 below 1e-6 (and for a value that is not a number), the maximum above
// it, else the value.
double ClampLevel(double value, double maximum);

// Range codes of the conversions and their labels on the dialog.
enum : int {
    kRangeBright = 0,
    kRangeDim = 1,
    kRangeLow = 2,
    kRangeXenon = 3,
    kRangeNoColor = -3,
    kRangeOutOfGamut = -4,
};
// "Off" for -4 .. -1, "Bri", "Dim", "Low", "Xen" for 0 .. 3; empty otherwise.
QString RangeLabelText(int range);
