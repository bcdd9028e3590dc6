#include "core/private_file.h"

#include <QFile>
#include <QSaveFile>

#include <mutex>

#include <sys/stat.h>

namespace {
// The process's umask is one for all threads: one save file made owner-only
// at a time.
std::mutex& CreationMutex() {
    static std::mutex mutex;
    return mutex;
}

bool OpenOwnerOnly(QFileDevice& file, QIODevice::OpenMode mode) {
    // A plain file is made with its mode: the umask stays as it is, so the
    // files other threads make meanwhile keep theirs.
    if (auto* plain = qobject_cast<QFile*>(&file)) return plain->open(mode, kPrivateFileMode);
    // A save file takes no mode: its temporary file is made under an
    // owner-only umask, switched for as short as the opening.
    const std::lock_guard<std::mutex> guard(CreationMutex());
    const mode_t previous = ::umask(077);
    const bool opened = file.open(mode);
    ::umask(previous);
    return opened;
}
}  // namespace

bool OpenPrivateFile(QFileDevice& file, QIODevice::OpenMode mode) {
    // A file made here is owner-only from the start, never first with the
    // umask's mode: nobody else can open it in between.
    if (!OpenOwnerOnly(file, mode)) return false;
    // A file that was there keeps its mode on opening; a save file takes
    // the mode of the file it replaces.
    if (file.setPermissions(kPrivateFileMode)) return true;
    // A save file is never closed: dropping it leaves the old file as it was.
    if (auto* save = qobject_cast<QSaveFile*>(&file))
        save->cancelWriting();
    else
        file.close();
    return false;
}
