#include "platform/temp_folder.h"

#include "platform/partial_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A process folder is made under a name of its own ("starting"), locked, and
// only then renamed to its lasting name, so that a clean-up never meets a
// lasting folder whose owner has not locked it yet.
const QString kProcessPrefix = QStringLiteral("process-");
const QString kStartingPrefix = QStringLiteral(".starting-");
const QString kLockName = QStringLiteral("lock");

QString& Override() {
    static QString folder;
    return folder;
}

// This process's folder and the descriptor that holds its lock. The folder
// goes when the program ends, also when it only returns from main.
struct TProcessFolder {
    std::mutex mutex;
    QString parent;  // the private folder it was made in
    QString folder;
    int lock = -1;
    pid_t owner = 0;

    ~TProcessFolder() { Remove(); }

    void Release() {
        if (lock >= 0) ::close(lock);
        lock = -1;
        folder.clear();
        parent.clear();
    }

    void Remove() {
        // A child that did not exec (none does) must not take the folder
        // of its parent along.
        if (!folder.isEmpty() && owner == ::getpid()) QDir(folder).removeRecursively();
        Release();
    }
};

TProcessFolder& Own() {
    static TProcessFolder own;
    return own;
}

// The folder used in place of a private folder that is not private.
struct TReplacement {
    std::mutex mutex;
    QString refused;
    QString folder;
    QString fresh;  // made by this process: it goes when the process ends
    pid_t owner = 0;
    bool said = false;

    ~TReplacement() {
        if (!fresh.isEmpty() && owner == ::getpid()) QDir(fresh).removeRecursively();
    }
};

TReplacement& Replacement() {
    static TReplacement replacement;
    return replacement;
}

bool IsFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes, locks and names a new folder of this process in `parent`.
bool MakeProcessFolder(const QString& parent, TProcessFolder& own) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        QByteArray starting = QFile::encodeName(QDir(parent).filePath(kStartingPrefix + QStringLiteral("XXXXXX")));
        if (!::mkdtemp(starting.data())) return false;
        const QString startingName = QFile::decodeName(starting);
        const QByteArray lockPath = QFile::encodeName(QDir(startingName).filePath(kLockName));
        const int fd = ::open(lockPath.constData(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            ::rmdir(starting.constData());
            return false;
        }
        // A clean-up of another process may have taken the new folder for a
        // leftover in the moment before the lock: then it is its to remove,
        // and this process makes another one.
        const QString suffix = startingName.right(6);
        const QString lasting =
            QDir(parent).filePath(kProcessPrefix + QString::number(::getpid()) + QLatin1Char('-') + suffix);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::rename(starting.constData(), QFile::encodeName(lasting).constData()) != 0) {
            ::close(fd);
            continue;
        }
        own.parent = parent;
        own.folder = lasting;
        own.lock = fd;
        own.owner = ::getpid();
        return true;
    }
    return false;
}

// Removes a process folder (or one being made) when no living process holds
// its lock.
void RemoveWhenUnlocked(const QString& folder, bool lasting) {
    const QByteArray lockPath = QFile::encodeName(QDir(folder).filePath(kLockName));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A lasting folder always has its lock file; a folder being made
        // may not have it yet.
        if (errno == ENOENT && lasting) QDir(folder).removeRecursively();
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Files it was making elsewhere, noted here, go first.
        RemoveNotedPartialFiles(folder);
        QDir(folder).removeRecursively();
    }
    ::close(fd);
}

}  // namespace

bool IsPrivateFolder(const QString& folder) {
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

bool MakePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    // A folder made here is this user's: its mode is set whatever the
    // umask; one that was there already must be private as it is.
    if (::mkdir(path.constData(), 0700) == 0) ::chmod(path.constData(), 0700);
    return IsPrivateFolder(folder);
}

QString PrivateTempFolder() {
    QString folder = Override();
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("tamrix-%1").arg(static_cast<qulonglong>(::getuid())));
    if (MakePrivateFolder(folder)) return folder;
    // Another user may have made the folder first (its name is easy to
    // guess), or put a link there: nothing of this program goes into it.
    TReplacement& replacement = Replacement();
    const std::lock_guard<std::mutex> guard(replacement.mutex);
    if (replacement.refused == folder && IsPrivateFolder(replacement.folder)) return replacement.folder;
    QString chosen;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime)) {
        chosen = QDir(runtime).filePath(QStringLiteral("tamrix"));
        if (!MakePrivateFolder(chosen)) chosen.clear();
    }
    if (chosen.isEmpty()) {
        // A fresh folder of this process alone, gone when it ends.
        QByteArray fresh = QFile::encodeName(folder + QStringLiteral("-XXXXXX"));
        if (::mkdtemp(fresh.data())) {
            chosen = QFile::decodeName(fresh);
            replacement.fresh = chosen;
            replacement.owner = ::getpid();
        }
    }
    if (!replacement.said) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("The folder %1 is not a private folder of this user (a link, another "
                                               "owner or another mode than 0700) and is not used; the work files "
                                               "go to %2")
                                    .arg(folder, chosen.isEmpty() ? QStringLiteral("no folder") : chosen)));
        replacement.said = true;
    }
    replacement.refused = folder;
    replacement.folder = chosen;
    return chosen;
}

void SetPrivateTempFolder(const QString& folder) { Override() = folder; }

QString ProcessTempFolder() {
    const QString parent = PrivateTempFolder();
    TProcessFolder& own = Own();
    const std::lock_guard<std::mutex> guard(own.mutex);
    if (!own.folder.isEmpty() && own.parent == parent && IsFolder(own.folder)) return own.folder;
    // A new private folder (tests change it): the old process folder is
    // left to the clean-up of that folder.
    own.Release();
    if (!IsFolder(parent) || !MakeProcessFolder(parent, own)) return QString();
    return own.folder;
}

QString CreateTempFile(const QString& prefix) {
    const QString folder = ProcessTempFolder();
    if (folder.isEmpty()) return QString();
    const QDir dir(folder);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const quint32 n = QRandomGenerator::global()->bounded(0x10000u);
        const QString name = QStringLiteral("%1%2.TMP").arg(prefix).arg(n, 4, 16, QLatin1Char('0')).toUpper();
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
    }
    return QString();
}

void DeleteLeftoverTempFiles() {
    const QString folder = PrivateTempFolder();
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    const QDir::Filters any = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QString& name : dir.entryList(QDir::Dirs | any)) {
        const bool lasting = name.startsWith(kProcessPrefix);
        if (lasting || name.startsWith(kStartingPrefix)) RemoveWhenUnlocked(dir.filePath(name), lasting);
    }
    // Releases that kept their files directly in the private folder are
    // not running beside this one: what they left is a leftover. Name
    // filters of QDir are case-insensitive, as the system's were.
    for (const QString& name : dir.entryList({QStringLiteral("TMX*.TMP")}, QDir::Files | any))
        QFile::remove(dir.filePath(name));
}
