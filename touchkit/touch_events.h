#pragma once

#include <QObject>
#include <QRect>
#include <functional>

// Events of the touch controls. Each is a plain callable that a screen assigns;
// an empty one is "not assigned".
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TPaintEvent = std::function<void(QObject* Sender, const QRect& Rect)>;
using TMouseEvent =
    std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
// Key events may change the key they are given; 0 means no key. The key is a
// key code as the on-screen keyboard gives it: the character's code, 13 for
// Enter, 9 for Tab, 27 for Esc, 8 for Backspace (KeyEventCode).
using TKeyEvent = std::function<void(QObject* Sender, quint16& Key, Qt::KeyboardModifiers Shift)>;

// The code a key event hands on for a key of the physical keyboard: its
// character's code, the code of Enter, Tab, Esc and Backspace (which Qt
// numbers beyond 16 bits), else Qt's number cut to 16 bits.
inline quint16 KeyEventCode(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Backspace: return 8;
        default: return static_cast<quint16>(qtKey);
    }
}
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;

// The touch push rule: a release counts as a push when it lies over the
// control or up to ten pixels below it (all bounds inclusive).
inline bool InsidePushArea(int x, int y, int width, int height) {
    return x >= 0 && x <= width && y >= 0 && y <= height + 10;
}
