// The data set as the head's calibration file and as the export file.
#include "stimulators/calibration/calibration_data.h"

#include "core/cells.h"
#include "core/conversions.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/number_text.h"
#include "core/text_stream.h"
#include "hardware/calibration_file.h"

#include <algorithm>

namespace CO = CalibrationOffset;

namespace {

// The record blocks of the LED ranges and the kinds that fill them.
struct TLedBlock {
    // The block's heading in the export file.
    const char* name;
    int offset;
    int photopic, scotopic;
};
// This order sets the export's column and band order.
const TLedBlock kLedBlocks[] = {
    {"MatrixB", CO::MatrixB, rkBrightPhotopic, rkBrightScotopic},
    {"MatrixD", CO::MatrixD, rkDimPhotopic, rkDimScotopic},
    {"MatrixL", CO::MatrixL, rkLowPhotopic, rkLowScotopic},
};

struct TXenonBlock {
    int offset;
    int kind;
};
const TXenonBlock kXenonBlocks[] = {
    {CO::XenonBPhotopic, rkXenonBrightPhotopic},
    {CO::XenonBScotopic, rkXenonBrightScotopic},
    {CO::XenonDPhotopic, rkXenonDimPhotopic},
    {CO::XenonDScotopic, rkXenonDimScotopic},
};

// Text that does not parse becomes the given default of 0, and a non-finite result also becomes 0.
double CieValue(const QString& text) {
    const double v = TextToFloatDef(text.trimmed(), 0);
    return std::isfinite(v) ? v : 0.0;
}

// The luminance of colour i of a range goes to the file when this session
// measured it or the user typed it.
bool LuminanceChanged(const TLEDRange& r, int i) {
    // For example, colour 2 tests the bit 0x4.
    return r.FlashSeries[static_cast<size_t>(i)].HasReadings() || (r.Edits & (reLuminance << i));
}

}  // namespace

TCalibrationRecord TGLINTROVER::CalibrationRecord(double now) const {
    // What was stored for the head stays unless this session measured it or
    // the user edited it: a session that re-measures one range keeps every
    // other value of the head.
    TCalibrationRecord r = stored_;
    // Serial, type, date and power limit are written on every save, measured or not.
    r.SetSerial(Serial);
    r.SetByte(CO::Type, static_cast<uint8_t>(StimulatorType));
    r.SetReal(CO::Date, now);
    r.SetInt(CO::PowerLimits, PowerLimit);

    // The reference of the background calibration: the bright photopic full
    // drive counts, with the flashes and drive they were taken at.
    const TLEDRange& reference = Range(rkBrightPhotopic);
    // Flashes and drive are written only when some bright photopic flash series holds readings.
    if (reference.Measured()) {
        r.SetInt(CO::LightFlashes, reference.Flashes);
        r.SetInt(CO::Intensity, reference.MaxClocks);
    }
    // A colour's count is written when its flash series has readings or its count was edited. For
    // example, amber tests reCounts << 3, that is 0x800.
    for (int i = 0; i < kCalibrationColours; ++i)
        if (reference.FlashSeries[static_cast<size_t>(i)].HasReadings() || (reference.Edits & (reCounts << i)))
            r.SetInt(CO::LightReading + 4 * i, reference.Counts[i]);

    for (int i = 0; i < 4; ++i) {
        if (!(DarkEdits & (1u << i))) continue;
        // For example, i = 1 writes at DarkAdaptometerBright + 8, and i = 3 at DarkAdaptometerDim
        // + 8.
        const int offset = i < 2 ? CO::DarkAdaptometerBright + 8 * i : CO::DarkAdaptometerDim + 8 * (i - 2);
        r.SetReal(offset, DarkAdaptometer[i]);
    }

    for (const TLedBlock& b : kLedBlocks) {
        const TLEDRange& p = Range(b.photopic);
        const TLEDRange& s = Range(b.scotopic);
        for (int i = 0; i < kCalibrationColours; ++i) {
            // Chromaticities come from the photopic range only; edits made in a scotopic range are
            // not written.
            if (p.Edits & (reCie << i)) {
                r.SetMatrix(b.offset, CO::MatrixX, i, CieValue(p.CIEx[i]));
                r.SetMatrix(b.offset, CO::MatrixY, i, CieValue(p.CIEy[i]));
            }
            if (LuminanceChanged(p, i)) r.SetMatrix(b.offset, CO::MatrixPhotopic, i, p.FlashLuminance[i]);
            if (LuminanceChanged(s, i)) r.SetMatrix(b.offset, CO::MatrixScotopic, i, s.FlashLuminance[i]);
        }
    }

    for (const TXenonBlock& b : kXenonBlocks) {
        const TLEDRange& x = Range(b.kind);
        for (int s = 0; s < kXenonSeries; ++s) {
            const TTest& t = x.FlashSeries[static_cast<size_t>(s)];
            if (!t.HasReadings()) continue;
            // Each series has its FitMin and FitMax as two 8-byte reals, hence the stride of 16.
            // For example, the time series (s = 2) writes at XenonRange + 32 and + 40.
            r.SetReal(b.offset + CO::XenonRange + 16 * s, t.FitMin);
            r.SetReal(b.offset + CO::XenonRange + 16 * s + 8, t.FitMax);
            r.SetInt(b.offset + CO::XenonTerms + 4 * s, t.Terms());
            // Coefficients beyond the series' term count are written as 0 up to XenonMaxTerms.
            for (int c = 0; c < CO::XenonMaxTerms; ++c)
                r.SetXenonCoefficient(b.offset, s, c, c < t.Terms() && c < kMaxFitTerms ? t.Coefficients[c] : 0.0);
            // The time series' upper fit limit is also stored as the block's factor.
            if (s == xsTime) r.SetReal(b.offset + CO::XenonFactor, t.FitMax);
        }
    }
    return r;
}

void TGLINTROVER::WriteCalibrationFile(const QString& path) const {
    ::WriteCalibrationFile(CalibrationRecord(NowDateTime()), path);
}

// ---- the export file -------------------------------------------------------------------------------------------

namespace {

const QString kEnergyUnit = QStringLiteral("cd.s/m\u00B2");

// Sets cells by column and row with the export's number formats.
class TExportTable {
public:
    explicit TExportTable(TCELLS& cells) : cells_(cells) {}
    void Text(int col, int row, const QString& text) { cells_.SetCell(col, row, text); }
    void Int(int col, int row, int64_t v) { Text(col, row, QString::number(v)); }
    // Summary numbers "%5G", data numbers "%.5G".
    void Summary(int col, int row, double v) { Text(col, row, FormatWide5G(v)); }
    void Data(int col, int row, double v) { Text(col, row, FormatGeneral(v, 5)); }

private:
    TCELLS& cells_;
};

}  // namespace

// Header labels and values fill rows 0..8 of columns 0 and 1. The LED summaries start at column 3,
// and the dome's extras start at column 21. Raw data bands begin at row 12.
void TGLINTROVER::WriteExportFile(const QString& path) const {
    TCELLS cells;
    TExportTable t(cells);
    const bool dome = StimulatorType == kHardwareAuravault;
    const double now = NowDateTime();

    const QString labels[] = {QStringLiteral("Version"),    QStringLiteral("Stimulator"), QStringLiteral("Serial No"),
                              QStringLiteral("Model"),      QStringLiteral("Temp \u00B0C"), QStringLiteral("Limit %"),
                              QStringLiteral("Photometer"), QStringLiteral("Date"),       QStringLiteral("Flashes")};
    for (int row = 0; row < 9; ++row) t.Text(0, row, labels[row]);
    t.Text(1, 0, QStringLiteral("1"));
    t.Text(1, 1, HardwareName(StimulatorType));
    t.Int(1, 2, Serial);
    t.Int(1, 3, Model);
    t.Int(1, 4, Temperature);
    t.Int(1, 5, PowerLimit);
    t.Text(1, 6, Photometer);
    t.Text(1, 7, FormatShortDate(DateTimeToQt(now).date()) + QLatin1Char(' ') + TimeToText(now));
    t.Int(1, 8, Range(rkBrightPhotopic).Flashes);

    // LED summary: one block per record block.
    const QString summaryLabels[] = {QStringLiteral("CIEx"),
                                     QStringLiteral("CIEy"),
                                     QStringLiteral("P ") + kEnergyUnit,
                                     QStringLiteral("P cd/m\u00B2"),
                                     QStringLiteral("S ") + kEnergyUnit,
                                     QStringLiteral("S cd/m\u00B2"),
                                     QStringLiteral("Counts")};
    // The blocks start at columns 3, 9 and 15. Each has a label column and four colour columns,
    // then one empty column.
    int column = 3;
    for (const TLedBlock& b : kLedBlocks) {
        const TLEDRange& p = Range(b.photopic);
        const TLEDRange& s = Range(b.scotopic);
        t.Text(column, 0, QString::fromLatin1(b.name));
        for (int row = 1; row <= 7; ++row) t.Text(column, row, summaryLabels[row - 1]);
        for (int i = 0; i < kCalibrationColours; ++i) {
            const int c = column + 1 + i;
            t.Text(c, 0, ColourName(i));
            t.Text(c, 1, p.CIEx[i]);
            t.Text(c, 2, p.CIEy[i]);
            // Energy of one flash: luminance times duration. For example, 50 cd/m2 over 4 ms gives
            // 0.2 cd.s/m2.
            t.Summary(c, 3, p.FlashLuminance[i] * p.DurationMs / 1000.0);
            t.Summary(c, 4, p.FlashLuminance[i]);
            t.Summary(c, 5, s.FlashLuminance[i] * s.DurationMs / 1000.0);
            t.Summary(c, 6, s.FlashLuminance[i]);
            // Counts are taken from the photopic range.
            t.Int(c, 7, p.Counts[i]);
        }
        column += 6;
    }

    // Dark adaptometer values go in columns 22 and 23, rows 1 and 2. The xenon fit blocks start at
    // columns 25 and 33.
    if (dome) {
        t.Text(21, 0, QStringLiteral("Dark Adaptometer"));
        t.Text(21, 1, QStringLiteral("Bright"));
        t.Text(21, 2, QStringLiteral("Dim"));
        t.Text(22, 0, QStringLiteral("White cd/m\u00B2"));
        t.Text(23, 0, QStringLiteral("Blue cd/m\u00B2"));
        t.Summary(22, 1, DarkAdaptometer[0]);
        t.Summary(23, 1, DarkAdaptometer[1]);
        t.Summary(22, 2, DarkAdaptometer[2]);
        t.Summary(23, 2, DarkAdaptometer[3]);
        const QString fitLabels[] = {QStringLiteral("Lo ") + kEnergyUnit,
                                     QStringLiteral("Hi ") + kEnergyUnit,
                                     QStringLiteral("a"),
                                     QStringLiteral("bx"),
                                     QStringLiteral("cx^2"),
                                     QStringLiteral("dx^3"),
                                     QStringLiteral("ex^4"),
                                     QStringLiteral("fx^5")};
        struct TFitBlock {
            const char* name;
            int column;
            int photopic;
        };
        // Data columns run in pairs: LO-ADC, HI-ADC, then Time, each photopic then scotopic.
        // XenonB uses columns 26..31 and XenonD 34..39. The scotopic kind is taken as photopic +
        // 1, and only the first six coefficients are shown.
        for (const TFitBlock& b : {TFitBlock{"XenonB", 25, rkXenonBrightPhotopic}, TFitBlock{"XenonD", 33, rkXenonDimPhotopic}}) {
            t.Text(b.column, 0, QString::fromLatin1(b.name));
            for (int row = 1; row <= 8; ++row) t.Text(b.column, row, fitLabels[row - 1]);
            int c = b.column + 1;
            for (int s = 0; s < kXenonSeries; ++s)
                for (int mode = 0; mode < 2; ++mode, ++c) {
                    const TTest& series = Range(b.photopic + mode).FlashSeries[static_cast<size_t>(s)];
                    t.Text(c, 0, XenonSeriesName(s) + QLatin1Char(' ') + VisionModeName(mode));
                    t.Summary(c, 1, series.FitMin);
                    t.Summary(c, 2, series.FitMax);
                    for (int k = 0; k < 6; ++k) t.Summary(c, 3 + k, series.Coefficients[k]);
                }
        }
    }

    // LED raw data, one band per record block.
    int row = 12;
    // Each block has four sub-blocks at columns 1, 7, 13 and 19: photopic flash, photopic
    // background, scotopic flash and scotopic background.
    for (const TLedBlock& b : kLedBlocks) {
        t.Text(0, row, QString::fromLatin1(b.name));
        int longest = 0;
        const int kinds[4] = {b.photopic, b.photopic, b.scotopic, b.scotopic};
        for (int block = 0; block < 4; ++block) {
            const TLEDRange& r = Range(kinds[block]);
            const bool flash = block % 2 == 0;
            const auto& series = flash ? r.FlashSeries : r.BackgroundSeries;
            const int c = 1 + 6 * block;
            t.Text(c, row, VisionModeName(r.VisionMode()));
            t.Text(c + 1, row, flash ? QStringLiteral("Flash") : QStringLiteral("Background"));
            t.Text(c + 2, row, kEnergyUnit);
            t.Text(c, row + 1, QStringLiteral("Clocks"));
            for (int i = 0; i < kCalibrationColours; ++i) t.Text(c + 1 + i, row + 1, ColourName(i));
            // Rows follow the red series' drives. Other colours are read at the same index, so a
            // colour with fewer readings shows 0 there.
            const int n = series[0].Size();
            longest = std::max(longest, n);
            for (int j = 0; j < n; ++j) {
                t.Int(c, row + 2 + j, series[0].Clocks(j));
                // A background series' Value already converts to energy, so every sub-block
                // carries the energy unit.
                for (int i = 0; i < kCalibrationColours; ++i) t.Data(c + 1 + i, row + 2 + j, series[static_cast<size_t>(i)].Value(j));
            }
        }
        // For example, at row 12 with a longest series of 10, the next band starts at row 26. A
        // block with no readings takes no rows, so the next block writes its headings on the same
        // row.
        if (longest > 0) row += longest + 4;
    }

    if (dome) {
        row += 2;
        const QString headings[] = {QStringLiteral("Clocks"), QStringLiteral("LO-ADC"), QStringLiteral("SD"),
                                    QStringLiteral("HI-ADC"), QStringLiteral("SD"),     QStringLiteral("Time"),
                                    QStringLiteral("SD")};
        for (const auto& [name, photopic] : {std::pair{"XenonB", rkXenonBrightPhotopic}, std::pair{"XenonD", rkXenonDimPhotopic}}) {
            t.Text(0, row, QString::fromLatin1(name));
            int longest = 0;
            for (int mode = 0; mode < 2; ++mode) {
                const TLEDRange& r = Range(photopic + mode);
                // Photopic starts at column 1 and scotopic at column 9, each followed by seven
                // columns: drive, then a value and SD pair per series.
                const int c = 1 + 8 * mode;
                t.Text(c, row, VisionModeName(mode));
                for (int h = 0; h < 7; ++h) t.Text(c + h, row + 1, headings[h]);
                // Rows follow the LO-ADC series' drives.
                const int n = r.FlashSeries[0].Size();
                longest = std::max(longest, n);
                for (int j = 0; j < n; ++j) {
                    t.Int(c, row + 2 + j, r.FlashSeries[0].Clocks(j));
                    for (int s = 0; s < kXenonSeries; ++s) {
                        const TTest& series = r.FlashSeries[static_cast<size_t>(s)];
                        t.Data(c + 1 + 2 * s, row + 2 + j, series.Value(j));
                        t.Data(c + 2 + 2 * s, row + 2 + j, series.Deviation(j));
                    }
                }
            }
            if (longest > 0) row += longest + 4;
        }
    }

    TTEXTSTREAM stream(path);
    // The cell grid is written as tab-separated text.
    stream.Separator = QLatin1Char('\t');
    cells.WriteText(stream);
    stream.Close();
}
