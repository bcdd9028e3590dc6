#pragma once

// Pictures of the waveform graph for the display tests: grabbed (and kept
// in TAMRIX_GRAB_DIR when set) and read pixel by pixel.

#include "touchkit/graph.h"

#include <QColor>
#include <QDir>
#include <QImage>

// A colour of the engine (0x00BBGGRR).
inline QColor Rgb(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The whole graph drawn anew.
inline QImage GrabGraph(TGraph& graph, const QString& name) {
    graph.Redraw(-1, 1);
    const QImage image = graph.grab().toImage();
    const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    if (!dir.isEmpty()) image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    return image;
}

// Pixels of the colour inside a channel's data area.
inline int CountInArea(const QImage& image, const TGraph& graph, int area, int32_t bgr) {
    const QRect r = graph.DataArea(area)->geometry();
    const QRgb wanted = Rgb(bgr).rgb();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) == wanted;
    return n;
}
