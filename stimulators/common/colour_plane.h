#pragma once

#include "core/color_matrix.h"

#include <QImage>

// The colour plane of the colour picker: how a pixel of the palette maps
// to a colour of the picker's colour space and back, and the palette and
// luminance bar pictures. Plain functions, so they can be measured without
// a window.

// The axes shown: x and y from minimum to maximum.
struct TAxisRange {
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
};

// Tabs of the picker, left to right, and the colour space of each.
enum : int { kTabRGB = 0, kTabCIE = 1, kTabLUV = 2, kTabSML = 3, kTabHSV = 4, kPickerTabs = 5 };
int TabSpace(int tab);
// The tab of a colour space (CIE for a space without a tab).
int SpaceTab(int space);
// The tab's own axes: RGB 0..1 x 0..1, CIE 0..0.75 x 0..0.75, LUV 0..0.65 x
// 0.1..0.65, S,M+L -0.1..0.25 x 0..0.6, HSV -1..1 x -1..1.
TAxisRange DefaultAxisRange(int tab);
// The tab's axes at a zoom (-8..8, 0 the defaults): each span times 2 to the
// zoom, centred on (x, y). Only the chromaticity tabs zoom.
TAxisRange ZoomedAxisRange(int zoom, int tab, double x, double y);

// Hue (degrees) and saturation of a point of the HSV disc: horizontal and
// vertical from -1 to 1, right and up positive.
void Polar(TColor& colour, double horizontal, double vertical);
double Degrees(double radians);
double Rads(double degrees);

// A palette pixel (px, py) of a w x h palette into the first two components
// of the colour (the third is left as it is), and back.
void ScaleXYToSpace(int space, const TAxisRange& range, int w, int h, double px, double py, TColor& colour);
void ScaleSpaceToXY(int space, const TAxisRange& range, int w, int h, const TColor& colour, int& px, int& py);

// The palette: grey where the display cannot make the colour, else each
// pixel's colour at its brightest (spaces 0, 5, 6 with the primaries'
// triangle drawn over it; HSV with the disc's outline); RGB shows red
// across and green up. `third` is the third component the bar gives.
void RenderColourPlane(QImage& image, const TCOLORMATRIX& matrix, int space, const TAxisRange& range, double third);
// The luminance bar: the left three quarters a ramp from black at the
// bottom to blue (RGB) or white at the top, the rest the face colour.
void RenderLuminanceBar(QImage& image, int space, QRgb face);

// What the primaries can make in a colour space's first two components:
// in the chromaticity spaces (0, 5, 6) the triangle of the three primaries
// (each space is a projection of the primaries' mixtures, so their mixtures
// fill that triangle), in HSV the disc of saturations up to 1, elsewhere
// everything.
struct TGamut {
    int space = COLOR_RGB;
    bool triangle = false;
    double x[3] = {}, y[3] = {};
    bool Inside(const TColor& colour) const;
};
TGamut GamutOf(const TCOLORMATRIX& matrix, int space);

// A colour of `space` as RGB levels: 0 when the primaries can make it, else
// the conversion's flags, or COLOR_BELOW_MIN when it lies outside the gamut
// (a primary would have to go below zero, which the conversion itself only
// holds at 0 without a flag).
int ProducibleRGB(const TCOLORMATRIX& matrix, const TGamut& gamut, const TColor& colour, bool maximise, TColor& rgb);
int ProducibleRGB(const TCOLORMATRIX& matrix, int space, const TColor& colour, bool maximise, TColor& rgb);

// RGB levels scaled so the largest is 1 (unchanged when all are 0).
TColor NormaliseToPeak(const TColor& rgb);
