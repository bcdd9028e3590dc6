/*
 * Checks calibration records, their in-memory store, the xenon drive level and the calibration
 * file written and read back. A record is a 3157-byte block addressed through CalibrationOffset
 * offsets, with ints 4 bytes and reals 8 bytes wide. The helpers build a bare typed record, a
 * fully filled dome record and a field-by-field comparison at the precision a file keeps. The file
 * tests write into a TestFolder and read back, and they check that a refused write or read leaves
 * both the record and the file on disk as they were. The last test must call OpenIOCard before
 * using TIOCARD; CloseIOCard then leaves ConsoleCalibrations null.
 */
#include "console_test_support.h"
#include "core/module_list.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_file.h"
#include "hardware/calibration_store.h"
#include "hardware/io_card.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <random>

namespace CO = CalibrationOffset;

namespace {
// Sets only the type byte and the serial, so every other field keeps what a default-constructed
// record holds; the type is narrowed to one byte.
TCalibrationRecord Record(int type, int32_t serial) {
    TCalibrationRecord r;
    r.SetByte(CO::Type, static_cast<uint8_t>(type));
    r.SetSerial(serial);
    return r;
}

// A dome record whose four xenon blocks hold distinct values.
TCalibrationRecord DomeRecord() {
    TCalibrationRecord r;
    // Starting from the Auravault defaults keeps any field not set below at its default, so the
    // file check still compares sensible values there.
    DefaultCalibration(r, kHardwareAuravault, 4321);
    r.SetInt(CO::Source, 2);
    r.SetReal(CO::Date, 45678.123456789012);
    // A running counter that makes every value written below distinct, so a field read back from
    // the wrong offset shows up: the first real is 1.2345 × 2 = 2.469.
    int k = 1;
    for (int s = 0; s < 4; ++s) {
        r.SetInt(CO::LightReading + 4 * s, 900 + s);
        for (int off : {CO::S2000PhotopicBright, CO::S2000PhotopicDim, CO::PhotopicBrightValues, CO::PhotopicDimValues})
            r.SetReal(off + 8 * s, 1.2345 * ++k);
        for (int block : {CO::MatrixB, CO::MatrixD})
            for (int field : {CO::MatrixX, CO::MatrixY, CO::MatrixScotopic, CO::MatrixPhotopic})
                r.SetMatrix(block, field, s, 0.011 * ++k);
        for (int field : {CO::MatrixScotopic, CO::MatrixPhotopic}) r.SetMatrix(CO::MatrixL, field, s, 0.5 * ++k);
        // MatrixL's x and y are copied from MatrixD's for the same column, so MatrixL carries the
        // same CIE pairs as MatrixD.
        r.SetMatrix(CO::MatrixL, CO::MatrixX, s, r.Matrix(CO::MatrixD, CO::MatrixX, s));
        r.SetMatrix(CO::MatrixL, CO::MatrixY, s, r.Matrix(CO::MatrixD, CO::MatrixY, s));
    }
    r.SetInt(CO::PhotopicBrightCounts, 1200);
    r.SetInt(CO::PhotopicDimCounts, 33000);
    r.SetInt(CO::ScotopicBrightCounts, 1300);
    r.SetInt(CO::ScotopicDimCounts, 34000);
    for (int i = 0; i < 2; ++i) {
        r.SetReal(CO::DarkAdaptometerBright + 8 * i, 10.5 + i);
        r.SetReal(CO::DarkAdaptometerDim + 8 * i, 0.25 + i);
    }
    for (int block : {CO::XenonBPhotopic, CO::XenonBScotopic, CO::XenonDPhotopic, CO::XenonDScotopic}) {
        r.SetReal(block + CO::XenonFactor, 100.0 + block);
        for (int range = 0; range < 3; ++range) {
            r.SetInt(block + CO::XenonTerms + 4 * range, 2 + 3 * range);  // 2, 5, 8 coefficients
            // Each range is a min real and, 8 bytes on, a max real, 16 bytes per range: range 0 is
            // 0 to 9.5, range 1 is 10 to 19.5, range 2 is 20 to 29.5.
            r.SetReal(block + CO::XenonRange + 16 * range, range * 10.0);
            r.SetReal(block + CO::XenonRange + 16 * range + 8, range * 10.0 + 9.5);
            // The block offset times 0.001 makes the coefficients differ between the four blocks.
            for (int i = 0; i < 2 + 3 * range; ++i) r.SetXenonCoefficient(block, range, i, -3.25 + i + block * 0.001);
        }
    }
    r.SetInt(CO::TubesInstalled, 1);
    for (int i = 0; i < 8; ++i) r.SetInt(CO::CameraParameters + 4 * i, 100 - i);
    return r;
}

// The fields a calibration file carries (not the source, the reference
// readings or the ratios), each real to five significant digits.
void ExpectSameFileFields(const TCalibrationRecord& a, const TCalibrationRecord& b) {
    // Five significant digits as a relative tolerance: 12345.678 may differ by up to about 0.62.
    // The 1e-300 lets a 0 match only a value within 1e-300 of 0.
    const auto near5 = [](double x, double y) { return std::fabs(x - y) <= 5e-5 * std::fabs(x) + 1e-300; };
    // Compares count consecutive reals, each 8 bytes after the last.
    const auto reals = [&](int offset, int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(near5(a.Real(offset + 8 * i), b.Real(offset + 8 * i)))
                << "offset " << offset + 8 * i << ": " << a.Real(offset + 8 * i) << " vs " << b.Real(offset + 8 * i);
    };
    // Compares count consecutive ints, each 4 bytes after the last.
    const auto ints = [&](int offset, int count) {
        for (int i = 0; i < count; ++i) EXPECT_EQ(a.Int(offset + 4 * i), b.Int(offset + 4 * i)) << offset + 4 * i;
    };
    EXPECT_EQ(a.Type(), b.Type());
    ints(CO::Serial, 1);
    // A relative tolerance of 1e-14 asks for about 15 matching digits, more than the five the
    // other reals need.
    EXPECT_NEAR(a.Real(CO::Date), b.Real(CO::Date), 1e-14 * std::fabs(a.Real(CO::Date)));  // 15 digits
    // A pattern record carries only its width, three x and three y values, four photopic values of
    // MatrixB and 256 gamma words, so the comparison stops here.
    if (a.Type() == kHardwarePattern) {
        ints(CO::CalibrationWidth, 1);
        reals(CO::MatrixB + CO::MatrixX, 3);
        reals(CO::MatrixB + CO::MatrixY, 3);
        reals(CO::MatrixB + CO::MatrixPhotopic, 4);
        ints(CO::Gamma, 256);
        return;
    }
    ints(CO::PowerLimits, 1);
    ints(CO::LightFlashes, 1);
    ints(CO::Intensity, 1);
    ints(CO::LightReading, 4);
    for (int off : {CO::S2000PhotopicBright, CO::S2000PhotopicDim, CO::PhotopicBrightValues, CO::PhotopicDimValues})
        reals(off, 4);
    for (int off : {CO::PhotopicBrightCounts, CO::PhotopicDimCounts, CO::ScotopicBrightCounts, CO::ScotopicDimCounts})
        ints(off, 1);
    for (int block : {CO::MatrixB, CO::MatrixD, CO::MatrixL})
        for (int field : {CO::MatrixX, CO::MatrixY, CO::MatrixScotopic, CO::MatrixPhotopic}) reals(block + field, 4);
    // Only the Auravault type carries the dark adaptometer, the xenon blocks, the tube count and
    // the camera parameters.
    if (a.Type() == kHardwareAuravault) {
        reals(CO::DarkAdaptometerBright, 2);
        reals(CO::DarkAdaptometerDim, 2);
        for (int block : {CO::XenonBPhotopic, CO::XenonBScotopic, CO::XenonDPhotopic, CO::XenonDScotopic}) {
            reals(block + CO::XenonFactor, 1);
            reals(block + CO::XenonRange, 6);
            ints(block + CO::XenonTerms, 3);
            // The coefficient count of each range comes from a's own term count, and each range's
            // polynomial starts 88 bytes after the last.
            for (int range = 0; range < 3; ++range) reals(block + CO::XenonPolynomial + 88 * range, a.XenonTerms(block, range));
        }
        ints(CO::TubesInstalled, 1);
        ints(CO::CameraParameters, 8);
    }
}

// Builds the key=value lines that ParseCalibration reads, as the lines of a file would be.
TMODULELIST Keys(const QStringList& lines) {
    TMODULELIST k;
    k.AddStrings(lines);
    return k;
}
}  // namespace

TEST(CalibrationRecord, ExplicitLittleEndianOffsetsAndByteIdenticalRoundTrip) {
    TCalibrationRecord r;
    r.SetInt(CO::Serial, 0x12345678);
    r.SetByte(CO::Type, 6);
    r.SetReal(CO::Date, 1.0);  // unaligned at offset 9
    // The serial takes bytes 4 to 7, least significant first, the type byte 8, and the date the 8
    // bytes from 9, where 1.0 is the IEEE double 0x3FF0000000000000 stored low byte first.
    const QByteArray b = CalibrationRecordBytes(r);
    ASSERT_EQ(b.size(), 3157);
    EXPECT_EQ(b.mid(4, 4), QByteArray("\x78\x56\x34\x12", 4));
    EXPECT_EQ(b[8], 6);
    EXPECT_EQ(b.mid(9, 8), QByteArray("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));

    // A fixed seed makes the random block the same on every run; any 3157 bytes, whatever they
    // mean, must come back byte for byte.
    std::mt19937 gen(7);
    QByteArray random(3157, 0);
    for (char& c : random) c = static_cast<char>(gen());
    EXPECT_EQ(CalibrationRecordBytes(CalibrationRecordFromBytes(random)), random);
    // A block one byte short is refused rather than read.
    EXPECT_THROW(CalibrationRecordFromBytes(random.left(3156)), ETAMRIXERROR);
    // An int at 3154 would need bytes 3154 to 3157, one past the last byte, 3156.
    EXPECT_THROW(r.Int(3154), ETAMRIXERROR);
}

TEST(CalibrationStore, LightRatios) {
    const struct {
        int32_t reading, reference;
        double ratio;
    } cases[] = {{900, 1000, 0.9}, {600, 1000, 0.75}, {1300, 1000, 1.25}, {2500, 1000, 1},
                 {400, 1000, 1},   {1000, 0, 1},      {5, 5, 1},          {1100, 1000, 1.1}};
    // Ratios a little outside 0.75 to 1.25 are pinned to that bound (600 gives 0.75, 1300 gives
    // 1.25). Readings far outside (400, 2500) and a zero reference give 1.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(LightRatio(c.reading, c.reference), c.ratio) << c.reading;

    TMATRICES store;
    TCalibrationRecord r = Record(5, 7);
    r.SetInt(CO::LightReading, 900);
    r.SetInt(CO::ReferenceReading, 1000);
    // Store fills in the ratio of each sensor: 900/1000 = 0.9 for the first. The second has
    // neither reading nor reference set, which is the zero-reference case and gives 1.
    store.Store(r);
    EXPECT_DOUBLE_EQ(store.Record(0).Real(CO::LightRatio), 0.9);
    EXPECT_DOUBLE_EQ(store.Record(0).Real(CO::LightRatio + 8), 1.0);
}

TEST(CalibrationStore, FindAndStoreBySerial) {
    TMATRICES store;
    store.Store(Record(5, 0));
    // Find falls back to the record of serial 0 with the same type. A type with no record at all
    // gives -1.
    EXPECT_EQ(store.Find(5, 1234), 0);  // the serial-0 record stands in
    EXPECT_EQ(store.Find(6, 1234), -1);
    store.Store(Record(5, 1234));  // appended, the serial-0 record stays
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Record(0).Serial(), 0);
    EXPECT_EQ(store.Find(5, 1234), 1);
    TCalibrationRecord again = Record(5, 1234);
    again.SetInt(CO::PowerLimits, 99);
    store.Store(again);  // overwritten in place
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Record(1).Int(CO::PowerLimits), 99);
    // A second serial-0 record of type 5 leaves the fallback at index 0.
    store.Store(Record(5, 0));
    EXPECT_EQ(store.Find(5, 555), 0);
}

TEST(CalibrationStore, Defaults) {
    TCalibrationRecord r;
    // Type 3 defaults give width 403 and a gamma ramp that repeats entry v in all four bytes: 0x7F
    // gives 0x7F7F7F7F.
    DefaultCalibration(r, 3, 12);
    EXPECT_EQ(r.Serial(), 12);
    EXPECT_EQ(r.Int(CO::CalibrationWidth), 403);
    EXPECT_EQ(r.Real(637 + 8), 0.29);  // x of green
    EXPECT_EQ(r.Real(757 + 24), 163.9);
    EXPECT_EQ(r.GammaEntry(0x7F), 0x7F7F7F7Fu);
    EXPECT_EQ(r.Int(CO::PowerLimits), 0);

    // The same record is reused, so each DefaultCalibration call must set every field these checks
    // read. Type 6 has xenon factor 3000 and 2 tubes, while type 5 below gets factor 0.
    DefaultCalibration(r, 6, 1);
    EXPECT_EQ(r.Int(CO::Intensity), 64000);
    EXPECT_EQ(r.Matrix(CO::MatrixB, CO::MatrixScotopic, 2), 26475);
    EXPECT_EQ(r.Matrix(CO::MatrixL, CO::MatrixPhotopic, 0), 0.0725);
    EXPECT_EQ(r.Matrix(CO::MatrixL, CO::MatrixX, 1), 0.18);
    EXPECT_EQ(r.Matrix(CO::MatrixD, CO::MatrixY, 3), 0.0);
    EXPECT_EQ(r.Real(CO::LightRatio + 32), 1.0);
    EXPECT_EQ(r.XenonFactor(CO::XenonBPhotopic), 3000);
    EXPECT_EQ(r.Int(CO::TubesInstalled), 2);
    DefaultCalibration(r, 5, 1);
    EXPECT_EQ(r.XenonFactor(CO::XenonBPhotopic), 0);
}

TEST(XenonDriveTest, PlainLevelsAndMissingRecords) {
    MessageCapture messages;
    TMATRICES store;
    int32_t flags = 0x25;
    // With no record stored, x is scaled to 0 to 65535 and the flags are cleared: 0x25 becomes 0.
    EXPECT_EQ(XenonDriveFor(store, 1, 0.0, 10, flags), 0);
    EXPECT_EQ(flags, 0);
    flags = 1;
    EXPECT_EQ(XenonDriveFor(store, 1, 0.5, 10, flags), 32768);  // 32767.5 to even
    EXPECT_TRUE(messages.boxes.empty());
    flags = 0x80;
    // x 2.0 scales past 65535 and is clamped. Only this call, with serial 77 and flag 0x80, raised
    // an error box.
    EXPECT_EQ(XenonDriveFor(store, 77, 2.0, 10, flags), 65535);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].first, QStringLiteral("Error"));
    EXPECT_EQ(messages.boxes[0].second, QStringLiteral("No xenon matrix found for Auravault serial no.77"));
}

TEST(XenonDriveTest, RangesAndPolynomials) {
    TMATRICES store;
    TCalibrationRecord r = Record(6, 9);
    // Fills one xenon block: its factor, three min/max range pairs, and for each range a term
    // count and that many polynomial coefficients.
    const auto block = [&](int b, double factor, double ranges[6], std::vector<std::vector<double>> poly) {
        r.SetReal(b + CO::XenonFactor, factor);
        for (int i = 0; i < 6; ++i) r.SetReal(b + CO::XenonRange + 8 * i, ranges[i]);
        for (int range = 0; range < 3; ++range) {
            r.SetInt(b + CO::XenonTerms + 4 * range, static_cast<int32_t>(poly[static_cast<size_t>(range)].size()));
            for (size_t i = 0; i < poly[static_cast<size_t>(range)].size(); ++i)
                r.SetXenonCoefficient(b, range, static_cast<int>(i), poly[static_cast<size_t>(range)][i]);
        }
    };
    // Bright ranges are 100–200, 200–400 and 400–800; dim ranges are 1–10, 10–50 and 50–99.
    double bright[6] = {100, 200, 200, 400, 400, 800};
    double dim[6] = {1, 10, 10, 50, 50, 99};
    // q is |x| times the bright factor of the matching kind, photopic for positive x and scotopic
    // for negative: 1.5 × 100 = 150 and -2.0 × 10 = 20. The dim blocks' factor of 0 does not enter
    // q.
    block(CO::XenonBPhotopic, 100, bright, {{1000, 10}, {2000, 10}, {-500, 1}});
    block(CO::XenonDPhotopic, 0, dim, {{100, 2, 1}, {300}, {1e9}});
    block(CO::XenonBScotopic, 10, bright, {{7}, {8}, {9}});
    block(CO::XenonDScotopic, 0, dim, {{11}, {12}, {13}});
    store.Store(r);

    // flagsOut holds the chosen range number plus 1, with 4 added for a bright range: 5 is bright
    // range 0, 3 is dim range 2. Bit 0x20 is kept and 0x80 is cleared. In the last case the flags
    // stay as they came in.
    const struct {
        double x;
        int32_t t, flagsIn, drive, flagsOut;
    } cases[] = {
        {1.5, 10, 0, 2500, 5},            // q 150 in bright range 0: 1000 + 10 q
        {3.0, 10, 0x20, 5000, 0x20 + 6},  // q 300 in bright range 1; bit 5 kept
        {0.05, 600, 0, 135, 1},           // dim preferred: q 5 in dim range 0: 100 + 2q + q^2
        {0.3, 600, 0, 300, 2},            // q 30 in dim range 1
        {0.6, 600, 0, 65535, 3},          // q 60 in dim range 2: 1E9 is clamped
        {6.0, 10, 0x80, 100, 7},          // q 600 beyond the dim ranges: bright range 2, -500 + q
        {4.5, 10, 0x80, 0, 7},            // -500 + 450 below 0 gives 0
        {0.9, 10, 0, 0, 7},               // q 90 picks bright range 2 but lies outside it
        {-2.0, 10, 0, 12, 2},             // scotopic, factor 10: q 20 falls back to dim range 1
        {1.0, 0, 0, 2000, 5},             // not in a dim range: bright range 0
        {0.005, 600, 0x40, 0, 0x40},      // dim range 2 chosen, q outside it: flags stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        int32_t flags = c.flagsIn;
        EXPECT_EQ(XenonDriveFor(store, 9, c.x, c.t, flags), c.drive);
        EXPECT_EQ(flags, c.flagsOut);
    }
}

TEST(CalibrationFile, NameIsBuiltFromDigitsOnly) {
    EXPECT_EQ(CalibrationFileName("GLRV", "1234"), QStringLiteral("GLRV1234.CAL"));
    // Empty, non-digit, path-like, signed and 11-digit serials all throw, so only digits reach the
    // name.
    for (const char* bad : {"", "12a", "../1", "1 2", "-5", "12345678901"})
        EXPECT_THROW(CalibrationFileName("GLRV", bad), ETAMRIXERROR) << bad;
}

TEST(CalibrationFile, WrittenLinesOfAFlashStimulator) {
    TCalibrationRecord r;
    DefaultCalibration(r, kHardwareGlintrover, 1234);
    r.SetReal(CO::Date, 45000.5);
    // Each line after the section header is a key, its values split by '|', and a trailing tag.
    // The tag seen here differs between the int and the real fields, and the file has 23 lines in
    // all.
    const QStringList lines = CalibrationFileLines(r);
    EXPECT_EQ(lines[0], QStringLiteral("[GLINTROVERHARDWARE]"));
    EXPECT_EQ(lines[1], QStringLiteral("Serial Number=1234|IRN:0:0:1:0:0:0"));
    EXPECT_EQ(lines[2], QStringLiteral("Calibration Date=45000.5|FRN:0:0:1:0:0:0"));
    EXPECT_EQ(lines[3], QStringLiteral("Power Limits=10|IRN:0:0:1:0:0:0"));
    EXPECT_TRUE(lines.contains(QStringLiteral("MatrixD Photopic LUM=12.163|58.013|12.55|0|FRN:0:0:1:0:0:0:\"cd/m2\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MatrixB CIExy=0.719|0.281|0.108|0.647|0.143|0.039|0|0|FRN:0:0:1:0:0:0")));
    EXPECT_EQ(lines.last(), QStringLiteral("MatrixL Scotopic LUM=1.025|1.7|3.55|0|FRN:0:0:1:0:0:0:\"cd/m2\""));
    EXPECT_EQ(lines.size(), 23);
}

TEST(CalibrationFile, RoundTripsEveryFieldOfEachKind) {
    TestFolder folder;
    TCalibrationRecord pattern;
    DefaultCalibration(pattern, kHardwarePattern, 77);
    // Each gamma word differs: v = 1 gives 0xFF010203, the second entry checked in Q.CAL below.
    for (int v = 0; v < 256; ++v) pattern.SetWord(CO::Gamma + 4 * v, 0xFF000000u + 0x10203u * static_cast<uint32_t>(v));
    pattern.SetReal(CO::Date, 46000.987654321);
    TCalibrationRecord flash;
    DefaultCalibration(flash, kHardwareGlintrover, 5);
    flash.SetInt(CO::LightReading + 8, 1017);
    // Counts and values of 0 read back as derived values, so give them some.
    for (int off : {CO::PhotopicBrightCounts, CO::PhotopicDimCounts, CO::ScotopicBrightCounts, CO::ScotopicDimCounts})
        flash.SetInt(off, 1500 + off);
    for (int s = 0; s < 4; ++s) {
        flash.SetReal(CO::PhotopicBrightValues + 8 * s, 12345.678 + s);
        flash.SetReal(CO::PhotopicDimValues + 8 * s, 0.000123456 * (s + 1));
    }
    const auto dome = DomeRecord();
    for (const TCalibrationRecord* r : std::initializer_list<const TCalibrationRecord*>{&pattern, &flash, &dome}) {
        SCOPED_TRACE(r->Type());
        const QString file = folder.File("X.CAL");
        WriteCalibrationFile(*r, file);
        const QByteArray bytes = folder.Read("X.CAL");
        // Every newline must be part of a CRLF pair.
        EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
        TCalibrationRecord back;
        // The section name is the hardware name plus "HARDWARE". The source 2 passed in is the one
        // Source() reports afterwards.
        ASSERT_TRUE(ReadCalibrationFile(back, r->Type(), file, HardwareName(r->Type()) + "HARDWARE", 2));
        EXPECT_EQ(back.Source(), 2);
        ExpectSameFileFields(*r, back);
    }
    // X.CAL was last written with the dome record, so it ends up holding the camera parameters 100
    // down to 93.
    EXPECT_TRUE(folder.Read("X.CAL").contains("Camera Parameters=100|99|98|97|96|95|94|93|IRN:0:0:1:0:0:0"));
    WriteCalibrationFile(pattern, folder.File("Q.CAL"));
    EXPECT_TRUE(folder.Read("Q.CAL").contains("Calibration Gamma 0=$FF000000|$FF010203|"));
}

// A record whose file the reader would refuse is not written: the words
// say it is the calibration file, and why; the old file stays. So is one
// that cannot be written where it is asked to be.
TEST(CalibrationFile, WritesOnlyWhatItReadsBackAndSaysWhatItCouldNotWrite) {
    TestFolder folder;
    const QString file = folder.File("AVLT4321.CAL");
    folder.Write("AVLT4321.CAL", "old");
    const struct {
        std::function<void(TCalibrationRecord&)> spoil;
        const char* words;
    } cases[] = {
        {[](TCalibrationRecord& r) { r.SetInt(CO::PowerLimits, -5); }, "\"Power Limits\" reads -5, outside 0 to 100"},
        {[](TCalibrationRecord& r) { r.SetInt(CO::LightReading + 4, -1); },
         "\"Calibration Light Reading\" reads -1, outside 0 to 2147483647"},
        {[](TCalibrationRecord& r) { r.SetMatrix(CO::MatrixB, CO::MatrixX, 0, 1500); },
         "\"MatrixB CIExy\" reads 1500, outside 0 to 1, where a CIE coordinate lies"},
        {[](TCalibrationRecord& r) { r.SetMatrix(CO::MatrixD, CO::MatrixPhotopic, 1, 0); },
         "\"MatrixD Photopic LUM\" reads 0 for green, though other LEDs of its ring give light: an LED's luminance "
         "is above 0"},
        {[](TCalibrationRecord& r) { r.SetMatrix(CO::MatrixB, CO::MatrixScotopic, 2, 7.78e59); },
         "\"MatrixB Scotopic LUM\" reads 7.78E59, 1E7 or more, which no stimulator gives"},
        {[](TCalibrationRecord& r) { r.SetReal(CO::XenonDScotopic + CO::XenonRange + 16, 30); },
         "\"XenonD Scotopic Range\" reads 30|19.5, a HI-ADC Min above its Max 19.5"},
    };
    // Each spoil is applied to a fresh dome record. The last sets range 1's min (offset 16) to 30,
    // above its max of 19.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        TCalibrationRecord r = DomeRecord();
        c.spoil(r);
        try {
            WriteCalibrationFile(r, file);
            ADD_FAILURE() << "written";
        } catch (const ETAMRIXERROR& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unable to write the calibration file %1: %2").arg(file, c.words));
        }
        // The refused write leaves the old file's content in place.
        EXPECT_EQ(folder.Read("AVLT4321.CAL"), QByteArray("old"));
    }
    // Amber of 0 and a whole ring of 0 (not calibrated) are written.
    TCalibrationRecord r = DomeRecord();
    // Amber of 0 is accepted, while green of 0 in a lit ring is refused above. A ring of all 0, as
    // MatrixL scotopic here, is also written.
    r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, 3, 0);
    for (int c = 0; c < 4; ++c) r.SetMatrix(CO::MatrixL, CO::MatrixScotopic, c, 0);
    WriteCalibrationFile(r, file);
    TCalibrationRecord back;
    ASSERT_TRUE(ReadCalibrationFile(back, kHardwareAuravault, file, "AURAVAULTHARDWARE", 2));
    ExpectSameFileFields(r, back);

    const QString folderName = folder.File("GLRV5.CAL");
    // A folder standing where the file should go makes the write fail. Only the start of the
    // message is checked, because the reason that follows is not fixed by this code.
    ASSERT_TRUE(QDir().mkdir(folderName));
    TCalibrationRecord glintrover;
    DefaultCalibration(glintrover, kHardwareGlintrover, 5);
    try {
        WriteCalibrationFile(glintrover, folderName);
        ADD_FAILURE() << "a folder was written";
    } catch (const ETAMRIXERROR& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unable to write the calibration file %1: ").arg(folderName)))
            << qPrintable(e.Message());
    }
}

TEST(CalibrationFile, ReadingRulesAndDefaults) {
    // The keys cover a zero value, missing keys, empty items, a key with no tag, and a key with no
    // value at all.
    const TMODULELIST keys = Keys({"Serial Number=1234|IRN:0:0:1:0:0:0", "Photopic Bright Counts=0|IRN:0:0:1:0:0:0",
                                   "MatrixB Photopic LUM=640||FRN:0:0:1:0:0:0", "MatrixD Photopic LUM=64",
                                   "MatrixD CIExy=0.1|0.2|0.3", "Photopic Dim Counts=32000",
                                   "Calibration Intensity=", "Photopic Dim Values=0|7"});
    TCalibrationRecord r;
    ASSERT_TRUE(ParseCalibration(r, 5, 1, keys));
    // A count of 0 reads as 1000, while a missing Scotopic Dim Counts reads as 64000 and a missing
    // Power Limits as 10.
    EXPECT_EQ(r.Int(CO::PhotopicBrightCounts), 1000);
    EXPECT_EQ(r.Int(CO::ScotopicDimCounts), 64000);
    EXPECT_EQ(r.Int(CO::PowerLimits), 10);
    EXPECT_EQ(r.Int(CO::Intensity), 64000);  // no value
    // A value of 0 or a missing one is derived as count × LUM / 64000, while a value given, such
    // as 7, is kept.
    EXPECT_EQ(r.Real(CO::PhotopicBrightValues), 10.0);  // 1000 x 640 / 64000
    EXPECT_EQ(r.Real(CO::PhotopicDimValues), 32.0);     // 32000 x 64 / 64000
    EXPECT_EQ(r.Real(CO::PhotopicDimValues + 8), 7.0);
    // MatrixD's CIE pairs also fill MatrixL, x then y for each column: 0.1|0.2|0.3 gives column 0
    // a y of 0.2 and leaves column 1 without a y.
    EXPECT_EQ(r.Matrix(CO::MatrixL, CO::MatrixY, 0), 0.2);
    EXPECT_EQ(r.Matrix(CO::MatrixL, CO::MatrixY, 1), 0.0);  // missing item
    EXPECT_EQ(r.Source(), 1);

    TCalibrationRecord p;
    // A serial of 0 returns false, yet the defaults and the keys given are still applied. A
    // missing width reads as 400, and "Gamma 1" starts at entry 32, with $ marking hex.
    ASSERT_FALSE(ParseCalibration(p, 3, 2, Keys({"Serial Number=0|", "Calibration Gamma 1=$00FF|12"})));
    EXPECT_EQ(p.Int(CO::CalibrationWidth), 400);
    EXPECT_EQ(p.GammaEntry(32), 0xFFu);
    EXPECT_EQ(p.GammaEntry(33), 12u);

    TCalibrationRecord empty = Record(5, 99);
    // No keys returns false and leaves a default-constructed record, discarding the type and
    // serial that were there.
    EXPECT_FALSE(ParseCalibration(empty, 5, 2, TMODULELIST()));
    EXPECT_EQ(empty, TCalibrationRecord());
}

TEST(CalibrationFile, BadFilesChangeNothing) {
    TestFolder folder;
    const TCalibrationRecord before = Record(6, 42);
    TCalibrationRecord r = before;
    // A missing file returns false and leaves the record untouched.
    EXPECT_FALSE(ReadCalibrationFile(r, 6, folder.File("NONE.CAL"), "AURAVAULTHARDWARE", 2));
    EXPECT_EQ(r, before);

    // Twelve terms in range 1 ask for more coefficients than the file gives, so the read throws,
    // naming the key.
    folder.Write("T.CAL", "[AURAVAULTHARDWARE]\r\nSerial Number=42|\r\nXenonD Scotopic Terms=3|12|1|IRN:0:0:1:0:0:0\r\n");
    try {
        ReadCalibrationFile(r, 6, folder.File("T.CAL"), "AURAVAULTHARDWARE", 2);
        ADD_FAILURE() << "terms beyond the coefficients were accepted";
    } catch (const ETAMRIXERROR& e) {
        EXPECT_TRUE(e.Message().contains("XenonD Scotopic Terms")) << qPrintable(e.Message());
    }
    EXPECT_EQ(r, before);
    EXPECT_TRUE(folder.Read("T.CAL").contains("|12|"));  // the file is left as it was

    // A section of another name reads as no calibration.
    EXPECT_FALSE(ReadCalibrationFile(r, 6, folder.File("T.CAL"), "GLINTROVERHARDWARE", 2));
    // Numbers past what a value holds are refused, and long lines do no harm.
    const struct {
        const char* key;
        QByteArray line;
    } large[] = {
        {"Serial Number", "Serial Number=99999999999999999999"},
        {"Serial Number", "Serial Number=-4|"},
        {"Power Limits", "Serial Number=5\r\nPower Limits=" + QByteArray(100000, '7')},
        {"MatrixB CIExy", "Serial Number=5\r\nMatrixB CIExy=1E999|" + QByteArray(50000, '|')},
    };
    // Every refused read below must leave r equal to this copy.
    const TCalibrationRecord held = r;
    for (const auto& c : large) {
        // Each bad line is wrapped in a Glintrover section. The lines hold an oversized serial, a
        // negative serial, a 100000-digit number, and 1E999 followed by 50000 separators. Each
        // must throw with the quoted key first.
        folder.Write("L.CAL", "[GLINTROVERHARDWARE]\r\n" + c.line + "\r\n");
        try {
            ReadCalibrationFile(r, 5, folder.File("L.CAL"), "GLINTROVERHARDWARE", 2);
            ADD_FAILURE() << c.key << " was read";
        } catch (const ETAMRIXERROR& e) {
            EXPECT_TRUE(e.Message().startsWith(QLatin1Char('"') + QLatin1String(c.key))) << qPrintable(e.Message());
        }
        EXPECT_EQ(r, held);
    }
}

TEST(CalibrationFile, ConsoleStoreThroughTheFacade) {
    MessageCapture messages;
    // Opens the console facade that TIOCARD reads through. GetCalibration returns false when
    // nothing is stored, yet it fills in the built-in default, with intensity 64000.
    OpenIOCard(-1, 0, QString(), QString(), QString());
    TIOCARD io;
    TCalibrationRecord r;
    EXPECT_FALSE(io.GetCalibration(0, r));  // nothing stored: the built-in default
    EXPECT_EQ(r.Int(CO::Intensity), 64000);
    TCalibrationRecord stored = r;
    stored.SetInt(CO::PowerLimits, 3);
    EXPECT_TRUE(io.StoreCalibration(0, stored));
    TCalibrationRecord again;
    EXPECT_TRUE(io.GetCalibration(0, again));
    EXPECT_EQ(again.Int(CO::PowerLimits), 3);
    // Closing the card drops the console's calibration store.
    CloseIOCard();
    EXPECT_EQ(ConsoleCalibrations(), nullptr);
}
