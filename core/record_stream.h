#pragma once

#include "core/file_stream.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QBuffer;
class QIODevice;
class TMODULELIST;

// The file format under every stored object: records one after another, each
// a 16-byte header ("TMX", type byte, version, tag, body length, all
// little-endian) and a body of fields padded with zero bytes to whole 32-bit
// words. Bodies can be folded into a running CRC-32 total that only the owner
// of the stream sees (Finish); it is never written into the file.
//
// Everything read from the file is checked against what is left of the body
// and of the file before it is used: a damaged or hostile file raises
// ETAMRIXERROR and never reads into the next record.
class TRECORDSTREAM : public TFILESTREAM {
public:
    static constexpr int kHeaderSize = 16;

    // Opens the file with the given mode (ReadOnly, WriteOnly | Truncate, or
    // ReadWrite when CRCs are wanted on writing); raises ETAMRIXERROR when the
    // file cannot be opened.
    TRECORDSTREAM(const QString& fileName, QIODevice::OpenMode mode);
    // Ends an open written record, else an open read record, then closes.
    ~TRECORDSTREAM() override;

    // Set by the owner before the first record.
    bool CRCEnabled = false;

    // Framing.
    void BeginWriteRecord(int type, int32_t version, int32_t tag);
    void EndWriteRecord();
    // Type -1 returns the type found without checking it; any other type
    // checks the signature and type and returns the version.
    int32_t BeginReadRecord(int type);
    void EndReadRecord();
    void SkipRecord();
    void RestartRecord();
    qint64 BodyPosition() const;
    uint32_t Finish();

    // Field readers. Past the end of the body they give 0 or the empty text;
    // a field that runs past the end of the body raises ETAMRIXERROR.
    int32_t ReadInteger();
    int32_t ReadInteger2() { return ReadInteger(); }
    void ReadIntegerPair(int32_t& first, int32_t& second);
    double ReadReal();
    QString ReadText();
    // Whether the bytes were read: an exhausted body leaves the destination
    // as it was.
    bool ReadData(void* destination, qint64 count);
    // A count and that many texts into lines 0 .. count-1 of the field list;
    // lines beyond the count are removed, so a reused list never keeps fields
    // of an earlier record. When the read fails the list stays as it was.
    void ReadFields(TMODULELIST& record);
    // The same texts as a plain list.
    QStringList ReadFieldTexts();
    // An embedded file: its size, then its bytes. A positive size creates (or
    // replaces) the named file with them; an empty name skips them.
    int32_t ExtractFile(const QString& fileName);
    // An embedded file into memory: afterwards the buffer holds exactly those
    // bytes and stands behind them.
    int32_t ExtractToMemory(QBuffer& memory);

    // State of the record being written or read.
    uint32_t RunningTotal() const { return runningTotal_; }
    uint32_t RecordCRC() const { return recordCrc_; }
    int32_t RecordType() const { return recordType_; }
    int32_t RecordTag() const { return recordTag_; }
    int32_t RecordVersion() const { return recordVersion_; }
    qint64 RecordStart() const { return recordStart_; }
    bool Writing() const { return writing_; }
    bool Reading() const { return reading_; }
    int32_t BodyLength() const { return bodyLength_; }

private:
    // Bytes of the open read body that a field may still take; raises when
    // `need` bytes are not there.
    void CheckFieldFits(qint64 need, const char* what);
    void CheckFieldFitsAt(qint64 at, qint64 need, const char* what) const;
    // Whether no record is open for reading or its body is exhausted: fewer
    // than 4 bytes left are the padding of the last field, never a field.
    bool Exhausted() const;
    // The position of the next field, or -1 when exhausted.
    qint64 FieldStart() const;
    void ReadExact(void* destination, qint64 count);
    uint32_t BodyCrc(qint64 from, qint64 length);
    int32_t ReadLength(const char* what);
    [[noreturn]] void Fail(const QString& message) const;

    uint32_t runningTotal_ = 0;
    uint32_t recordCrc_ = 0;
    int32_t recordType_ = 0;
    int32_t recordTag_ = 0;
    int32_t recordVersion_ = 0;
    qint64 recordStart_ = 0;
    bool writing_ = false;
    bool reading_ = false;
    int32_t bodyLength_ = 0;
    // End of what the open read record may be read from: the end of its body,
    // or of the file when a header of a foreign file was peeked at.
    qint64 readLimit_ = 0;
};

// Field writers: they write to any stream and raise ETAMRIXERROR only when
// the stream refuses the bytes.
void StreamWriteInteger(QIODevice& stream, int32_t value);
void StreamWriteInteger2(QIODevice& stream, int32_t value);
void StreamWriteIntegerPair(QIODevice& stream, int32_t first, int32_t second);
void StreamWriteReal(QIODevice& stream, double value);
// A text is its byte count and its stored bytes (core/win1252.h: the
// Windows-1252 bytes of a text the code page holds, else marked UTF-8).
void StreamWriteText(QIODevice& stream, const QString& text);
void StreamWriteTextList(QIODevice& stream, const QStringList& lines);
void StreamWriteTextList(QIODevice& stream, const TMODULELIST& list);
void StreamWriteData(QIODevice& stream, const void* data, qint64 count);
// The size and contents of the named file; the size 0 when the name is empty
// or the file does not exist.
void StreamWriteFile(QIODevice& stream, const QString& fileName);
// The size of the source, then its whole contents.
void StreamWriteStream(QIODevice& stream, QIODevice& source);
