#include "touchkit/touch_bitmaps.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {
QString ResourcePath(const QString& name) { return QStringLiteral(":/touchkit/%1.svg").arg(name); }
}  // namespace

QSize TouchBitmapSize(const QString& name) {
    QSvgRenderer renderer(ResourcePath(name));
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

QPixmap TouchBitmap(const QString& name, QSize size) { return RenderSvgPixmap(ResourcePath(name), size); }

QPixmap RenderSvgPixmap(const QString& path, QSize size) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return QPixmap();
    if (!size.isValid() || size.isEmpty()) size = renderer.defaultSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
