#include "support/test_support.h"

#include "core/date_time.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdlib>
#include <memory>

TestFolder::TestFolder() { dir_.setAutoRemove(true); }

void TestFolder::Write(const QString& name, const QByteArray& bytes) const {
    QFile f(File(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray TestFolder::Read(const QString& name) const {
    QFile f(File(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

TGfixRun RunGfix(const QStringList& options, const QString& database, const QString& lockFolder) {
    QProcess gfix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!lockFolder.isEmpty()) env.insert(QStringLiteral("FIREBIRD_LOCK"), lockFolder);
    gfix.setProcessEnvironment(env);
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), options + QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
    TGfixRun run;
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
    SetTickSource([timer, factor] { return 1000000 + timer->elapsed() * factor; });
}

void UseSystemClock() { SetTickSource({}); }
