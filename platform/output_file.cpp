#include "platform/output_file.h"

#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What is held before it is written out: exports write a field at a time.
constexpr qsizetype kBufferSize = 64 * 1024;

bool Fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

bool IsLink(const QString& path) {
    struct stat own {};
    return ::lstat(QFile::encodeName(path).constData(), &own) == 0 && S_ISLNK(own.st_mode);
}
}  // namespace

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
    if (!partial_.Create(target, &reason, ownerOnly)) return Fail(why, reason);
    // A file that is replaced keeps its mode, unless it is to be the
    // owner's only.
    struct stat old {};
    if (!ownerOnly && ::stat(QFile::encodeName(target).constData(), &old) == 0) partial_.SetFinalMode(old.st_mode);
    path_ = path;
    target_ = target;
    return true;
}

bool TOutputFile::OpenDevice(QString* why) {
    if (file_.isOpen()) return true;
    if (!partial_.Exists()) return Fail(why, QStringLiteral("the file is not open"));
    // Unbuffered: a failing write says why at once, in the system's words.
    const int fd = ::open(QFile::encodeName(partial_.FileName()).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(why, QString::fromLocal8Bit(std::strerror(errno)));
    if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(why, file_.errorString());
    }
    return true;
}

bool TOutputFile::Flush(QString* why) {
    if (buffer_.isEmpty()) return true;
    if (!OpenDevice(why)) return false;
    const QByteArray bytes = std::move(buffer_);
    buffer_.clear();
    if (file_.write(bytes) != bytes.size()) return Fail(why, file_.errorString());
    return true;
}

bool TOutputFile::Write(const QByteArray& bytes, QString* why) {
    if (!partial_.Exists()) return Fail(why, QStringLiteral("the file is not open"));
    buffer_ += bytes;
    return buffer_.size() < kBufferSize || Flush(why);
}

QIODevice* TOutputFile::Device(QString* why) {
    if (!Flush(why) || !OpenDevice(why)) return nullptr;
    return &file_;
}

bool TOutputFile::Commit(QString* why) {
    if (!partial_.Exists()) return Fail(why, QStringLiteral("the file is not open"));
    if (!Flush(why)) return false;
    if (file_.isOpen()) {
        file_.close();
        if (file_.error() != QFileDevice::NoError) return Fail(why, file_.errorString());
    }
    // What was put at the name meanwhile (a link to a device, say) is
    // refused as it would have been at the start.
    QString reason;
    const QString target = OutputFileTarget(path_, &reason);
    if (target.isEmpty()) return Fail(why, reason);
    if (target != target_)
        return Fail(why, QStringLiteral("it has come to lead to %1 while it was written").arg(target));
    if (!partial_.Commit(target_, true, &reason) && partial_.Exists()) return Fail(why, reason);
    // In place, though its folder may not have reached the disk: the file
    // is there.
    Discard();
    return true;
}

void TOutputFile::Discard() {
    if (file_.isOpen()) file_.close();
    file_.unsetError();
    buffer_.clear();
    partial_.Discard();
    path_.clear();
}

bool WriteOutputFile(const QString& path, const QByteArray& bytes, bool ownerOnly, QString* why) {
    TOutputFile file;
    return file.Open(path, ownerOnly, why) && file.Write(bytes, why) && file.Commit(why);
}
