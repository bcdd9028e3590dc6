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

// A picture from a file (an icon or a picture a setting names, looked up in
// the program folder by the caller): null when nothing is there or it is no
// picture. Something there that is not a file (a pipe, a device, a folder,
// and a link to one) or a file larger than any picture is not read: the
// picture is left out and that is said, once.
QPixmap LoadPictureFile(const QString& path);
