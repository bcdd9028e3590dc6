/*
 * A bevelled panel with a caption and mouse events, plus helpers for its bevels and a
 * black-and-white highlight. Colour setters go through ApplyPalette so the palette follows FColor
 * and FFontColor. Painting fills with FColor, draws the outer bevel and then the inner one, each
 * shrinking the rectangle, and places the caption in the space left. A release fires OnMouseUp,
 * then OnClick if it lies inside the panel, then OnPush under the push rule with slack.
 */
#include "touchkit/touch_panel.h"

#include "core/sound_cue.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

// rect shrinks by one pixel on each side per ring, width rings in all, so the caller's next
// drawing lands inside the bevel. A width of 0 or less draws nothing.
void DrawBevel(QPainter& painter, QRect& rect, bool lowered, int width) {
    const QColor light = Qt::white;
    const QColor dark(128, 128, 128);
    const QColor topLeft = lowered ? dark : light;
    const QColor bottomRight = lowered ? light : dark;
    for (int i = 0; i < width; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        painter.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
        painter.setPen(bottomRight);
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        rect.adjust(1, 1, -1, -1);
    }
}

TTouchPanel::TTouchPanel(QWidget* parent) : QWidget(parent) {
    FColor = QApplication::palette().color(QPalette::Button);
    setAutoFillBackground(false);
    ApplyPalette();
    resize(185, 41);
}

void TTouchPanel::ApplyPalette() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FColor);
    pal.setColor(QPalette::WindowText, FFontColor);
    setPalette(pal);
    update();
}

void TTouchPanel::SetCaption(const QString& value) {
    FCaption = value;
    update();
}
void TTouchPanel::SetColor(const QColor& value) {
    FColor = value;
    ApplyPalette();
}
void TTouchPanel::SetFontColor(const QColor& value) {
    FFontColor = value;
    ApplyPalette();
}
void TTouchPanel::SetBevelOuter(TBevelCut value) {
    FBevelOuter = value;
    update();
}
void TTouchPanel::SetBevelInner(TBevelCut value) {
    FBevelInner = value;
    update();
}
void TTouchPanel::SetBevelWidth(int value) {
    // Widths below 1 become 1.
    FBevelWidth = qMax(value, 1);
    update();
}
void TTouchPanel::SetAlignment(TTextAlign value) {
    FAlignment = value;
    update();
}

void TTouchPanel::SetDown(bool value) {
    // Has no effect unless DownEnabled is set. The down state shows only as a lowered outer bevel.
    if (!DownEnabled || value == FDown) return;
    FDown = value;
    SetBevelOuter(value ? bvLowered : bvRaised);
}

void TTouchPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, FColor);
    if (FBevelOuter != bvNone) DrawBevel(p, r, FBevelOuter == bvLowered, FBevelWidth);
    if (FBevelInner != bvNone) DrawBevel(p, r, FBevelInner == bvLowered, FBevelWidth);
    if (!FCaption.isEmpty()) {
        const int h = FAlignment == taLeftJustify ? Qt::AlignLeft
                      : FAlignment == taRightJustify ? Qt::AlignRight
                                                     : Qt::AlignHCenter;
        // A disabled panel paints its caption grey whatever its font colour.
        p.setPen(isEnabled() ? FFontColor : QColor(128, 128, 128));
        p.setFont(font());
        // The caption keeps 2 pixels from the inner edge of the bevels on the left and right.
        p.drawText(r.adjusted(2, 0, -2, 0), h | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
    }
}

void TTouchPanel::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (event->button() == Qt::LeftButton) PlaySoundCue(-1);
}

void TTouchPanel::mouseReleaseEvent(QMouseEvent* event) {
    // The user handlers may destroy the panel, so self is checked after OnMouseUp and again after
    // OnClick.
    QPointer<TTouchPanel> self(this);
    const QPoint pos = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (self && left && rect().contains(pos) && OnClick) OnClick(this);
    if (self && left && InsidePushArea(pos.x(), pos.y(), width(), height()) && OnPush) OnPush(this);
}

void HighlightPanel(TTouchPanel* panel, bool on) {
    if (!panel) return;
    if (on) {
        // Turning the highlight off restores the colours saved by the most recent call that turned
        // it on.
        panel->FSavedColor = panel->FColor;
        panel->FSavedFontColor = panel->FFontColor;
        panel->FColor = Qt::black;
        panel->FFontColor = Qt::white;
    } else {
        panel->FColor = panel->FSavedColor;
        panel->FFontColor = panel->FSavedFontColor;
    }
    panel->ApplyPalette();
}
