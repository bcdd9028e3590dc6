/*
 * Locates the new-database template in the program folder and copies it. FindDatabaseTemplate
 * fills exactly one of path, missing or problem: a lookup error, an odd kind of file or a first
 * page that NotADatabase rejects each end in problem, and only a regular file whose first bytes
 * pass gives a path.
 */
#include "core/database_template.h"

#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "platform/partial_file.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>

namespace {
const QString kName = QStringLiteral("EMPTY.DAT");

// Why the bytes that begin a file are not a database's first page: the
// header page (type 1) of a Firebird database, telling its page size (a
// power of two from 1 to 32 kilobytes) and an on-disk structure of
// Firebird's, in a file of whole pages.
QString NotADatabase(const QByteArray& head, qint64 size) {
    // Checked first because an empty file also has no head bytes to read the page size from.
    if (size == 0) return QStringLiteral("it is empty");
    const auto word = [&head](int at) {
        return uint16_t(uint8_t(head.at(at)) | (uint16_t(uint8_t(head.at(at + 1))) << 8));
    };
    // Bytes 16 and 17 hold the page size low byte first: 0x00 then 0x10 read as 4096, which passes
    // the power-of-two test because 4096 & 4095 is 0.
    const uint16_t pageSize = head.size() >= 20 ? word(16) : 0;
    const bool pageSizeKnown = pageSize >= 1024 && pageSize <= 32768 && (pageSize & (pageSize - 1)) == 0;
    // The length test comes first so word(18) never reads past the head; a 4096-byte page size
    // accepts an 8192-byte file but refuses one of 6000 bytes.
    if (head.size() < 20 || head.at(0) != 1 || !pageSizeKnown || !(word(18) & 0x8000) || size < pageSize ||
        size % pageSize != 0)
        return QStringLiteral("it does not begin as a database does");
    return QString();
}
}  // namespace

TDatabaseTemplate FindDatabaseTemplate() {
    TDatabaseTemplate found;
    const QString folder = QDir::toNativeSeparators(QDir(ProgramFolder()).path());
    QString path;
    try {
        path = FindFileInFolder(ProgramFolder(), kName);
    } catch (const ETAMRIXERROR& e) {
        found.problem = e.Message();
        return found;
    }
    const auto refuse = [&](const QString& why) {
        found.problem = QStringLiteral("%1 in %2 cannot be used: %3").arg(kName, folder, why);
        return found;
    };
    QFile file;
    QString why;
    switch (OpenRegularFile(file, path, &why)) {
        case TFileCheck::Missing: found.missing = true; return found;
        case TFileCheck::Refused:
        case TFileCheck::Unreadable: return refuse(why);
        case TFileCheck::Regular: break;
    }
    const QByteArray head = file.read(32);
    if (file.error() != QFileDevice::NoError) return refuse(QStringLiteral("it cannot be read: ") + file.errorString());
    if (const QString reason = NotADatabase(head, file.size()); !reason.isEmpty())
        return refuse(QStringLiteral("it is not a database: ") + reason);
    found.path = path;
    return found;
}

bool CopyDatabaseTemplate(const QString& templatePath, const QString& target, bool replace, QString* error) {
    TPartialFile out;
    // Each step stops the chain when it fails, leaving its reason in error, so Commit runs only
    // after the partial file was created and filled.
    return out.Create(target, error) && CopyFileInto(templatePath, out.FileName(), error) &&
           out.Commit(target, replace, error);
}
