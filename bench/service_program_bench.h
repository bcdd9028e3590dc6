#pragma once

// The program folder of a service program's benchmark: the shipped settings
// and a local settings file of the benchmark's own, a tick clock that stands
// still and messages answered at once.
#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/program_folder.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

inline void MakeServiceProgramFolder(const QTemporaryDir& folder, const QByteArray& localSettings) {
    SetTickSource([] { return int64_t{100000}; });
    SetMessageHandler([](const QString&, const QString&, int) { return 1; });
    QFile::copy(QStringLiteral(TAMRIX_SOURCE_DIR "/core/files/TAMRIX.INI"), folder.filePath("TAMRIX.INI"));
    QFile local(folder.filePath("TXLOCAL.INI"));
    local.open(QIODevice::WriteOnly);
    local.write(localSettings);
    local.close();
    SetProgramFolder(folder.path());
}
