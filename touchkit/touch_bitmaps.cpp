/*
 * Turns named SVG resources and SVG files into pixmaps, reports a named resource's natural size,
 * and loads picture files through a size-capped read. TouchBitmap and TouchBitmapSize both map a
 * name to a resource path with ResourcePath, and TouchBitmap hands that path to RenderSvgPixmap,
 * which draws onto a transparent pixmap.
 */
#include "touchkit/touch_bitmaps.h"

#include "core/message_hook.h"
#include "platform/regular_file.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {
// Far more than any icon or picture of a screen.
constexpr qint64 kMaxPictureBytes = qint64{16} << 20;

// A name such as "KEYBOARD" becomes ":/touchkit/KEYBOARD.svg"; a name with no such resource makes
// the renderer invalid.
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
    // The default QSize() is both invalid and empty, so leaving out the size draws at the SVG's
    // own size.
    if (!size.isValid() || size.isEmpty()) size = renderer.defaultSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QPixmap LoadPictureFile(const QString& path) {
    QByteArray bytes;
    QString why;
    const TFileCheck read = ReadRegularFile(path, kMaxPictureBytes, &bytes, &why);
    // Only a refused read is reported to the user.
    if (read == TFileCheck::Refused)
        ShowWarningOnce(QStringLiteral("The picture %1 is left out: %2").arg(path, why));
    QPixmap picture;
    // Any other result that is not Regular, or bytes no image reader accepts, give a null pixmap
    // without a message.
    if (read != TFileCheck::Regular || !picture.loadFromData(bytes)) return QPixmap();
    return picture;
}
