#include "support/filling_disk.h"

#include "support/swapped_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString kFiller = QStringLiteral(".filler");

QString SystemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString OwnMountNamespace() {
    static const QString why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("this test may not mount a file system here (a mount namespace of its own: %1)")
                .arg(SystemWords(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("this test may not mount a file system here (its mounts kept to itself: %1)")
                .arg(SystemWords(errno));
        return QString();
    }();
    return why;
}

namespace {

// Writes `size` bytes of zeros into the file; false when the disk refuses.
bool Fill(const QString& path, qint64 size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray zeros(64 * 1024, '\0');
    bool ok = true;
    while (size > 0 && ok) {
        const ssize_t n = ::write(fd, zeros.constData(), size_t(std::min<qint64>(size, zeros.size())));
        ok = n > 0;
        if (ok) size -= n;
    }
    return ::close(fd) == 0 && ok;
}

qint64 FreeBytes(const QString& path) {
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0) return -1;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

}  // namespace

std::string DiskKindName(TDiskKind kind) {
    return kind == TDiskKind::SmallFileSystem ? "SmallFileSystem" : "StandIn";
}

TFillingDisk::TFillingDisk(TDiskKind kind, qint64 room) : kind_(kind), room_(room) {
    path_ = QDir(base_.Path()).canonicalPath() + QStringLiteral("/disk");
    QDir().mkpath(path_);
    if (kind_ == TDiskKind::StandIn) {
        FillDiskUnder(path_, room);
        return;
    }
    why_ = OwnMountNamespace();
    if (!why_.isEmpty()) return;
    // Room for what the test puts there first, and for the filler's own
    // blocks, whole pages of memory.
    const long pageSize = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const qint64 size = ((room + 256 * 1024) / pageSize + 1) * pageSize;
    const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(size) + QByteArrayLiteral(",mode=0777");
    if (::mount("tamrix-test", QFile::encodeName(path_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        why_ = QStringLiteral("this test may not mount a file system here: %1").arg(SystemWords(errno));
        return;
    }
    mounted_ = true;
    // Filled but for the room: the filler is the first file there, and
    // what the test puts there is taken from it.
    const qint64 free = FreeBytes(path_);
    const qint64 page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const qint64 left = free < room ? -1 : (free - (free - room) / page * page);
    if (left < 0 || !Fill(File(kFiller), free - left) || FreeBytes(path_) != left)
        why_ = QStringLiteral("the small file system could not be filled to leave %1 bytes (%2 are left)")
                   .arg(room)
                   .arg(FreeBytes(path_));
}

TFillingDisk::~TFillingDisk() {
    if (kind_ == TDiskKind::StandIn) FailWritesUnder(QString(), 0);
    if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

void TFillingDisk::Put(const QString& name, const QByteArray& bytes) const {
    if (kind_ == TDiskKind::StandIn) {
        // Written past the count, as if it had stood there before.
        QFile file(File(name));
        FailWritesUnder(QString(), 0);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        file.close();
        FillDiskUnder(path_, room_);
        return;
    }
    // Its room is given back by the filler, so that the disk still takes
    // the room the test asked for.
    const qint64 filler = QFileInfo(File(kFiller)).size();
    const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const qint64 pages = (bytes.size() + page - 1) / page * page;
    ::truncate(QFile::encodeName(File(kFiller)).constData(), std::max<qint64>(0, filler - pages));
    QFile file(File(name));
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QStringList TFillingDisk::Names() const {
    QStringList names = QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(kFiller);
    return names;
}
