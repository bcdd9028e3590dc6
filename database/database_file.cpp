/*
 * Decides whether two path names reach one file, and takes a non-waiting exclusive flock on a
 * file, kept through its open descriptor until Release or destruction.
 */
#include "database/database_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool SameDatabaseFile(const QString& a, const QString& b) {
    const QByteArray pathA = QFile::encodeName(a);
    const QByteArray pathB = QFile::encodeName(b);
    struct stat stA {}, stB {};
    if (::stat(pathA.constData(), &stA) == 0 && ::stat(pathB.constData(), &stB) == 0)
        return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
    // Reached when either file cannot be stat'ed: names compare by their folder with links
    // resolved plus the file name.
    const auto canonical = [](const QString& path) {
        const QFileInfo info(path);
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName());
    };
    return canonical(a) == canonical(b);
}

bool TDatabaseFileLock::Acquire(const QString& fileName) {
    // Drops any earlier lock first, so its descriptor is not left open.
    Release();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FHandle = fd;
    return true;
}

void TDatabaseFileLock::Release() {
    if (FHandle < 0) return;
    ::flock(FHandle, LOCK_UN);
    ::close(FHandle);
    // Marks the lock as not held, so a second Release does nothing.
    FHandle = -1;
}
