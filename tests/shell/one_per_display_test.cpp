// One Tamrix per user and display, with real processes on two X servers: a
// second start on the same display brings the first forward, says so on
// standard output and ends; a start on the other display runs. What comes
// forward is the window the operator is using, not the main screen under it.
#include "shell/program_entry.h"
#include "program_station.h"
#include "support/test_support.h"

#include <QDir>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <unistd.h>

TEST(OnePerDisplay, ASecondStartOnTheSameDisplayOnlyBringsTheFirstForward) {
    TXServer first;
    TXServer second;
    if (!first.Start() || !second.Start()) GTEST_SKIP() << "Xvfb is not available";
    TProgramStation station;
    ASSERT_TRUE(station.Ready());
    TestFolder tmp;
    const QString privateFolder = tmp.File(QStringLiteral("tamrix-%1").arg(static_cast<qulonglong>(::getuid())));
    const auto listening = [&] {
        return QDir(privateFolder).entryList({QStringLiteral("tamrix-*.instance")}, QDir::System).size();
    };
    const auto start = [&](QProcess& process, const QString& display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("TMPDIR"), tmp.Path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.Path());
        process.setProcessEnvironment(env);
        process.start(station.File(QStringLiteral("tamrix")), QStringList());
        return process.waitForStarted(10000);
    };

    QProcess running;
    ASSERT_TRUE(start(running, first.Display()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listening() == 1; }, 30000)) << running.readAllStandardError().toStdString();

    // The same display, once named with its screen: brought forward, said, ended.
    for (const QString& display : {first.Display(), first.Display() + QStringLiteral(".0")}) {
        QProcess again;
        ASSERT_TRUE(start(again, display));
        ASSERT_TRUE(again.waitForFinished(30000));
        EXPECT_EQ(again.exitCode(), 0);
        EXPECT_EQ(QString::fromLocal8Bit(again.readAllStandardOutput()).trimmed(), AlreadyRunningText());
    }

    // The other display: an instance of its own.
    QProcess other;
    ASSERT_TRUE(start(other, second.Display()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listening() == 2; }, 30000)) << other.readAllStandardError().toStdString();
    EXPECT_EQ(other.state(), QProcess::Running);
    EXPECT_EQ(QString::fromLocal8Bit(other.readAllStandardOutput()), QString());

    for (QProcess* process : {&running, &other}) {
        ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
        if (!process->waitForFinished(10000)) process->kill();
        process->waitForFinished(5000);
    }
}

// A second start while the patient screen is in use (minimised, so that its
// coming forward shows) brings that screen back, and neither shows nor
// raises the main screen under it.
TEST(OnePerDisplay, ASecondStartBringsForwardTheScreenInUse) {
    TProgramStation station;
    ASSERT_TRUE(station.Ready());
    TestFolder tmp;
    TestFolder runtime;
    QProcessEnvironment env = station.Environment(tmp, runtime);
    env.insert(QStringLiteral("TAMRIX_TEST_MINIMISE_IN_USE"), QStringLiteral("1"));

    QProcess running;
    running.setProcessEnvironment(env);
    running.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tamrix_pressing_start"), QStringList());
    ASSERT_TRUE(running.waitForStarted(10000));
    QStringList said;
    const auto saidLine = [&](const QString& line) {
        return QTest::qWaitFor(
            [&] {
                running.waitForReadyRead(50);
                while (running.canReadLine()) said << QString::fromLocal8Bit(running.readLine()).trimmed();
                return said.contains(line);
            },
            30000);
    };
    ASSERT_TRUE(saidLine(QStringLiteral("minimised TSubjectsForm")))
        << said.join(QLatin1Char('|')).toStdString() << running.readAllStandardError().toStdString();

    QProcess again;
    again.setProcessEnvironment(env);
    again.start(station.File(QStringLiteral("tamrix")), QStringList());
    ASSERT_TRUE(again.waitForFinished(30000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(again.readAllStandardOutput()).trimmed(), AlreadyRunningText());

    EXPECT_TRUE(saidLine(QStringLiteral("restored TSubjectsForm"))) << said.join(QLatin1Char('|')).toStdString();
    for (const QString& main : {QStringLiteral("shown TBackgroundForm"), QStringLiteral("raised TBackgroundForm")})
        EXPECT_FALSE(said.contains(main)) << said.join(QLatin1Char('|')).toStdString();

    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    if (!running.waitForFinished(10000)) running.kill();
    running.waitForFinished(5000);
}
