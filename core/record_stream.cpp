/*
 * Records are framed and read or written here. Each record is a header starting with "TMX", then a
 * type byte, then little-endian version, tag and body length (the length word at offset 12). A
 * body padded to whole 4-byte words follows. BeginWriteRecord writes the header with a zero
 * length, the StreamWrite functions append fields, and EndWriteRecord pads and patches the length.
 * BeginReadRecord checks a header and sets a read limit, the field readers stay inside it and
 * return defaults once the body is used up, and EndReadRecord moves to the record's end. With
 * CRCEnabled, each record's body checksum is added to a running total, which Finish returns after
 * closing any open record and flushing.
 */
#include "core/record_stream.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The chunk size for copies and checksums. Buffers are sized min(count, kChunk), so small copies
// allocate little.
constexpr qint64 kChunk = 64 * 1024;

// Feeds body bytes to the CRC as 32-bit words, each low byte first.
uint32_t CrcWords(uint32_t total, const unsigned char* data, qint64 count) {
    // Little-endian decoding makes the checksum independent of host byte order. A tail of fewer
    // than 4 bytes is not fed in, which is why callers pass whole words.
    for (qint64 i = 0; i + 4 <= count; i += 4) total = Crc32Step(total, qFromLittleEndian<uint32_t>(data + i));
    return total;
}

void WriteAll(QIODevice& stream, const void* data, qint64 count) {
    if (count <= 0) return;
    // A short write counts as a failure, not as a partial success.
    if (stream.write(static_cast<const char*>(data), count) != count)
        throw ETAMRIXERROR(QStringLiteral("Error: Unable to write to the stream: %1").arg(stream.errorString()));
}

void WriteLength(QIODevice& stream, qint64 length, const char* what) {
    // Oversized lengths raise before anything is written, so no half field reaches the stream.
    if (length > std::numeric_limits<int32_t>::max())
        throw ETAMRIXERROR(QStringLiteral("Error: %1 of %2 bytes is too large for a record stream")
                               .arg(QLatin1String(what))
                               .arg(length));
    StreamWriteInteger(stream, static_cast<int32_t>(length));
}

// Copies `count` bytes from one stream to another, raising when either side
// comes up short.
void CopyBytes(QIODevice& from, QIODevice& to, qint64 count) {
    // The buffer is allocated once. With count 0 it is empty and the loop never runs.
    QByteArray chunk(static_cast<qsizetype>(std::min(count, kChunk)), Qt::Uninitialized);
    while (count > 0) {
        const qint64 n = std::min(count, kChunk);
        if (from.read(chunk.data(), n) != n)
            throw ETAMRIXERROR(QStringLiteral("Error: Embedded data could not be read in full, stream/file may be truncated"));
        WriteAll(to, chunk.constData(), n);
        count -= n;
    }
}

}  // namespace

// ---------------------------------------------------------------- writers

void StreamWriteInteger(QIODevice& stream, int32_t value) {
    // Every integer is stored little-endian, whatever the host's order.
    const int32_t le = qToLittleEndian(value);
    WriteAll(stream, &le, 4);
}

// This stores the same 4-byte encoding as StreamWriteInteger.
void StreamWriteInteger2(QIODevice& stream, int32_t value) { StreamWriteInteger(stream, value); }

void StreamWriteIntegerPair(QIODevice& stream, int32_t first, int32_t second) {
    const int32_t le[2] = {qToLittleEndian(first), qToLittleEndian(second)};
    WriteAll(stream, le, 8);
}

void StreamWriteReal(QIODevice& stream, double value) {
    uint64_t bits = 0;
    // memcpy reinterprets the double's bits without aliasing the types, and they are then stored
    // little-endian like the integers.
    std::memcpy(&bits, &value, 8);
    bits = qToLittleEndian(bits);
    WriteAll(stream, &bits, 8);
}

void StreamWriteText(QIODevice& stream, const QString& text) {
    const QByteArray bytes = ToStoredText(text);
    // The length is the byte count after ToStoredText, not the character count.
    WriteLength(stream, bytes.size(), "Text");
    WriteAll(stream, bytes.constData(), bytes.size());
}

void StreamWriteTextList(QIODevice& stream, const QStringList& lines) {
    // The count comes first and then each text, the layout ReadFieldTexts expects.
    StreamWriteInteger(stream, static_cast<int32_t>(lines.size()));
    for (const QString& line : lines) StreamWriteText(stream, line);
}

void StreamWriteTextList(QIODevice& stream, const TMODULELIST& list) {
    StreamWriteInteger(stream, list.Count());
    for (int i = 0; i < list.Count(); ++i) StreamWriteText(stream, list.GetLine(i));
}

void StreamWriteData(QIODevice& stream, const void* data, qint64 count) { WriteAll(stream, data, count); }

void StreamWriteFile(QIODevice& stream, const QString& fileName) {
    QFile file(fileName);
    // A missing or unreadable file is stored as length 0, the same as an empty file. ExtractFile
    // then returns 0 and creates nothing.
    if (fileName.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        StreamWriteInteger(stream, 0);
        return;
    }
    // The size is taken before copying. A file that shrinks meanwhile makes CopyBytes raise.
    const qint64 size = file.size();
    WriteLength(stream, size, "Embedded file");
    CopyBytes(file, stream, size);
}

void StreamWriteStream(QIODevice& stream, QIODevice& source) {
    const qint64 size = source.size();
    WriteLength(stream, size, "Embedded stream");
    // The source is rewound, so the whole device is embedded whatever its current position was.
    if (!source.seek(0))
        throw ETAMRIXERROR(QStringLiteral("Error: Unable to read the stream to be embedded"));
    CopyBytes(source, stream, size);
}

// ---------------------------------------------------------------- framing

TRECORDSTREAM::TRECORDSTREAM(const QString& fileName, QIODevice::OpenMode mode) : TFILESTREAM(fileName, mode) {}

// An open record is closed and any error is swallowed, since a destructor must not throw.
TRECORDSTREAM::~TRECORDSTREAM() {
    try {
        if (writing_)
            EndWriteRecord();
        else if (reading_)
            EndReadRecord();
    } catch (const ETAMRIXERROR&) {
        // Owners that need to know call Finish before the stream goes.
    }
    close();
}

void TRECORDSTREAM::Fail(const QString& message) const { throw ETAMRIXERROR(message); }

void TRECORDSTREAM::BeginWriteRecord(int type, int32_t version, int32_t tag) {
    // An open record is closed first, so records can be written back to back without
    // EndWriteRecord.
    if (writing_) EndWriteRecord();
    recordStart_ = pos();
    // Only the low byte of the type is stored, and the length word stays zero until EndWriteRecord
    // patches it.
    unsigned char header[kHeaderSize] = {'T', 'M', 'X', static_cast<unsigned char>(type & 0xFF)};
    qToLittleEndian(version, header + 4);
    qToLittleEndian(tag, header + 8);
    WriteAll(*this, header, kHeaderSize);
    recordType_ = type;
    recordTag_ = tag;
    recordVersion_ = version;
    writing_ = true;
}

void TRECORDSTREAM::EndWriteRecord() {
    if (!writing_) {
        // With no record open this only marks the current position as the next record's start.
        recordStart_ = pos();
        return;
    }
    writing_ = false;
    qint64 n = pos() - recordStart_ - kHeaderSize;
    // The body is padded to whole words. A 10-byte body gets 2 zero bytes and a length of 12.
    if (n % 4 != 0) {
        static const char zeros[4] = {};
        WriteAll(*this, zeros, 4 - n % 4);
        n += 4 - n % 4;
    }
    if (n > std::numeric_limits<int32_t>::max())
        Fail(QStringLiteral("Error: Record body of %1 bytes is too long for a record stream").arg(n));
    const qint64 end = pos();
    // The length word sits 12 bytes into the header, so the stream goes back to patch it and then
    // returns to the end.
    if (!seek(recordStart_ + 12)) Fail(QStringLiteral("Error: Unable to seek in %1").arg(fileName()));
    StreamWriteInteger(*this, static_cast<int32_t>(n));
    if (CRCEnabled) {
        // The checksum reads the body back from the stream, so a written stream must also be
        // readable for it.
        recordCrc_ = BodyCrc(recordStart_ + kHeaderSize, n);
        runningTotal_ += recordCrc_;
    }
    if (!seek(end)) Fail(QStringLiteral("Error: Unable to seek in %1").arg(fileName()));
    recordStart_ = end;
}

uint32_t TRECORDSTREAM::BodyCrc(qint64 from, qint64 length) {
    // The stream is left at from + length. Callers seek to where they need to be afterwards.
    if (!seek(from)) Fail(QStringLiteral("Error: Unable to seek in %1").arg(fileName()));
    uint32_t crc = 0;
    QByteArray chunk(static_cast<qsizetype>(std::min(std::max<qint64>(length, 0), kChunk)), Qt::Uninitialized);
    while (length > 0) {
        const qint64 n = std::min(length, kChunk);
        if (read(chunk.data(), n) != n) {
            // What could not be written cannot be read back: the write's own
            // reason is the one to give.
            if (!WriteError().isEmpty())
                Fail(QStringLiteral("Error: Unable to write to the stream: %1").arg(WriteError()));
            Fail(QStringLiteral("Error: Record body could not be read back for its checksum, stream/file may be truncated"));
        }
        crc = CrcWords(crc, reinterpret_cast<const unsigned char*>(chunk.constData()), n);
        length -= n;
    }
    return crc;
}

int32_t TRECORDSTREAM::BeginReadRecord(int type) {
    // A record still open for reading is ended first, adding its checksum.
    if (reading_) EndReadRecord();
    const qint64 start = pos();
    const qint64 fileSize = size();
    recordStart_ = start;
    if (fileSize - start <= 0)
        Fail(QStringLiteral("Error: No record to read at position %1, the stream/file ends there").arg(start));
    if (fileSize - start < kHeaderSize)
        Fail(QStringLiteral("Error: Record header at position %1 is cut short, stream/file may be truncated").arg(start));
    unsigned char header[kHeaderSize];
    ReadExact(header, kHeaderSize);
    const bool signatureOk = header[0] == 'T' && header[1] == 'M' && header[2] == 'X';
    const int found = header[3];
    const int32_t version = qFromLittleEndian<int32_t>(header + 4);
    const int32_t tag = qFromLittleEndian<int32_t>(header + 8);
    const int32_t length = qFromLittleEndian<int32_t>(header + 12);
    // A type of -1 peeks at any header: the signature and type are not checked.
    if (type != -1) {
        if (!signatureOk)
            Fail(QStringLiteral("Error: Record being read has wrong signature, stream/file may be corrupted or not be of the correct type"));
        if (found != type)
            Fail(QStringLiteral("Error: Requested record type %1 and read record type %2").arg(type).arg(found));
    }
    // A negative length counts as 0 for the limit, so reads never start before the body.
    qint64 limit = start + kHeaderSize + std::max<int32_t>(length, 0);
    if (signatureOk) {
        // A genuine header must give a non-negative length in whole words that ends inside the
        // file.
        if (length < 0 || length % 4 != 0)
            Fail(QStringLiteral("Error: Record at position %1 has an invalid body length %2, stream/file may be corrupted")
                     .arg(start)
                     .arg(length));
        if (limit > fileSize)
            Fail(QStringLiteral("Error: Record at position %1 has a body of %2 bytes that runs past the end of the "
                                "stream/file, which may be truncated")
                     .arg(start)
                     .arg(length));
    } else {
        // A foreign header peeked at with -1: reads stay inside the file.
        limit = std::min(limit, fileSize);
    }
    recordType_ = found;
    recordVersion_ = version;
    recordTag_ = tag;
    bodyLength_ = length;
    readLimit_ = limit;
    reading_ = true;
    // A peek returns the type found, and a typed read returns the version.
    return type == -1 ? found : version;
}

void TRECORDSTREAM::EndReadRecord() {
    if (!reading_) {
        recordStart_ = pos();
        return;
    }
    reading_ = false;
    // The end comes from the header's length. A foreign header peeked at with -1 can still fail
    // here when that length runs past the file.
    const qint64 end = recordStart_ + kHeaderSize + bodyLength_;
    if (bodyLength_ < 0 || end > size())
        Fail(QStringLiteral("Error: Record at position %1 has a body of %2 bytes that runs past the end of the "
                            "stream/file, stream/file may be corrupted or not be of the correct type")
                 .arg(recordStart_)
                 .arg(bodyLength_));
    if (CRCEnabled) {
        // The checksum covers the body rounded down to whole words, as the body is for any record
        // that passed the checks.
        recordCrc_ = BodyCrc(recordStart_ + kHeaderSize, bodyLength_ / 4 * 4);
        runningTotal_ += recordCrc_;
    }
    // Seeking drops the read buffer: only move when the reader stopped early.
    if (pos() != end && !seek(end)) Fail(QStringLiteral("Error: Unable to seek in %1").arg(fileName()));
    recordStart_ = end;
}

void TRECORDSTREAM::SkipRecord() {
    // Any record, foreign headers included, is passed over without reading its fields.
    BeginReadRecord(-1);
    EndReadRecord();
}

void TRECORDSTREAM::RestartRecord() {
    // Going back to the header without ending the record adds no checksum. The next
    // BeginReadRecord reads the same header again.
    reading_ = false;
    if (!seek(recordStart_)) Fail(QStringLiteral("Error: Unable to seek in %1").arg(fileName()));
}

qint64 TRECORDSTREAM::BodyPosition() const {
    if (!writing_ && !reading_) return 0;
    // This is the offset within the open record's body, or 0 with none open.
    return pos() - recordStart_ - kHeaderSize;
}

uint32_t TRECORDSTREAM::Finish() {
    if (reading_)
        EndReadRecord();
    else if (writing_)
        EndWriteRecord();
    // Only a writable stream is flushed, so a read-only Finish just closes the record and returns
    // the total.
    if (isWritable() && !flush())
        Fail(QStringLiteral("Error: Unable to write the file %1: %2").arg(fileName(), errorString()));
    return runningTotal_;
}

// ---------------------------------------------------------------- readers

void TRECORDSTREAM::CheckFieldFits(qint64 need, const char* what) { CheckFieldFitsAt(pos(), need, what); }

void TRECORDSTREAM::CheckFieldFitsAt(qint64 at, qint64 need, const char* what) const {
    // The check is written as need > limit - at so that a huge need cannot overflow at + need. A
    // negative need fails too.
    if (need < 0 || need > readLimit_ - at)
        Fail(QStringLiteral("Error: %1 of %2 bytes at body position %3 runs past the end of the record of type %4, "
                            "stream/file may be corrupted")
                 .arg(QLatin1String(what))
                 .arg(need)
                 .arg(at - recordStart_ - kHeaderSize)
                 .arg(recordType_));
}

// The body counts as used up when fewer than 4 bytes remain. With a 12-byte body at position 10,
// only 2 remain and readers return defaults.
bool TRECORDSTREAM::Exhausted() const { return !reading_ || bodyLength_ - BodyPosition() < 4; }

// A result of -1 tells the typed readers to return their default instead of reading.
qint64 TRECORDSTREAM::FieldStart() const { return Exhausted() ? -1 : pos(); }

void TRECORDSTREAM::ReadExact(void* destination, qint64 count) {
    if (count <= 0) return;
    if (read(static_cast<char*>(destination), count) != count)
        Fail(QStringLiteral("Error: Unable to read %1 bytes at position %2 of %3, stream/file may be truncated")
                 .arg(count)
                 .arg(pos())
                 .arg(fileName()));
}

int32_t TRECORDSTREAM::ReadLength(const char* what) {
    CheckFieldFits(4, "Length word");
    int32_t n = 0;
    ReadExact(&n, 4);
    n = qFromLittleEndian(n);
    // A negative length is reported before the fit check, which would otherwise give a less
    // precise message.
    if (n < 0)
        Fail(QStringLiteral("Error: %1 length %2 at body position %3 is negative, stream/file may be corrupted")
                 .arg(QLatin1String(what))
                 .arg(n)
                 .arg(BodyPosition() - 4));
    CheckFieldFits(n, what);
    return n;
}

int32_t TRECORDSTREAM::ReadInteger() {
    const qint64 at = FieldStart();
    // A field past the body reads as 0 rather than raising.
    if (at < 0) return 0;
    CheckFieldFitsAt(at, 4, "Integer");
    int32_t v = 0;
    ReadExact(&v, 4);
    return qFromLittleEndian(v);
}

void TRECORDSTREAM::ReadIntegerPair(int32_t& first, int32_t& second) {
    // The first value is read first, matching StreamWriteIntegerPair's order.
    first = ReadInteger();
    second = ReadInteger();
}

double TRECORDSTREAM::ReadReal() {
    const qint64 at = FieldStart();
    if (at < 0) return 0;
    CheckFieldFitsAt(at, 8, "Real");
    uint64_t bits = 0;
    ReadExact(&bits, 8);
    bits = qFromLittleEndian(bits);
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
}

QString TRECORDSTREAM::ReadText() {
    // Past the body this yields an empty string rather than an error.
    if (Exhausted()) return QString();
    const int32_t n = ReadLength("Text");
    QByteArray bytes(n, Qt::Uninitialized);
    ReadExact(bytes.data(), n);
    return FromStoredText(bytes);
}

bool TRECORDSTREAM::ReadData(void* destination, qint64 count) {
    if (Exhausted()) return false;
    // The count is checked against the record's limit, not just the 4 bytes Exhausted looks at.
    CheckFieldFits(count, "Data");
    ReadExact(destination, count);
    return true;
}

QStringList TRECORDSTREAM::ReadFieldTexts() {
    if (Exhausted()) return QStringList();
    const int32_t count = ReadInteger();
    // Each text needs at least its 4-byte length word, so 20 bytes left allow at most 5 texts.
    // This also bounds the reserve below.
    if (count < 0 || count > (readLimit_ - pos()) / 4)
        Fail(QStringLiteral("Error: Text count %1 at body position %2 does not fit the record of type %3, "
                            "stream/file may be corrupted")
                 .arg(count)
                 .arg(BodyPosition() - 4)
                 .arg(recordType_));
    QStringList texts;
    texts.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = ReadLength("Text");
        QByteArray bytes(n, Qt::Uninitialized);
        ReadExact(bytes.data(), n);
        texts.append(FromStoredText(bytes));
    }
    return texts;
}

void TRECORDSTREAM::ReadFields(TMODULELIST& record) {
    const QStringList texts = ReadFieldTexts();
    for (int i = 0; i < texts.size(); ++i) record.SetLine(i, texts.at(i));
    for (int i = record.Count() - 1; i >= texts.size(); --i) record.Delete(i);
}

int32_t TRECORDSTREAM::ExtractFile(const QString& fileName) {
    if (Exhausted()) return 0;
    const int32_t size = ReadLength("Embedded file");
    if (size == 0) return 0;
    // With no file name the embedded bytes are skipped by seeking.
    if (fileName.isEmpty()) {
        if (!seek(pos() + size)) Fail(QStringLiteral("Error: Unable to seek in %1").arg(this->fileName()));
        return size;
    }
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(QStringLiteral("Error: Unable to create the file %1: %2").arg(fileName, out.errorString()));
    try {
        CopyBytes(*this, out, size);
        if (!out.flush())
            Fail(QStringLiteral("Error: Unable to write the file %1: %2").arg(fileName, out.errorString()));
    } catch (...) {
        out.remove();
        throw;
    }
    return size;
}

int32_t TRECORDSTREAM::ExtractToMemory(QBuffer& memory) {
    // Past the body the buffer is emptied and 0 returned.
    const int32_t size = Exhausted() ? 0 : ReadLength("Embedded file");
    QByteArray bytes(size, Qt::Uninitialized);
    ReadExact(bytes.data(), size);
    // The buffer keeps its open mode, or is opened read-write if it was closed.
    const QIODevice::OpenMode mode = memory.isOpen() ? memory.openMode() : QIODevice::ReadWrite;
    memory.close();
    memory.setData(bytes);
    memory.open(mode);
    // The buffer is left at its end, so a reader must seek to 0 first.
    memory.seek(size);
    return size;
}
