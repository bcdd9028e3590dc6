#include "platform/power.h"
#include "platform/single_instance.h"
#include "platform/system_clock.h"
#include "platform/system_command.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Records the tools called and answers with a fixed code and text.
struct ToolRecorder {
    ToolRecorder(int code, QString answer) {
        SetSystemCommandRunner([this, code, answer](const QString& program, const QStringList& arguments,
                                                    QString* output) {
            calls.append(QStringList{program} + arguments);
            if (output) *output = answer;
            return code;
        });
    }
    ~ToolRecorder() { SetSystemCommandRunner({}); }
    QList<QStringList> calls;
};

}  // namespace

TEST(SystemLayers, ShutdownAndClockPassArgumentListsAndReportRefusals) {
    {
        ToolRecorder tools(0, QString());
        QString error;
        EXPECT_TRUE(RequestSystemShutdown(&error));
        EXPECT_TRUE(SetSystemLocalTime(QDateTime(QDate(2026, 3, 4), QTime(0, 5, 9)), &error));
        ASSERT_EQ(tools.calls.size(), 2);
        EXPECT_EQ(tools.calls[0], (QStringList{"systemctl", "poweroff"}));
        // The date and time travel as one argument, never through a shell.
        EXPECT_EQ(tools.calls[1], (QStringList{"timedatectl", "set-time", "2026-03-04 00:05:09"}));
    }
    {
        ToolRecorder tools(1, QStringLiteral("Failed to set time: Automatic time synchronization is enabled"));
        QString error;
        EXPECT_FALSE(SetSystemLocalTime(QDateTime(QDate(2026, 3, 4), QTime(12, 0)), &error));
        EXPECT_TRUE(error.contains(QLatin1String("Automatic time synchronization")));
        error.clear();
        EXPECT_FALSE(RequestSystemShutdown(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    {
        ToolRecorder tools(3, QString());
        QString error;
        EXPECT_FALSE(RequestSystemShutdown(&error));
        EXPECT_TRUE(error.contains(QLatin1String("3")));
        EXPECT_FALSE(SetSystemLocalTime(QDateTime(), &error));
        EXPECT_EQ(tools.calls.size(), 1);  // an invalid time is never handed on
    }
}

TEST(SystemLayers, MissingToolIsAFailure) {
    QString output;
    EXPECT_EQ(RunSystemCommand(QStringLiteral("/nonexistent/tool"), {}, &output), -1);
    EXPECT_FALSE(output.isEmpty());
}

namespace {

// A second start runs on its own thread, as a second process would, while
// the first instance keeps serving its event loop here.
TSingleInstance::TClaim ClaimFromThread(const QString& folder, int waitMs) {
    TSingleInstance::TClaim result = TSingleInstance::ciFirst;
    QThread* thread = QThread::create([&]() {
        TSingleInstance second(QStringLiteral("tamrix"), folder);
        result = second.Claim(waitMs);
    });
    thread->start();
    QElapsedTimer timer;
    timer.start();
    while (!thread->isFinished() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    thread->wait();
    delete thread;
    return result;
}

}  // namespace

TEST(SingleInstance, SecondStartAsksTheFirstToComeForward) {
    TestFolder folder;
    int activations = 0;
    {
        TSingleInstance first(QStringLiteral("tamrix"), folder.Path());
        first.OnActivate = [&]() { ++activations; };
        ASSERT_EQ(first.Claim(1000), TSingleInstance::ciFirst);
        EXPECT_TRUE(first.Listening());
        EXPECT_EQ(ClaimFromThread(folder.Path(), 1000), TSingleInstance::ciOtherAsked);
        EXPECT_EQ(activations, 1);
        // The start lock is never held while the program runs.
        QLockFile lock(first.LockPath());
        EXPECT_TRUE(lock.tryLock(0));
    }
    // The first one ended: the next start runs.
    TSingleInstance third(QStringLiteral("tamrix"), folder.Path());
    EXPECT_EQ(third.Claim(1000), TSingleInstance::ciFirst);
}

TEST(SingleInstance, StaleSocketIsTakenOverAndHeldLockTimesOut) {
    TestFolder folder;
    {
        TSingleInstance probe(QStringLiteral("tamrix"), folder.Path());
        // A socket file left by an instance that crashed.
        QFile stale(probe.SocketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    TSingleInstance first(QStringLiteral("tamrix"), folder.Path());
    EXPECT_EQ(first.Claim(1000), TSingleInstance::ciFirst);
    EXPECT_TRUE(first.Listening());

    // Another start holds the start lock for longer than the wait.
    QLockFile held(first.LockPath());
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_EQ(ClaimFromThread(folder.Path(), 200), TSingleInstance::ciTimedOut);
}
