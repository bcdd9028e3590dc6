#include "shell/shell_bitmaps.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

static void InitShellQrc() { Q_INIT_RESOURCE(shell); }

void InitShellResources() {
    static bool done = false;
    if (done) return;
    done = true;
    InitShellQrc();
}

QPixmap ShellBitmap(const QString& name, QSize size) {
    InitShellResources();
    const QString path = QStringLiteral(":/shell/bitmaps/%1.svg").arg(name.toUpper());
    if (!QFile::exists(path)) return QPixmap();
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return QPixmap();
    if (!size.isValid() || size.isEmpty()) size = renderer.defaultSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
