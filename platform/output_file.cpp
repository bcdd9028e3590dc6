#include "platform/output_file.h"

#include "platform/regular_file.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What is held before it is written out: exports write a field at a time.
constexpr qsizetype kBufferSize = 64 * 1024;
// The largest file written where it stands: what it held is kept in memory
// until the new text is whole on the disk.
constexpr qint64 kMostInPlace = qint64(256) << 20;

bool Fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

bool IsLink(const QString& path) {
    struct stat own {};
    return ::lstat(QFile::encodeName(path).constData(), &own) == 0 && S_ISLNK(own.st_mode);
}
}  // namespace

QString SystemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool WriteAllTo(int fd, const char* data, qint64 size, QString* why) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (n > 0) {
            // A write the disk took part of goes on with the rest: the next
            // one says why the rest is refused.
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return Fail(why, SystemWords(n == 0 ? ENOSPC : errno));
    }
    return true;
}

bool WriteBytesInto(const QString& path, const QByteArray& bytes, QString* why) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(why, SystemWords(errno));
    QString words;
    const bool written = WriteAllTo(fd, bytes.constData(), bytes.size(), &words);
    if (::close(fd) != 0 && written) words = SystemWords(errno);
    if (!words.isEmpty()) return Fail(why, words);
    return true;
}

bool NameTaken(const QString& path) {
    struct stat own {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &own) == 0;
}

QString OutputFileTarget(const QString& path, QString* why) {
    if (path.isEmpty()) {
        Fail(why, QStringLiteral("no file is named"));
        return QString();
    }
    QString reason;
    switch (CheckRegularFile(path, &reason)) {
        case TFileCheck::Regular: {
            // The file at the end of the links, in its own folder.
            const QString target = FileLeadTo(path);
            if (target.isEmpty()) Fail(why, QStringLiteral("its links cannot be followed to a file"));
            return target;
        }
        case TFileCheck::Missing:
            if (!IsLink(path)) return FileLeadTo(path);
            // A new file at the end of a link that leads nowhere would be
            // somewhere else than where it is said to be.
            Fail(why, QStringLiteral("its link leads to %1, which does not exist").arg(FileLeadTo(path)));
            return QString();
        case TFileCheck::Refused:
        case TFileCheck::Unreadable: break;
    }
    Fail(why, reason);
    return QString();
}

bool TOutputFile::Open(const QString& path, bool ownerOnly, QString* why) {
    Discard();
    target_.clear();
    QString reason;
    const QString target = OutputFileTarget(path, &reason);
    if (target.isEmpty()) return Fail(why, reason);
    const QByteArray name = QFile::encodeName(target);
    struct stat old {};
    existed_ = ::stat(name.constData(), &old) == 0;
    if (existed_) {
        // A file no one may write is kept as it is, as a write where it
        // stands would have kept it; also for a writer whose rights would
        // let it.
        if ((old.st_mode & 0222) == 0) return Fail(why, QStringLiteral("it is read-only"));
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
            return Fail(why, errno == EACCES || errno == EPERM ? QStringLiteral("it is read-only") : SystemWords(errno));
        device_ = old.st_dev;
        inode_ = old.st_ino;
        // Its other names keep naming it, and a folder that takes no new
        // file still lets it be written: where it stands.
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        inPlace_ = old.st_nlink > 1 || ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0;
    }
    if (!inPlace_) {
        if (!partial_.Create(target, &reason, ownerOnly)) return Fail(why, reason);
        // A file that is replaced keeps its mode, unless it is to be the
        // owner's only.
        if (!ownerOnly && existed_) partial_.SetFinalMode(old.st_mode);
        // Written without a buffer of the system library's: a write that
        // fails says why at once, in the system's words.
        fd_ = ::open(QFile::encodeName(partial_.FileName()).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) {
            const QString words = SystemWords(errno);
            partial_.Discard();
            return Fail(why, words);
        }
    }
    path_ = path;
    target_ = target;
    ownerOnly_ = ownerOnly;
    open_ = true;
    return true;
}

bool TOutputFile::Flush(QString* why) {
    if (buffer_.isEmpty()) return true;
    const QByteArray bytes = std::move(buffer_);
    buffer_.clear();
    if (WriteAllTo(fd_, bytes.constData(), bytes.size(), &failed_)) return true;
    return Fail(why, failed_);
}

bool TOutputFile::Write(const QByteArray& bytes, QString* why) {
    if (!open_) return Fail(why, QStringLiteral("the file is not open"));
    if (!failed_.isEmpty()) return Fail(why, failed_);
    buffer_ += bytes;
    // Written where it stands only when all of it is known.
    return inPlace_ || buffer_.size() < kBufferSize || Flush(why);
}

bool TOutputFile::Commit(QString* why) {
    if (!open_) return Fail(why, QStringLiteral("the file is not open"));
    // A write that failed once leaves the file cut off: it never goes in place.
    if (!failed_.isEmpty()) return Fail(why, failed_);
    // What was put at the name meanwhile (a link to a device, say) is
    // refused as it would have been at the start.
    QString reason;
    const QString target = OutputFileTarget(path_, &reason);
    if (target.isEmpty()) return Fail(why, reason);
    if (target != target_)
        return Fail(why, QStringLiteral("it has come to lead to %1 while it was written").arg(target));
    if (inPlace_) {
        if (!CommitInPlace(why)) return false;
        Discard();
        return true;
    }
    if (!Flush(why)) return false;
    // What the disk could not take after all (room given out only as it
    // is written) is said here, before the file is put in place.
    const int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0) {
        failed_ = SystemWords(errno);
        ::close(fd);
        return Fail(why, failed_);
    }
    if (::close(fd) != 0) {
        failed_ = SystemWords(errno);
        return Fail(why, failed_);
    }
    if (!partial_.Commit(target_, true, &reason) && partial_.Exists()) return Fail(why, reason);
    // In place, though its folder may not have reached the disk: the file
    // is there.
    Discard();
    return true;
}

bool TOutputFile::CommitInPlace(QString* why) {
    const QByteArray name = QFile::encodeName(target_);
    const int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(why, SystemWords(errno));
    const auto fail = [fd, why](const QString& words) {
        ::close(fd);
        return Fail(why, words);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(SystemWords(errno));
    if (!S_ISREG(st.st_mode) || !existed_ || st.st_dev != device_ || st.st_ino != inode_)
        return fail(QStringLiteral("another file has come to stand there while it was written"));
    if (st.st_size > kMostInPlace || buffer_.size() > kMostInPlace)
        return fail(QStringLiteral("it is too large to be written where it stands (more than %1 bytes)")
                        .arg(kMostInPlace));
    // What it holds, to be written back should the disk refuse part of the
    // new text.
    QByteArray held(qsizetype(st.st_size), Qt::Uninitialized);
    for (qint64 done = 0; done < held.size();) {
        const ssize_t n = ::pread(fd, held.data() + done, size_t(held.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(SystemWords(errno));
        if (n == 0) {
            held.truncate(qsizetype(done));
            break;
        }
        done += n;
    }
    // The room first: a disk that has not enough refuses it before a byte
    // changes (where the file system cannot set room aside, what it held is
    // written back instead).
    const qint64 size = buffer_.size();
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS &&
        errno != EINVAL)
        return fail(SystemWords(errno));
    const mode_t mode = st.st_mode & 07777;
    if (ownerOnly_ && (mode & 077) != 0 && ::fchmod(fd, mode & 0700) != 0) return fail(SystemWords(errno));
    QString words;
    const bool written = ::lseek(fd, 0, SEEK_SET) == 0 && WriteAllTo(fd, buffer_.constData(), size, &words) &&
                         ::ftruncate(fd, size) == 0 && ::fsync(fd) == 0;
    if (!written) {
        if (words.isEmpty()) words = SystemWords(errno);
        QString back;
        if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAllTo(fd, held.constData(), held.size(), &back) ||
            ::ftruncate(fd, held.size()) != 0 || ::fsync(fd) != 0) {
            if (back.isEmpty()) back = SystemWords(errno);
            words += QStringLiteral("; what it held could not be written back: ") + back;
        }
        ::fchmod(fd, mode);
        failed_ = words;
        return fail(words);
    }
    if (::close(fd) != 0) {
        failed_ = SystemWords(errno);
        return Fail(why, failed_);
    }
    return true;
}

void TOutputFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    failed_.clear();
    partial_.Discard();
    path_.clear();
    open_ = false;
    inPlace_ = false;
    existed_ = false;
}

bool WriteOutputFile(const QString& path, const QByteArray& bytes, bool ownerOnly, QString* why) {
    TOutputFile file;
    return file.Open(path, ownerOnly, why) && file.Write(bytes, why) && file.Commit(why);
}

bool CopyToOutputFile(const QString& source, const QString& path, bool ownerOnly, QString* why) {
    QFile in;
    QString reason;
    if (OpenRegularFile(in, source, &reason) != TFileCheck::Regular) return Fail(why, source + QLatin1Char(' ') + reason);
    TOutputFile file;
    if (!file.Open(path, ownerOnly, why)) return false;
    for (;;) {
        const QByteArray piece = in.read(kBufferSize);
        if (piece.isEmpty()) {
            if (in.error() != QFileDevice::NoError) return Fail(why, source + QStringLiteral(": ") + in.errorString());
            break;
        }
        if (!file.Write(piece, why)) return false;
    }
    return file.Commit(why);
}
