#pragma once

#include "core/program_folder.h"
#include "core/sound_cue.h"
#include "support/test_support.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QTest>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>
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
//
// A test that fails never hangs on a window nobody answers: a message box
// that stays on top with nothing to answer it (no action left for it, or its
// action done without closing it) is closed after a few seconds, and once
// the test has failed any modal window left so within a moment; each is
// named in a failure; the windows still open at the end of a test are
// closed and named too, and the answers it left for boxes that never came
// fail it and are dropped. A window whose action is still at work is never
// taken for stuck.
class ModalAnswerQueue : public QObject {
public:
    // How long a window may wait on top with nothing to answer it: before
    // the test has failed, and after.
    static constexpr int kPatienceMs = 3000;
    static constexpr int kPatienceAfterFailureMs = 500;

    static ModalAnswerQueue& Instance() {
        static ModalAnswerQueue* queue = new ModalAnswerQueue;
        return *queue;
    }
    void Enqueue(std::function<void(QWidget*)> action) {
        actions_.push_back(std::move(action));
        Watch();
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
        if (event->type() == QEvent::Hide && watched == handled_) Forget();
        // A modal window that shows is watched, whether or not an answer waits.
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow() && widget->isModal()) Watch();
        }
        return false;
    }

private:
    // Reports the test's failures and ends: an ended test's windows and
    // answers do not reach the next one.
    class Listener : public ::testing::EmptyTestEventListener {
    public:
        explicit Listener(ModalAnswerQueue& queue) : queue_(queue) {}
        void OnTestPartResult(const ::testing::TestPartResult& result) override {
            if (result.failed()) queue_.failed_ = true;
        }
        void OnTestEnd(const ::testing::TestInfo&) override { queue_.EndOfTest(); }

    private:
        ModalAnswerQueue& queue_;
    };

    ModalAnswerQueue() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        qApp->installEventFilter(this);
        failed_ = ::testing::Test::HasFailure();
        ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(*this));
    }
    void Watch() {
        if (!timer_.isActive()) timer_.start();
    }
    void Forget() { handled_ = nullptr; }
    static QWidget* TopModal() {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal->isVisible() ? modal : nullptr;
    }
    static bool IsMessageBox(QWidget* widget) {
        return qobject_cast<TMessageForm*>(widget) || widget->inherits("QMessageBox");
    }
    static QString Describe(QWidget* widget) {
        QString text = QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" \"") +
                       widget->windowTitle() + QLatin1Char('"');
        if (auto* form = qobject_cast<TMessageForm*>(widget)) text += QStringLiteral(": ") + form->MessageText();
        return text;
    }
    // Closes the window as its close box does, and says so in a failure that
    // shows at once.
    void CloseUnanswered(QWidget* widget, const char* why) {
        ADD_FAILURE() << why << ", closed: " << Describe(widget).toStdString();
        std::fflush(stdout);
        if (widget == handled_) Forget();
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->done(2);
        else
            widget->close();
    }
    void EndOfTest() {
        for (int i = 0; i < 20; ++i) {
            QWidget* modal = TopModal();
            if (!modal) break;
            CloseUnanswered(modal, "A window was left open at the end of the test");
            QApplication::processEvents();
        }
        // An answer asked for a box that never came is a test that did not
        // go as it meant to.
        if (const int left = Drop(); left > 0)
            ADD_FAILURE() << (left == 1 ? std::string("1 answer was left for a box that never came")
                                        : std::to_string(left) + " answers were left for boxes that never came");
        Forget();
        watched_ = nullptr;
        failed_ = false;
    }
    void Tick() {
        QWidget* modal = TopModal();
        if (!modal) {
            watched_ = nullptr;
            if (actions_.empty()) timer_.stop();
            return;
        }
        if (modal != watched_) {
            watched_ = modal;
            waiting_.start();
        }
        // An action at work on the window (its own waits run this timer).
        if (busy_.contains(modal)) {
            waiting_.start();
            return;
        }
        if (!actions_.empty() && modal != handled_ && modal->isActiveWindow()) {
            Dispatch(modal);
            waiting_.start();
            return;
        }
        if ((failed_ || IsMessageBox(modal)) &&
            waiting_.elapsed() > (failed_ ? kPatienceAfterFailureMs : kPatienceMs)) {
            watched_ = nullptr;
            CloseUnanswered(modal, failed_ ? "A window was left waiting after the test had failed"
                                           : "A message box was left with nothing to answer it");
        }
    }
    void Dispatch(QWidget* modal) {
        Forget();
        handled_ = modal;
        std::function<void(QWidget*)> action = std::move(actions_.front());
        actions_.pop_front();
        // Run from a posted call, not from this timer's own slot: an action
        // that opens a nested modal needs this timer to go on ticking, and
        // a timer does not fire again while its own slot is running.
        QMetaObject::invokeMethod(
            this,
            [this, action = std::move(action), target = QPointer<QWidget>(modal)]() {
                if (!target) return;
                QWidget* at = target;
                busy_.append(at);
                action(at);
                busy_.removeOne(at);
                waiting_.start();
            },
            Qt::QueuedConnection);
    }
    QTimer timer_;
    QPointer<QWidget> handled_;
    QPointer<QWidget> watched_;
    QElapsedTimer waiting_;
    // Windows whose actions are running (compared, never followed).
    QList<QWidget*> busy_;
    bool failed_ = false;
    std::deque<std::function<void(QWidget*)>> actions_;
};

// The queue watches from the start of the run, so that a window left open by
// a test that asked for no answer is closed (and named) at its end too.
class ModalAnswerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ModalAnswerQueue::Instance(); }
};
inline ::testing::Environment* const kModalAnswerEnvironment =
    ::testing::AddGlobalTestEnvironment(new ModalAnswerEnvironment);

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

// The system icon a message box shows: "stop", "question", "warning" or
// "information"; empty for none or a picture of its own.
inline QString BoxIcon(QWidget* box) {
    auto* form = qobject_cast<TMessageForm*>(box);
    if (!form || !form->IconImage->isVisibleTo(form)) return QString();
    const QImage shown = form->IconImage->pixmap().toImage();
    const std::pair<QStyle::StandardPixmap, const char*> kinds[] = {
        {QStyle::SP_MessageBoxCritical, "stop"},
        {QStyle::SP_MessageBoxQuestion, "question"},
        {QStyle::SP_MessageBoxWarning, "warning"},
        {QStyle::SP_MessageBoxInformation, "information"}};
    for (const auto& [kind, name] : kinds)
        if (QApplication::style()->standardIcon(kind).pixmap(32, 32).toImage().convertToFormat(shown.format()) == shown)
            return QString::fromLatin1(name);
    return QString();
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
