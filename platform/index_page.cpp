/*
 * Draws into an indexed page whose bytes hold one colour index per pixel, row after row. Every
 * primitive clips to the page first through Span, a half-open range of columns or rows, and takes
 * 64-bit coordinates so shapes far off the page or larger than it do not overflow. Ellipses and
 * pies colour the pixels whose centres lie inside, lines stamp a pen rectangle along a Bresenham
 * walk, and RampGrating fills a ramp of colour indexes following a fixed-point phase.
 */
#include "platform/index_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

struct Span {
    int64_t lo = 0, hi = 0;  // [lo, hi)
    bool Empty() const { return hi <= lo; }
};

Span Clip(int64_t start, int64_t length, int32_t limit) {
    // start -5 with length 20 on a page 10 wide gives [0, 10); a non-positive length gives the
    // empty span.
    if (length <= 0) return {};
    return {std::max<int64_t>(start, 0), std::min<int64_t>(start + length, limit)};
}

// Columns whose centres lie within [centre - half, centre + half].
Span CentresWithin(double centre, double half, int32_t limit) {
    // Centre 5 with half 2: lo = ceil(2.5) = 3 and hi = floor(6.5) + 1 = 7, so columns 3 to 6,
    // whose centres 3.5 to 6.5 lie within [3, 7].
    const double lo = std::ceil(centre - half - 0.5);
    const double hi = std::floor(centre + half - 0.5) + 1;
    // Written this way so that NaN bounds also give the empty span.
    if (!(hi > lo)) return {};
    return {static_cast<int64_t>(std::max(lo, 0.0)), static_cast<int64_t>(std::min(hi, double(limit)))};
}

// Liang-Barsky: clips the segment to the box; false when nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin, double xmax, double ymax) {
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to a box edge and outside it is rejected; inside it, that edge puts
        // no limit on t.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    // x1 and y1 are overwritten first, so the second end is computed from the saved start.
    const double ox = x1, oy = y1;
    x1 = ox + t0 * dx;
    y1 = oy + t0 * dy;
    x2 = ox + t1 * dx;
    y2 = oy + t1 * dy;
    return true;
}

}  // namespace

void TIndexPage::Resize(int32_t w, int32_t h, uint8_t fill) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    // Every byte is set to fill; the old pixels are not kept.
    bytes.assign(static_cast<size_t>(width) * height, fill);
}

void TIndexPage::Fill(uint8_t colour) { std::fill(bytes.begin(), bytes.end(), colour); }

void FillRect(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, uint8_t colour) {
    const Span xs = Clip(left, width, page.width);
    const Span ys = Clip(top, height, page.height);
    if (xs.Empty() || ys.Empty()) return;
    for (int64_t y = ys.lo; y < ys.hi; ++y)
        std::memset(page.bytes.data() + y * page.width + xs.lo, colour, static_cast<size_t>(xs.hi - xs.lo));
}

namespace {
// Walks the rows of the ellipse of a rectangle: row(y, columns, cx, cy)
// with the columns whose centres lie inside it and the centre.
template <typename Row>
void EllipseRows(const TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, Row&& row) {
    if (width <= 0 || height <= 0) return;
    const double rx = width / 2.0, ry = height / 2.0;
    const double cx = left + rx, cy = top + ry;
    const Span ys = Clip(top, height, page.height);
    for (int64_t y = ys.lo; y < ys.hi; ++y) {
        // Rows are tested at their centres; a row whose centre lies outside the ellipse's height
        // is skipped.
        const double dy = (y + 0.5 - cy) / ry;
        if (dy * dy > 1) continue;
        const Span xs = CentresWithin(cx, rx * std::sqrt(1 - dy * dy), page.width);
        if (!xs.Empty()) row(y, xs, cx, cy);
    }
}
}  // namespace

void FillEllipse(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, uint8_t colour) {
    EllipseRows(page, left, top, width, height, [&](int64_t y, Span xs, double, double) {
        std::memset(page.bytes.data() + y * page.width + xs.lo, colour, static_cast<size_t>(xs.hi - xs.lo));
    });
}

void FillPie(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, double start, double sweep,
             uint8_t colour) {
    // A zero or non-finite angle draws nothing; a sweep of a full turn or more is the whole
    // ellipse.
    if (!std::isfinite(start) || !std::isfinite(sweep) || sweep == 0) return;
    if (std::fabs(sweep) >= 360) {
        FillEllipse(page, left, top, width, height, colour);
        return;
    }
    // A negative sweep becomes the same arc run forwards: start 90 with sweep -45 covers 45 to 90.
    const double lo = sweep < 0 ? start + sweep : start;
    const double span = std::fabs(sweep);
    EllipseRows(page, left, top, width, height, [&](int64_t y, Span xs, double cx, double cy) {
        for (int64_t x = xs.lo; x < xs.hi; ++x) {
            // Screen rows run downwards; angles count upwards.
            const double a = std::atan2(cy - (y + 0.5), x + 0.5 - cx) * 180 / std::numbers::pi;
            double rel = std::fmod(a - lo, 360.0);
            // With lo 45, a pixel at -90 degrees gives fmod(-135, 360) = -135, then 225, beyond a
            // span of 45, so it stays unchanged.
            if (rel < 0) rel += 360;
            if (rel <= span) page.bytes[static_cast<size_t>(y * page.width + x)] = colour;
        }
    });
}

void StampLine(TIndexPage& page, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t penWidth,
               int32_t penHeight, uint8_t colour) {
    const int32_t pw = std::max(penWidth, 1), ph = std::max(penHeight, 1);
    // Far-away ends are first brought to the page (with the pen around it),
    // so the walk below never runs longer than the page is wide.
    const double xmin = -double(pw), ymin = -double(ph), xmax = page.width, ymax = page.height;
    auto inside = [&](int64_t x, int64_t y) { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; };
    // Ends inside the padded box are drawn as given; rounding clipped ends can move them by up to
    // half a pixel.
    if (!inside(x1, y1) || !inside(x2, y2)) {
        double a = double(x1), b = double(y1), c = double(x2), d = double(y2);
        if (!ClipSegment(a, b, c, d, xmin, ymin, xmax, ymax)) return;
        x1 = std::llround(a), y1 = std::llround(b), x2 = std::llround(c), y2 = std::llround(d);
    }
    const int64_t dx = std::llabs(x2 - x1), dy = -std::llabs(y2 - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy;
    for (;;) {
        // Each point of the walk places the pen's top-left corner there.
        FillRect(page, x1, y1, pw, ph, colour);
        if (x1 == x2 && y1 == y2) break;
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void PutRow(TIndexPage& page, int64_t x, int64_t y, int64_t count, const uint8_t* data) {
    if (!data || y < 0 || y >= page.height) return;
    const Span xs = Clip(x, count, page.width);
    if (xs.Empty()) return;
    // data + (xs.lo - x) skips the source bytes left of the page: x = -3 copies from data[3] into
    // column 0.
    std::memcpy(page.bytes.data() + y * page.width + xs.lo, data + (xs.lo - x), static_cast<size_t>(xs.hi - xs.lo));
}

void RampGrating(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, double cx, double cy,
                 double angle, double period, int32_t halfCycles, int32_t rampStart, int32_t rampLength) {
    const Span xs = Clip(left, width, page.width);
    const Span ys = Clip(top, height, page.height);
    if (xs.Empty() || ys.Empty()) return;
    rampStart = std::clamp(rampStart, 0, 255);
    // The ramp never passes index 255: start 250 with length 20 becomes length 6.
    rampLength = std::clamp(rampLength, 1, 256 - rampStart);
    const double p = std::fabs(period);
    if (!(p >= 1) || !std::isfinite(p) || !std::isfinite(angle) || !std::isfinite(cx) || !std::isfinite(cy)) {
        // A period under one pixel or non-finite inputs give a flat field of rampStart.
        FillRect(page, left, top, width, height, static_cast<uint8_t>(rampStart));
        return;
    }
    const double rad = angle * std::numbers::pi / 180;
    const double ux = std::cos(rad) / p, uy = -std::sin(rad) / p;  // cycles per pixel along x and y
    // The phase runs as a 32-bit fraction of a cycle: it wraps by itself.
    constexpr double kOne = 4294967296.0;
    auto fraction = [&](double cycles) {
        const double f = cycles - std::floor(cycles);
        return static_cast<uint32_t>(static_cast<uint64_t>(f * kOne));
    };
    const uint32_t step = fraction(ux);
    // An odd halfCycles moves the pattern by half a cycle.
    const double shift = (halfCycles & 1) ? 0.5 : 0.0;
    for (int64_t y = ys.lo; y < ys.hi; ++y) {
        // The phase is computed afresh for each row and then stepped along it, so rounding errors
        // do not accumulate across rows.
        uint32_t phase = fraction((xs.lo + 0.5 - cx) * ux + (y + 0.5 - cy) * uy + shift);
        uint8_t* row = page.bytes.data() + y * page.width;
        for (int64_t x = xs.lo; x < xs.hi; ++x) {
            // The top 32 bits of phase times rampLength pick the index: half a cycle (2^31) with
            // length 256 and start 0 gives 128.
            row[x] = static_cast<uint8_t>(rampStart + ((static_cast<uint64_t>(phase) * rampLength) >> 32));
            phase += step;
        }
    }
}
