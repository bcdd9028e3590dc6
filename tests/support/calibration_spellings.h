#pragma once

// Spellings of calibration values, each read as written or refused, for the
// two programs that read calibration files: the hardware's start and
// Huecraft's "Load". Each case changes one value of a dome head's
// calibration file (the golden file of the Huecraft tests, serial 4321).

#include "hardware/calibration_record.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

namespace calibration_spellings {

namespace CO = CalibrationOffset;

enum class TChange {
    Item,       // the item at `item` among the key's values becomes `written`
    NoKey,      // the key's line is left out
    MarkFirst,  // the file begins with the UTF-8 byte-order mark
};

enum class TKind { Whole, Real };

struct TSpelling {
    const char* key;
    int item;
    QByteArray written;
    // Refused: the words after "reads <value>, "; nullptr: read.
    const char* refusal;
    // Read: where the record holds the value, and the value.
    TKind kind = TKind::Whole;
    int offset = 0;
    double read = 0;
    TChange change = TChange::Item;
    // The value as the refusal quotes it, in UTF-8 (nullptr: `written`).
    const char* shown = nullptr;
};

constexpr int kSerial = 4321;

inline QByteArray GoldenDomeFile(const QString& sourceFolder) {
    QFile file(sourceFolder + QStringLiteral("/tests/huecraft/golden/AVLT1234.CAL"));
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return bytes.replace("Serial Number=1234|", "Serial Number=4321|");
}

// The file of a case; empty when the key is not in the file.
inline QByteArray FileOf(const QByteArray& dome, const TSpelling& c) {
    QByteArray bytes = dome;
    if (c.change == TChange::MarkFirst) return "\xEF\xBB\xBF" + bytes;
    const QByteArray key(c.key);
    const qsizetype at = bytes.indexOf("\r\n" + key + "=");
    if (at < 0) return {};
    if (c.change == TChange::NoKey) return bytes.remove(at, bytes.indexOf("\r\n", at + 2) - at);
    qsizetype from = at + 2 + key.size() + 1;
    for (int i = 0; i < c.item; ++i) from = bytes.indexOf('|', from) + 1;
    return bytes.replace(from, bytes.indexOf('|', from) - from, c.written);
}

// The case as a test's trace shows it.
inline std::string TraceOf(const TSpelling& c) {
    return QStringLiteral("%1 item %2 = %3")
        .arg(QLatin1String(c.key))
        .arg(c.item)
        .arg(QString::fromLatin1(c.written.toHex(' ')))
        .toStdString();
}

// What a refusal says, without the file's name.
inline QString RefusalOf(const TSpelling& c) {
    const QByteArray shown = c.shown ? QByteArray(c.shown) : c.written;
    return QStringLiteral("\"%1\" reads %2, %3")
        .arg(QLatin1String(c.key), QString::fromUtf8(shown.trimmed()), QLatin1String(c.refusal));
}

inline double ValueOf(const TCalibrationRecord& r, const TSpelling& c) {
    return c.kind == TKind::Real ? r.Real(c.offset) : r.Int(c.offset);
}

inline const std::vector<TSpelling>& Spellings() {
    constexpr const char* notNumber = "not a number";
    constexpr const char* grouped = "written with a thousands separator";
    constexpr const char* fraction = "not a whole number";
    constexpr TKind real = TKind::Real;
    constexpr int bright = CO::MatrixB + CO::MatrixPhotopic;
    static const std::vector<TSpelling> cases = {
        // Whole numbers.
        {"Photopic Dim Counts", 0, "32 000", notNumber},
        {"Photopic Dim Counts", 0, "32'000", notNumber},
        {"Photopic Dim Counts", 0, "32\xA0" "000", notNumber, {}, 0, 0, {}, "32\xC2\xA0" "000"},  // Windows-1252
        {"Photopic Dim Counts", 0, "32\xC2\xA0" "000", notNumber},      // a no-break space in UTF-8
        {"Photopic Dim Counts", 0, "32\xE2\x80\xAF" "000", notNumber},  // a narrow no-break space
        {"Photopic Dim Counts", 0, "32_000", notNumber},
        {"Photopic Dim Counts", 0, "32\t000", notNumber},
        {"Photopic Dim Counts", 0, "32,000.5", notNumber},
        {"Photopic Dim Counts", 0, "32.000,5", notNumber},
        {"Photopic Dim Counts", 0, "\x96" "32000", notNumber, {}, 0, 0, {}, "\xE2\x80\x93" "32000"},  // an en dash
        {"Photopic Dim Counts", 0, "\xE2\x88\x92" "32000", notNumber},  // a unicode minus
        {"Photopic Dim Counts", 0, "\xEF\xBC\x93\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90", notNumber},
        {"Photopic Dim Counts", 0, "32000;measured", notNumber},
        {"Photopic Dim Counts", 0, "32000\xA0", notNumber, {}, 0, 0, {}, "32000\xC2\xA0"},
        {"Photopic Dim Counts", 0, "64,000", grouped},
        {"Photopic Dim Counts", 0, "032,000", grouped},
        {"Photopic Dim Counts", 0, "64000.00000000000001", fraction},
        {"Calibration Light Flashes", 0, "1 0", notNumber},
        {"Photopic Bright Counts", 0, "1'000", notNumber},
        {"Scotopic Bright Counts", 0, "1 000", notNumber},
        {"Scotopic Dim Counts", 0, "64_000", notNumber},
        {"Calibration Intensity", 0, "64 000", notNumber},
        {"Xenon Tubes Installed", 0, "1 1", notNumber},
        {"Xenon Tubes Installed", 0, "1.0000000000000000001", fraction},
        {"XenonB Photopic Terms", 0, "4 4", notNumber},
        {"Serial Number", 0, "4 321", notNumber},
        {"Power Limits", 0, "1 0", notNumber},
        {"Calibration Light Reading", 2, "5 400", notNumber},
        {"Calibration Light Reading", 2, "5400.5", fraction},
        {"Camera Parameters", 1, "50,5", fraction},
        {"Photopic Bright Counts", 0, "500.0", nullptr, {}, CO::PhotopicBrightCounts, 500},
        {"Photopic Bright Counts", 0, "500,0", nullptr, {}, CO::PhotopicBrightCounts, 500},
        {"Photopic Bright Counts", 0, "5E2", nullptr, {}, CO::PhotopicBrightCounts, 500},
        {"Calibration Intensity", 0, "0.000", nullptr, {}, CO::Intensity, 0},
        {"Calibration Light Flashes", 0, " 12 ", nullptr, {}, CO::LightFlashes, 12},
        {"Calibration Light Reading", 2, "5400", nullptr, {}, CO::LightReading + 8, 5400},
        {"Calibration Light Reading", 2, "5.4E3", nullptr, {}, CO::LightReading + 8, 5400},
        {"Camera Parameters", 1, "$32", nullptr, {}, CO::CameraParameters + 4, 50},
        // A key without a value, or without its line, reads the default
        // (each of a key whose value in the file is another).
        {"Scotopic Bright Counts", 0, "", nullptr, {}, CO::ScotopicBrightCounts, 1000},
        {"Photopic Bright Counts", 0, "", nullptr, {}, CO::PhotopicBrightCounts, 1000, TChange::NoKey},
        {"Scotopic Bright Counts", 0, "", nullptr, {}, CO::ScotopicBrightCounts, 1000, TChange::NoKey},
        {"Calibration Light Reading", 1, "", nullptr, {}, CO::LightReading + 4, 0},
        {"MatrixB Photopic LUM", 0, "", nullptr, real, bright, 0, TChange::NoKey},
        {"XenonB Photopic LUM", 0, "", nullptr, real, CO::XenonBPhotopic + CO::XenonFactor, 0},
        // Numbers with a fraction.
        {"MatrixB Photopic LUM", 0, "2 571.1", notNumber},
        {"MatrixB Photopic LUM", 0, "2,571.1", grouped},
        {"MatrixB Photopic LUM", 0, "2,571", grouped},
        {"MatrixB Photopic LUM", 1, "1 691.5", notNumber},
        {"MatrixB Photopic LUM", 1, "1691.5 cd/m2", notNumber},
        {"MatrixD Photopic LUM", 3, "\xE2\x88\x92" "22.003", notNumber},
        {"XenonB Photopic LUM", 0, "12.5 cd.s/m2", notNumber},
        {"XenonB Photopic LUM", 0, "1E309", "beyond the range of a real"},
        {"XenonB Photopic Polynomial", 1, "43 983", notNumber},
        {"MatrixB CIExy", 1, "0.303.1", notNumber},
        {"S2000 Photopic Bright", 2, "12.76 lux", notNumber},
        {"Dark Adaptometer Dim LUM", 1, "0,004 079 7", notNumber},
        {"Calibration Date", 0, "46 095", notNumber},
        {"MatrixB Photopic LUM", 1, "1691.5", nullptr, real, bright + 8, 1691.5},
        {"MatrixB Photopic LUM", 0, "2571,1", nullptr, real, bright, 2571.1},
        {"MatrixB Photopic LUM", 0, "2.5711E3", nullptr, real, bright, 2571.1},
        {"MatrixD Photopic LUM", 0, "18.202", nullptr, real, CO::MatrixD + CO::MatrixPhotopic, 18.202},
        {"MatrixB CIExy", 0, "0,695", nullptr, real, CO::MatrixB + CO::MatrixX, 0.695},
        {"XenonB Photopic LUM", 0, " 12.5 ", nullptr, real, CO::XenonBPhotopic + CO::XenonFactor, 12.5},
        {"XenonD Photopic Polynomial", 1, "-8.8002E-5", nullptr, real,
         CO::XenonDPhotopic + CO::XenonPolynomial + 8, -8.8002E-5},
        // The whole file read past its byte-order mark.
        {"", 0, "", nullptr, real, bright + 16, 2599.6, TChange::MarkFirst},
    };
    return cases;
}

}  // namespace calibration_spellings
