/*
 * Compresses and expands raw deflate data with zlib. The negative window bits select the raw
 * format, which has no header and no checksum. RawDeflate does all its work in one deflate call,
 * into a buffer sized by deflateBound, and then trims that buffer to what was written. Both
 * expanding functions run one helper that writes output in chunks of up to 256 KiB through two
 * callbacks: one gives where the next chunk goes, the other gets the running total. RawInflate
 * grows a byte array that way, while RawInflatedSize reuses one scratch chunk and only counts.
 * zlib failures become ETAMRIXERROR with zlib's code and message.
 */
#include "database/raw_deflate.h"

#include "core/tamrix_error.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {
// A 2^15-byte window, and the minus sign drops the zlib wrapper on both compression and expansion.
constexpr int kRawWindowBits = -15;
// The most output one inflate call gets, and the size of RawInflatedSize's scratch buffer.
constexpr qint64 kChunk = 256 * 1024;

// The message is the given text, zlib's return code and, only when zlib set one, zlib's own
// message after a colon.
[[noreturn]] void Fail(const char* what, int code, const z_stream& stream) {
    throw ETAMRIXERROR(QStringLiteral("%1 (zlib %2%3)")
                           .arg(QLatin1String(what))
                           .arg(code)
                           .arg(stream.msg ? QStringLiteral(": ") + QLatin1String(stream.msg) : QString()));
}
}  // namespace

qint64 RawDeflateBound(qint64 size) {
    // zlib's bound of its own stream, which holds a few bytes of wrapper more.
    return qint64(compressBound(uLong(size)));
}

QByteArray RawDeflate(const QByteArray& data) {
    z_stream stream{};
    int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) Fail("Compression could not start", code, stream);
    QByteArray out;
    // deflateBound of the raw stream is room enough for one Z_FINISH call to end the stream.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    code = deflate(&stream, Z_FINISH);
    // Read before deflateEnd, which frees the stream's internal state.
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (code != Z_STREAM_END) Fail("Data could not be compressed", code, stream);
    out.resize(written);
    return out;
}

namespace {

// Inflates the data chunk by chunk; `take` gets each chunk's bytes as they
// come. Stops with ETAMRIXERROR past `limit` bytes or at damaged data.
void Inflate(const QByteArray& data, qint64 limit, const QString& pastLimit,
             const std::function<char*(qint64 at, qint64 room)>& room, const std::function<void(qint64)>& took) {
    z_stream stream{};
    int code = inflateInit2(&stream, kRawWindowBits);
    if (code != Z_OK) Fail("Expansion could not start", code, stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    qint64 size = 0;
    do {
        // The extra byte lets output go one past the limit, so going over shows as size > limit.
        // With limit 100 and size 0, space is 101, and 101 bytes out raises.
        const qint64 space = std::min<qint64>(kChunk, limit - size + 1);
        // Only a negative limit makes this true; code is then still Z_OK and the data is reported
        // incomplete.
        if (space <= 0) break;
        stream.next_out = reinterpret_cast<Bytef*>(room(size, space));
        stream.avail_out = uInt(space);
        code = inflate(&stream, Z_NO_FLUSH);
        size += space - stream.avail_out;
        // The total goes to the callback before the limit check, so RawInflate's array is cut to
        // the real bytes even when the error follows.
        took(size);
        if (size > limit) {
            inflateEnd(&stream);
            throw ETAMRIXERROR(pastLimit.isEmpty() ? QStringLiteral("The stored data expands past %1 bytes").arg(limit)
                                                   : pastLimit);
        }
        if (code == Z_BUF_ERROR && stream.avail_in == 0) break;  // the input ended early
    } while (code == Z_OK);
    inflateEnd(&stream);
    // Z_OK here means the loop stopped early, and Z_BUF_ERROR means the input ran out before the
    // stream's end. Other codes, such as damaged data, go to Fail with zlib's message.
    if (code != Z_STREAM_END) {
        if (code == Z_OK || code == Z_BUF_ERROR) throw ETAMRIXERROR(QStringLiteral("The stored data is incomplete"));
        Fail("The stored data does not expand", code, stream);
    }
}

}  // namespace

QByteArray RawInflate(const QByteArray& data, qint64 limit, const QString& pastLimit) {
    QByteArray out;
    Inflate(
        data, limit, pastLimit,
        [&out](qint64 at, qint64 room) {
            // Grows the array to hold the whole chunk; the second callback then shrinks it to the
            // bytes produced, so between calls out holds exactly the inflated data.
            out.resize(qsizetype(at + room));
            return out.data() + at;
        },
        [&out](qint64 size) { out.resize(qsizetype(size)); });
    return out;
}

qint64 RawInflatedSize(const QByteArray& data, qint64 limit, const QString& pastLimit) {
    // Every chunk is written over the start of this buffer, because only the count is kept.
    QByteArray scratch(qsizetype(kChunk), Qt::Uninitialized);
    qint64 total = 0;
    Inflate(
        data, limit, pastLimit, [&scratch](qint64, qint64) { return scratch.data(); },
        [&total](qint64 size) { total = size; });
    return total;
}
