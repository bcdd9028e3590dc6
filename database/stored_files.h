#pragma once

#include <QString>

// What a stored file is to the operator, by the table and the blob column
// that hold it: "the test file", "the protocol file", ...
QString StoredFileWhat(const QString& table, const QString& column);

// Why a file larger than the largest the database stores
// (kMaxStoredFileSize) is refused: what it is and its size in bytes; a size
// below 0 for a packed file that expands past the limit; `packed` for the
// size of packed data larger than any such file packs to.
QString TooLargeToStoreText(const QString& what, qint64 size, bool packed = false);
