#pragma once

#include <QByteArray>
#include <QString>

// Raw deflate data, without a zlib or gzip wrapper: the form inside zip
// entries, in which the database stores compressed files.

// The largest file the database stores (in a blob, deflated or not) or
// takes from a transfer record: whatever is stored can be read back, and
// what is larger is refused before it is stored. Inflated data larger than
// this is refused too (a blob that claims to hold a bigger file is damaged
// or hostile). A test of five channels of 32768-point sweeps keeps 640 KiB
// per trial: 1600 trials fit.
constexpr qint64 kMaxStoredFileSize = qint64(1) << 30;

// The most that RawDeflate makes of `size` bytes (a little more than the
// bytes themselves where they do not pack).
qint64 RawDeflateBound(qint64 size);
// Raises ETAMRIXERROR when zlib fails.
QByteArray RawDeflate(const QByteArray& data);
// Raises ETAMRIXERROR for data that does not inflate completely and for
// data that would inflate past `limit` bytes (with `pastLimit` as the
// message when one is given). Inflation stops at the limit: no more memory
// than that is taken.
QByteArray RawInflate(const QByteArray& data, qint64 limit = kMaxStoredFileSize, const QString& pastLimit = QString());
// The size the data inflates to, found without keeping the inflated bytes
// (a few hundred kilobytes of memory whatever the size); raises as
// RawInflate does.
qint64 RawInflatedSize(const QByteArray& data, qint64 limit, const QString& pastLimit = QString());
