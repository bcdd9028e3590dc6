#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The kit's own bitmaps by name ("SWON", "BFOCUSDASH", "KEYBOARD", ...),
// drawn at the given size or, without one, at their natural size. An unknown
// name gives a null pixmap.
QPixmap TouchBitmap(const QString& name, QSize size = QSize());
QSize TouchBitmapSize(const QString& name);
