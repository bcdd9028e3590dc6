#pragma once

#include "core/program_folder.h"
#include "core/sound_cue.h"
#include "support/test_support.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QTest>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

// Kit ready, sounds on and recorded by kind ("1" for TXWAV1.WAV, "2" for
// TXWAV2.WAV) instead of played.
class TouchKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        folder_.Write(QStringLiteral("TXWAV1.WAV"), "RIFF");
        folder_.Write(QStringLiteral("TXWAV2.WAV"), "RIFF");
        SetProgramFolder(folder_.Path());
        SetPlaySounds(true);
        SetSoundPlayer([this](const QString& path) { sounds_ += path.endsWith(QLatin1String("1.WAV")) ? "1" : "2"; });
    }
    void TearDown() override {
        SetPlaySounds(false);
        SetSoundPlayer({});
        SetProgramFolder(QString());
    }
    TestFolder folder_;
    QString sounds_;
};

// Saves a picture of the widget when TAMRIX_GRAB_DIR names a folder.
inline void SaveGrab(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Waits for modal widgets on behalf of a test: the actions run one per modal
// widget, strictly in the order they were asked for, so answers given ahead
// for a chain of boxes never race each other. A widget already handled is
// left alone until it has been hidden (a box still closing is not answered
// twice); a form shown again after hiding counts as a new modal.
class ModalAnswerQueue : public QObject {
public:
    static ModalAnswerQueue& Instance() {
        static ModalAnswerQueue* queue = new ModalAnswerQueue;
        return *queue;
    }
    void Enqueue(std::function<void(QWidget*)> action) {
        actions_.push_back(std::move(action));
        if (!timer_.isActive()) timer_.start();
    }
    // Drops the actions that no modal widget has had yet (asked for boxes
    // that did not come); their count.
    int Drop() {
        const int count = int(actions_.size());
        actions_.clear();
        return count;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == handled_ && event->type() == QEvent::Hide) Forget();
        return false;
    }

private:
    ModalAnswerQueue() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    }
    void Forget() {
        if (handled_) handled_->removeEventFilter(this);
        handled_ = nullptr;
    }
    void Tick() {
        if (actions_.empty()) {
            timer_.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->isActiveWindow()) return;
        if (modal == handled_) return;
        Forget();
        handled_ = modal;
        modal->installEventFilter(this);
        std::function<void(QWidget*)> action = std::move(actions_.front());
        actions_.pop_front();
        // Run from a posted call, not from this timer's own slot: an action
        // that opens a nested modal needs this timer to go on ticking, and
        // a timer does not fire again while its own slot is running.
        QMetaObject::invokeMethod(
            this,
            [action = std::move(action), target = QPointer<QWidget>(modal)]() {
                if (target) action(target);
            },
            Qt::QueuedConnection);
    }
    QTimer timer_;
    QPointer<QWidget> handled_;
    std::deque<std::function<void(QWidget*)>> actions_;
};

// Runs the action on the next modal widget once it shows (after the actions
// asked for before it have had theirs).
inline void WhenModal(std::function<void(QWidget*)> action) {
    ModalAnswerQueue::Instance().Enqueue(std::move(action));
}

// Pushes the button with that caption on a modal box.
inline void PushButton(QWidget* box, const QString& caption) {
    for (TTouchBtn* button : box->findChildren<TTouchBtn*>()) {
        if (button->isVisible() && button->GetCaption() == caption) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << caption.toStdString();
}

// The text of a message box.
inline QString BoxText(QWidget* box) {
    auto* form = qobject_cast<TMessageForm*>(box);
    return form ? form->MessageText() : QString();
}

// Answers the next message box with the button and remembers its text.
inline void AnswerNextBox(const QString& caption, QString* text = nullptr) {
    WhenModal([caption, text](QWidget* box) {
        if (text) *text = BoxText(box);
        PushButton(box, caption);
    });
}

// Answers the next boxes in turn, each with its button, remembering texts.
struct BoxAnswer {
    QString caption;
    QString* text = nullptr;
};
inline void AnswerBoxes(QList<BoxAnswer> answers) {
    for (const BoxAnswer& answer : answers) AnswerNextBox(answer.caption, answer.text);
}
