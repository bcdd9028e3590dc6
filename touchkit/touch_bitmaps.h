#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The kit's own bitmaps by name ("SWON", "BFOCUSDASH", "KEYBOARD", ...),
// drawn at the given size or, without one, at their natural size. An unknown
// name gives a null pixmap.
QPixmap TouchBitmap(const QString& name, QSize size = QSize());

// Any SVG (a resource path or a file) drawn at the given size or, without
// one, at its natural size; a null pixmap when it cannot be read.
QPixmap RenderSvgPixmap(const QString& path, QSize size = QSize());
QSize TouchBitmapSize(const QString& name);
