#pragma once

#include "engine/test_model.h"
#include "screens/test_method_module.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>

// Every wait of a test that goes through the screens is bounded: past its
// limit the test fails, saying what the modal window left showed, the
// running test is stopped, and that window is closed (by the test's own
// way of leaving it, else rejected or closed), every 100 ms until the test
// has unwound.
class RunWatchdog {
public:
    // `what` names the work in the failure ("the walk", ...); `leave`
    // closes a modal window the test knows and returns true, else false.
    void Start(int limitMs, std::string what, std::function<bool(QWidget* modal)> leave = {}) {
        what_ = std::move(what);
        leave_ = std::move(leave);
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this, limitMs] {
            if (clock_.elapsed() < limitMs) return;
            QWidget* modal = QApplication::activeModalWidget();
            if (!timedOut_) {
                QString shown;
                if (modal)
                    for (QLabel* label : modal->findChildren<QLabel*>()) shown += label->text() + QLatin1Char(' ');
                ADD_FAILURE() << what_ << " did not finish in time; on the screen: " << shown.toStdString();
            }
            timedOut_ = true;
            if (TestMethodModule().Screen() && TestMethodModule().State().CurrentTest)
                TestMethodModule().State().CurrentTest->SetRunState(0);
            if (leave_ && leave_(modal)) return;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            else if (modal) modal->close();
        });
        clock_.start();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    bool TimedOut() const { return timedOut_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    bool timedOut_ = false;
    std::string what_;
    std::function<bool(QWidget*)> leave_;
};
