/*
 * Reports free and total space for a path, either from a function tests install or by walking up
 * to the nearest existing ancestor and asking QStorageInfo.
 */
#include "platform/disk_space.h"

#include <QFileInfo>
#include <QStorageInfo>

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
        // A root's absolute path is itself, so a missing root stops the walk there.
        if (parent == existing) break;
        existing = parent;
    }
    if (existing.isEmpty()) return {};
    const QStorageInfo info(existing);
    if (!info.isValid() || !info.isReady()) return {};
    return {info.bytesAvailable(), info.bytesTotal()};
}

void SetDiskSpaceSource(std::function<TDiskSpace(const QString& path)> source) { Source() = std::move(source); }
