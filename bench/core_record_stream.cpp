// Record stream throughput on a test-sized file (integer sample arrays,
// field lists, single integers and texts), beside a plain fwrite/fread of the
// same bytes.
#include "core/record_stream.h"
#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRecords = 128;
// 8192 four-byte samples make 32,768 bytes per record.
constexpr int kSamples = 8192;  // 32 KB of samples per record
constexpr int kSingles = 256;   // integers written one by one

QString BenchFile(const char* name) { return QDir(PrivateTempFolder()).filePath(QString::fromLatin1(name)); }

// Built once on first use and shared by every writer. Values run from -50000 to 49999; the largest
// product, 8191 x 7919 = 64,864,529, still fits an int.
const std::vector<int32_t>& Samples() {
    static const std::vector<int32_t> samples = [] {
        std::vector<int32_t> v(kSamples);
        for (int i = 0; i < kSamples; ++i) v[i] = (i * 7919) % 100000 - 50000;
        return v;
    }();
    return samples;
}

// Thirty Latin-1 texts, built once and written as each record's field list.
const QStringList& Fields() {
    static const QStringList fields = [] {
        QStringList l;
        for (int i = 0; i < 30; ++i) l << QStringLiteral("Field %1 of the step record").arg(i);
        return l;
    }();
    return fields;
}

// Each of the 128 records holds, in order: the field list, a comment, a real, 256 single integers,
// the sample count and then the sample block. Truncate lets every call replace the last file, so
// repeated runs measure a full write and not an append.
void WriteTestStream(const QString& path, bool crc) {
    TRECORDSTREAM s(path, QIODevice::ReadWrite | QIODevice::Truncate);
    s.CRCEnabled = crc;
    const auto& samples = Samples();
    for (int r = 0; r < kRecords; ++r) {
        s.BeginWriteRecord(64, 1, r);
        StreamWriteTextList(s, Fields());
        StreamWriteText(s, QStringLiteral("Channel comment %1").arg(r));
        StreamWriteReal(s, 45000.5 + r);
        for (int i = 0; i < kSingles; ++i) StreamWriteInteger(s, i * r);
        StreamWriteInteger(s, kSamples);
        StreamWriteData(s, samples.data(), kSamples * 4);
    }
    s.Finish();
}

// The reads follow exactly the order WriteTestStream wrote. The folded sum is handed to
// DoNotOptimize so none of the reads can be dropped as unused.
void ReadTestStream(const QString& path, bool crc) {
    TRECORDSTREAM s(path, QIODevice::ReadOnly);
    s.CRCEnabled = crc;
    std::vector<int32_t> samples(kSamples);
    int64_t sum = 0;
    for (int r = 0; r < kRecords; ++r) {
        s.BeginReadRecord(64);
        const QStringList fields = s.ReadFieldTexts();
        const QString comment = s.ReadText();
        sum += static_cast<int64_t>(s.ReadReal()) + fields.size() + comment.size();
        for (int i = 0; i < kSingles; ++i) sum += s.ReadInteger();
        const int32_t n = s.ReadInteger();
        s.ReadData(samples.data(), static_cast<int64_t>(n) * 4);
        // This relies on n being the kSamples count the writer stored ahead of the block.
        sum += samples[n - 1];
    }
    benchmark::DoNotOptimize(sum);
    s.Finish();
}

// The byte count of one CRC-less stream, measured once and cached. Every benchmark below reports
// its rate against this same count, even with CRC on or plain stdio, so the MB/s figures compare
// directly.
qint64 FileBytes() {
    static const qint64 bytes = [] {
        const QString path = BenchFile("bench_size.tmx");
        WriteTestStream(path, false);
        const qint64 n = QFile(path).size();
        QFile::remove(path);
        return n;
    }();
    return bytes;
}

void BM_RecordStreamWrite(benchmark::State& state) {
    const QString path = BenchFile("bench_write.tmx");
    // Arg 0 writes without CRC and Arg 1 with it; the file is rewritten every iteration.
    for (auto _ : state) WriteTestStream(path, state.range(0) != 0);
    state.SetBytesProcessed(state.iterations() * FileBytes());
    QFile::remove(path);
}
BENCHMARK(BM_RecordStreamWrite)->Arg(0)->Arg(1)->ArgName("crc")->Unit(benchmark::kMillisecond);

void BM_RecordStreamRead(benchmark::State& state) {
    const QString path = BenchFile("bench_read.tmx");
    // The file is written once, untimed, without CRC. With Arg 1 the reader still turns CRC on.
    WriteTestStream(path, false);
    for (auto _ : state) ReadTestStream(path, state.range(0) != 0);
    state.SetBytesProcessed(state.iterations() * FileBytes());
    QFile::remove(path);
}
BENCHMARK(BM_RecordStreamRead)->Arg(0)->Arg(1)->ArgName("crc")->Unit(benchmark::kMillisecond);

// The same bytes with one plain fwrite and one plain fread.
QByteArray StreamImage() {
    const QString path = BenchFile("bench_image.tmx");
    WriteTestStream(path, false);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(path);
    return bytes;
}

void BM_PlainFwrite(benchmark::State& state) {
    // The record stream's exact bytes, written in one fwrite per iteration as the floor for raw
    // file output.
    const QByteArray image = StreamImage();
    const QByteArray path = QFile::encodeName(BenchFile("bench_plain.bin"));
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "wb");
        std::fwrite(image.constData(), 1, image.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * image.size());
    std::remove(path.constData());
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);

void BM_PlainFread(benchmark::State& state) {
    const QByteArray image = StreamImage();
    const QByteArray path = QFile::encodeName(BenchFile("bench_plain.bin"));
    FILE* out = std::fopen(path.constData(), "wb");
    std::fwrite(image.constData(), 1, image.size(), out);
    std::fclose(out);
    // Allocated once outside the loop, so only opening, reading and closing are timed.
    QByteArray back(image.size(), Qt::Uninitialized);
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "rb");
        benchmark::DoNotOptimize(std::fread(back.data(), 1, back.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * image.size());
    std::remove(path.constData());
}
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond);

// The same fields with plain stdio calls, one call per field as the record
// stream makes them (no framing, no checks).
void PlainWriteFields(FILE* f) {
    const auto& samples = Samples();
    const QByteArray comment = QByteArrayLiteral("Channel comment 100");
    for (int r = 0; r < kRecords; ++r) {
        // Four 32-bit words stand in for the stream's record framing, carrying the record number r
        // in the third.
        const int32_t header[4] = {0x584D54, 1, r, 0};
        std::fwrite(header, 4, 4, f);
        const int32_t count = static_cast<int32_t>(Fields().size());
        std::fwrite(&count, 4, 1, f);
        for (const QString& field : Fields()) {
            const QByteArray bytes = field.toLatin1();
            const int32_t n = static_cast<int32_t>(bytes.size());
            std::fwrite(&n, 4, 1, f);
            std::fwrite(bytes.constData(), 1, n, f);
        }
        const int32_t n = static_cast<int32_t>(comment.size());
        std::fwrite(&n, 4, 1, f);
        std::fwrite(comment.constData(), 1, n, f);
        const double real = 45000.5 + r;
        std::fwrite(&real, 8, 1, f);
        for (int i = 0; i < kSingles; ++i) {
            const int32_t v = i * r;
            std::fwrite(&v, 4, 1, f);
        }
        // The count is written from the constant itself; its bytes are the same 8192 the reader
        // takes back.
        std::fwrite(&kSamples, 4, 1, f);
        std::fwrite(samples.data(), 4, kSamples, f);
    }
}

void BM_PlainFwriteFields(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(BenchFile("bench_plain_fields.bin"));
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "wb");
        PlainWriteFields(f);
        std::fclose(f);
    }
    // Rated against FileBytes, not this file's own size, so the figure lines up with
    // BM_RecordStreamWrite.
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.constData());
}
BENCHMARK(BM_PlainFwriteFields)->Unit(benchmark::kMillisecond);

void BM_PlainFreadFields(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(BenchFile("bench_plain_fields.bin"));
    FILE* out = std::fopen(path.constData(), "wb");
    PlainWriteFields(out);
    std::fclose(out);
    std::vector<int32_t> samples(kSamples);
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "rb");
        int64_t sum = 0;
        for (int r = 0; r < kRecords; ++r) {
            int32_t header[4];
            benchmark::DoNotOptimize(std::fread(header, 4, 4, f));
            int32_t count = 0;
            benchmark::DoNotOptimize(std::fread(&count, 4, 1, f));
            QStringList fields;
            // The loop runs count + 1 times because the comment follows the fields in the same
            // length-prefixed shape: 30 fields plus one comment.
            for (int i = 0; i <= count; ++i) {  // the fields and the comment
                int32_t n = 0;
                benchmark::DoNotOptimize(std::fread(&n, 4, 1, f));
                QByteArray bytes(n, Qt::Uninitialized);
                benchmark::DoNotOptimize(std::fread(bytes.data(), 1, n, f));
                fields << QString::fromLatin1(bytes);
            }
            double real = 0;
            benchmark::DoNotOptimize(std::fread(&real, 8, 1, f));
            for (int i = 0; i < kSingles; ++i) {
                int32_t v = 0;
                benchmark::DoNotOptimize(std::fread(&v, 4, 1, f));
                sum += v;
            }
            int32_t n = 0;
            // The stored count is read to keep the file position right, but the block read always
            // takes kSamples values.
            benchmark::DoNotOptimize(std::fread(&n, 4, 1, f));
            benchmark::DoNotOptimize(std::fread(samples.data(), 4, kSamples, f));
            sum += samples[kSamples - 1] + fields.size();
        }
        benchmark::DoNotOptimize(sum);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.constData());
}
BENCHMARK(BM_PlainFreadFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
