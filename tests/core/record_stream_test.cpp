/*
 * Checks the record stream's file format and its reading and writing rules byte for byte. Each
 * test writes records through TRECORDSTREAM into a temporary folder, usually through WriteStream,
 * and then does one of two things: it compares the raw file with bytes built by hand from Word and
 * Header, or it reads the file back and checks values, checksum totals and error messages. A
 * record is a 16-byte header followed by a body padded with zeros to a multiple of four. The
 * header holds three signature bytes, a type byte, and then version, tag and body length as
 * little-endian words. Expected totals come from BitwiseCrc, which is computed apart from the
 * stream, and errors are compared by their message text through ErrorOf.
 */
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "support/test_support.h"
#include "support/world_texts.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Little-endian 32-bit word as bytes.
QByteArray Word(int32_t v) {
    QByteArray b(4, 0);
    // The value is shifted as unsigned, so negative inputs are well defined. For example, Word(-2)
    // gives FE FF FF FF, and Word(0x01020304) gives 04 03 02 01, low byte first.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

QByteArray Header(int type, int32_t version, int32_t tag, int32_t length) {
    // Builds the 16-byte header the stream writes: the signature, the type as one byte (255
    // becomes 0xFF), and then version, tag and length as words. Tests also pass wrong lengths here
    // on purpose to build damaged files.
    return QByteArray("TMX") + char(type) + Word(version) + Word(tag) + Word(length);
}

// An independent bitwise CRC-32 over the bytes, reflected, from 0, no inversion.
uint32_t BitwiseCrc(const QByteArray& bytes) {
    // The register starts at zero and is returned as it stands. Sums of these values are what
    // Finish is expected to return.
    uint32_t crc = 0;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        // Each of the eight steps shifts out one bit, low bit first, and folds in the reflected
        // polynomial when that bit was set.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Truncate creates the file fresh, so a name reused across loop passes holds only this pass's
// records. The checksum flag is set before the first record, the caller's writes run, and Finish
// closes the stream; its total is passed back through total when a pointer is given. Returns the
// full path so the caller can reopen the file.
QString WriteStream(const TestFolder& folder, const QString& name, bool crc,
                    const std::function<void(TRECORDSTREAM&)>& body, uint32_t* total = nullptr) {
    const QString path = folder.File(name);
    TRECORDSTREAM s(path, QIODevice::ReadWrite | QIODevice::Truncate);
    s.CRCEnabled = crc;
    body(s);
    const uint32_t t = s.Finish();
    if (total) *total = t;
    return path;
}

// Returns the text of the ETAMRIXERROR that f throws. When nothing is thrown it returns "(no
// error)", which contains none of the expected messages, so a missing exception fails the check.
// Other exception types are not caught.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETAMRIXERROR& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(RecordStream, WritesHeaderFieldsAndPaddingByteExact) {
    TestFolder folder;
    const QString text300(300, QLatin1Char('x'));
    const QString path = WriteStream(folder, "a.tmx", false, [&](TRECORDSTREAM& s) {
        // The length word depends on what follows, and here it is filled in when the next
        // BeginWriteRecord closes this record; no explicit EndWriteRecord is needed.
        s.BeginWriteRecord(7, 3, -2);
        StreamWriteInteger(s, 0x01020304);
        StreamWriteData(s, "Z", 1);  // 5 bytes: 3 padding bytes, length 8
        // BodyPosition counts 4 + 1 = 5 bytes. The three padding bytes are not counted yet,
        // because they are only added when the record is closed.
        EXPECT_EQ(s.BodyPosition(), 5);
        s.BeginWriteRecord(9, 1, 0);  // no fields: length 0, no padding
        // The largest type byte and the extreme version and tag values must reach the header
        // unchanged.
        s.BeginWriteRecord(255, -1, 0x7FFFFFFF);
        StreamWriteIntegerPair(s, -1, 2);
        StreamWriteReal(s, 1.5);
        StreamWriteText(s, QString());
        StreamWriteText(s, QStringLiteral("\u00e9\u20ac"));
        StreamWriteTextList(s, {QStringLiteral("a"), QStringLiteral("bc")});
        StreamWriteText(s, text300);
    });
    QByteArray expected = Header(7, 3, -2, 8) + Word(0x01020304) + QByteArray("Z\0\0\0", 4);
    expected += Header(9, 1, 0, 0);
    // The field encodings follow from the writes: a pair is two words; a real is eight bytes; an
    // empty text is just a zero length; the two-character text is length 2 plus one code-page byte
    // per character; a list is a count and then each text as a length and its bytes. No padding
    // goes between fields. The sizes add up to 8 + 8 + 4 + 6 + 15 + 304 = 345 bytes.
    QByteArray body = Word(-1) + Word(2) + QByteArray("\0\0\0\0\0\0\xF8\x3F", 8) + Word(0) + Word(2) +
                      QByteArray("\xE9\x80") + Word(2) + Word(1) + "a" + Word(2) + "bc" + Word(300) +
                      QByteArray(300, 'x');
    // Rounds up to a multiple of four. Here 345 % 4 = 1, which gives 3 padding bytes and a length
    // of 348; the outer % 4 turns an already aligned size into 0 rather than 4.
    const int pad = (4 - body.size() % 4) % 4;
    body += QByteArray(pad, '\0');
    expected += Header(255, -1, 0x7FFFFFFF, body.size()) + body;
    EXPECT_EQ(folder.Read("a.tmx"), expected);
}

TEST(RecordStream, CrcTotalIsTheSumOfBodyCrcsAndIgnoresHeaders) {
    TestFolder folder;
    auto records = [](int tag) {
        return [tag](TRECORDSTREAM& s) {
            s.BeginWriteRecord(1, 1, tag);
            StreamWriteText(s, QStringLiteral("Hello"));
            s.BeginWriteRecord(2, 1, 0);
            StreamWriteInteger(s, 123456789);
            StreamWriteReal(s, -2.25);
        };
    };
    // Both files hold the same bodies under different tags, so equal totals show that the header
    // is not checksummed.
    uint32_t written = 0, writtenOtherTag = 0;
    const QString path = WriteStream(folder, "c.tmx", true, records(0), &written);
    WriteStream(folder, "d.tmx", true, records(99), &writtenOtherTag);

    // Each expected body is written out with its padding. "Hello" is a length word plus five
    // bytes, padded to 12; the integer and real of the second body fill exactly 12. Because the
    // padding is inside body1, the checksum covers the padding bytes as well.
    const QByteArray body1 = Word(5) + QByteArray("Hello\0\0\0", 8);
    const QByteArray body2 = Word(123456789) + QByteArray("\0\0\0\0\0\0\x02\xC0", 8);
    // A plain uint32_t sum that wraps modulo 2^32, with one term per record body.
    const uint32_t expected = BitwiseCrc(body1) + BitwiseCrc(body2);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(writtenOtherTag, expected);

    TRECORDSTREAM r(path, QIODevice::ReadOnly);
    r.CRCEnabled = true;
    // When a type is given, BeginReadRecord returns the record's version.
    EXPECT_EQ(r.BeginReadRecord(1), 1);
    r.SkipRecord();  // reads nothing of the second body; it still counts
    EXPECT_EQ(r.Finish(), expected);
}

TEST(RecordStream, ReadsPastTheBodyGiveZeroAndEndingSkipsTheRest) {
    TestFolder folder;
    const QString path = WriteStream(folder, "r.tmx", false, [](TRECORDSTREAM& s) {
        s.BeginWriteRecord(4, 12, 34);
        StreamWriteInteger(s, 42);
        s.BeginWriteRecord(5, 2, 0);
        for (int i = 0; i < 100; ++i) StreamWriteInteger(s, i);
        s.BeginWriteRecord(6, 3, 0);
        StreamWriteText(s, QStringLiteral("last"));
    });
    TRECORDSTREAM r(path, QIODevice::ReadOnly);
    // Type 4 gives version 12; the tag is kept apart and read through RecordTag.
    EXPECT_EQ(r.BeginReadRecord(4), 12);
    EXPECT_EQ(r.RecordTag(), 34);
    EXPECT_EQ(r.ReadInteger(), 42);
    // The body held only the integer, so every later read finds it exhausted: numbers read as
    // zero, texts as empty. ReadData leaves the caller's buffer untouched, which marker 77 shows.
    EXPECT_EQ(r.ReadInteger(), 0);
    EXPECT_EQ(r.ReadReal(), 0.0);
    EXPECT_EQ(r.ReadText(), QString());
    int marker = 77;
    r.ReadData(&marker, 4);
    EXPECT_EQ(marker, 77);
    // No EndReadRecord is needed before moving on; beginning the next record skips whatever is
    // left of the current one.
    EXPECT_EQ(r.BeginReadRecord(5), 2);
    EXPECT_EQ(r.ReadInteger(), 0);
    // Peek at the type, go back and read the record properly.
    EXPECT_EQ(r.BeginReadRecord(-1), 6);
    // Returns to the header of the record just begun, so it can be begun again with its real type.
    r.RestartRecord();
    EXPECT_EQ(r.BodyPosition(), 0);
    EXPECT_EQ(r.BeginReadRecord(6), 3);
    EXPECT_EQ(r.ReadText(), QStringLiteral("last"));
    // Finish moves a reader to the end of the file even though the last record was never ended.
    r.Finish();
    EXPECT_EQ(r.pos(), r.size());
}

// An older record read by a newer reader: the body ends in a text whose
// length is no multiple of 4; its padding is not the next field.
TEST(RecordStream, PaddingAfterTheLastFieldReadsAsExhausted) {
    TestFolder folder;
    // The text lengths 1, 2, 3 and 5 leave 3, 2, 1 and 3 padding bytes: 4+1=5 and 4+2=6 and 4+3=7
    // all round to 8, and 4+5=9 rounds to 12.
    for (const char* last : {"a", "ab", "abc", "abcde"}) {
        const QString path = WriteStream(folder, "old.tmx", false, [&](TRECORDSTREAM& s) {
            s.BeginWriteRecord(1, 1, 0);
            StreamWriteText(s, QString::fromLatin1(last));
            s.BeginWriteRecord(2, 1, 0);
            StreamWriteInteger(s, 99);
        });
        TRECORDSTREAM r(path, QIODevice::ReadOnly);
        r.BeginReadRecord(1);
        EXPECT_EQ(r.ReadText(), QString::fromLatin1(last));
        // Fewer than four bytes remain and all of them are padding, so every kind of read below
        // reports the body as exhausted; none raises and none returns the padding as data.
        EXPECT_EQ(r.ReadInteger(), 0) << last;
        EXPECT_EQ(r.ReadReal(), 0.0) << last;
        EXPECT_EQ(r.ReadText(), QString()) << last;
        EXPECT_EQ(r.ReadFieldTexts(), QStringList()) << last;
        int marker = 77;
        r.ReadData(&marker, 4);
        EXPECT_EQ(marker, 77) << last;
        QBuffer memory;
        EXPECT_EQ(r.ExtractToMemory(memory), 0) << last;
        EXPECT_EQ(r.ExtractFile(folder.File("none.bin")), 0) << last;
        // The next record is still found at its header, which shows the padding was skipped rather
        // than taken as fields.
        EXPECT_EQ(r.BeginReadRecord(2), 1);
        EXPECT_EQ(r.ReadInteger(), 99);
    }
}

TEST(RecordStream, HeaderChecksGiveTheirMessages) {
    TestFolder folder;
    folder.Write("t5.tmx", Header(5, 1, 0, 0));
    folder.Write("foreign.tmx", QByteArray("ABCD") + QByteArray(12, '\0'));
    {
        TRECORDSTREAM r(folder.File("t5.tmx"), QIODevice::ReadOnly);
        // The requested type and the type read both appear in the message.
        EXPECT_EQ(ErrorOf([&] { r.BeginReadRecord(3); }), "Error: Requested record type 3 and read record type 5");
        // No record is being read after the mismatch, but the 16 header bytes have been consumed,
        // so pos is 16 rather than 0.
        EXPECT_FALSE(r.Reading());
        EXPECT_EQ(r.pos(), 16);
    }
    TRECORDSTREAM r(folder.File("foreign.tmx"), QIODevice::ReadOnly);
    EXPECT_EQ(ErrorOf([&] { r.BeginReadRecord(1); }),
              "Error: Record being read has wrong signature, stream/file may be corrupted or not be of the correct type");
    // After rewinding, type -1 reads the same bytes without raising and returns the fourth byte,
    // where the type would sit.
    r.seek(0);
    EXPECT_EQ(r.BeginReadRecord(-1), 'D');
}

// A full disk says so, in plain words: records written onto one (the
// system's full device stands in for it), small ones that wait in the
// buffer and large ones written at once, with and without checksums, fail
// with the write's own reason, never as a record that could not be read
// back.
TEST(RecordStream, AFullDiskSaysSo) {
    // /dev/full can be opened, but every write to it fails with a no-space error. Systems that
    // lack it skip the test.
    if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    for (const bool crc : {true, false})
        for (const int size : {100, 3 << 20}) {
            SCOPED_TRACE(testing::Message() << "checksum " << crc << ", " << size << " bytes");
            const std::string error = ErrorOf([&] {
                TRECORDSTREAM s(QStringLiteral("/dev/full"), QIODevice::ReadWrite);
                s.CRCEnabled = crc;
                s.BeginWriteRecord(1, 1, 0);
                const QByteArray body(size, 'x');
                StreamWriteData(s, body.constData(), body.size());
                s.EndWriteRecord();
                s.Finish();
            });
            // The message must end with the write's own reason. A failure reported as an
            // unreadable record, or no exception at all ("(no error)"), does not match.
            EXPECT_TRUE(QString::fromStdString(error).endsWith(QStringLiteral(": the disk is full"))) << error;
        }
}

TEST(RecordStream, EmbeddedFilesAndStreams) {
    TestFolder folder;
    // Fourteen bytes with a NUL in the middle; the explicit length keeps the bytes after the NUL.
    folder.Write("src.bin", QByteArray("embedded\0bytes", 14));
    QBuffer source;
    source.setData("memory");
    source.open(QIODevice::ReadOnly);
    const QString path = WriteStream(folder, "f.tmx", false, [&](TRECORDSTREAM& s) {
        s.BeginWriteRecord(1, 1, 0);
        StreamWriteFile(s, folder.File("src.bin"));
        // An empty name and a missing file both become entries that read back as 0 bytes.
        StreamWriteFile(s, QString());
        StreamWriteFile(s, folder.File("missing.bin"));
        StreamWriteStream(s, source);
        StreamWriteFile(s, folder.File("src.bin"));
        StreamWriteInteger(s, 5);
    });
    TRECORDSTREAM r(path, QIODevice::ReadOnly);
    r.BeginReadRecord(1);
    // Entries are read in the order they were written. ExtractFile returns the number of bytes put
    // into the target, which is 14 here.
    EXPECT_EQ(r.ExtractFile(folder.File("out.bin")), 14);
    EXPECT_EQ(folder.Read("out.bin"), QByteArray("embedded\0bytes", 14));
    // This is the entry for the empty name: 0 bytes, and no output file is created.
    EXPECT_EQ(r.ExtractFile(folder.File("none1.bin")), 0);
    EXPECT_FALSE(QFile::exists(folder.File("none1.bin")));
    QBuffer memory;
    memory.setData("old contents that are longer");
    // This is the missing file's entry. ExtractToMemory replaces the buffer's old contents even
    // when there is nothing to put in, leaving the buffer empty.
    EXPECT_EQ(r.ExtractToMemory(memory), 0);
    EXPECT_EQ(memory.data(), QByteArray());
    EXPECT_EQ(r.ExtractToMemory(memory), 6);
    EXPECT_EQ(memory.data(), QByteArray("memory"));
    // With an empty target name the entry is skipped, but its size is still returned. The integer
    // 5 after it still reads correctly, so the skip kept the position right.
    EXPECT_EQ(r.ExtractFile(QString()), 14);  // skipped
    EXPECT_EQ(r.ReadInteger(), 5);
}

// A valid record followed by a second one; each damaged form must raise once
// with a clear message and leave what the caller holds alone.
TEST(RecordStream, DamagedFilesRaiseAndNeverReadIntoTheNextRecord) {
    // A valid type 2 record follows each damaged one. No case may read into it, and the last check
    // reads it after an error.
    const QByteArray next = Header(2, 1, 0, 4) + Word(99);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* expect;  // part of the message
    } cases[] = {
        {"empty file", QByteArray(), "No record to read at position 0"},
        {"header cut short", Header(1, 1, 0, 0).left(10), "cut short"},
        {"body past the end", Header(1, 1, 0, 8) + Word(1), "runs past the end"},
        {"negative body length", Header(1, 1, 0, -4) + next, "invalid body length"},
        {"odd body length", Header(1, 1, 0, 6) + Word(1) + Word(0) + next, "invalid body length"},
        {"huge body length", Header(1, 1, 0, 0x7FFFFFFC) + next, "runs past the end"},
        {"text longer than body", Header(1, 1, 0, 12) + Word(1) + Word(20) + "abcd" + next, "runs past the end of the record"},
        {"negative text length", Header(1, 1, 0, 12) + Word(1) + Word(-5) + "abcd" + next, "negative"},
        {"absurd text length", Header(1, 1, 0, 8) + Word(1) + Word(0x7FFFFFFF) + next, "runs past"},
        {"text count too big", Header(1, 1, 0, 8) + Word(1000000) + Word(0) + next, "does not fit"},
        {"negative text count", Header(1, 1, 0, 4) + Word(-1) + next, "does not fit"},
    };
    // The cases are: a header cut to 10 of its 16 bytes; length 8 with only 4 body bytes present;
    // length 6, which is no multiple of four; 0x7FFFFFFC, aligned but far past the end; a text
    // claiming 20 bytes when 4 remain; and text counts of 1000000 or -1 in bodies of only 8 or 4
    // bytes.
    for (const auto& c : cases) {
        TestFolder folder;
        folder.Write("x.tmx", c.bytes);
        // Each case gets its own folder and stream, so one damaged file cannot affect the next.
        TRECORDSTREAM r(folder.File("x.tmx"), QIODevice::ReadOnly);
        // keep only changes if ReadFieldTexts returns normally. Every case raises first, in
        // BeginReadRecord or in ReadFieldTexts, so keep must still hold "kept".
        QStringList keep{QStringLiteral("kept")};
        const std::string message = ErrorOf([&] {
            r.BeginReadRecord(1);
            keep = r.ReadFieldTexts();
        });
        EXPECT_NE(message.find(c.expect), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(keep, QStringList{QStringLiteral("kept")}) << c.name;
    }
    // A real straddling the end of a body.
    TestFolder folder;
    // The body is a single word, four bytes, while a real needs eight.
    folder.Write("real.tmx", Header(1, 1, 0, 4) + Word(1) + next);
    TRECORDSTREAM r(folder.File("real.tmx"), QIODevice::ReadOnly);
    r.BeginReadRecord(1);
    // Four remaining body bytes that cannot hold the field raise an error. The 1 to 3 padding
    // bytes of the earlier test, by contrast, read as exhausted.
    EXPECT_NE(ErrorOf([&] { r.ReadReal(); }).find("runs past the end of the record"), std::string::npos);
    // ExtractFile raises as well, and leaves no output file behind.
    EXPECT_NE(ErrorOf([&] { r.ExtractFile(folder.File("out")); }).find("runs past"), std::string::npos);
    EXPECT_FALSE(QFile::exists(folder.File("out")));
    // After the errors, EndReadRecord still ends the record at its stated length, so record 2 is
    // found and reads 99.
    r.EndReadRecord();
    EXPECT_EQ(r.BeginReadRecord(2), 1);
    EXPECT_EQ(r.ReadInteger(), 99);
}

TEST(RecordStream, PeekedForeignHeaderStaysInsideTheFile) {
    TestFolder folder;
    // The text's first four bytes take the place of the signature and type, and the next twelve
    // act as version, tag and length words.
    folder.Write("foreign.txt", QByteArray("Plain text file, not a record stream at all."));
    TRECORDSTREAM r(folder.File("foreign.txt"), QIODevice::ReadOnly);
    // Type -1 skips the signature check and returns the fourth byte.
    EXPECT_EQ(r.BeginReadRecord(-1), 'i');
    // Whatever the reader asks, it never goes past the end of the file.
    for (int i = 0; i < 20; ++i) {
        // ReadText may raise on these arbitrary lengths. The errors are swallowed so the loop
        // keeps pushing the reader, and only the final position is checked.
        try {
            r.ReadText();
        } catch (const ETAMRIXERROR&) {
        }
    }
    EXPECT_LE(r.pos(), r.size());
    // Ending the record raises here, and afterwards no record is being read.
    EXPECT_THROW(r.EndReadRecord(), ETAMRIXERROR);
    EXPECT_FALSE(r.Reading());
}

// Bodies larger than the stream's buffers: the header patch lands after the
// header has reached the file, and large fields bypass the buffers.
TEST(RecordStream, LargeBodiesKeepTheirBytesAndChecksums) {
    TestFolder folder;
    // 3 MiB + 5 = 3,145,733 bytes. With the 4-byte integer in front, the body is 3,145,737 bytes,
    // padded by 3 to 3,145,740.
    QByteArray big(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    // Varies the bytes so that a misplaced chunk shows up in the comparison.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
    uint32_t total = 0;
    const QString path = WriteStream(folder, "big.tmx", true, [&](TRECORDSTREAM& s) {
        s.BeginWriteRecord(1, 1, 0);
        StreamWriteInteger(s, 1);
        StreamWriteData(s, big.constData(), big.size());
        s.BeginWriteRecord(2, 1, 0);
        // 300000 integers make a body of 1,200,000 bytes.
        for (int i = 0; i < 300000; ++i) StreamWriteInteger(s, i);
        s.EndWriteRecord();
        // Read back what may still be buffered, then carry on writing.
        const qint64 end = s.pos();
        // Reading record 1 back through the writing stream must see bytes that may still sit in
        // its buffers. After RestartRecord and the seek back to where writing stopped, record 3
        // follows record 2 directly, as the expected file shows.
        s.seek(0);
        EXPECT_EQ(s.BeginReadRecord(1), 1);
        EXPECT_EQ(s.ReadInteger(), 1);
        s.RestartRecord();
        s.seek(end);
        s.BeginWriteRecord(3, 1, 0);
        StreamWriteInteger(s, -1);
    }, &total);
    // body1 is the integer, the data and 3 padding bytes; body2 is already aligned.
    const QByteArray body1 = Word(1) + big + QByteArray(3, '\0');
    QByteArray body2;
    for (int i = 0; i < 300000; ++i) body2 += Word(i);
    EXPECT_EQ(folder.Read("big.tmx"), Header(1, 1, 0, body1.size()) + body1 + Header(2, 1, 0, body2.size()) + body2 +
                                          Header(3, 1, 0, 4) + Word(-1));
    // Record 3's body is just the word -1, so its checksum term covers those four bytes alone.
    EXPECT_EQ(total, BitwiseCrc(body1) + BitwiseCrc(body2) + BitwiseCrc(Word(-1)));

    TRECORDSTREAM r(path, QIODevice::ReadOnly);
    r.CRCEnabled = true;
    r.BeginReadRecord(1);
    EXPECT_EQ(r.ReadInteger(), 1);
    QByteArray back(big.size(), Qt::Uninitialized);
    // A single ReadData call fills the whole buffer of more than 3 MiB.
    r.ReadData(back.data(), back.size());
    EXPECT_EQ(back, big);
    r.BeginReadRecord(2);
    // Only 1000 of record 2's 300000 integers are read and record 3 is never begun, yet Finish
    // returns the same total. Unread body bytes therefore still count.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.ReadInteger(), i);
    r.SkipRecord();
    EXPECT_EQ(r.Finish(), total);
}

// Fields of every size around the buffers' steps come back in order, read
// alone or with the checksum (which reads each body again), through a stream
// that only reads and one that also writes.
// Texts of every script read back exactly, single and in text lists; texts
// that Windows-1252 holds are written as its bytes, as they always were;
// texts of older files read as they always did.
TEST(RecordStream, TextsOfEveryScriptReadBackAndCodePageTextsKeepTheirBytes) {
    TestFolder folder;
    // Code-page texts, texts of other scripts and one text starting with U+0081 all go into a
    // single record, first one by one and then again as one list.
    const QStringList texts = Windows1252Texts() + WorldTexts() + QStringList{QStringLiteral("\u0081 leads")};
    const QString path = WriteStream(folder, "texts.tmx", false, [&](TRECORDSTREAM& s) {
        s.BeginWriteRecord(7, 1, 0);
        for (const QString& text : texts) StreamWriteText(s, text);
        StreamWriteTextList(s, texts);
    });
    {
        TRECORDSTREAM r(path, QIODevice::ReadOnly);
        r.BeginReadRecord(7);
        for (const QString& text : texts) EXPECT_EQ(r.ReadText(), text);
        EXPECT_EQ(r.ReadFieldTexts(), texts);
        r.EndReadRecord();
        // Both the single texts and the list are consumed exactly up to the end of the file.
        EXPECT_EQ(r.pos(), r.size());
    }
    // Byte for byte as the code page writes them.
    for (const QString& text : Windows1252Texts()) {
        const QString one = WriteStream(folder, "one.tmx", false, [&](TRECORDSTREAM& s) {
            s.BeginWriteRecord(7, 1, 0);
            StreamWriteText(s, text);
        });
        // For a code-page text the length word is the character count, which equals the byte count
        // because each character is one code-page byte.
        QByteArray body = Word(static_cast<int32_t>(text.size())) + ToWin1252(text);
        body += QByteArray((4 - body.size() % 4) % 4, '\0');
        EXPECT_EQ(folder.Read("one.tmx"), Header(7, 1, 0, static_cast<int32_t>(body.size())) + body)
            << text.toStdString();
    }
    // Texts of older files, among them ones that begin with bytes a newer
    // file may begin a text with.
    const struct {
        QByteArray bytes;
        QString text;
    } older[] = {
        {QByteArray("M\xfcller \xb5V \x96 5\xb0"), QStringLiteral("M\u00fcller \u00b5V \u2013 5\u00b0")},
        {QByteArray("\x81\xff\xfe"), QStringLiteral("\u0081\u00ff\u00fe")},
        {QByteArray("\xef\xbb\xbf" "ABC"), QStringLiteral("\u00ef\u00bb\u00bf" "ABC")},
    };
    // Older bodies are built by hand: a length word, the raw bytes and padding, one record per
    // text.
    QByteArray file;
    for (const auto& c : older) {
        // The length word is the byte count, and each byte reads back as one character. So the
        // third text becomes six characters, even though its first three bytes are the UTF-8 byte
        // order mark.
        QByteArray body = Word(static_cast<int32_t>(c.bytes.size())) + c.bytes;
        body += QByteArray((4 - body.size() % 4) % 4, '\0');
        file += Header(7, 1, 0, static_cast<int32_t>(body.size())) + body;
    }
    folder.Write("older.tmx", file);
    TRECORDSTREAM r(folder.File("older.tmx"), QIODevice::ReadOnly);
    for (const auto& c : older) {
        r.BeginReadRecord(7);
        EXPECT_EQ(r.ReadText(), c.text);
        r.EndReadRecord();
    }
}

TEST(RecordStream, FieldsOfEverySizeComeBackThroughTheBuffers) {
    TestFolder folder;
    // The sizes sit on both sides of 4096, 16384, 131072 and 1048576 bytes, with small and uneven
    // sizes mixed in.
    const qint64 sizes[] = {1, 3, 4, 100, 4095, 4096, 4097, 16383, 16384, 16385, 70001, 131072, 1048575, 1048577};
    auto bytes = [](qint64 n, int seed) {
        QByteArray b(static_cast<qsizetype>(n), Qt::Uninitialized);
        // The seed gives each record its own byte pattern, so a record read in place of another
        // fails the comparison.
        for (qsizetype i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * (2 * seed + 1)) >> 2);
        return b;
    };
    uint32_t written = 0;
    const QString path = WriteStream(folder, "sizes.tmx", true, [&](TRECORDSTREAM& s) {
        for (int k = 0; k < static_cast<int>(std::size(sizes)); ++k) {
            // The version is the index k, which BeginReadRecord returns when reading.
            s.BeginWriteRecord(5, k, 0);
            StreamWriteInteger(s, k);
            StreamWriteData(s, bytes(sizes[k], k).constData(), sizes[k]);
            StreamWriteText(s, QStringLiteral("after %1").arg(k));
        }
    }, &written);
    // Each pairing of checksum flag and open mode reads the whole file from the start with a fresh
    // stream.
    for (const bool crc : {false, true}) {
        for (const QIODevice::OpenMode mode : {QIODevice::ReadOnly, QIODevice::ReadWrite}) {
            TRECORDSTREAM r(path, mode);
            r.CRCEnabled = crc;
            for (int k = 0; k < static_cast<int>(std::size(sizes)); ++k) {
                ASSERT_EQ(r.BeginReadRecord(5), k);
                ASSERT_EQ(r.ReadInteger(), k);
                QByteArray back(static_cast<qsizetype>(sizes[k]), Qt::Uninitialized);
                ASSERT_TRUE(r.ReadData(back.data(), back.size()));
                ASSERT_EQ(back, bytes(sizes[k], k)) << sizes[k] << " bytes";
                ASSERT_EQ(r.ReadText(), QStringLiteral("after %1").arg(k));
                ASSERT_FALSE(r.ReadData(back.data(), 4));  // the body is exhausted
            }
            // Without checksums Finish returns 0. With them it must equal the total from writing,
            // even though every body is read again.
            EXPECT_EQ(r.Finish(), crc ? written : 0u);
        }
    }
}

// A stream's buffers grow with what they hold: a small test file is written
// and read with about its own size of memory, never the largest buffers.
TEST(RecordStream, BuffersOfASmallFileStayNearItsSize) {
    TestFolder folder;
    qint64 writing = 0;
    const QString path = WriteStream(folder, "small.tmx", false, [&](TRECORDSTREAM& s) {
        for (int k = 0; k < 3; ++k) {
            // Each record holds the text "Step k" (4 + 6 = 10 bytes) and 200 integers (800 bytes),
            // so the body is 810, padded to 812. With the 16-byte header that is 828 bytes, and
            // three records make 2484, above the 2400 checked below.
            s.BeginWriteRecord(1, 1, k);
            StreamWriteText(s, QStringLiteral("Step %1").arg(k));
            for (int i = 0; i < 200; ++i) StreamWriteInteger(s, i);
        }
        s.EndWriteRecord();
        // Taken inside the body, before WriteStream calls Finish.
        writing = s.BufferBytes();
    });
    const qint64 size = QFile(path).size();
    ASSERT_GT(size, 2400);
    EXPECT_LE(writing, 2 * size);
    TRECORDSTREAM r(path, QIODevice::ReadOnly);
    for (int k = 0; k < 3; ++k) {
        r.BeginReadRecord(1);
        EXPECT_EQ(r.ReadText(), QStringLiteral("Step %1").arg(k));
    }
    // Only each record's text is read; the next BeginReadRecord skips the integers. The reader's
    // buffers stay within the file size or 4096 bytes, whichever is larger.
    EXPECT_LE(r.BufferBytes(), std::max<qint64>(size, 4096));
    r.Finish();
}
