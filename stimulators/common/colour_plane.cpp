/*
 * Maps palette pixels to colour-space components and back, decides which colours the stimulator's
 * primaries can make, and draws the palette and luminance bar pictures. GamutOf projects the three
 * unit primaries into a chromaticity space's first two components, and ProducibleRGB uses that
 * triangle to reject a colour before converting it to RGB. RenderColourPlane sends every pixel
 * through ScaleXYToSpace and ProducibleRGB, then projects the primaries back with ScaleSpaceToXY
 * to draw over the result. Tabs map to spaces through one fixed table, and zooming rescales a
 * tab's default axes around a centre.
 */
#include "stimulators/common/colour_plane.h"

#include "core/rounding.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr double kPi = 3.141592654;
constexpr QRgb kOutOfGamut = 0xFF3C3C3C;  // RGB (60, 60, 60)

// Levels outside 0..1 are clamped to 0 or 255 first; 0.5 gives 127.5, which rounds half-even to
// 128.
int Level(double v) { return static_cast<int>(RoundHalfEven(255 * std::clamp(v, 0.0, 1.0))); }

// Only these spaces get a primaries triangle and respond to zoom.
bool Chromaticity(int space) {
    return space == COLOR_CIE_XYY || space == COLOR_CIE_UV || space == COLOR_CONE_CHROMA;
}

// Pixel positions far off the palette are held where QPainter can take them.
int HeldPixel(double v) { return static_cast<int>(RoundHalfEven(std::clamp(std::isfinite(v) ? v : 0.0, -1e6, 1e6))); }

}  // namespace

int TabSpace(int tab) {
    static const int spaces[kPickerTabs] = {COLOR_RGB, COLOR_CIE_XYY, COLOR_CIE_UV, COLOR_CONE_CHROMA, COLOR_HSV};
    // Out-of-range tabs fall back to the CIE xyY space.
    return tab >= 0 && tab < kPickerTabs ? spaces[tab] : COLOR_CIE_XYY;
}

int SpaceTab(int space) {
    // First matching tab wins; a space with no tab yields the CIE tab.
    for (int tab = 0; tab < kPickerTabs; ++tab)
        if (TabSpace(tab) == space) return tab;
    return kTabCIE;
}

TAxisRange DefaultAxisRange(int tab) {
    switch (tab) {
        case kTabCIE: return {0, 0.75, 0, 0.75};
        case kTabLUV: return {0, 0.65, 0.1, 0.65};
        case kTabSML: return {-0.1, 0.25, 0, 0.6};
        case kTabHSV: return {-1, 1, -1, 1};
        default: return {0, 1, 0, 1};
    }
}

TAxisRange ZoomedAxisRange(int zoom, int tab, double x, double y) {
    const TAxisRange d = DefaultAxisRange(tab);
    // RGB and HSV tabs ignore both zoom and centre.
    if (zoom == 0 || !Chromaticity(TabSpace(tab))) return d;
    // The factor is 2 to the zoom; for zoom -1 on the CIE tab the span is 0.375, so a centre of
    // (0.3, 0.3) gives 0.1125..0.4875 on each axis.
    const double factor = zoom > 0 ? std::ldexp(1.0, zoom) : 1 / std::ldexp(1.0, -zoom);
    const double w = (d.xMax - d.xMin) * factor / 2, h = (d.yMax - d.yMin) * factor / 2;
    return {x - w, x + w, y - h, y + h};
}

double Degrees(double radians) { return radians * 180 / kPi; }
double Rads(double degrees) { return degrees * kPi / 180; }

void Polar(TColor& colour, double p, double q) {
    double hue;
    // Avoids dividing by zero; straight up is 90 and straight down 270.
    if (p == 0) {
        hue = q >= 0 ? 90 : 270;
    } else {
        hue = Degrees(std::atan(q / p));
        // atan only returns -90..90, so the left half adds 180 and the lower right adds 360,
        // keeping hue in 0..360; (1, -1) gives -45, then 315.
        if (p < 0)
            hue += 180;
        else if (q < 0)
            hue += 360;
    }
    colour[0] = hue;
    colour[1] = std::sqrt(p * p + q * q);
}

void ScaleXYToSpace(int space, const TAxisRange& r, int w, int h, double px, double py, TColor& colour) {
    if (space == COLOR_HSV) {
        // The palette centre is the origin, each edge is at 1, and y is flipped so up is positive.
        const double p = (px - w / 2.0) / (w / 2.0);
        const double q = -(py - h / 2.0) / (h / 2.0);
        Polar(colour, p, q);
    } else if (space == COLOR_RGB) {
        // RGB ignores the axis range and always spans 0..1.
        colour[0] = px / w;
        colour[1] = 1 - py / h;
    } else {
        // Linear on both axes; y is inverted so the top row is yMax.
        colour[0] = r.xMin + px / w * (r.xMax - r.xMin);
        colour[1] = r.yMin + (1 - py / h) * (r.yMax - r.yMin);
    }
}

void ScaleSpaceToXY(int space, const TAxisRange& r, int w, int h, const TColor& colour, int& px, int& py) {
    if (space == COLOR_HSV) {
        const double hue = Rads(colour[0]), sat = colour[1];
        // Inverse of the HSV branch above, with the vertical sign flip undone by the negation.
        px = HeldPixel(std::cos(hue) * w * sat / 2 + w / 2.0);
        py = -HeldPixel(std::sin(hue) * sat * h / 2 - h / 2.0);
        return;
    }
    const double dx = r.xMax - r.xMin, dy = r.yMax - r.yMin;
    // A zero-width span puts the point at 0 instead of dividing by zero.
    px = dx != 0 ? HeldPixel((colour[0] - r.xMin) / dx * w) : 0;
    py = dy != 0 ? HeldPixel((1 - (colour[1] - r.yMin) / dy) * h) : 0;
}

bool TGamut::Inside(const TColor& c) const {
    // HSV accepts any hue with saturation up to 1, plus a small tolerance.
    if (space == COLOR_HSV) return c[1] <= 1 + 1e-9;
    if (!triangle) return true;
    // The same side of all three edges (points on an edge count as inside).
    constexpr double kEdge = 1e-12;
    bool below = false, above = false;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        // Sign of edge i→j crossed with the point; signs on both sides mean outside, whichever way
        // the triangle winds.
        const double cross = (x[j] - x[i]) * (c[1] - y[i]) - (y[j] - y[i]) * (c[0] - x[i]);
        below = below || cross < -kEdge;
        above = above || cross > kEdge;
    }
    return !(below && above);
}

TGamut GamutOf(const TCOLORMATRIX& m, int space) {
    TGamut g;
    g.space = space;
    if (!Chromaticity(space)) return g;
    const TColor primaries[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        TColor c{};
        // A failed conversion leaves `triangle` false, so Inside then accepts every colour.
        if (ConvertColor(m, COLOR_RGB, primaries[i], space, c, false) != 0) return g;
        g.x[i] = c[0];
        g.y[i] = c[1];
    }
    g.triangle = true;
    return g;
}

int ProducibleRGB(const TCOLORMATRIX& m, const TGamut& gamut, const TColor& colour, bool maximise, TColor& rgb) {
    // The triangle test comes first because the conversion only clamps a negative primary at 0
    // without flagging it.
    if (!gamut.Inside(colour)) return COLOR_BELOW_MIN;
    return ConvertColor(m, gamut.space, colour, COLOR_RGB, rgb, maximise);
}

int ProducibleRGB(const TCOLORMATRIX& m, int space, const TColor& colour, bool maximise, TColor& rgb) {
    return ProducibleRGB(m, GamutOf(m, space), colour, maximise, rgb);
}

void RenderColourPlane(QImage& image, const TCOLORMATRIX& m, int space, const TAxisRange& range, double third) {
    const int w = image.width(), h = image.height();
    if (space == COLOR_RGB) {
        for (int py = 0; py < h; ++py) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
            // Green runs from 255 at the top row down to about 255/h at the bottom; red does the
            // same across.
            const int green = static_cast<int>(RoundHalfEven(255 * (1 - double(py) / h)));
            for (int px = 0; px < w; ++px)
                row[px] = qRgb(static_cast<int>(RoundHalfEven(255.0 * px / w)), green, 0);
        }
        return;
    }
    // Pre-filled so pixels that fail ProducibleRGB stay grey.
    image.fill(kOutOfGamut);
    try {
        // Gamut built once per render, not once per pixel.
        const TGamut gamut = GamutOf(m, space);
        TColor colour{0, 0, third, 0}, rgb{};
        for (int py = 0; py < h; ++py) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
            for (int px = 0; px < w; ++px) {
                ScaleXYToSpace(space, range, w, h, px, py, colour);
                colour[2] = third;
                // Maximising shows each chromaticity at its brightest.
                if (ProducibleRGB(m, gamut, colour, true, rgb) == 0)
                    row[px] = qRgb(Level(rgb[0]), Level(rgb[1]), Level(rgb[2]));
            }
        }
        QPainter p(&image);
        p.setPen(Qt::white);
        if (space == COLOR_HSV) {
            p.drawEllipse(0, 0, w - 1, h - 1);
            return;
        }
        QPolygon line;
        const TColor primaries[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        for (const TColor& primary : primaries) {
            TColor c{};
            ConvertColor(m, COLOR_RGB, primary, space, c, false);
            int px = 0, py = 0;
            ScaleSpaceToXY(space, range, w, h, c, px, py);
            line << QPoint(px, py);
        }
        p.drawPolyline(line);
    } catch (const std::exception&) {
        // Primaries that span no colour space: nothing can be shown.
        image.fill(kOutOfGamut);
    }
}

void RenderLuminanceBar(QImage& image, int space, QRgb face) {
    const int w = image.width(), h = image.height();
    image.fill(face);
    const int ramp = w * 3 / 4;
    for (int q = 0; q < h; ++q) {
        // q counts from the bottom; with h = 5 the levels are 0, 64, 128, 191, 255, and a one-row
        // bar is 255.
        const int level = h > 1 ? static_cast<int>(RoundHalfEven(255.0 * q / (h - 1))) : 255;
        const QRgb c = space == COLOR_RGB ? qRgb(0, 0, level) : qRgb(level, level, level);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(h - 1 - q));
        std::fill(row, row + ramp, c);
    }
}

TColor NormaliseToPeak(const TColor& rgb) {
    const double peak = std::max({rgb[0], rgb[1], rgb[2]});
    // Zero, negative or NaN peaks return the input unchanged; {0.2, 0.5, 0.25} becomes {0.4, 1,
    // 0.5}, with the fourth component kept.
    if (!(peak > 0)) return rgb;
    return {rgb[0] / peak, rgb[1] / peak, rgb[2] / peak, rgb[3]};
}
