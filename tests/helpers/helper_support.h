#pragma once

// What the helper programs share: saying a line to the test, finding a
// shown window, acting from the event loop, answering a message box. Every
// helper that includes it links the touch kit (through the database).
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>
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

// Pushes (from the event loop) the first of the captions that the box shows
// a button for; false when it shows none of them.
inline bool Answer(TMessageForm* box, const QStringList& captions) {
    for (const QString& caption : captions)
        for (TTouchBtn* button : box->findChildren<TTouchBtn*>())
            if (button->isVisible() && button->GetCaption() == caption) {
                QMetaObject::invokeMethod(button, [button] { button->OnPush(button); }, Qt::QueuedConnection);
                return true;
            }
    return false;
}

// From the event loop on, every message box shown is said on standard output
// ("box: " and its text on one line) and answered with its first button.
inline void SayAndAnswerBoxes() {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [answered = QPointer<QWidget>()]() mutable {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        if (!box || box == answered || !box->isVisible()) return;
        answered = box;
        Say(qPrintable(QStringLiteral("box: ") + box->MessageText().replace(QLatin1Char('\n'), QLatin1Char(' '))));
        for (TTouchBtn* button : box->findChildren<TTouchBtn*>())
            if (button->isVisible()) {
                Answer(box, {button->GetCaption()});
                return;
            }
    });
    timer->start();
}
