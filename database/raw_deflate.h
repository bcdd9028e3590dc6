#pragma once

#include <QByteArray>
#include <QString>

// Raw deflate data, without a zlib or gzip wrapper: the form inside zip
// entries, in which the database stores compressed files.

// Inflated data larger than this is refused (a blob that claims to hold a
// bigger file is damaged or hostile).
constexpr qint64 kMaxInflatedSize = qint64(1) << 30;
// A file embedded in a transfer record never inflates past this: the most
// that a record's 32-bit size can give a file written without compression,
// so every file a station stores (a test of five channels of 32768-point
// sweeps keeps 640 KiB per trial, 256 MiB at 410 trials) fits.
constexpr qint64 kMaxTransferredFileSize = qint64(0x7FFFFFFF);

// Raises ETAMRIXERROR when zlib fails.
QByteArray RawDeflate(const QByteArray& data);
// Raises ETAMRIXERROR for data that does not inflate completely and for
// data that would inflate past `limit` bytes (with `pastLimit` as the
// message when one is given). Inflation stops at the limit: no more memory
// than that is taken.
QByteArray RawInflate(const QByteArray& data, qint64 limit = kMaxInflatedSize, const QString& pastLimit = QString());
// The size the data inflates to, found without keeping the inflated bytes
// (a few hundred kilobytes of memory whatever the size); raises as
// RawInflate does.
qint64 RawInflatedSize(const QByteArray& data, qint64 limit, const QString& pastLimit = QString());
