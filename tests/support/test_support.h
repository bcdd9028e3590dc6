#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A temporary folder that lives as long as the test.
class TestFolder {
public:
    TestFolder();
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) const;
    QByteArray Read(const QString& name) const;

private:
    QTemporaryDir dir_;
};

// Folder of the source tree (for shipped files such as TAMRIX.INI).
QString SourceFolder();
// The built program folder (for built files such as EMPTY.DAT).
QString BuiltProgramFolder();

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray FileHash(const QString& path);

// The state letter of a process ("T" stopped, "Z" ended); empty when there
// is no such process.
QByteArray ProcessState(qint64 pid);
// The processes whose parent is `pid`.
QList<qint64> ChildProcesses(qint64 pid);
// Whether the process is there and has not ended.
bool ProcessAlive(qint64 pid);

// Runs gfix with the options on a database file, with the database
// engine's lock folder that the programs using the file had (none given:
// the environment's). Its exit code and what it wrote.
struct TGfixRun {
    int exitCode = -1;
    QByteArray output;
};
TGfixRun RunGfix(const QStringList& options, const QString& database, const QString& lockFolder = QString());

// The tick clock running `factor` times faster than real time, so waits of a
// second or more (serial instruments, settling) take a fraction of it.
void UseFastClock(int factor);
void UseSystemClock();

// An X server of the test's own (Xvfb, one screen of 1024 x 768), for what
// only a real display shows, such as where windows open. Start is false
// without Xvfb; the server ends with the object.
class TXServer {
public:
    bool Start();
    ~TXServer();
    QString Display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// Runs the current test again in a process of its own on an X server of its
// own with the xcb platform; true when it ran there and passed. Where no
// Xvfb is installed it says so and is false with `skipped` set. A test calls
// it when QGuiApplication::platformName() is not "xcb" and does its work
// when it is.
bool RunTestOnXDisplay(bool& skipped, QString& output);
// Runs the current test again in a process of its own with the environment;
// true when it passed there. `output` gets what it wrote.
bool RunTestAgain(const QProcessEnvironment& env, QString& output);
// Where the current test is not on the xcb platform: runs it again there
// (RunTestOnXDisplay), failing with that run's output unless it passed,
// skipping where no Xvfb is installed; true then. False on xcb, where the
// test is the run on the X display.
bool RunAgainOnXDisplay();
