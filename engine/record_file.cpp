/*
 * Replaces an existing record file by writing the new records to a temporary file in the same
 * directory and then renaming that file over the original. The existing file is opened only to
 * check that it exists and can be written, and to copy its permissions. The caller's callback
 * fills a TRECORDSTREAM, and the stream's Finish total is returned. If anything fails after the
 * temporary file exists, that file is removed and the error is rethrown, so the original stays as
 * it was.
 */
#include "engine/record_file.h"

#include "core/record_stream.h"
#include "core/tamrix_error.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

uint32_t ReplaceRecordFile(const QString& fileName, bool checksum, const std::function<void(TRECORDSTREAM&)>& write) {
    QFile existing(fileName);
    // ExistingOnly makes a missing file an error instead of creating an empty one. ReadWrite
    // refuses a read-only file before any temporary file is made.
    if (!existing.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        throw ETAMRIXERROR(QStringLiteral("Error: Unable to open the file %1: %2").arg(fileName, existing.errorString()));
    const QFile::Permissions permissions = existing.permissions();
    existing.close();

    // A name that start-up's clean-up of temporary files recognises, should
    // the program stop before the rename.
    QString newName;
    {
        QTemporaryFile fresh(QFileInfo(fileName).absolutePath() + QStringLiteral("/TMX-XXXXXX.TMP"));
        // The QTemporaryFile object is destroyed at the end of this block. Without this call its
        // file would be deleted before the stream reopens it by name.
        fresh.setAutoRemove(false);
        if (!fresh.open())
            throw ETAMRIXERROR(QStringLiteral("Error: Unable to create a file beside %1: %2").arg(fileName, fresh.errorString()));
        newName = fresh.fileName();
    }
    try {
        QFile::setPermissions(newName, permissions);
        uint32_t total = 0;
        {
            TRECORDSTREAM stream(newName, QIODevice::ReadWrite | QIODevice::Truncate);
            stream.CRCEnabled = checksum;
            write(stream);
            total = stream.Finish();
        }
        // The stream has been destroyed before this point. Renaming within one directory puts the
        // new file in place under the old name.
        if (std::rename(QFile::encodeName(newName).constData(), QFile::encodeName(fileName).constData()) != 0)
            throw ETAMRIXERROR(QStringLiteral("Error: Unable to replace the file %1: %2")
                                   .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
        return total;
    } catch (...) {
        // This is reached on a failure of the callback, of Finish or of the rename, and leaves no
        // stray file beside the original.
        QFile::remove(newName);
        throw;
    }
}
