#include "core/private_file.h"

#include <QSaveFile>

#include <mutex>

#include <sys/stat.h>

namespace {
// The process's umask is one for all threads: one private creation at a time.
std::mutex& CreationMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

bool OpenPrivateFile(QFileDevice& file, QIODevice::OpenMode mode) {
    {
        // A file made here is made owner-only, never first with the
        // umask's mode: nobody else can open it in between.
        const std::lock_guard<std::mutex> guard(CreationMutex());
        const mode_t previous = ::umask(077);
        const bool opened = file.open(mode);
        ::umask(previous);
        if (!opened) return false;
    }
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
