#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The room on the file system that holds a path (a path not made yet: the
// nearest folder of it that is there), as QStorageInfo gives it: the bytes
// an unprivileged program may still write there and the size of the whole
// file system; -1 each when the system cannot tell.
struct TDiskSpace {
    qint64 available = -1;
    qint64 total = -1;
};
TDiskSpace DiskSpace(const QString& path);

// Tests stand in for the file systems (an empty function gives the real ones
// back); the function gets the path asked about.
void SetDiskSpaceSource(std::function<TDiskSpace(const QString& path)> source);
