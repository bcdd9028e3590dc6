// SIGTERM, SIGINT and SIGHUP end each program as its Finish does: the four
// programs run as real processes on one station (Tamrix connected to its
// database and showing the patient screen, the service programs on the
// simulated station with its socat pairs); each signal ends them within 5 s
// with status 0, their child processes and temporary folders gone, and the
// database whole. (A program started with one of them ignored keeps it
// ignored, as a program under nohup must.)
#include "program_station.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

// Whether the process has handlers for the three signals (its start-up has
// installed them).
bool CatchesEndSignals(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
        const quint64 wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
        return (mask & wanted) == wanted;
    }
    return false;
}

struct TProgramCase {
    const char* name;
    const char* executable;  // in the program folder, or a test helper
    bool helper;  // Tamrix, connected to the station's database
    bool withChildren;  // the simulated station's socat pair (the button box)
};

const TProgramCase kPrograms[] = {
    {"Tamrix connected", "tamrix_pressing_start", true, false},
    {"Quellbox", "quellbox", false, true},
    {"Tesslate", "tesslate", false, false},
    {"Huecraft", "huecraft", false, false},
};

}  // namespace

class ProgramSignalsTest : public ::testing::Test {
protected:
    // One station for every program and signal.
    static void SetUpTestSuite() { station_ = new TProgramStation; }
    static void TearDownTestSuite() {
        delete station_;
        station_ = nullptr;
    }
    static TProgramStation* station_;
};

TProgramStation* ProgramSignalsTest::station_ = nullptr;

TEST_F(ProgramSignalsTest, EachProgramEndsCleanlyOnEachSignal) {
    ASSERT_TRUE(station_->Ready());
    const QString uid = QString::number(static_cast<qulonglong>(::getuid()));
    for (const TProgramCase& program : kPrograms) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(QStringLiteral("%1, signal %2").arg(QLatin1String(program.name)).arg(signal).toStdString());
            TestFolder tmp;
            TestFolder runtime;
            QProcess process;
            process.setProcessEnvironment(station_->Environment(tmp, runtime));
            // Started as from a desktop: a program started with a signal
            // ignored (nohup, a background job) keeps it ignored.
            process.setChildProcessModifier([] {
                for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
            });
            const QString executable =
                program.helper ? QCoreApplication::applicationDirPath() + QLatin1Char('/') + program.executable
                               : station_->File(QLatin1String(program.executable));
            process.start(executable, program.helper ? QStringList() : QStringList{QStringLiteral("--simulate")});
            ASSERT_TRUE(process.waitForStarted(10000));
            const qint64 pid = process.processId();
            if (program.helper) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        process.waitForReadyRead(50);
                        return process.canReadLine();
                    },
                    30000))
                    << process.readAllStandardError().toStdString();
                EXPECT_EQ(process.readLine().trimmed(), QByteArray("connected"));
            }
            if (program.withChildren) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !ChildProcesses(pid).isEmpty(); }, 30000))
                    << process.readAllStandardError().toStdString();
            }
            // Its start-up has installed the handlers (a program without
            // them gets the signal all the same, a little later).
            static_cast<void>(QTest::qWaitFor([&] { return CatchesEndSignals(pid); }, 10000));
            const QList<qint64> children = ChildProcesses(pid);

            ASSERT_EQ(::kill(static_cast<pid_t>(pid), signal), 0);
            const bool ended = process.waitForFinished(5000);
            if (!ended) {
                process.kill();
                process.waitForFinished(5000);
            }
            ASSERT_TRUE(ended) << "still running 5 s after the signal";
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            for (const qint64 child : children) EXPECT_TRUE(QTest::qWaitFor([&] { return !ProcessAlive(child); }, 1000)) << child;
            // Nothing of the program is left in the temp folder: the
            // private folder and the engine's lock folder are the user's.
            const QStringList kept{QStringLiteral("tamrix-") + uid, QStringLiteral("tamrix-firebird-") + uid};
            const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
            for (const QString& entry : QDir(tmp.Path()).entryList(all))
                EXPECT_TRUE(kept.contains(entry)) << entry.toStdString();
            EXPECT_EQ(QDir(tmp.File(kept.first())).entryList({QStringLiteral("process-*")}, all), QStringList());

            if (program.helper) {
                const TGfixRun gfix = RunGfix({QStringLiteral("-v"), QStringLiteral("-full")},
                                              station_->File(QStringLiteral("TAMRIX.FDB")), tmp.File(kept.last()));
                EXPECT_EQ(gfix.exitCode, 0);
                EXPECT_TRUE(gfix.output.isEmpty()) << gfix.output.toStdString();
            }
        }
    }
}
