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
    Values,     // all that follows the key's "=" (values and descriptor) becomes `written`
    NoKey,      // the key's line is left out
    MarkFirst,  // the file begins with the UTF-8 byte-order mark
    Utf16LE,    // the file in UTF-16, its byte-order mark first, low byte first
    Utf16BE,    // the same, high byte first
    CrOnly,     // the lines end in CR alone
    Section1,   // the section is "[AURAVAULT1HARDWARE]"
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
    switch (c.change) {
    case TChange::MarkFirst: return "\xEF\xBB\xBF" + bytes;
    case TChange::Utf16LE:
    case TChange::Utf16BE: {
        const bool little = c.change == TChange::Utf16LE;
        QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar ch : QString::fromUtf8(bytes)) {
            const char low = static_cast<char>(ch.unicode() & 0xFF), high = static_cast<char>(ch.unicode() >> 8);
            out.append(little ? low : high);
            out.append(little ? high : low);
        }
        return out;
    }
    case TChange::CrOnly: return bytes.replace("\r\n", "\r");
    case TChange::Section1: return bytes.replace("[AURAVAULTHARDWARE]", "[AURAVAULT1HARDWARE]");
    case TChange::Item:
    case TChange::Values:
    case TChange::NoKey: break;
    }
    const QByteArray key(c.key);
    const qsizetype at = bytes.indexOf("\r\n" + key + "=");
    if (at < 0) return {};
    const qsizetype end = bytes.indexOf("\r\n", at + 2);
    if (c.change == TChange::NoKey) return bytes.remove(at, end - at);
    qsizetype from = at + 2 + key.size() + 1;
    if (c.change == TChange::Values) return bytes.replace(from, end - from, c.written);
    for (int i = 0; i < c.item; ++i) from = bytes.indexOf('|', from) + 1;
    return bytes.replace(from, bytes.indexOf('|', from) - from, c.written);
}

// The case as a test's trace shows it.
inline std::string TraceOf(const TSpelling& c) {
    static const char* const changes[] = {"item", "values", "no key", "UTF-8 mark", "UTF-16LE", "UTF-16BE",
                                          "CR only", "section 1"};
    return QStringLiteral("%1 %2 %3 = %4")
        .arg(QLatin1String(changes[static_cast<int>(c.change)]), QLatin1String(c.key))
        .arg(c.item)
        .arg(QString::fromLatin1(c.written.left(64).toHex(' ')))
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

// A value of many digits and a long word, as a damaged or hostile file may
// hold.
inline const QByteArray& LongValue() {
    static const QByteArray value(65536, '7');
    return value;
}
inline const QByteArray& LongWord() {
    static const QByteArray word(65536, 'x');
    return word;
}

inline const std::vector<TSpelling>& Spellings() {
    constexpr const char* notNumber = "not a number";
    constexpr const char* fraction = "not a whole number";
    constexpr const char* below = "below 0";
    constexpr const char* cie = "outside 0 to 1, where a CIE coordinate lies";
    constexpr const char* beyondLight = "1E7 or more, which no stimulator gives";
    constexpr const char* dark = "though other LEDs of its ring give light: an LED's luminance is above 0";
    constexpr TKind real = TKind::Real;
    constexpr TChange values = TChange::Values;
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
        // A single separator before three digits may group thousands or
        // begin a fraction: the refusal says both and how to write each.
        {"Photopic Dim Counts", 0, "64,000",
         "which may be 64000 with a thousands separator or 64 with a decimal comma: write 64000 or 64"},
        {"Photopic Dim Counts", 0, "032,000",
         "which may be 32000 with a thousands separator or 32 with a decimal comma: write 32000 or 32"},
        {"Photopic Dim Counts", 0, "64,500",
         "which may be 64500 with a thousands separator or 64.5 with a decimal comma: write 64500"},
        {"Calibration Light Reading", 0, "6.350",
         "which may be 6350 with a thousands separator or 6.35 with a decimal point: write 6350"},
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
        // A line that lost its descriptor: a word in its last place is a
        // value, not the descriptor, and refused; a descriptor is known by
        // its form, in any case.
        {"XenonB Photopic LUM", 0, "TBD", notNumber, {}, 0, 0, values},
        {"MatrixB Photopic LUM", 0, "2571.1|1691.5|2599.6|n/a", notNumber, {}, 0, 0, values, "n/a"},
        {"Power Limits", 0, "ten", notNumber, {}, 0, 0, values},
        {"MatrixB Photopic LUM", 0, "2571.1|1691.5|2599.6|Note: 3100.8", notNumber, {}, 0, 0, values, "Note: 3100.8"},
        {"Power Limits", 0, "12", nullptr, {}, CO::PowerLimits, 12, values},
        {"Power Limits", 0, "12|", nullptr, {}, CO::PowerLimits, 12, values},
        {"Power Limits", 0, "12|irn:0:0:1:0:0:0", nullptr, {}, CO::PowerLimits, 12, values},
        {"Power Limits", 0, "12 | IRN:0:0:1:0:0:0", nullptr, {}, CO::PowerLimits, 12, values},
        {"XenonB Photopic LUM", 0, "12.25", nullptr, real, CO::XenonBPhotopic + CO::XenonFactor, 12.25, values},
        // Numbers with a fraction.
        {"MatrixB Photopic LUM", 0, "2 571.1", notNumber},
        {"MatrixB Photopic LUM", 0, "2,571.1", "written with a thousands separator: write 2571.1"},
        {"MatrixB Photopic LUM", 0, "2,571",
         "which may be 2571 with a thousands separator or 2.571 with a decimal comma: write 2571 or 2.571"},
        {"MatrixD Photopic LUM", 0, "18,202",
         "which may be 18202 with a thousands separator or 18.202 with a decimal comma: write 18202 or 18.202"},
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
        {"MatrixB Photopic LUM", 0, "2,5711", nullptr, real, bright, 2.5711},
        {"MatrixB Photopic LUM", 0, "2.5711E3", nullptr, real, bright, 2571.1},
        {"MatrixD Photopic LUM", 0, "18.202", nullptr, real, CO::MatrixD + CO::MatrixPhotopic, 18.202},
        {"MatrixB CIExy", 0, "0,695", nullptr, real, CO::MatrixB + CO::MatrixX, 0.695},
        {"XenonB Photopic LUM", 0, " 12.5 ", nullptr, real, CO::XenonBPhotopic + CO::XenonFactor, 12.5},
        {"XenonD Photopic Polynomial", 1, "-8.8002E-5", nullptr, real,
         CO::XenonDPhotopic + CO::XenonPolynomial + 8, -8.8002E-5},
        // Light is never below 0: luminances, flash luminance factors, the
        // readings of light and the xenon ranges.
        {"MatrixB Photopic LUM", 1, "-1691.5", below},
        {"MatrixL Scotopic LUM", 0, "-0.0062814", below},
        {"Dark Adaptometer Bright LUM", 1, "-0.091799", below},
        {"XenonB Photopic LUM", 0, "-12.5", below},
        {"XenonD Scotopic Range", 5, "-1.44", below},
        {"Photopic Bright Values", 0, "-3.955", below},
        {"S2000 Photopic Dim", 3, "-69.12", below},
        {"S2000 Photopic Dim", 3, "-0", nullptr, real, CO::S2000PhotopicDim + 24, 0},
        // Each value within its bounds, as every program and field that
        // shows it bounds it.
        {"Power Limits", 0, "-5", "outside 0 to 100"},
        {"Power Limits", 0, "101", "outside 0 to 100"},
        {"Power Limits", 0, "-0", "a minus sign on a whole number that has none: write 0"},
        {"Power Limits", 0, "0", nullptr, {}, CO::PowerLimits, 0},
        {"Power Limits", 0, "100", nullptr, {}, CO::PowerLimits, 100},
        {"Calibration Light Reading", 1, "-5", "outside 0 to 2147483647"},
        {"MatrixB CIExy", 0, "1500", cie},
        {"MatrixD CIExy", 7, "-0.5", cie},
        {"MatrixB CIExy", 1, "1", nullptr, real, CO::MatrixB + CO::MatrixY, 1},
        {"MatrixB Photopic LUM", 1, "7.78E59", beyondLight},
        {"S2000 Photopic Bright", 0, "1E7", beyondLight},
        {"XenonB Photopic LUM", 0, "12345678", beyondLight},
        {"MatrixD Scotopic LUM", 2, "1E-310", "too small for a real: a light is 0 or at least 2.2251E-308"},
        {"Photopic Dim Values", 1, "2.2E-308", "too small for a real: a light is 0 or at least 2.2251E-308"},
        // Below the smallest normal real, however it is written, a value is
        // too small for a real.
        {"MatrixD Scotopic LUM", 2, "4.9E-324", "too small for a real: a light is 0 or at least 2.2251E-308"},
        {"MatrixD Scotopic LUM", 2, "1E-400", "too small for a real: a light is 0 or at least 2.2251E-308"},
        {"XenonB Photopic Polynomial", 1, "4.9E-324",
         "too small for a real: a number is 0 or at least 2.2251E-308 in size"},
        // A value is one the file writes back: its five significant digits
        // within the key's rule too.
        {"S2000 Photopic Bright", 1, "9999999",
         "kept in a calibration file as 1E7: 1E7 or more, which no stimulator gives"},
        {"S2000 Photopic Bright", 1, "9999949", nullptr, real, CO::S2000PhotopicBright + 8, 9999949},
        {"XenonB Photopic Polynomial", 1, "1.79765E308",
         "kept in a calibration file as 1.7977E308: beyond the range of a real"},
        // An LED that gives light has a CIE y above 0: its colour is
        // computed by dividing by it.
        {"MatrixB CIExy", 1, "0", "though the LED gives light: its colour is computed from a CIE y above 0", {}, 0, 0,
         {}, "0 for the red y"},
        // An LED's luminance is above 0 where its ring gives light; amber,
        // which a head may lack, may be 0.
        {"MatrixB Photopic LUM", 1, "0", dark, {}, 0, 0, {}, "0 for green"},
        {"MatrixD Photopic LUM", 0, "0.000", dark, {}, 0, 0, {}, "0.000 for red"},
        {"MatrixL Scotopic LUM", 0, "-0", dark, {}, 0, 0, {}, "-0 for red"},
        {"MatrixB Photopic LUM", 3, "0", nullptr, real, bright + 24, 0},
        // A xenon range runs from its Min up to its Max.
        {"XenonB Photopic Range", 0, "860", "a LO-ADC Min above its Max 0.79999", {}, 0, 0, {}, "860|0.79999"},
        {"XenonD Scotopic Range", 5, "0.0001", "a Time Min above its Max 0.0001", {}, 0, 0, {}, "0.00021797|0.0001"},
        {"XenonB Photopic Range", 1, "0.0018163", nullptr, real, CO::XenonBPhotopic + CO::XenonRange + 8, 0.0018163},
        // A long value is quoted cut, with its length.
        {"MatrixB Photopic LUM", 0, LongValue(), "beyond the range of a real", {}, 0, 0, {},
         "77777777777777777777777777777777... (65536 characters)"},
        {"XenonB Photopic LUM", 0, LongWord(), notNumber, {}, 0, 0, values,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (65536 characters)"},
        // The whole file read past its byte-order mark, in UTF-16 of either
        // byte order, with lines ending in CR alone, and from the second
        // section of the head's name.
        {"", 0, "", nullptr, real, bright + 16, 2599.6, TChange::MarkFirst},
        {"", 0, "", nullptr, real, bright + 16, 2599.6, TChange::Utf16LE},
        {"", 0, "", nullptr, real, bright + 16, 2599.6, TChange::Utf16BE},
        {"", 0, "", nullptr, real, bright + 16, 2599.6, TChange::CrOnly},
        {"", 0, "", nullptr, real, bright + 16, 2599.6, TChange::Section1},
    };
    return cases;
}

// Refusals stay short whatever the file holds.
constexpr qsizetype kLongestRefusal = 400;

}  // namespace calibration_spellings
