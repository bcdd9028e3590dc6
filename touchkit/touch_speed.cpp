/*
 * A push button painted with the style's command panel, sunken while down or while the left button
 * is held over it. Press handles the press; the release handler calls it when no press was seen.
 * The release then ends the drag, clicks when the drag ends inside, and pushes. A click
 * down-latches the button in its group, releasing siblings of the same parent and group index
 * directly through their FDown. Handlers are guarded by a QPointer in case a callback deletes the
 * button.
 */
#include "touchkit/touch_speed.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/sound_cue.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>

TTouchSpeed::TTouchSpeed(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    resize(25, 25);
}

TTouchSpeed::TTouchSpeed(const QString& caption, QWidget* parent) : TTouchSpeed(parent) { FCaption = caption; }

void TTouchSpeed::SetCaption(const QString& value) {
    FCaption = value;
    update();
}
void TTouchSpeed::SetGlyph(const QPixmap& value) {
    FGlyph = value;
    update();
}
void TTouchSpeed::SetGroupIndex(int value) {
    FGroupIndex = value;
    // Index 0 means no group, so the button is forced up.
    if (value == 0) SetDown(false);
}

void TTouchSpeed::SetDown(bool value) {
    if (FGroupIndex == 0) value = false;
    if (value == FDown) return;
    FDown = value;
    if (value && parentWidget()) {
        // Only direct children of the same parent are searched; each one is released without its
        // SetDown.
        for (TTouchSpeed* other : parentWidget()->findChildren<TTouchSpeed*>(Qt::FindDirectChildrenOnly))
            if (other != this && other->FGroupIndex == FGroupIndex && other->FDown) {
                other->FDown = false;
                other->update();
            }
    }
    update();
}

void TTouchSpeed::SetEnabled(bool value) {
    if (!AskGroup(this, value)) return;
    // Unlike SetDown there is no same-value check: every accepted call enables or disables and
    // repaints.
    setEnabled(value);
    update();
}

void TTouchSpeed::SetItemsString(const QString& items) {
    TMODULELIST list;
    QString value;
    ParseParameterValue(items, QLatin1Char('|'), FAttributes, value, false, list);
    FValueText = value;
    SetDown(TextToBool(value));
}

void TTouchSpeed::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton option;
    option.initFrom(this);
    const bool sunken = FDown || (FDragging && FMouseInside);
    option.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    if (FDown) option.state |= QStyle::State_On;
    // No focus frame is ever drawn.
    option.state &= ~QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &p, this);
    QRect r = rect().adjusted(2, 2, -2, -2);
    // The content moves one pixel down and right while sunken.
    if (sunken) r.translate(1, 1);
    if (!FGlyph.isNull()) {
        QSize gs = FGlyph.deviceIndependentSize().toSize();
        QPixmap glyph = FGlyph;
        if (!isEnabled()) glyph = QIcon(FGlyph).pixmap(gs, QIcon::Disabled);
        const int textWidth = FCaption.isEmpty() ? 0 : p.fontMetrics().horizontalAdvance(FCaption) + 4;
        // E.g. r 40 wide, glyph 16, caption 12 plus 4: x = left + (40 - 16 - 16) / 2 = left + 4,
        // caption at left + 24.
        const int x = r.left() + (r.width() - gs.width() - textWidth) / 2;
        p.drawPixmap(x, r.top() + (r.height() - gs.height()) / 2, glyph);
        r.setLeft(x + gs.width() + 4);
        if (!FCaption.isEmpty()) {
            p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
        }
        return;
    }
    // The caption is drawn as it is: "&" is a key of its own, not a marker.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, FCaption);
}

void TTouchSpeed::Press(QMouseEvent* event) {
    FPressed = true;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        FDragging = true;
        FMouseInside = true;
        // repaint, not update, so the sunken look shows before the handlers run.
        repaint();
    }
    QPointer<TTouchSpeed> self(this);
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (!self) return;
    PlaySoundCue(Sound);
    // Whatever control in the window held the focus loses it.
    if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
}

void TTouchSpeed::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) Press(event);
}

void TTouchSpeed::mouseMoveEvent(QMouseEvent* event) {
    // Only a left-button hold tracks the pointer, switching the sunken look as it leaves or
    // re-enters.
    if (!FDragging) return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != FMouseInside) {
        FMouseInside = inside;
        update();
    }
}

void TTouchSpeed::Click() {
    // Without a group only OnClick fires; a down button stays down unless AllowAllUp.
    if (FGroupIndex != 0) {
        if (FDown) {
            if (AllowAllUp) SetDown(false);
        } else {
            SetDown(true);
        }
    }
    if (OnClick) OnClick(this);
}

void TTouchSpeed::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) return;
    QPointer<TTouchSpeed> self(this);
    // A release without a seen press runs Press first, so OnMouseDown and the cue still happen.
    if (!FPressed) Press(event);
    if (!self) return;
    const QPoint pos = event->position().toPoint();
    if (button == Qt::LeftButton) {
        // A click needs a left-button drag begun by this button and a release inside it.
        const bool wasDragging = FDragging;
        FDragging = false;
        repaint();
        if (OnMouseUp) OnMouseUp(this, button, event->modifiers(), pos.x(), pos.y());
        if (!self) return;
        if (wasDragging && rect().contains(pos)) Click();
        if (!self) return;
    } else if (OnMouseUp) {
        OnMouseUp(this, button, event->modifiers(), pos.x(), pos.y());
        if (!self) return;
    }
    // FPressed stays set when a handler deleted the button and an early return skipped this.
    FPressed = false;
    if (!InsidePushArea(pos.x(), pos.y(), width(), height())) return;
    if (OnPush) OnPush(this);
    // Pushed runs for left-button pushes only, and only if OnPush left the button alive.
    if (self && button == Qt::LeftButton) Pushed();
}
