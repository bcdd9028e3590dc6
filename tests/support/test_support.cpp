/*
 * Holds helpers shared by the tests: a temporary folder, file hashes, process states and children
 * read from /proc, gfix runs, the source and program folders, and the tick clock. The other group
 * reruns the current test on a display of its own. RunAgainOnXDisplay calls RunTestOnXDisplay,
 * which starts a TXServer and sets up an xcb environment. RunTestAgain then launches this same
 * program, filtered to the current test, and reads its report.
 */
#include "support/test_support.h"

#include "core/date_time.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

// The folder and everything in it go when the TestFolder is destroyed.
TestFolder::TestFolder() { dir_.setAutoRemove(true); }

void TestFolder::Write(const QString& name, const QByteArray& bytes) const {
    QFile f(File(name));
    // Truncate replaces what an earlier Write left; a file that cannot be opened is left
    // unwritten, without a report.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray TestFolder::Read(const QString& name) const {
    QFile f(File(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QByteArray ProcessState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    // "pid (name) state ...": the name may hold blanks.
    const QByteArray line = stat.readAll();
    // In "57 (a b) S 1 ...", the last ')' is the one after the name even when the name holds one;
    // +2 skips ") " and lands on "S".
    return line.mid(line.lastIndexOf(')') + 2, 1);
}

QList<qint64> ChildProcesses(qint64 pid) {
    QList<qint64> children;
    // Names that are not numbers are skipped; a process gone between listing and opening is
    // skipped below.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks.
        const QByteArray line = stat.readAll();
        // Fields start at the state: in "57 (sh) S 42 ...", fields are "S", "42", ..., so 57 is a
        // child of 42.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid) children << child;
    }
    return children;
}

bool ProcessAlive(qint64 pid) {
    const QByteArray state = ProcessState(pid);
    // A zombie counts as ended; empty means /proc has no entry.
    return !state.isEmpty() && state != "Z";
}

TGfixRun RunGfix(const QStringList& options, const QString& database, const QString& lockFolder) {
    QProcess gfix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!lockFolder.isEmpty()) env.insert(QStringLiteral("FIREBIRD_LOCK"), lockFolder);
    gfix.setProcessEnvironment(env);
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), options + QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
    TGfixRun run;
    // After 60 s without an end, the run keeps exitCode -1 and empty output; a crash also gives
    // -1.
    if (!gfix.waitForFinished(60000)) return run;
    run.exitCode = gfix.exitStatus() == QProcess::NormalExit ? gfix.exitCode() : -1;
    run.output = gfix.readAll();
    return run;
}

QString SourceFolder() {
    // The environment may point elsewhere; else the tree this build came from.
    const char* dir = std::getenv("TAMRIX_SOURCE_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QStringLiteral(TAMRIX_TEST_SOURCE_DIR);
}

QString BuiltProgramFolder() {
    const char* dir = std::getenv("TAMRIX_PROGRAM_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}

void UseFastClock(int factor) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // Ticks start at 1000000 and advance factor times the elapsed milliseconds: factor 10 after
    // 250 ms gives 1002500. The shared pointer keeps the timer alive inside the copied function.
    SetTickSource([timer, factor] { return 1000000 + timer->elapsed() * factor; });
}

void UseSystemClock() { SetTickSource({}); }

bool TXServer::Start() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return false;
    // With -displayfd 1, Xvfb writes the display number it picked onto its standard output, which
    // is read below.
    process_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
    if (!process_.waitForStarted(10000)) return false;
    // Waits up to 10 s per chunk until a whole line is there.
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(process_.readLine().trimmed());
    // A bare ":" means no number was read.
    return display_.size() > 1;
}

TXServer::~TXServer() {
    process_.terminate();
    // Kill follows only when terminate has not ended the server within 5 s.
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
}

bool RunTestOnXDisplay(bool& skipped, QString& output) {
    skipped = false;
    TXServer server;
    if (!server.Start()) {
        skipped = true;
        output = QStringLiteral("Xvfb is not available");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.Display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return RunTestAgain(env, output);
}

bool RunTestAgain(const QProcessEnvironment& env, QString& output) {
    // Must be called while a test runs; the filter "Suite.Name" selects just that test in the new
    // process.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess again;
    again.setProcessEnvironment(env);
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    const bool ended = again.waitForFinished(240000);
    output = QString::fromLocal8Bit(again.readAll());
    // The count in the report line must be one, so a filter that matched no test does not pass.
    return ended && again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0 &&
           output.contains(QStringLiteral("[  PASSED  ] 1 test."));
}

bool RunAgainOnXDisplay() {
    // False lets the caller on xcb do the test's own work.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return false;
    bool skipped = false;
    QString output;
    const bool passed = RunTestOnXDisplay(skipped, output);
    // The skip is the test's, said from a function of its own.
    if (skipped)
        [&output] { GTEST_SKIP() << output.toStdString(); }();
    else
        EXPECT_TRUE(passed) << output.toStdString();
    return true;
}
