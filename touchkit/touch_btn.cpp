/*
 * Adds touch push handling to QPushButton. The platform's clicked signal runs Clicked, which
 * closes an owning dialog with ModalResult and then calls OnClick. A left release inside
 * InsidePushArea calls OnPush, and Enter with the focus calls OnPush directly without a click.
 */
#include "touchkit/touch_btn.h"

#include "core/sound_cue.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

TTouchBtn::TTouchBtn(QWidget* parent) : QPushButton(parent) {
    // Neither auto-default nor default, so a dialog's own Enter handling never clicks this button.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &TTouchBtn::Clicked);
}

TTouchBtn::TTouchBtn(const QString& caption, QWidget* parent) : TTouchBtn(parent) { setText(caption); }

void TTouchBtn::SetGlyph(const QPixmap& glyph) {
    setIcon(QIcon(glyph));
    if (!glyph.isNull()) setIconSize(glyph.deviceIndependentSize().toSize());
}

void TTouchBtn::SetEnabled(bool value) {
    if (!AskGroup(this, value)) return;
    setEnabled(value);
}

void TTouchBtn::Clicked() {
    // done() may destroy the dialog and this button with it; the guarded pointer is then null and
    // OnClick is skipped.
    QPointer<TTouchBtn> self(this);
    if (ModalResult != 0) {
        if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(ModalResult);
    }
    if (self && OnClick) OnClick(this);
}

void TTouchBtn::mousePressEvent(QMouseEvent* event) {
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) PlaySoundCue(-1);
}

void TTouchBtn::mouseReleaseEvent(QMouseEvent* event) {
    // The position and button are read before the base handler, which emits clicked and may delete
    // the button.
    QPointer<TTouchBtn> self(this);
    const QPoint pos = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    QPushButton::mouseReleaseEvent(event);
    if (self && left && InsidePushArea(pos.x(), pos.y(), width(), height()) && OnPush) OnPush(this);
}

void TTouchBtn::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && hasFocus() &&
        focusPolicy() != Qt::NoFocus) {
        PlaySoundCue(-1);
        event->accept();
        if (OnPush) OnPush(this);
        return;
    }
    // Enter with Shift, Ctrl or Alt, or without the focus, is ignored so it goes to the parent
    // rather than to QPushButton.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}
