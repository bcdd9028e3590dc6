/*
 * Finds the pictures the screens show. A module's icon comes from the picture file its settings
 * name, or the application's window icon when there is none. The screens' own named pictures are
 * SVG files in the compiled-in resources, which are registered on first use.
 */
#include "screens/module_icon.h"

#include "core/conversions.h"
#include "core/program_folder.h"
#include "touchkit/touch_bitmaps.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

static void InitScreensQrc() { Q_INIT_RESOURCE(screens); }

QIcon ModuleIcon(const QString& iconFile) {
    if (!iconFile.isEmpty()) {
        bool local = false;
        // Only a path that SettingsPathToLocal reports as local is read; any other path gives a
        // null picture and so the window icon.
        const QString path = SettingsPathToLocal(AddPathTo(ProgramFolder(), iconFile), &local);
        const QFileInfo where(path);
        const QPixmap picture = local ? LoadPictureFile(LookUpFileInFolder(where.path(), where.fileName()).path)
                                      : QPixmap();
        if (!picture.isNull()) return QIcon(picture);
    }
    return QGuiApplication::windowIcon();
}

QPixmap ScreenBitmap(const QString& name, QSize size) {
    // The function-local static runs the resource registration once, on the first call, before any
    // resource path is checked.
    static const bool ready = [] {
        InitScreensQrc();
        return true;
    }();
    (void)ready;
    const QString path = QStringLiteral(":/screens/bitmaps/%1.svg").arg(name.toUpper());
    if (!QFile::exists(path)) return QPixmap();
    return RenderSvgPixmap(path, size);
}
