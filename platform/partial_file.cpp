#include "platform/partial_file.h"

#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNotePrefix = QStringLiteral("partial-");
constexpr int kSuffixLength = 6;

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString RandomSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < kSuffixLength; ++i)
        suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
    return suffix;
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

// Whether the open file is as a partial file of this program is: owner-only,
// and empty or holding the start of a database (its header page) or of an
// archive.
bool LooksPartial(int fd, const struct stat& st) {
    if ((st.st_mode & 07777) != 0600) return false;
    unsigned char head[2] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    return n == 0 || (n > 0 && head[0] == 1) || (n == 2 && head[0] == 'P' && head[1] == 'K');
}

// Removes the file when it is a plain file of this user that no living
// program holds a lock on (and, when `strict`, one that LooksPartial).
void RemoveWhenFree(const QString& path, bool strict = false) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (!strict || LooksPartial(fd, st)) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(name.constData());
    ::close(fd);
}

// Closes the descriptor keeping the errno of what went before.
void CloseKeepingError(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Whether the name is that of a file made beside `partial` by an archive
// writer ("NAME.xxxxxx").
bool WrittenBeside(const QString& name, const QString& partialName) {
    return name.size() == partialName.size() + 1 + kSuffixLength && name.startsWith(partialName + QLatin1Char('.'));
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

bool TPartialFile::Create(const QString& target, bool hidden, QString* error, bool ownerOnly) {
    Discard();
    const QFileInfo info(target);
    // A name that is hidden already takes no second dot: the database
    // engine reads a name that begins with ".." as a step up.
    const bool dot = hidden && !info.fileName().startsWith(QLatin1Char('.'));
    const QString stem =
        QDir(info.absolutePath()).filePath((dot ? QStringLiteral(".") : QString()) + info.fileName() + QLatin1Char('.'));
    // The note comes first, so that no partial file is ever there without
    // it; a process without its folder makes the file all the same.
    QString note;
    const int noteFd = MakeNote(note);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = stem + RandomSuffix();
        if (noteFd >= 0 && !WriteNote(noteFd, name)) break;
        const int fd = ::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                              ownerOnly ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            if (error) *error = QStringLiteral("Unable to create a file in ") + info.absolutePath() +
                                QStringLiteral(": ") + SystemError();
            break;
        }
        if (ownerOnly) ::fchmod(fd, 0600);  // whatever the umask took away
        ::close(fd);
        if (noteFd >= 0) ::close(noteFd);
        FName = name;
        FNote = note;
        return true;
    }
    if (error && error->isEmpty())
        *error = QStringLiteral("Unable to create a file in ") + info.absolutePath();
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
    if (!FName.isEmpty()) ::unlink(QFile::encodeName(FName).constData());
    if (!FNote.isEmpty()) ::unlink(QFile::encodeName(FNote).constData());
    FName.clear();
    FNote.clear();
}

namespace {

// The partial files that a process noted in its folder `processFolder`.
QStringList NotedPartialFiles(const QString& processFolder) {
    QStringList noted;
    const QDir folder(processFolder);
    for (const QString& noteName :
         folder.entryList({kNotePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        QFile note(folder.filePath(noteName));
        if (!note.open(QIODevice::ReadOnly)) continue;
        const QString path = QFile::decodeName(note.read(4096));
        if (!path.isEmpty() && QFileInfo(path).isAbsolute()) noted << path;
    }
    return noted;
}

}  // namespace

void RemoveUnnotedPartialFiles(const QString& folder) {
    static const QRegularExpression kHiddenPartial(QStringLiteral("^\\..+\\.[A-Za-z0-9]{%1}$").arg(kSuffixLength));
    const QDir dir(folder);
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;
    QStringList found;
    for (const QString& name : dir.entryList(files))
        if (kHiddenPartial.match(name).hasMatch()) found << name;
    if (found.isEmpty()) return;
    // Looked for after the files were seen: a living process notes a file
    // before it makes it.
    QStringList kept;
    for (const QString& process : LivingProcessFolders())
        for (const QString& path : NotedPartialFiles(process))
            if (QFileInfo(path).absolutePath() == dir.absolutePath()) kept << QFileInfo(path).fileName();
    for (const QString& name : found) {
        const bool living = std::any_of(kept.begin(), kept.end(), [&name](const QString& partial) {
            return name == partial || WrittenBeside(name, partial);
        });
        if (!living) RemoveWhenFree(dir.filePath(name), true);
    }
}

void RemoveNotedPartialFiles(const QString& processFolder) {
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;
    for (const QString& path : NotedPartialFiles(processFolder)) {
        RemoveWhenFree(path);
        // An archive writer writes through a file of its own beside it.
        const QFileInfo info(path);
        const QDir beside(info.absolutePath());
        for (const QString& entry : beside.entryList(files))
            if (WrittenBeside(entry, info.fileName())) RemoveWhenFree(beside.filePath(entry));
    }
    const QDir folder(processFolder);
    for (const QString& noteName : folder.entryList({kNotePrefix + QLatin1Char('*')}, files))
        QFile::remove(folder.filePath(noteName));
}
