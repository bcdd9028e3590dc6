/*
 * Loads the screens' SVG pictures from the compiled "shell" resource set, which is registered once
 * before the first lookup.
 */
#include "shell/shell_bitmaps.h"

#include "touchkit/touch_bitmaps.h"

#include <QFile>

static void InitShellQrc() { Q_INIT_RESOURCE(shell); }

void InitShellResources() {
    static bool done = false;
    if (done) return;
    done = true;
    InitShellQrc();
}

QPixmap ShellBitmap(const QString& name, QSize size) {
    InitShellResources();
    // The name is upper-cased, so "logo" and "LOGO" find the same file.
    const QString path = QStringLiteral(":/shell/bitmaps/%1.svg").arg(name.toUpper());
    if (!QFile::exists(path)) return QPixmap();
    return RenderSvgPixmap(path, size);
}
