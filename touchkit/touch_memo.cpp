/*
 * Opens the on-screen keyboard instead of in-place editing when the touch-screen option is on,
 * triggered by typed keys and by left-button releases. A keyboard that is accepted replaces the
 * whole text and marks the document modified.
 */
#include "touchkit/touch_memo.h"

#include "core/sound_cue.h"
#include "core/touch_screen_keyboard.h"
#include "touchkit/keyboard_form.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

TTouchMemo::TTouchMemo(QWidget* parent) : QPlainTextEdit(parent) {
    FAttributes.Parse(QStringLiteral("SAN:0:32000"));
}

bool TTouchMemo::EditWithKeyboard() {
    if (!TouchScreenKeyboard) return false;
    PlaySoundCue(-1);
    QPointer<TTouchMemo> self(this);
    auto* keyboard = new TKeyboardForm(window());
    keyboard->Setup(&FAttributes, toPlainText(), {}, {}, {}, true, true, false, QString());
    // exec runs a modal loop, so self is checked before the memo is touched again. Only result 1
    // takes the text, and the method returns true even when the keyboard is cancelled.
    const int result = keyboard->exec();
    const QString text = keyboard->GetText();
    delete keyboard;
    if (self && result == 1) {
        setPlainText(text);
        document()->setModified(true);
    }
    return true;
}

void TTouchMemo::keyPressEvent(QKeyEvent* event) {
    // Only keys that type a character open the keyboard; that key is not typed.
    const QString text = event->text();
    // Ctrl and Alt combinations, and keys that produce no text, go to the normal editor.
    const bool types = !text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (types && EditWithKeyboard()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TTouchMemo::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<TTouchMemo> self(this);
    QPlainTextEdit::mouseReleaseEvent(event);
    if (self && event->button() == Qt::LeftButton) EditWithKeyboard();
}
