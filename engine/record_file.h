#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class TRECORDSTREAM;

// Writes a record file over an existing one. The file must exist and be
// writable (as when it is opened in place); the records go to a new file
// beside it, which then takes its name, so the result holds exactly the
// records written and a failed write leaves the old file as it was. Returns
// the stream's checksum total (0 unless `checksum`). Raises ETAMRIXERROR.
uint32_t ReplaceRecordFile(const QString& fileName, bool checksum, const std::function<void(TRECORDSTREAM&)>& write);
