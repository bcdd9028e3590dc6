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
    const char* dir = std::getenv("TAMRIX_SOURCE_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}

QString BuiltProgramFolder() {
    const char* dir = std::getenv("TAMRIX_PROGRAM_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}
