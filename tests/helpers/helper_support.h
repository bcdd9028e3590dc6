#pragma once

// What the helper programs share: saying a line to the test, finding a
// shown window, acting from the event loop.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

// A line on standard output, at once.
inline void Say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// The shown top-level window of that class, or none.
template <class T>
T* Shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<T*>(widget); form && form->isVisible()) return form;
    return nullptr;
}

// Calls `action` from the event loop (not from inside the caller, which may
// be a timer that must go on ticking while the action runs).
inline void Later(std::function<void()> action) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
}
