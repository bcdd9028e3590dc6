#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One video page of the software pattern card: a colour index per pixel,
// row by row. Every routine here clips to the page, whatever coordinates
// it is given, so nothing is ever written outside it.
struct TIndexPage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;

    void Resize(int32_t w, int32_t h, uint8_t fill);
    void Fill(uint8_t colour);
    uint8_t At(int32_t x, int32_t y) const { return bytes[static_cast<size_t>(y) * width + x]; }
};

// Rectangles are left, top, width, height; nothing is drawn for a width or
// height of 0 or less.
void FillRect(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, uint8_t colour);
// The pixels whose centres lie inside the ellipse of the rectangle.
void FillEllipse(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, uint8_t colour);
// The part of that ellipse between `start` and `start + sweep` degrees,
// anticlockwise from the right (a negative sweep runs clockwise); a sweep
// of 360 degrees or more is the whole ellipse, 0 draws nothing.
void FillPie(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, double start, double sweep,
             uint8_t colour);
// A line from point to point (both included) drawn with a pen of
// penWidth by penHeight pixels whose top-left corner follows the line.
void StampLine(TIndexPage& page, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t penWidth,
               int32_t penHeight, uint8_t colour);
// `count` indexes from `data` as one row starting at (x, y).
void PutRow(TIndexPage& page, int64_t x, int64_t y, int64_t count, const uint8_t* data);
// A ramp of `rampLength` indexes from `rampStart` repeating every |period|
// pixels along the axis at `angle` degrees (anticlockwise from the right),
// phase 0 at (cx, cy), shifted by `halfCycles` half periods; fills the
// rectangle. A period below one pixel fills it with the ramp's start.
void RampGrating(TIndexPage& page, int64_t left, int64_t top, int64_t width, int64_t height, double cx, double cy,
                 double angle, double period, int32_t halfCycles, int32_t rampStart, int32_t rampLength);
