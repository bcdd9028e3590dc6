/*
 * Decides whether a path names a regular file before anything opens it, and opens or reads it only
 * then. CheckRegularFile looks at the name itself with lstat and at the end of its links with
 * stat, so it can tell a link to a device from the device. OpenRegularFile opens without blocking
 * and asks fstat of the opened descriptor, so that a pipe or device put there after the check is
 * still refused. ReadRegularFile reads through that descriptor up to a byte bound. Failures are
 * sorted by errno into Missing, Refused or Unreadable, each with a sentence for the operator.
 */
#include "platform/regular_file.h"

#include "platform/partial_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TFileCheck Fail(TFileCheck answer, QString* why, const QString& text) {
    if (why) *why = text;
    return answer;
}

// What a file of the mode is called.
QString KindOf(mode_t mode) {
    if (S_ISREG(mode)) return QStringLiteral("file");
    if (S_ISDIR(mode)) return QStringLiteral("folder");
    if (S_ISFIFO(mode)) return QStringLiteral("pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("device");
    if (S_ISSOCK(mode)) return QStringLiteral("socket");
    return QStringLiteral("special file");
}

// Why a call on the path failed with `error`: `doing` says what failed.
TFileCheck Unreachable(int error, QString* why, const char* doing = "reached") {
    // ENOTDIR counts as missing, since a part of the path that is a file rather than a folder
    // means nothing can stand there.
    if (error == ENOENT || error == ENOTDIR) return Fail(TFileCheck::Missing, why, QStringLiteral("it does not exist"));
    if (error == ELOOP) return Fail(TFileCheck::Refused, why, QStringLiteral("its links go round in a loop"));
    return Fail(TFileCheck::Unreadable, why,
                QStringLiteral("it cannot be %1: %2")
                    .arg(QLatin1String(doing), QString::fromLocal8Bit(std::strerror(error))));
}

}  // namespace

QString FileKindAt(const QString& path, int* error) {
    struct stat st {};
    // stat follows links, so the kind is that of the link's end; `error` is left untouched on
    // success.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (error) *error = errno;
        return QString();
    }
    return KindOf(st.st_mode);
}

TFileCheck CheckRegularFile(const QString& path, QString* why) {
    if (path.isEmpty()) return Fail(TFileCheck::Missing, why, QStringLiteral("it does not exist"));
    const QByteArray name = QFile::encodeName(path);
    struct stat own {};
    // A dangling link passes lstat but fails stat with ENOENT, and so counts as Missing.
    if (::lstat(name.constData(), &own) != 0) return Unreachable(errno, why);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return Unreachable(errno, why);
    if (S_ISREG(st.st_mode)) return TFileCheck::Regular;
    // Only a link whose end is not a regular file gets here, and the text names both the kind of
    // that end and where the link leads.
    if (S_ISLNK(own.st_mode))
        return Fail(TFileCheck::Refused, why,
                    QStringLiteral("its link leads to the %1 %2, not to a file")
                        .arg(KindOf(st.st_mode), FileLeadTo(path)));
    return Fail(TFileCheck::Refused, why, QStringLiteral("it is a %1, not a file").arg(KindOf(st.st_mode)));
}

TFileCheck OpenRegularFile(QFile& file, const QString& path, QString* why) {
    // An already open file is closed first, so that the QFile can take the new descriptor.
    if (file.isOpen()) file.close();
    const TFileCheck check = CheckRegularFile(path, why);
    if (check != TFileCheck::Regular) return check;
    // Opened without waiting and without becoming the process's terminal,
    // should something else stand there by now; then what was opened is
    // asked what it is.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Unreachable(errno, why, "opened");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Unreachable(error, why);
    }
    // The descriptor is checked again because the path may now lead to something other than what
    // the check saw.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(TFileCheck::Refused, why, QStringLiteral("it is a %1, not a file").arg(KindOf(st.st_mode)));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking matters only while opening, so it is cleared and reads then wait for data as
    // usual; if F_GETFL fails, the flags stay as they are.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile owns the descriptor from here on; only when open fails is it
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(TFileCheck::Unreadable, why, QStringLiteral("it cannot be opened: %1").arg(file.errorString()));
    }
    return TFileCheck::Regular;
}

TFileCheck ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* why) {
    QFile file;
    const TFileCheck check = OpenRegularFile(file, path, why);
    if (check != TFileCheck::Regular) return check;
    const auto tooLarge = [&] {
        return Fail(TFileCheck::Refused, why, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    };
    // The size the system reports is checked first, so an oversized file is refused without being
    // read.
    if (file.size() > maxBytes) return tooLarge();
    // Read in pieces up to one byte past the bound, which tells a file
    // that grew since.
    QByteArray read;
    read.reserve(file.size());
    while (read.size() <= maxBytes) {
        // Example with maxBytes 100: a 100-byte file gives 100 bytes for the 101 asked, then an
        // empty piece, and is accepted. If the file has grown to 150 bytes, the first piece is 101
        // bytes, the loop ends, and the file is refused as too large.
        const QByteArray piece = file.read(std::min<qint64>(maxBytes + 1 - read.size(), qint64{1} << 20));
        if (piece.isEmpty()) break;
        read += piece;
    }
    if (file.error() != QFileDevice::NoError)
        return Fail(TFileCheck::Unreadable, why, QStringLiteral("it cannot be read: %1").arg(file.errorString()));
    if (read.size() > maxBytes) return tooLarge();
    if (bytes) *bytes = std::move(read);
    return TFileCheck::Regular;
}
