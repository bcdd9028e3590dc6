/*
 * Draws the trigger indicator as a filled circle with a gray outline, centred in the widget. A
 * colour change causes a repaint only when the new colour differs from the current one.
 */
#include "screens/trigger_led.h"

#include <QPainter>

TTriggerLed::TTriggerLed(QWidget* parent) : QWidget(parent), colour_(Qt::darkYellow) {}

void TTriggerLed::SetColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void TTriggerLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(colour_);
    // The diameter is the smaller side minus 2, so the 1-pixel pen stays inside the widget; a
    // 20×20 widget gives 18 at (1,1).
    const int d = std::min(width(), height()) - 2;
    painter.drawEllipse(QRect((width() - d) / 2, (height() - d) / 2, d, d));
}
