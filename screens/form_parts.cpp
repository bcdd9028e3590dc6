/*
 * Builds the small widgets that forms share, plus one painted mark. Labels, switches and buttons
 * are each created as children of the given parent, which owns them through Qt's parent chain.
 * Each is set at fixed geometry in a 13-pixel Liberation Sans font, bold for buttons. The tick or
 * cross is painted with a 3-pixel pen, and the painter's state is saved and restored around it.
 */
#include "screens/form_parts.h"

#include "touchkit/touch_button.h"
#include "touchkit/touch_radio.h"

#include <QLabel>
#include <QPainter>

QFont FormFont(bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setBold(bold);
    return font;
}

QLabel* AddFormLabel(QWidget* parent, const QString& text, const QRect& rect, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(FormFont(false));
    label->setAlignment(alignment);
    label->setGeometry(rect);
    return label;
}

TTouchRadio* AddFormSwitch(QWidget* parent, const QString& name, const QString& caption, QPoint at) {
    auto* radio = new TTouchRadio(parent);
    radio->setObjectName(name);
    // The switch is 56 x 28 pixels. Its 160-pixel caption starts 6 pixels to its right, vertically
    // centred on the same 28-pixel band.
    radio->setGeometry(at.x(), at.y(), 56, 28);
    AddFormLabel(parent, caption, QRect(at.x() + 62, at.y(), 160, 28), Qt::AlignVCenter | Qt::AlignLeft);
    return radio;
}

TTouchButton* AddFormButton(QWidget* parent, const QString& name, const QString& caption, const QRect& rect) {
    auto* button = new TTouchButton(parent);
    button->setObjectName(name);
    button->setFont(FormFont(true));
    button->SetCaption(caption);
    button->setGeometry(rect);
    return button;
}

void DrawTickOrCross(QPainter& painter, const QRect& rect, bool on) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(on ? QColor(0, 160, 0) : QColor(Qt::red));
    pen.setWidth(3);
    painter.setPen(pen);
    if (on) {
        // The tick runs from the left middle down to a third of the width at the bottom, then up
        // to the top-right corner.
        painter.drawLine(rect.left(), rect.center().y(), rect.left() + rect.width() / 3, rect.bottom());
        painter.drawLine(rect.left() + rect.width() / 3, rect.bottom(), rect.right(), rect.top());
    } else {
        painter.drawLine(rect.topLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomLeft());
    }
    painter.restore();
}
