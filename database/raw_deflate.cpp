#include "database/raw_deflate.h"

#include "core/tamrix_error.h"

#include <zlib.h>

#include <limits>

namespace {
constexpr int kRawWindowBits = -15;
constexpr qint64 kChunk = 256 * 1024;

[[noreturn]] void Fail(const char* what, int code, const z_stream& stream) {
    throw ETAMRIXERROR(QStringLiteral("%1 (zlib %2%3)")
                           .arg(QLatin1String(what))
                           .arg(code)
                           .arg(stream.msg ? QStringLiteral(": ") + QLatin1String(stream.msg) : QString()));
}
}  // namespace

QByteArray RawDeflate(const QByteArray& data) {
    z_stream stream{};
    int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) Fail("Compression could not start", code, stream);
    QByteArray out;
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    code = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (code != Z_STREAM_END) Fail("Data could not be compressed", code, stream);
    out.resize(written);
    return out;
}

QByteArray RawInflate(const QByteArray& data, qint64 limit, const QString& pastLimit) {
    z_stream stream{};
    int code = inflateInit2(&stream, kRawWindowBits);
    if (code != Z_OK) Fail("Expansion could not start", code, stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    do {
        const qint64 room = std::min<qint64>(kChunk, limit - out.size() + 1);
        if (room <= 0) break;
        const qsizetype at = out.size();
        out.resize(at + qsizetype(room));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        stream.avail_out = uInt(room);
        code = inflate(&stream, Z_NO_FLUSH);
        out.resize(at + qsizetype(room - stream.avail_out));
        if (out.size() > limit) {
            inflateEnd(&stream);
            throw ETAMRIXERROR(pastLimit.isEmpty() ? QStringLiteral("The stored data expands past %1 bytes").arg(limit)
                                                   : pastLimit);
        }
        if (code == Z_BUF_ERROR && stream.avail_in == 0) break;  // the input ended early
    } while (code == Z_OK);
    inflateEnd(&stream);
    if (code != Z_STREAM_END) {
        if (code == Z_OK || code == Z_BUF_ERROR) throw ETAMRIXERROR(QStringLiteral("The stored data is incomplete"));
        Fail("The stored data does not expand", code, stream);
    }
    return out;
}
