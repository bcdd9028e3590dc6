#include "support/test_support.h"

#include <QFile>
#include <cstdlib>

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

QString SourceFolder() {
    // The environment may point elsewhere; else the tree this build came from.
    const char* dir = std::getenv("TAMRIX_SOURCE_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QStringLiteral(TAMRIX_TEST_SOURCE_DIR);
}

QString BuiltProgramFolder() {
    const char* dir = std::getenv("TAMRIX_PROGRAM_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}
