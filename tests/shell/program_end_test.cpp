// A program ends when it is asked, with every window, thread and helper
// process it started: the programs run as processes of their own on the
// simulated station, on an X display of the test's own (Xvfb), where the
// pattern stimulus shows in its window drawn through OpenGL by a thread of
// its own, as on a clinic's PC with one screen. Each program's own exit
// (Tamrix's "Finish & Shut Down" to the desktop, Tesslate's "Exit",
// Quellbox's and Huecraft's "Close") ends it, and so does SIGTERM, SIGINT or
// SIGHUP at the box of its start, on its main screen and while Tesslate
// presents the pattern. Each ends with status 0 (no crash), its child
// processes (the station's socat pairs) gone with it, and the next start of
// the same program, on the same display with the same runtime folder, runs
// to its main screen.
#include "program_station.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// How a started program was seen.
struct TSeen {
    bool said = false;    // it said the line waited for
    QByteArray words;     // what it said up to then
    QList<qint64> children;  // its child processes then
};

struct TEnd {
    bool ended = false;  // within the bound
    bool crashed = false;  // ended by a signal (a segmentation fault)
    int code = -1;
    QString errors;
};

}  // namespace

class ProgramEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        station_ = new TProgramStation;
        display_ = new TXServer;
        if (!display_->Start()) {
            delete display_;
            display_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
        delete station_;
        station_ = nullptr;
    }
    void SetUp() override {
        if (!display_) GTEST_SKIP() << "Xvfb is not available";
        ASSERT_TRUE(station_->Ready());
    }

    // Starts the program through the helper that works its screens, on the
    // simulated station, and waits (at most a minute) until it says `line`
    // (or a line beginning with it).
    TSeen Start(QProcess& process, const char* program, const char* script, const QByteArray& line) {
        QProcessEnvironment env = station_->Environment(tmp_, runtime_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display_->Display());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("TAMRIX_TEST_SCRIPT"), QLatin1String(script));
        process.setProcessEnvironment(env);
        // Started as from a desktop: nothing ignored that a signal needs.
        process.setChildProcessModifier([] {
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        });
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/program_ending"),
                      {QLatin1String(program), QStringLiteral("--simulate")});
        TSeen seen;
        if (!process.waitForStarted(10000)) return seen;
        seen.said = QTest::qWaitFor(
            [&] {
                process.waitForReadyRead(20);
                while (process.canReadLine()) {
                    const QByteArray said = process.readLine();
                    seen.words += said;
                    if (said.startsWith(line)) return true;
                }
                return process.state() == QProcess::NotRunning;
            },
            60000) &&
                    process.state() == QProcess::Running;
        seen.children = ChildProcesses(process.processId());
        return seen;
    }

    // Waits at most `ms` for the end; a program still running then is
    // killed.
    static TEnd End(QProcess& process, int ms) {
        TEnd end;
        end.ended = process.state() == QProcess::NotRunning || process.waitForFinished(ms);
        if (!end.ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        end.crashed = process.exitStatus() == QProcess::CrashExit;
        end.code = process.exitCode();
        end.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return end;
    }

    static void ExpectEndedWell(const TEnd& end, const QList<qint64>& children) {
        EXPECT_TRUE(end.ended) << "still running; it wrote: " << end.errors.toStdString();
        EXPECT_FALSE(end.crashed) << end.errors.toStdString();
        EXPECT_EQ(end.code, 0) << end.errors.toStdString();
        for (const qint64 child : children)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !ProcessAlive(child); }, 2000)) << "child " << child << " left";
    }

    // The next start runs to its main screen (and SIGTERM ends it).
    void ExpectStartsAgain(const char* program) {
        QProcess again;
        const TSeen seen = Start(again, program, "main", "main");
        EXPECT_TRUE(seen.said) << "the next start did not come up; it said: " << seen.words.toStdString()
                               << again.readAllStandardError().toStdString();
        if (seen.said) ::kill(static_cast<pid_t>(again.processId()), SIGTERM);
        ExpectEndedWell(End(again, 10000), seen.children);
    }

    static TProgramStation* station_;
    static TXServer* display_;
    TestFolder tmp_;
    TestFolder runtime_;
};

TProgramStation* ProgramEndTest::station_ = nullptr;
TXServer* ProgramEndTest::display_ = nullptr;

// The program's own exit as its user gives it: a click of the mouse on the
// exit control of its window (and on "Windows" in Tamrix's box), sent to the
// X display as a user's click comes (xdotool), the program in a process of
// its own. It ends with status 0, its windows, its thread and its socat
// pair gone, and the next start runs.
TEST_F(ProgramEndTest, EachProgramsOwnExitEndsItWithItsWindowsAndHelpers) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not available";
    struct Case {
        const char* program;
        bool socat;  // the station's button box on a socat pair
        int clicks;  // the exit, and Tamrix's "Windows"
        const char* script = "finish";
        const char* line = "main";
    };
    for (const Case& c : {Case{"tamrix", true, 2}, Case{"tesslate", false, 1}, Case{"quellbox", true, 1},
                          Case{"huecraft", false, 1},
                          // Exit while the pattern runs in its window.
                          Case{"tesslate", false, 1, "run-finish", "running"}}) {
        SCOPED_TRACE(std::string(c.program) + " " + c.script);
        QProcess process;
        const TSeen seen = Start(process, c.program, c.script, c.line);
        ASSERT_TRUE(seen.said) << seen.words.toStdString() << process.readAllStandardError().toStdString();
        if (c.socat) {
            EXPECT_FALSE(seen.children.isEmpty()) << "no socat pair to see go";
        }
        process.write("finish\n");
        // Each point the program names is clicked, again while nothing
        // follows (a window just shown may not take the first click).
        QByteArray said;
        int clicked = 0;
        QStringList point;
        QElapsedTimer lastClick;
        const auto click = [&] {
            QProcess tool;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display_->Display());
            tool.setProcessEnvironment(env);
            tool.start(xdotool, {QStringLiteral("mousemove"), point.value(1), point.value(2), QStringLiteral("click"),
                                 QStringLiteral("1")});
            EXPECT_TRUE(tool.waitForFinished(10000)) << "xdotool did not end";
            lastClick.start();
        };
        const bool ended = QTest::qWaitFor(
            [&] {
                process.waitForReadyRead(20);
                while (process.canReadLine()) {
                    const QByteArray line = process.readLine().trimmed();
                    said += line + '\n';
                    if (!line.startsWith("click ")) continue;
                    point = QString::fromLatin1(line).split(QLatin1Char(' '));
                    ++clicked;
                    click();
                }
                if (process.state() == QProcess::NotRunning) return true;
                if (!point.isEmpty() && lastClick.elapsed() > 2000) click();
                return false;
            },
            30000);
        EXPECT_TRUE(ended) << "still running after the clicks; it said " << said.toStdString();
        EXPECT_EQ(clicked, c.clicks) << said.toStdString();
        ExpectEndedWell(End(process, 10000), seen.children);
        ExpectStartsAgain(c.program);
    }
}

TEST_F(ProgramEndTest, EachSignalEndsTheProgramFromItsFirstBoxOn) {
    struct Case {
        const char* program;
        const char* script;
        const char* line;
    };
    const Case cases[] = {
        // The start tells that the stimulus screen is missing, in a box.
        {"tamrix", "box", "box: There is no screen 1 for the pattern stimulus"},
        {"tamrix", "main", "main"},
        {"tesslate", "box", "box: There is no screen 1 for the pattern stimulus"},
        {"tesslate", "main", "main"},
        {"tesslate", "run", "running"},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2, signal %3")
                             .arg(QLatin1String(c.program), QLatin1String(c.line))
                             .arg(signal)
                             .toStdString());
            QProcess process;
            const TSeen seen = Start(process, c.program, c.script, c.line);
            ASSERT_TRUE(seen.said) << seen.words.toStdString() << process.readAllStandardError().toStdString();
            ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);
            ExpectEndedWell(End(process, 10000), seen.children);
        }
    }
    ExpectStartsAgain("tamrix");
    ExpectStartsAgain("tesslate");
}

// A signal while a program is still being made, before its application
// object is there (it comes as the program connects to its display, the
// slowest part of that): each of the three ends each program as its own
// exit does, with status 0, and the next start runs.
TEST_F(ProgramEndTest, ASignalBeforeTheApplicationIsThereEndsTheProgram) {
    const QString preload = QCoreApplication::applicationDirPath() + QStringLiteral("/libsignal_at_display.so");
    ASSERT_TRUE(QFileInfo::exists(preload));
    for (const char* program : {"tamrix", "tesslate", "quellbox", "huecraft"}) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(QStringLiteral("%1, signal %2").arg(QLatin1String(program)).arg(signal).toStdString());
            QProcess process;
            QProcessEnvironment env = station_->Environment(tmp_, runtime_);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display_->Display());
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.insert(QStringLiteral("LD_PRELOAD"), preload);
            env.insert(QStringLiteral("TAMRIX_SIGNAL_AT_DISPLAY"), QString::number(signal));
            process.setProcessEnvironment(env);
            process.setChildProcessModifier([] {
                for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
            });
            process.start(station_->File(QLatin1String(program)), {QStringLiteral("--simulate")});
            ASSERT_TRUE(process.waitForStarted(10000));
            const TEnd end = End(process, 20000);
            EXPECT_TRUE(end.errors.contains(QLatin1String("signalled at the display connection")))
                << end.errors.toStdString();
            ExpectEndedWell(end, {});
        }
        ExpectStartsAgain(program);
    }
}

// A program killed outright (kill -9: no handler, no destructor runs) leaves
// no helper behind: the socat pairs that Tamrix and Quellbox start for the
// simulated station's button box go with it.
TEST_F(ProgramEndTest, AKilledProgramLeavesNoHelper) {
    for (const char* program : {"tamrix", "quellbox"}) {
        SCOPED_TRACE(program);
        QProcess process;
        const TSeen seen = Start(process, program, "main", "main");
        ASSERT_TRUE(seen.said) << seen.words.toStdString() << process.readAllStandardError().toStdString();
        ASSERT_FALSE(seen.children.isEmpty()) << "no socat pair to see go";
        for (const qint64 child : seen.children) EXPECT_TRUE(ProcessAlive(child));
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        for (const qint64 child : seen.children)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !ProcessAlive(child); }, 5000)) << "child " << child << " left";
        ExpectStartsAgain(program);
    }
}
