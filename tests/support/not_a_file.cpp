/*
 * Makes the things that can stand at a file's name in place of a file, and gives the program's
 * words for each. LayNotAFile first unlinks whatever is at the path, so it may follow an earlier
 * call.
 */
#include "support/not_a_file.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

QString NotAFileWords(TNotAFile kind) {
    switch (kind) {
        case TNotAFile::Pipe: return QStringLiteral("it is a pipe, not a file");
        case TNotAFile::LinkToPipe: return QStringLiteral("its link leads to the pipe ");
        case TNotAFile::LinkToDevice: return QStringLiteral("its link leads to the device /dev/zero, not to a file");
    }
    // Reached only for a value outside the enum.
    return QString();
}

bool LayNotAFile(const QString& path, TNotAFile kind, const QString& elsewhere) {
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    switch (kind) {
        case TNotAFile::Pipe: return ::mkfifo(name.constData(), 0600) == 0;
        case TNotAFile::LinkToPipe: {
            // The pipe always takes the fixed name "pipe" in `elsewhere`, so each call replaces
            // the one before.
            const QByteArray pipe = QFile::encodeName(QDir(elsewhere).filePath(QStringLiteral("pipe")));
            ::unlink(pipe.constData());
            return ::mkfifo(pipe.constData(), 0600) == 0 && ::symlink(pipe.constData(), name.constData()) == 0;
        }
        case TNotAFile::LinkToDevice: return ::symlink("/dev/zero", name.constData()) == 0;
    }
    return false;
}
