#pragma once

// Pictures of dialogs for looking at them: grabbed and kept in
// TAMRIX_GRAB_DIR when that is set.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

inline QImage Grab(QWidget& widget, const char* name) {
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    if (!dir.isEmpty()) image.save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    return image;
}
