/*
 * Moves calibration records between their binary form and key=value calibration files.
 * CalibrationFileLines turns a record into a header and key lines, and WriteCalibrationFile parses
 * those lines back with ParseCalibration before saving, so no file is written that the reader
 * rejects. On reading, LoadCalibrationFile checks the file kind and its text, then ParseSection
 * hands a section to ParseCalibration. ParseCalibration fills a fresh record through
 * TCalibrationValues, derives defaults and runs the refusal checks. Pattern heads use a short key
 * set; every other type shares the full set, and Auravault adds the xenon and camera keys.
 */
#include "hardware/calibration_file.h"

#include "core/ini_file.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_values.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace CO = CalibrationOffset;

namespace {
// These descriptors are written after a key's values: kInt for integer keys and kReal for real
// ones, while kLum and kFlashLum also carry a quoted unit label.
const QString kInt = QStringLiteral("IRN:0:0:1:0:0:0");
const QString kReal = QStringLiteral("FRN:0:0:1:0:0:0");
const QString kLum = QStringLiteral("FRN:0:0:1:0:0:0:\"cd/m2\"");
const QString kFlashLum = QStringLiteral("FRN:0:0:1:0:0:0:\"cd.s/m2\"");

// Every real value except the date goes through this, so they are all formatted the same way; the
// date uses FormatGeneral's default.
QString Real5(double v) { return FormatGeneral(v, 5); }

// One key line: each value followed by "|", then the descriptor.
class TLineWriter {
public:
    // Each value, including the last, ends with '|'. For example, "Power Limits" with {"3"} gives
    // "Power Limits=3|" followed by the descriptor.
    void Add(const QString& key, const QStringList& values, const QString& descriptor) {
        QString line = key + QLatin1Char('=');
        for (const QString& v : values) line += v + QLatin1Char('|');
        lines.append(line + descriptor);
    }
    void Ints(const QString& key, const TCalibrationRecord& r, int offset, int count) {
        QStringList v;
        // Integer fields are 4 bytes apart, starting at offset; Reals steps 8 bytes per value.
        for (int i = 0; i < count; ++i) v.append(QString::number(r.Int(offset + 4 * i)));
        Add(key, v, kInt);
    }
    void Reals(const QString& key, const TCalibrationRecord& r, int offset, int count, const QString& d = kReal) {
        QStringList v;
        for (int i = 0; i < count; ++i) v.append(Real5(r.Real(offset + 8 * i)));
        Add(key, v, d);
    }
    void MatrixXY(const QString& key, const TCalibrationRecord& r, int block, int slotCount) {
        QStringList v;
        // The values are interleaved x0,y0,x1,y1..., which is why ParseCalibration reads x at 2*s
        // and y at 2*s+1.
        for (int s = 0; s < slotCount; ++s) {
            v.append(Real5(r.Matrix(block, CO::MatrixX, s)));
            v.append(Real5(r.Matrix(block, CO::MatrixY, s)));
        }
        Add(key, v, kReal);
    }
    QStringList lines;
};

struct TXenonKey {
    const char* name;
    int block;
};
// In the order they are written.
const TXenonKey kXenonKeys[] = {
    {"XenonB Photopic", CO::XenonBPhotopic},
    {"XenonD Photopic", CO::XenonDPhotopic},
    {"XenonB Scotopic", CO::XenonBScotopic},
    {"XenonD Scotopic", CO::XenonDScotopic},
};

QString K(const char* name) { return QString::fromLatin1(name); }

// Indexed by LED slot 0..3, in the same order as the matrix columns.
const char* const kLedNames[4] = {"red", "green", "blue", "amber"};
// Red, green and blue come before it.
constexpr int kAmberLed = 3;
const char* const kXenonModeNames[3] = {"LO-ADC", "HI-ADC", "Time"};

// Each written LED luminance beside the others of its ring and filter
// (LedLuminanceRefusal).
void CheckLedLuminances(const TCalibrationValues& k, const TCalibrationRecord& r) {
    const struct {
        char ring;
        int block;
    } rings[] = {{'B', CO::MatrixB}, {'D', CO::MatrixD}, {'L', CO::MatrixL}};
    for (const auto& ring : rings) {
        for (const bool photopic : {true, false}) {
            const QString filter = photopic ? QStringLiteral("Photopic") : QStringLiteral("Scotopic");
            const QString key = QStringLiteral("Matrix%1 %2 LUM").arg(QChar::fromLatin1(ring.ring)).arg(filter);
            const int field = photopic ? CO::MatrixPhotopic : CO::MatrixScotopic;
            double v[4];
            // The whole row of four is passed, so each LED is judged beside the others of its ring
            // and filter.
            for (int led = 0; led < 4; ++led) v[led] = r.Matrix(ring.block, field, led);
            for (int led = 0; led < 4; ++led) {
                const QString written = k.Value(key, led);
                // Only values actually present in the key file are judged; an empty value means
                // the key did not give one.
                if (written.isEmpty()) continue;
                if (const QString why = LedLuminanceRefusal(v, led); !why.isEmpty())
                    TCalibrationValues::Refuse(key, QStringLiteral("%1 for %2").arg(written, K(kLedNames[led])), why);
            }
        }
    }
}

// The CIE y written for a red, green or blue LED that gives light, in any
// filter of the rings that share its chromaticity (the low ring the dim
// one's), is above 0: the light's colour is computed by dividing by it.
// (Amber, which a head may lack, is not asked, as with its luminance.)
void CheckLedChromaticities(const TCalibrationValues& k, const TCalibrationRecord& r) {
    const struct {
        const char* key;
        int block;
        std::vector<int> rings;
    } chromaticities[] = {{"MatrixB CIExy", CO::MatrixB, {CO::MatrixB}},
                          {"MatrixD CIExy", CO::MatrixD, {CO::MatrixD, CO::MatrixL}}};
    for (const auto& c : chromaticities) {
        for (int led = 0; led < kAmberLed; ++led) {
            // Index 2*led+1 is the y of that LED's x,y pair.
            const QString written = k.Value(K(c.key), 2 * led + 1);
            if (written.isEmpty()) continue;
            bool light = false;
            // For the D key, light from either the D or the L ring counts, since the L ring copies
            // D's chromaticity.
            for (const int ring : c.rings)
                light = light || r.Matrix(ring, CO::MatrixPhotopic, led) > 0 || r.Matrix(ring, CO::MatrixScotopic, led) > 0;
            if (const QString why = ChromaticityYRefusal(r.Matrix(c.block, CO::MatrixY, led), light); !why.isEmpty())
                TCalibrationValues::Refuse(K(c.key), QStringLiteral("%1 for the %2 y").arg(written, K(kLedNames[led])),
                                           why);
        }
    }
}

// Each xenon range written whole runs from its Min up to its Max.
void CheckXenonRanges(const TCalibrationValues& k, const QString& key, const TCalibrationRecord& r, int block) {
    for (int m = 0; m < 3; ++m) {
        // Mode m's Min is at index 2*m and its Max at 2*m+1; a range is checked only when both are
        // written.
        const QString min = k.Value(key, 2 * m), max = k.Value(key, 2 * m + 1);
        if (min.isEmpty() || max.isEmpty()) continue;
        if (const QString why = XenonRangeRefusal(r.XenonMin(block, m), r.XenonMax(block, m), true); !why.isEmpty())
            TCalibrationValues::Refuse(key, min + QLatin1Char('|') + max,
                                       QStringLiteral("a %1 Min %2").arg(K(kXenonModeNames[m]), why));
    }
}
}  // namespace

QString CalibrationFileName(const QString& prefix, const QString& serial) {
    // Accepts 1 to 10 ASCII digits: prefix "C" with "12345" gives "C12345.CAL", while "", "12a" or
    // 11 digits throw.
    bool digits = !serial.isEmpty() && serial.size() <= 10;
    for (QChar c : serial) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        throw ETAMRIXERROR(QStringLiteral("\"%1\" is not a serial number; a calibration file name needs its digits")
                               .arg(serial));
    return prefix + serial + QStringLiteral(".CAL");
}

QStringList CalibrationFileLines(const TCalibrationRecord& r) {
    const QString name = HardwareName(r.Type());
    if (name.isEmpty())
        throw ETAMRIXERROR(QStringLiteral("Calibration record of unknown hardware type %1").arg(r.Type()));
    TLineWriter w;
    // The header has the form "[<name>HARDWARE]"; WriteCalibrationFile takes it off and strips the
    // brackets again.
    w.lines.append(QLatin1Char('[') + name + QStringLiteral("HARDWARE]"));
    w.Ints(K("Serial Number"), r, CO::Serial, 1);
    w.Add(K("Calibration Date"), {FormatGeneral(r.Real(CO::Date))}, kReal);
    // Pattern heads write only the serial number, the date, the width, three x,y slots, four
    // luminances and the gamma tables, then return before the common keys.
    if (r.Type() == kHardwarePattern) {
        w.Ints(K("Calibration Width"), r, CO::CalibrationWidth, 1);
        w.MatrixXY(K("Matrix CIExy"), r, CO::MatrixB, 3);
        w.Reals(K("Matrix LUM"), r, CO::MatrixB + CO::MatrixPhotopic, 4, kLum);
        for (int k = 0; k < 8; ++k) {
            QStringList v;
            for (int i = 0; i < 32; ++i)
                v.append(QLatin1Char('$') + QStringLiteral("%1").arg(r.GammaEntry(32 * k + i), 6, 16, QLatin1Char('0')).toUpper());
            w.Add(QStringLiteral("Calibration Gamma %1").arg(k), v, kInt);
        }
        return w.lines;
    }
    w.Ints(K("Power Limits"), r, CO::PowerLimits, 1);
    w.Ints(K("Calibration Light Flashes"), r, CO::LightFlashes, 1);
    w.Ints(K("Calibration Intensity"), r, CO::Intensity, 1);
    w.Ints(K("Calibration Light Reading"), r, CO::LightReading, 4);
    w.Reals(K("S2000 Photopic Bright"), r, CO::S2000PhotopicBright, 4);
    w.Reals(K("S2000 Photopic Dim"), r, CO::S2000PhotopicDim, 4);
    w.Reals(K("Photopic Bright Values"), r, CO::PhotopicBrightValues, 4);
    w.Reals(K("Photopic Dim Values"), r, CO::PhotopicDimValues, 4);
    w.Ints(K("Photopic Bright Counts"), r, CO::PhotopicBrightCounts, 1);
    w.Ints(K("Photopic Dim Counts"), r, CO::PhotopicDimCounts, 1);
    w.Ints(K("Scotopic Bright Counts"), r, CO::ScotopicBrightCounts, 1);
    w.Ints(K("Scotopic Dim Counts"), r, CO::ScotopicDimCounts, 1);
    w.MatrixXY(K("MatrixB CIExy"), r, CO::MatrixB, 4);
    w.Reals(K("MatrixB Photopic LUM"), r, CO::MatrixB + CO::MatrixPhotopic, 4, kLum);
    w.Reals(K("MatrixB Scotopic LUM"), r, CO::MatrixB + CO::MatrixScotopic, 4, kLum);
    w.MatrixXY(K("MatrixD CIExy"), r, CO::MatrixD, 4);
    w.Reals(K("MatrixD Photopic LUM"), r, CO::MatrixD + CO::MatrixPhotopic, 4, kLum);
    w.Reals(K("MatrixD Scotopic LUM"), r, CO::MatrixD + CO::MatrixScotopic, 4, kLum);
    w.Reals(K("MatrixL Photopic LUM"), r, CO::MatrixL + CO::MatrixPhotopic, 4, kLum);
    w.Reals(K("MatrixL Scotopic LUM"), r, CO::MatrixL + CO::MatrixScotopic, 4, kLum);
    // The Auravault keys are written after the common ones, and ParseCalibration reads them in the
    // same per-key way.
    if (r.Type() == kHardwareAuravault) {
        w.Reals(K("Dark Adaptometer Bright LUM"), r, CO::DarkAdaptometerBright, 2, kLum);
        w.Reals(K("Dark Adaptometer Dim LUM"), r, CO::DarkAdaptometerDim, 2, kLum);
        for (const TXenonKey& x : kXenonKeys) {
            const QString base = K(x.name);
            w.Reals(base + QStringLiteral(" Range"), r, x.block + CO::XenonRange, 6);
            w.Ints(base + QStringLiteral(" Terms"), r, x.block + CO::XenonTerms, 3);
            QStringList poly;
            for (int range = 0; range < 3; ++range) {
                // The clamp keeps an out-of-range count from reading past the coefficient slots.
                // Ranges are flattened one after another, so terms 2, 3 and 1 give 6 values, which
                // ParseCalibration splits by the Terms key.
                const int terms = std::clamp<int32_t>(r.XenonTerms(x.block, range), 0, CO::XenonMaxTerms);
                for (int i = 0; i < terms; ++i) poly.append(Real5(r.XenonCoefficient(x.block, range, i)));
            }
            w.Add(base + QStringLiteral(" Polynomial"), poly, kReal);
            w.Reals(base + QStringLiteral(" LUM"), r, x.block + CO::XenonFactor, 1, kFlashLum);
        }
        w.Ints(K("Xenon Tubes Installed"), r, CO::TubesInstalled, 1);
        w.Ints(K("Camera Parameters"), r, CO::CameraParameters, 8);
    }
    return w.lines;
}

void WriteCalibrationFile(const TCalibrationRecord& record, const QString& fileName) {
    QStringList lines = CalibrationFileLines(record);
    // Removing the header leaves only key lines, which is what both the round-trip parse and
    // AppendSection take.
    const QString header = lines.takeFirst();
    // A file the programs would refuse to read is not written: the record
    // is read back by the reader first, as the start will read it.
    try {
        // The parsed record is thrown away; the parse only has to succeed. A refusal is rethrown
        // with the file name, and the file is left untouched.
        TMODULELIST keys;
        keys.AddStrings(lines);
        TCalibrationRecord read;
        ParseCalibration(read, record.Type(), record.Source(), keys);
    } catch (const ETAMRIXERROR& e) {
        throw ETAMRIXERROR(
            QStringLiteral("Unable to write the calibration file %1: %2").arg(fileName, e.Message()));
    }
    TIniFile ini;
    // Strips the brackets, so "[<name>HARDWARE]" becomes the section name "<name>HARDWARE".
    ini.AppendSection(header.mid(1, header.size() - 2), lines);
    ini.Save(fileName, false, QString(), QStringLiteral("calibration file"));
}

namespace {
// The file as a calibration file is read; false when nothing is there.
// Something there that is not a file (a pipe, a device, a folder, links in a
// loop) is not opened, and it and text the reader does not read (UTF-32,
// UTF-16 without its mark) raise ETAMRIXERROR naming the file.
bool LoadCalibrationFile(TIniFile& ini, const QString& fileName) {
    QByteArray bytes;
    QString why;
    // Missing returns false. For a regular file, the text itself is checked next. Refused and
    // Unreadable keep the reason that ReadRegularFile gave.
    switch (ReadRegularFile(fileName, TIniFile::kMaxFileSize, &bytes, &why)) {
        case TFileCheck::Missing: return false;
        case TFileCheck::Regular: why = TIniFile::ForeignTextProblem(bytes); break;
        case TFileCheck::Refused:
        case TFileCheck::Unreadable: break;
    }
    if (!why.isEmpty())
        throw ETAMRIXERROR(QStringLiteral("Unable to read the calibration file %1: %2").arg(fileName, why));
    ini.LoadFromBytes(bytes, true);
    return true;
}

// Parses a section's lines into the record; a refusal names the file.
bool ParseSection(TCalibrationRecord& record, int type, int32_t source, const QStringList& lines,
                  const QString& fileName) {
    TMODULELIST keys;
    keys.AddStrings(lines);
    try {
        return ParseCalibration(record, type, source, keys);
    } catch (const ETAMRIXERROR& e) {
        // The refusal message is kept, and the file name is added after it.
        throw ETAMRIXERROR(QStringLiteral("%1 (calibration file %2)").arg(e.Message(), fileName));
    }
}
}  // namespace

QStringList CalibrationFileSection(const QString& fileName, const QString& section) {
    TIniFile ini;
    // A missing file gives an empty list rather than an error; a file that is there but unreadable
    // still throws.
    return LoadCalibrationFile(ini, fileName) ? ini.SectionLines(section) : QStringList();
}

bool ReadCalibrationFile(TCalibrationRecord& record, int type, const QString& fileName, const QString& section,
                         int32_t source) {
    TIniFile ini;
    if (!LoadCalibrationFile(ini, fileName)) return false;
    return ParseSection(record, type, source, ini.SectionLines(section), fileName);
}

QStringList HeadCalibrationSections(int type) {
    const QString name = HardwareName(type);
    // The order matters: ReadHeadCalibrationFile tries the plain section before the "1" section.
    return {name + QStringLiteral("HARDWARE"), name + QStringLiteral("1HARDWARE")};
}

THeadCalibrationFile ReadHeadCalibrationFile(TCalibrationRecord& record, int type, const QString& fileName,
                                             int32_t source) {
    THeadCalibrationFile found;
    TIniFile ini;
    if (!LoadCalibrationFile(ini, fileName)) return found;
    // The first section whose lines parse to a positive serial wins. The first non-empty section
    // that fails is remembered in found.section with read false, so the caller can name it. record
    // is changed only on success.
    for (const QString& section : HeadCalibrationSections(type)) {
        const QStringList lines = ini.SectionLines(section);
        if (lines.isEmpty()) continue;
        TCalibrationRecord read;
        if (ParseSection(read, type, source, lines, fileName)) {
            record = read;
            found.read = true;
            found.section = section;
            return found;
        }
        if (found.section.isEmpty()) found.section = section;
    }
    return found;
}

bool ParseCalibration(TCalibrationRecord& record, int type, int32_t source, const TMODULELIST& keys) {
    TCalibrationRecord r;
    // Empty keys reset the record to a default one and report false, without touching
    // TCalibrationValues.
    if (keys.IsEmpty()) {
        record = r;
        return false;
    }
    const TCalibrationValues k(keys);
    // Type and source come from the caller, not from the file, so the same lines can be stored
    // under any type.
    r.SetByte(CO::Type, static_cast<uint8_t>(type));
    r.SetInt(CO::Source, source);
    r.SetSerial(k.Whole(K("Serial Number"), 0));
    r.SetReal(CO::Date, k.Real(K("Calibration Date"), 0));
    if (type == kHardwarePattern) {
        r.SetInt(CO::CalibrationWidth, k.Whole(K("Calibration Width"), 0, 400));
        for (int s = 0; s < 3; ++s) {
            r.SetMatrix(CO::MatrixB, CO::MatrixX, s, k.Real(K("Matrix CIExy"), 2 * s));
            r.SetMatrix(CO::MatrixB, CO::MatrixY, s, k.Real(K("Matrix CIExy"), 2 * s + 1));
        }
        for (int s = 0; s < 4; ++s) r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, s, k.Real(K("Matrix LUM"), s));
        for (int g = 0; g < 8; ++g)
            for (int i = 0; i < 32; ++i)
                r.SetInt(CO::Gamma + 4 * (32 * g + i), k.Whole(QStringLiteral("Calibration Gamma %1").arg(g), i));
        record = r;
        // The record is assigned even when the serial is 0; only the return value tells whether it
        // is usable.
        return r.Serial() > 0;
    }
    // The Auravault keys are read before the common ones below, which apply to every type except
    // Pattern.
    if (type == kHardwareAuravault) {
        for (int i = 0; i < 2; ++i) {
            r.SetReal(CO::DarkAdaptometerBright + 8 * i, k.Real(K("Dark Adaptometer Bright LUM"), i));
            r.SetReal(CO::DarkAdaptometerDim + 8 * i, k.Real(K("Dark Adaptometer Dim LUM"), i));
        }
        for (const TXenonKey& x : kXenonKeys) {
            const QString base = K(x.name);
            for (int i = 0; i < 6; ++i) r.SetReal(x.block + CO::XenonRange + 8 * i, k.Real(base + QStringLiteral(" Range"), i));
            // item runs across all three ranges, matching the flattened order that
            // CalibrationFileLines writes.
            int item = 0;
            for (int range = 0; range < 3; ++range) {
                const int32_t terms = k.Whole(base + QStringLiteral(" Terms"), range);
                r.SetInt(x.block + CO::XenonTerms + 4 * range, terms);
                for (int i = 0; i < terms; ++i)
                    r.SetXenonCoefficient(x.block, range, i, k.Real(base + QStringLiteral(" Polynomial"), item++));
            }
            r.SetReal(x.block + CO::XenonFactor, k.Real(base + QStringLiteral(" LUM"), 0));
            // The range check runs only after all six range values of this block are stored.
            CheckXenonRanges(k, base + QStringLiteral(" Range"), r, x.block);
        }
        r.SetInt(CO::TubesInstalled, k.Whole(K("Xenon Tubes Installed"), 0));
        for (int i = 0; i < 8; ++i) r.SetInt(CO::CameraParameters + 4 * i, k.Whole(K("Camera Parameters"), i));
    }
    r.SetInt(CO::PowerLimits, k.Whole(K("Power Limits"), 0, 10));
    r.SetInt(CO::LightFlashes, k.Whole(K("Calibration Light Flashes"), 0, 10));
    r.SetInt(CO::Intensity, k.Whole(K("Calibration Intensity"), 0, 64000));
    for (int s = 0; s < 4; ++s) {
        r.SetReal(CO::S2000PhotopicBright + 8 * s, k.Real(K("S2000 Photopic Bright"), s));
        r.SetReal(CO::S2000PhotopicDim + 8 * s, k.Real(K("S2000 Photopic Dim"), s));
        r.SetReal(CO::PhotopicBrightValues + 8 * s, k.Real(K("Photopic Bright Values"), s));
        r.SetReal(CO::PhotopicDimValues + 8 * s, k.Real(K("Photopic Dim Values"), s));
    }
    // Measurement counts are drive levels (clocks of 64000), 0 standing for
    // the default count.
    const auto counts = [&](const char* key, int offset, int32_t zero) {
        const int32_t v = k.Whole(K(key), 0);
        r.SetInt(offset, v == 0 ? zero : v);
    };
    counts("Photopic Bright Counts", CO::PhotopicBrightCounts, 1000);
    counts("Scotopic Bright Counts", CO::ScotopicBrightCounts, 1000);
    counts("Photopic Dim Counts", CO::PhotopicDimCounts, 64000);
    counts("Scotopic Dim Counts", CO::ScotopicDimCounts, 64000);
    // These are read after the defaults are applied, so a missing count still gives a usable
    // factor.
    const double brightCounts = r.Int(CO::PhotopicBrightCounts);
    const double dimCounts = r.Int(CO::PhotopicDimCounts);
    for (int s = 0; s < 4; ++s) {
        r.SetInt(CO::LightReading + 4 * s, k.Whole(K("Calibration Light Reading"), s));
        r.SetMatrix(CO::MatrixB, CO::MatrixX, s, k.Real(K("MatrixB CIExy"), 2 * s));
        r.SetMatrix(CO::MatrixB, CO::MatrixY, s, k.Real(K("MatrixB CIExy"), 2 * s + 1));
        r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, s, k.Real(K("MatrixB Photopic LUM"), s));
        r.SetMatrix(CO::MatrixB, CO::MatrixScotopic, s, k.Real(K("MatrixB Scotopic LUM"), s));
        // A missing value is derived as counts * photopic LUM / 64000. For example, 1000 counts
        // with LUM 128 gives 2, and the dim default of 64000 gives the LUM itself.
        if (r.Real(CO::PhotopicBrightValues + 8 * s) == 0)
            r.SetReal(CO::PhotopicBrightValues + 8 * s,
                      brightCounts * r.Matrix(CO::MatrixB, CO::MatrixPhotopic, s) / 64000);
        r.SetMatrix(CO::MatrixD, CO::MatrixX, s, k.Real(K("MatrixD CIExy"), 2 * s));
        r.SetMatrix(CO::MatrixD, CO::MatrixY, s, k.Real(K("MatrixD CIExy"), 2 * s + 1));
        r.SetMatrix(CO::MatrixD, CO::MatrixPhotopic, s, k.Real(K("MatrixD Photopic LUM"), s));
        r.SetMatrix(CO::MatrixD, CO::MatrixScotopic, s, k.Real(K("MatrixD Scotopic LUM"), s));
        if (r.Real(CO::PhotopicDimValues + 8 * s) == 0)
            r.SetReal(CO::PhotopicDimValues + 8 * s, dimCounts * r.Matrix(CO::MatrixD, CO::MatrixPhotopic, s) / 64000);
        // Ring L has no CIExy key of its own and copies D's x and y, just as the writer writes
        // none for it.
        r.SetMatrix(CO::MatrixL, CO::MatrixX, s, r.Matrix(CO::MatrixD, CO::MatrixX, s));
        r.SetMatrix(CO::MatrixL, CO::MatrixY, s, r.Matrix(CO::MatrixD, CO::MatrixY, s));
        r.SetMatrix(CO::MatrixL, CO::MatrixPhotopic, s, k.Real(K("MatrixL Photopic LUM"), s));
        r.SetMatrix(CO::MatrixL, CO::MatrixScotopic, s, k.Real(K("MatrixL Scotopic LUM"), s));
    }
    // The checks run after every ring is filled, because the luminance check compares all four
    // LEDs and the chromaticity check looks at the L ring's luminance.
    CheckLedLuminances(k, r);
    CheckLedChromaticities(k, r);
    record = r;
    return r.Serial() > 0;
}

QByteArray CalibrationRecordBytes(const TCalibrationRecord& record) {
    // The raw record bytes, exactly kCalibrationRecordSize of them.
    return QByteArray(reinterpret_cast<const char*>(record.Data()), kCalibrationRecordSize);
}

TCalibrationRecord CalibrationRecordFromBytes(const QByteArray& bytes) {
    // Only an exact size is accepted; any other length throws before copying.
    if (bytes.size() != kCalibrationRecordSize)
        throw ETAMRIXERROR(QStringLiteral("A calibration record has %1 bytes, not %2")
                               .arg(kCalibrationRecordSize)
                               .arg(bytes.size()));
    TCalibrationRecord r;
    // The bytes are copied over a default-constructed record.
    std::memcpy(r.Data(), bytes.constData(), kCalibrationRecordSize);
    return r;
}
