#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The icon of a module from the icon file its settings name (a file of the
// program folder unless the name holds a folder). A missing or unreadable
// file gives the program's own icon.
QIcon ModuleIcon(const QString& iconFile);

// The screens' own pictures by name ("TICK", "CROSS", "EXIT"), drawn at the
// given size or at their natural size; a null pixmap for an unknown name.
QPixmap ScreenBitmap(const QString& name, QSize size = QSize());
