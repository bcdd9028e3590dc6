/*
 * A two-state switch drawn from one of four bitmaps, chosen by enabled and down state. Down is
 * mirrored into the attributes' Index and can be loaded from a parameter items string, whose raw
 * value text is kept so GetValueText can answer in the same word style. Mouse handlers raise the
 * user callbacks and hold a QPointer, so they stop if a callback deleted the widget.
 */
#include "touchkit/touch_radio.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/sound_cue.h"
#include "touchkit/touch_bitmaps.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

TTouchRadio::TTouchRadio(QWidget* parent) : QWidget(parent) {
    FOn = TouchBitmap(QStringLiteral("SWON"));
    FOff = TouchBitmap(QStringLiteral("SWOFF"));
    FOnDisabled = TouchBitmap(QStringLiteral("SWONDIS"));
    FOffDisabled = TouchBitmap(QStringLiteral("SWOFFDIS"));
    // Without the on bitmap the switch falls back to 45 by 45 pixels.
    resize(FOn.isNull() ? QSize(45, 45) : FOn.size());
}

void TTouchRadio::SetDown(bool value) {
    if (value == FDown) return;
    // Index mirrors Down: 1 when down, 0 when up.
    FAttributes.SetInteger(TATTRIBUTES::Index, value ? 1 : 0);
    FDown = value;
    UpdateView();
}

void TTouchRadio::UpdateView() { update(); }

void TTouchRadio::SetEnabled(bool value) {
    // A false answer from AskGroup drops the request unchanged.
    if (!AskGroup(this, value)) return;
    if (value == GetEnabled()) return;
    setEnabled(value);
    update();
}

void TTouchRadio::SetItemsString(const QString& items) {
    TMODULELIST list;
    QString value;
    ParseParameterValue(items, QLatin1Char('|'), FAttributes, value, false, list);
    // The raw value is kept so GetValueText keeps its style.
    FValueText = value;
    SetDown(TextToBool(value));
}

QString TTouchRadio::GetItemsString() {
    FAttributes.SetTypeLetter(1, QLatin1Char('B'));
    FAttributes.SetInteger(TATTRIBUTES::Index, FDown ? 1 : 0);
    return QStringLiteral("False|True|") + FAttributes.GetText(TATTRIBUTES::Descriptor);
}

void TTouchRadio::SetValueText(const QString& text) { SetDown(TextToBool(text)); }

QString TTouchRadio::GetValueText() const {
    auto is = [this](const char* word) { return FValueText.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    // E.g. stored "on" gives "On" when down and "Off" when up; stored "True", or an empty text,
    // gives "False" when up, while an empty text gives "On" when down.
    if (FDown) return (is("True") || is("False")) ? QStringLiteral("True") : QStringLiteral("On");
    return (is("On") || is("Off")) ? QStringLiteral("Off") : QStringLiteral("False");
}

void TTouchRadio::paintEvent(QPaintEvent*) {
    {
        // The painter ends with this scope, before OnPaint gets the rectangle inset by two pixels,
        // (2,2) to (w-3,h-3).
        QPainter p(this);
        const QPixmap& picture = isEnabled() ? (FDown ? FOn : FOff) : (FDown ? FOnDisabled : FOffDisabled);
        p.drawPixmap(rect(), picture);
    }
    if (OnPaint) OnPaint(this, QRect(QPoint(2, 2), QPoint(width() - 3, height() - 3)));
}

void TTouchRadio::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    QPointer<TTouchRadio> self(this);
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    // The cue plays only if the OnMouseDown handler left the widget alive.
    if (self) PlaySoundCue(-1);
}

void TTouchRadio::mouseReleaseEvent(QMouseEvent* event) {
    // Releases of other buttons are ignored entirely, OnMouseUp included.
    if (event->button() != Qt::LeftButton) return;
    QPointer<TTouchRadio> self(this);
    const QPoint pos = event->position().toPoint();
    if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (self && rect().contains(pos) && OnClick) OnClick(this);
    if (!self) return;
    // Toggles wherever the release happened; OnClick needs it inside rect(), OnPush goes by
    // InsidePushArea.
    SetDown(!FDown);
    if (InsidePushArea(pos.x(), pos.y(), width(), height()) && OnPush) OnPush(this);
}

void TTouchRadio::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A repaint picks the disabled or enabled bitmaps.
    if (event->type() == QEvent::EnabledChange) update();
}
