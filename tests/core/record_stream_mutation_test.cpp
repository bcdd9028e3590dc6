// Damaged and hostile files: seeded random byte flips, truncations and
// corrupted lengths of a valid file. The reader may only raise ETAMRIXERROR
// or read cleanly; it must never crash, hang or run past the file.
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray ValidFile(const TestFolder& folder) {
    folder.Write("embed.bin", QByteArray(300, 'e'));
    const QString path = folder.File("valid.tmx");
    {
        TRECORDSTREAM s(path, QIODevice::ReadWrite | QIODevice::Truncate);
        s.BeginWriteRecord(1, 1, 0);
        StreamWriteTextList(s, {QStringLiteral("0"), QStringLiteral("Family"), QString(), QStringLiteral("x|y")});
        s.BeginWriteRecord(2, 3, 7);
        StreamWriteInteger(s, 12);
        StreamWriteReal(s, 45.5);
        StreamWriteText(s, QStringLiteral("a comment"));
        int32_t samples[40];
        for (int i = 0; i < 40; ++i) samples[i] = i * 1000 - 7;
        StreamWriteInteger(s, 40);
        StreamWriteData(s, samples, sizeof samples);
        s.BeginWriteRecord(3, 1, 0);
        StreamWriteFile(s, folder.File("embed.bin"));
        QBuffer memory;
        memory.setData("in memory");
        memory.open(QIODevice::ReadOnly);
        StreamWriteStream(s, memory);
        StreamWriteText(s, QStringLiteral("after file"));
        s.BeginWriteRecord(4, 1, 0);
        StreamWriteIntegerPair(s, 5, 6);
        s.Finish();
    }
    return folder.Read("valid.tmx");
}

// Reads the file as its owner would, by type.
void ReadAll(const QString& path, const QString& extractTo) {
    TRECORDSTREAM r(path, QIODevice::ReadOnly);
    r.CRCEnabled = true;
    while (r.pos() < r.size()) {
        const int type = r.BeginReadRecord(-1);
        r.RestartRecord();
        switch (type) {
            case 1:
                r.BeginReadRecord(1);
                r.ReadFieldTexts();
                break;
            case 2: {
                r.BeginReadRecord(2);
                r.ReadInteger();
                r.ReadReal();
                r.ReadText();
                const int32_t n = r.ReadInteger();
                if (n < 0 || n > 40) throw ETAMRIXERROR(QStringLiteral("bad sample count"));
                int32_t samples[40];
                r.ReadData(samples, n * 4);
                break;
            }
            case 3: {
                r.BeginReadRecord(3);
                if (r.ExtractFile(extractTo) < 0) throw ETAMRIXERROR(QStringLiteral("negative size"));
                QBuffer memory;
                r.ExtractToMemory(memory);
                r.ReadText();
                break;
            }
            default:
                r.SkipRecord();
                break;
        }
    }
    r.Finish();
}

}  // namespace

TEST(RecordStreamMutation, DamagedCopiesRaiseOrReadCleanly) {
    TestFolder folder;
    const QByteArray valid = ValidFile(folder);
    ASSERT_NO_THROW(ReadAll(folder.File("valid.tmx"), folder.File("extracted.bin")));

    std::mt19937 random(20261214);
    const int32_t lengths[] = {-1, -4, 0x7FFFFFFF, 0x7FFFFFFC, 0x40000000, 1, 3, 6, 1000, 4096};
    int errors = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = valid;
        switch (round % 3) {
            case 0: {  // byte flips
                const int flips = 1 + static_cast<int>(random() % 4);
                for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
                break;
            }
            case 1:  // truncation
                bytes.truncate(static_cast<qsizetype>(random() % bytes.size()));
                break;
            default: {  // a word somewhere replaced by an absurd length
                const qsizetype at = static_cast<qsizetype>(random() % (bytes.size() / 4)) * 4;
                const int32_t v = lengths[random() % std::size(lengths)];
                for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
                break;
            }
        }
        // Fresh names each round: rewriting a truncated file makes some file
        // systems flush it on close, which only slows the test down.
        const QString name = QStringLiteral("m%1.tmx").arg(round);
        folder.Write(name, bytes);
        try {
            ReadAll(folder.File(name), folder.File(QStringLiteral("x%1.bin").arg(round)));
        } catch (const ETAMRIXERROR&) {
            ++errors;
        }
        QFile::remove(folder.File(name));
        QFile::remove(folder.File(QStringLiteral("x%1.bin").arg(round)));
    }
    // Most mutants are caught; the rest read cleanly.
    EXPECT_GT(errors, 1000);
}
