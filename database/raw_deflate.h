#pragma once

#include <QByteArray>

// Raw deflate data, without a zlib or gzip wrapper: the form inside zip
// entries, in which the database stores compressed files.

// Inflated data larger than this is refused (a blob that claims to hold a
// bigger file is damaged or hostile).
constexpr qint64 kMaxInflatedSize = qint64(1) << 30;

// Raises ETAMRIXERROR when zlib fails.
QByteArray RawDeflate(const QByteArray& data);
// Raises ETAMRIXERROR for data that does not inflate completely and for
// data that would inflate past `limit` bytes.
QByteArray RawInflate(const QByteArray& data, qint64 limit = kMaxInflatedSize);
