/*
 * Paints rows of the channel, step, result and colour lists into their given rectangles. Text is
 * white on selected rows and black otherwise. Channel and step rows end with a 16-pixel tick or
 * cross bitmap. The two bitmaps are made once, on first use, and then shared by every call.
 */
#include "screens/list_items.h"

#include "core/conversions.h"
#include "screens/module_icon.h"
#include "touchkit/led_gauge.h"

#include <QPainter>

namespace {

constexpr int kGlyph = 16;

QColor TextColour(bool selected) { return selected ? QColor(Qt::white) : QColor(Qt::black); }

// The tick or the cross at the right end of a row.
void DrawMark(QPainter& painter, const QRect& rect, bool tick) {
    const QPixmap& picture = tick ? ListTick() : ListCross();
    // The mark sits 3 pixels from the right edge, centred vertically. In a row 20 pixels high, it
    // is placed 2 pixels from the top.
    const QRect place(rect.right() - kGlyph - 3, rect.top() + (rect.height() - kGlyph) / 2, kGlyph, kGlyph);
    painter.drawPixmap(place, picture);
}

// "A" or "M" drawn with lines in a w x h box.
void DrawMadeGlyph(QPainter& painter, QRect box, int32_t combined) {
    // combined 1 draws an "A" with its bar one pixel below the middle, 2 draws an "M", and any
    // other value draws nothing.
    painter.setPen(QPen(Qt::black, 1));
    const int l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
    if (combined == 1) {
        const int m = (l + r) / 2;
        painter.drawLine(l, b, m, t);
        painter.drawLine(m, t, r, b);
        painter.drawLine((l + m) / 2, (t + b) / 2 + 1, (m + r) / 2, (t + b) / 2 + 1);
    } else if (combined == 2) {
        const int m = (l + r) / 2;
        painter.drawLine(l, b, l, t);
        painter.drawLine(l, t, m, (t + b) / 2);
        painter.drawLine(m, (t + b) / 2, r, t);
        painter.drawLine(r, t, r, b);
    }
}

}  // namespace

const QPixmap& ListTick() {
    static const QPixmap tick = ScreenBitmap(QStringLiteral("TICK"), QSize(kGlyph, kGlyph));
    return tick;
}

const QPixmap& ListCross() {
    static const QPixmap cross = ScreenBitmap(QStringLiteral("CROSS"), QSize(kGlyph, kGlyph));
    return cross;
}

void PaintChannelItem(QPainter& painter, const QRect& rect, const TChannelItemLook& look, bool selected) {
    painter.setPen(TextColour(selected));
    const QRect number(rect.left() + 4, rect.top(), 20, rect.height());
    painter.drawText(number, Qt::AlignVCenter | Qt::AlignLeft, QString::number(look.number));
    int x = number.right() + 2;
    if (look.grounded) {
        const QRect frame(x, rect.top() + (rect.height() - 16) / 2, 16, 16);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.drawText(frame, Qt::AlignCenter, QStringLiteral("G"));
    }
    // The name always starts 20 pixels past the number, whether or not a "G" box is drawn, so
    // grounded and ungrounded names line up. Its width leaves room for the mark.
    x += 20;
    painter.drawText(QRect(x, rect.top(), rect.right() - x - kGlyph - 6, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, look.name);
    DrawMark(painter, rect, look.visible);
}

void PaintStepItem(QPainter& painter, const QRect& rect, const TStepItemLook& look, bool selected) {
    painter.setPen(TextColour(selected));
    const QRect number(rect.left() + 4, rect.top(), 24, rect.height());
    painter.drawText(number, Qt::AlignVCenter | Qt::AlignLeft, QString::number(look.number));
    const int x = number.right() + 2;
    painter.drawText(QRect(x, rect.top(), rect.right() - x - kGlyph - 6, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, look.description);
    DrawMark(painter, rect, look.visible);
}

void PaintResultItem(QPainter& painter, const QRect& rect, const TResultItemLook& look, bool selected) {
    // The row is laid out as a 13 x 13 swatch, then a 9 x 11 glyph to its right, then a 6 x 6
    // square when there is a comment. The mark goes in the top 19 pixels, and the number is
    // centred below top + 13. The eye name is drawn bottom-left at 80% of the font size, but only
    // when the eye agrees and has a name.
    const int top = rect.top() + 2;
    const QRect swatch(rect.left() + 3, top, 13, 13);
    if (look.swatch) {
        painter.setPen(Qt::black);
        painter.setBrush(look.colour);
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        painter.setBrush(Qt::NoBrush);
    }
    DrawMadeGlyph(painter, QRect(swatch.right() + 3, top + 1, 9, 11), look.combined);
    if (look.comment) painter.fillRect(QRect(swatch.right() + 15, top + 4, 6, 6), Qt::black);
    if (look.displayedAgree) DrawMark(painter, QRect(rect.left(), rect.top(), rect.width(), 17 + 2), look.displayed);
    painter.setPen(TextColour(selected));
    painter.drawText(QRect(rect.left(), top + 13, rect.width(), rect.bottom() - top - 13), Qt::AlignCenter,
                     QString::number(look.number));
    if (look.eyeAgree && !look.eyeName.isEmpty()) {
        QFont small = painter.font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        painter.setFont(small);
        painter.drawText(QRect(rect.left() + 3, rect.top(), rect.width() / 2, rect.height() - 1),
                         Qt::AlignBottom | Qt::AlignLeft, look.eyeName);
    }
}

void PaintColourItem(QPainter& painter, const QRect& rect, const QString& itemText, bool selected) {
    const QRect cell = rect.adjusted(3, 3, -3, -3);
    // The item text is read as a BGR colour number, with 0 given to TextToIntDef as its default. A
    // selected cell gets a 2-pixel white border, and others a 1-pixel black one.
    painter.fillRect(cell, ColorFromBgr(static_cast<uint32_t>(TextToIntDef(itemText, 0))));
    painter.setPen(selected ? QPen(Qt::white, 2) : QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
}
