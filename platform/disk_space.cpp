#include "platform/disk_space.h"

#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace {
std::function<TDiskSpace(const QString&)>& Source() {
    static std::function<TDiskSpace(const QString&)> source;
    return source;
}
}  // namespace

TDiskSpace DiskSpace(const QString& path) {
    if (Source()) return Source()(path);
    // A file that does not exist yet is asked about through its folder.
    QString existing = path;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing) break;
        existing = parent;
    }
    struct statvfs info {};
    if (existing.isEmpty() || ::statvfs(QFile::encodeName(existing).constData(), &info) != 0) return {};
    return {qint64(info.f_bavail) * qint64(info.f_frsize), qint64(info.f_blocks) * qint64(info.f_frsize)};
}

void SetDiskSpaceSource(std::function<TDiskSpace(const QString& path)> source) { Source() = std::move(source); }
