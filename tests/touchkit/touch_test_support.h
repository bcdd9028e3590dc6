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
#include <QTimer>
#include <QWidget>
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

// Runs the action on the next modal widget once it shows.
inline void WhenModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->isActiveWindow()) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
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
    if (answers.isEmpty()) return;
    WhenModal([answers](QWidget* box) mutable {
        const BoxAnswer first = answers.takeFirst();
        if (first.text) *first.text = BoxText(box);
        AnswerBoxes(answers);
        PushButton(box, first.caption);
    });
}
