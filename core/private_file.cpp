#include "core/private_file.h"

#include <QSaveFile>

bool OpenPrivateFile(QFileDevice& file, QIODevice::OpenMode mode) {
    if (!file.open(mode)) return false;
    if (file.setPermissions(kPrivateFileMode)) return true;
    // A save file is never closed: dropping it leaves the old file as it was.
    if (auto* save = qobject_cast<QSaveFile*>(&file))
        save->cancelWriting();
    else
        file.close();
    return false;
}
