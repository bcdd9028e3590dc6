#pragma once

#include <QPoint>

#include <cstdint>

// Clip flags of a reduced trace.
enum TraceClip : int32_t {
    kClipAbove = 1,   // some point lay above the area (row below 0)
    kClipBelow = 2,   // some point lay below it (row beyond the area height)
    kClipLeft = 4,    // samples lay left of the visible range
    kClipRight = 8,   // samples reached the right end (the reduction stopped)
};

// Rows of reduced points are kept within this magnitude so the painter never
// gets coordinates it cannot draw.
constexpr int32_t kTraceRowLimit = 16383;

// Reduces `count` samples to at most two points per pixel column of the
// visible range [left, right): for each column a vertical stroke from its
// highest to its lowest row, joined to the next column's stroke. Sample i lies
// at time i * step - timeOffset; columns are xOrigin + time / xUnitsPerPixel,
// rows yOrigin + (sample - valueOffset) / yUnitsPerPixel (from the bottom when
// inverted), shifted by screenOffset percent of half the height. Integer
// arithmetic, divisions truncating toward zero.
//
// On return `count` holds the number of points written (never more than
// `capacity`); the result is the clip flags. A trace whose first sample is
// already past the right edge writes nothing.
int32_t ReduceTrace(int32_t& count, QPoint* points, int32_t capacity, const int32_t* samples,
                    int32_t timeOffset, int32_t step, int32_t xUnitsPerPixel, int32_t xOrigin,
                    int32_t valueOffset, int32_t screenOffset, int32_t yUnitsPerPixel,
                    int32_t yOrigin, int32_t left, int32_t right, int32_t height, bool inverted);

class QImage;
class QRect;

// Draws points[0 .. n) as a one-pixel polyline straight into a 32-bit image
// (offset added to every point), touching only pixels inside the clip:
// vertical runs are filled as spans, other segments walked pixel by pixel.
// Every point of the line is drawn, ends included, as a cosmetic pen does.
// The reduced traces are mostly such runs, so this is much cheaper than a
// general painter for the same points.
void DrawTracePolyline(QImage& image, QPoint offset, const QPoint* points, int32_t n, uint32_t rgb,
                       const QRect& clip);
