#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Makes the screens' pictures available (call once after the application
// object exists; again does no harm).
void InitShellResources();

// The screens' own pictures by name ("SYSLEAFL", "SYSLEAFG", "SYSLEAFD",
// "SYSLEAFC", "SYSINFO", "LOGO"), drawn at the
// given size or at their natural size. An unknown name gives a null pixmap.
QPixmap ShellBitmap(const QString& name, QSize size = QSize());
