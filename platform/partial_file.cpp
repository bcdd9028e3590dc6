#include "platform/partial_file.h"

#include "platform/output_file.h"
#include "platform/regular_file.h"
#include "platform/temp_folder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QCryptographicHash>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNotePrefix = QStringLiteral("partial-");
// The mark before the suffix of a partial file's name: six letters or
// digits drawn, then six that prove the name the program's (ProofOf).
const QString kMark = QStringLiteral("~tamrix-partial~");
constexpr int kDrawnLength = 6;
constexpr int kProofLength = 6;
constexpr int kSuffixLength = kDrawnLength + kProofLength;
const char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The writer's lock: one byte far past the end of any file, so that no lock
// of the file's data meets it.
constexpr off_t kWriterLockByte = off_t(1) << 62;

QString SystemError() { return SystemWords(errno); }

QString RandomSuffix() {
    QString suffix;
    for (int i = 0; i < kDrawnLength; ++i)
        suffix += QLatin1Char(kSuffixLetters[QRandomGenerator::global()->bounded(int(sizeof kSuffixLetters) - 1)]);
    return suffix;
}

// The last letters of a partial file's name, which prove it one the
// program gave in that folder: a digest of the folder (where it really is)
// and of the name up to them. A person's file bearing the mark, or a copy
// of a partial file elsewhere, has none that agree.
QString ProofOf(const QString& realFolder, const QString& nameBefore) {
    const QByteArray text = QByteArrayLiteral("Tamrix partial file\n") + QFile::encodeName(realFolder) + '\n' +
                            QFile::encodeName(nameBefore);
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    QString proof;
    for (int i = 0; i < kProofLength; ++i)
        proof += QLatin1Char(kSuffixLetters[uchar(digest.at(i)) % (int(sizeof kSuffixLetters) - 1)]);
    return proof;
}

// Whether the partial file's name (IsPartialFileName) ends in the proof of
// the folder it is in.
bool NameProvesPartial(const QString& realFolder, const QString& fileName) {
    const qsizetype proof = fileName.size() - kProofLength;
    return ProofOf(realFolder, fileName.left(proof)) == fileName.mid(proof);
}

// Takes the writer's lock on the open file without waiting; false when
// another open file holds it, or when the file system has no such locks
// (errno tells).
bool TakeWriterLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kWriterLockByte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether the path still names the open file.
bool StillNamed(int fd, const QByteArray& path) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A new note in this process's folder; -1 when there is no such folder.
int MakeNote(QString& note) {
    const QString folder = ProcessTempFolder();
    if (folder.isEmpty()) return -1;
    QByteArray path = QFile::encodeName(QDir(folder).filePath(kNotePrefix + QStringLiteral("XXXXXX")));
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) note = QFile::decodeName(path);
    return fd;
}

bool WriteNote(int fd, const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
}

// The longest name the folder takes, in bytes.
qsizetype LongestName(const QString& folder) {
    const long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return longest > 0 ? qsizetype(longest) : 255;
}

// The hidden name of a partial file of `fileName` in the folder that really
// is `realFolder`, ending in the mark, the `drawn` letters and their proof,
// where names take `room` bytes: the name before the mark is cut at a whole
// character where the whole would not fit.
// (A name that is hidden already takes no second dot: the database engine
// reads a name that begins with ".." as a step up.)
QString PartialName(const QString& fileName, const QString& drawn, const QString& realFolder, qsizetype room) {
    const QString dot = fileName.startsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    const QString tail = QLatin1Char('.') + kMark + drawn;
    QString name = fileName;
    while (name.size() > 2 && QFile::encodeName(dot + name + tail).size() + kProofLength > room)
        name.chop(name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    const QString before = dot + name + tail;
    return before + ProofOf(realFolder, before);
}

// The umask of the process, read without changing it (which would change
// it for every thread); 022 where the system does not tell it.
mode_t CurrentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return mode_t(mask & 0777);
        }
    }
    return 022;
}

// Removes the partial file when it is a plain file of this user that no
// living program holds, neither as its writer nor as an attached database,
// and not one of the `kept` files; says so in the log. The locks are held
// while the name goes, so a writer that makes the file at that moment sees
// it go and takes another name.
bool RemoveWhenFree(const QString& path, const QList<QPair<dev_t, ino_t>>& kept = {}) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                         !kept.contains(qMakePair(st.st_dev, st.st_ino)) && TakeWriterLock(fd) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name) && ::unlink(name.constData()) == 0;
    ::close(fd);
    if (removed)
        qWarning().noquote()
            << QStringLiteral("Removed %1, a partial file left by a program that ended before it was done").arg(path);
    return removed;
}

// Closes the descriptor keeping the errno of what went before.
void CloseKeepingError(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

bool SyncFileToDisk(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    CloseKeepingError(fd);
    return synced;
}

bool SyncFolderToDisk(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder: nothing more can be done there.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    CloseKeepingError(fd);
    return synced;
}

bool TPartialFile::Create(const QString& target, QString* error, bool ownerOnly) {
    Discard();
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const qsizetype room = LongestName(folder);
    // The note comes first, so that no partial file is ever there without
    // it; a process without its folder makes the file all the same.
    QString note;
    const int noteFd = MakeNote(note);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Joined by hand: a name that begins with ':' is not a resource's.
        const QString name = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                             PartialName(info.fileName(), RandomSuffix(), realFolder, room);
        if (noteFd >= 0 && !WriteNote(noteFd, name)) break;
        const QByteArray path = QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            if (error) *error = QStringLiteral("Unable to create a file in ") + folder + QStringLiteral(": ") +
                                SystemError();
            break;
        }
        ::fchmod(fd, 0600);  // whatever the umask took away
        // The lock before anything is written. A clean-up that took the new
        // file for a leftover in the moment before holds it, or has removed
        // the file: then another name. (A file system without such locks
        // keeps the file unlocked; a clean-up there cannot lock it either,
        // and leaves it.)
        const bool locked = TakeWriterLock(fd);
        if ((!locked && (errno == EAGAIN || errno == EACCES)) || !StillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        if (noteFd >= 0) ::close(noteFd);
        FName = name;
        FNote = note;
        FLock = fd;
        FFinalMode = ownerOnly ? 0600 : (0666 & ~CurrentUmask());
        return true;
    }
    if (error && error->isEmpty()) *error = QStringLiteral("Unable to create a file in ") + folder;
    if (noteFd >= 0) {
        ::close(noteFd);
        ::unlink(QFile::encodeName(note).constData());
    }
    return false;
}

bool TPartialFile::Commit(const QString& target, bool replace, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (FName.isEmpty()) return fail(QStringLiteral("There is no file to put in place"));
    if ((FFinalMode & 07777) != 0600 && ::fchmod(FLock, FFinalMode) != 0)
        return fail(QStringLiteral("The file ") + FName + QStringLiteral(" could not be given its mode: ") +
                    SystemError());
    if (!SyncFileToDisk(FName))
        return fail(QStringLiteral("The file ") + FName + QStringLiteral(" could not be written to the disk: ") +
                    SystemError());
    // A folder that cannot take its entries to the disk is found before
    // anything changes.
    const QString folder = QFileInfo(target).absolutePath();
    if (!SyncFolderToDisk(folder))
        return fail(QStringLiteral("The folder ") + folder + QStringLiteral(" could not be written to the disk: ") +
                    SystemError());
    const QByteArray from = QFile::encodeName(FName);
    const QByteArray to = QFile::encodeName(target);
    int renamed = -1;
    if (replace) {
        renamed = ::rename(from.constData(), to.constData());
    } else {
        renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a second name, then the
            // partial one goes; an existing target refuses the link.
            renamed = ::link(from.constData(), to.constData());
            if (renamed == 0) ::unlink(from.constData());
        }
    }
    if (renamed != 0) return fail(QStringLiteral("Unable to write ") + target + QStringLiteral(": ") + SystemError());
    FName.clear();
    const bool synced = SyncFolderToDisk(folder);
    const QString why = SystemError();
    Discard();
    if (!synced)
        return fail(target + QStringLiteral(" is in place, but its folder could not be written to the disk: ") + why);
    return true;
}

void TPartialFile::Discard() {
    // The file goes while its lock is held; the note after it.
    if (!FName.isEmpty()) ::unlink(QFile::encodeName(FName).constData());
    if (FLock >= 0) ::close(FLock);
    if (!FNote.isEmpty()) ::unlink(QFile::encodeName(FNote).constData());
    FName.clear();
    FNote.clear();
    FLock = -1;
    FFinalMode = 0600;
}

QString FileLeadTo(const QString& path) {
    QString current = QFileInfo(path).isAbsolute() ? path : QDir::currentPath() + QLatin1Char('/') + path;
    // The folder that holds `current` where it really is (".." and links
    // read as the system reads them), and the name in it.
    const auto really = [&current]() {
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        const QByteArray folder = QFile::encodeName(slash <= 0 ? QStringLiteral("/") : current.left(slash));
        char* real = ::realpath(folder.constData(), nullptr);
        if (!real) return QString();
        const QString found = QFile::decodeName(real);
        ::free(real);
        return (found == QLatin1String("/") ? QString() : found) + QLatin1Char('/') + current.mid(slash + 1);
    };
    // As many links as the system follows in one path.
    for (int hop = 0; hop <= 40; ++hop) {
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            const QString real = really();
            return real.isEmpty() ? QDir::cleanPath(current) : real;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size()) return QString();
        target.truncate(n);
        if (target.startsWith('/')) {
            current = QFile::decodeName(target);
            continue;
        }
        // A relative link is read from the folder that holds it.
        const QString real = really();
        if (real.isEmpty()) return QString();
        current = real.left(real.lastIndexOf(QLatin1Char('/')) + 1) + QFile::decodeName(target);
    }
    return QString();
}

bool IsPartialFileName(const QString& fileName) {
    const qsizetype mark = fileName.size() - kSuffixLength - kMark.size();
    if (mark < 2 || fileName.at(mark - 1) != QLatin1Char('.') || !fileName.mid(mark).startsWith(kMark)) return false;
    for (const QChar c : fileName.right(kSuffixLength))
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return false;
    return true;
}

QStringList RemoveAbandonedPartialFiles(const QString& folder, const QStringList& kept) {
    const QDir dir(folder);
    const QString realFolder = QFileInfo(dir.absolutePath()).canonicalFilePath();
    if (realFolder.isEmpty()) return {};
    QList<QPair<dev_t, ino_t>> keptFiles;
    QStringList keptNames;
    for (const QString& path : kept) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) keptFiles << qMakePair(st.st_dev, st.st_ino);
        if (QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(dir.absolutePath()))
            keptNames << QFileInfo(path).fileName();
    }
    QStringList removed;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!name.startsWith(QLatin1Char('.')) || !IsPartialFileName(name) || !NameProvesPartial(realFolder, name) ||
            keptNames.contains(name, Qt::CaseInsensitive))
            continue;
        if (RemoveWhenFree(dir.filePath(name), keptFiles)) removed << dir.filePath(name);
    }
    return removed;
}

void RemoveNotedPartialFiles(const QString& processFolder) {
    const QDir folder(processFolder);
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;
    for (const QString& noteName : folder.entryList({kNotePrefix + QLatin1Char('*')}, files)) {
        QFile note(folder.filePath(noteName));
        if (note.open(QIODevice::ReadOnly)) {
            const QString path = QFile::decodeName(note.read(4096));
            if (QFileInfo(path).isAbsolute() && IsPartialFileName(QFileInfo(path).fileName()))
                RemoveWhenFree(path);
        }
        note.remove();
    }
}

bool CopyFileWhole(const QString& source, const QString& target, bool replace, bool ownerOnly, QString* error) {
    TPartialFile copy;
    if (!copy.Create(target, error, ownerOnly) || !CopyFileInto(source, copy.FileName(), error)) return false;
    return copy.Commit(target, replace, error) || !copy.Exists();
}

bool CopyFileInto(const QString& source, const QString& target, QString* error) {
    // Only a regular file is copied: a pipe would keep the copy waiting, a
    // device give bytes without end.
    QFile in;
    QString why;
    if (OpenRegularFile(in, source, &why) != TFileCheck::Regular) {
        if (error) *error = source + QLatin1Char(' ') + why;
        return false;
    }
    // Written without a buffer of the system library's: a write the disk
    // takes only part of goes on, and a refusal is said in its words.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = SystemError();
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) why = in.errorString();
        if (n <= 0) break;
        if (!WriteAllTo(fd, buffer, n, &why)) break;
    }
    if (::close(fd) != 0 && why.isEmpty()) why = SystemError();
    if (!why.isEmpty()) {
        if (error) *error = why;
        return false;
    }
    return true;
}
