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
// Key events may change the key they are given; 0 means no key.
using TKeyEvent = std::function<void(QObject* Sender, quint16& Key, Qt::KeyboardModifiers Shift)>;
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;

// The touch push rule: a release counts as a push when it lies over the
// control or up to ten pixels below it (all bounds inclusive).
inline bool InsidePushArea(int x, int y, int width, int height) {
    return x >= 0 && x <= width && y >= 0 && y <= height + 10;
}
