#pragma once

#include <QByteArray>
#include <QString>

// Raw deflate data, without a zlib or gzip wrapper: the form inside zip
// entries, in which the database stores compressed files.

// Inflated data larger than this is refused (a blob that claims to hold a
// bigger file is damaged or hostile).
constexpr qint64 kMaxInflatedSize = qint64(1) << 30;
// A file embedded in a transfer record never inflates past this: no
// protocol, test or report file that a station stores comes near it (a test
// of five channels of full 32768-point sweeps holds 640 KiB per sweep).
constexpr qint64 kMaxTransferredFileSize = qint64(256) << 20;

// Raises ETAMRIXERROR when zlib fails.
QByteArray RawDeflate(const QByteArray& data);
// Raises ETAMRIXERROR for data that does not inflate completely and for
// data that would inflate past `limit` bytes (with `pastLimit` as the
// message when one is given). Inflation stops at the limit: no more memory
// than that is taken.
QByteArray RawInflate(const QByteArray& data, qint64 limit = kMaxInflatedSize, const QString& pastLimit = QString());
