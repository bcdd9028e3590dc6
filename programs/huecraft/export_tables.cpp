/*
 * Lays out Huecraft's two text tables as (column, row) cells: the report of a calibration record
 * and the raw readings of a run, both opening with the same eight heading rows. Every value is
 * turned into text here, reals to five significant digits, so the cells hold only strings.
 * WriteTableFile then writes a built table with tabs between cells. Sections sit at fixed row
 * offsets from the heading. The Auravault head adds an amber column, a tube-count row, and the
 * report's xenon, adaptometer and camera sections.
 */
#include "programs/huecraft/export_tables.h"

#include "core/cells.h"
#include "core/date_time.h"
#include "core/number_text.h"
#include "core/text_stream.h"

namespace CO = CalibrationOffset;

namespace {
QString Real(double v) { return FormatGeneral(v, 5); }
QString Int(int32_t v) { return QString::number(v); }

const char* const kColourNames[4] = {"Red", "Green", "Blue", "Amber"};
const char* const kModeNames[3] = {"LO-ADC", "HI-ADC", "Time"};

// A date of 0, or one that does not convert to a valid time, gives an empty cell rather than a
// meaningless date.
QString DateText(double date) {
    const QDateTime when = DateTimeToQt(date);
    return date == 0 || !when.isValid() ? QString() : when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

// Amber is a colour of the Auravault head only; other heads get three colour columns.
int ColourCount(const TCalibrationRecord& r) { return r.Type() == kHardwareAuravault ? 4 : 3; }

// Rows 0 to 7, which both files share.
void WriteHeading(const TCalibrationRecord& r, const QString& title, TCELLS& cells) {
    const QString name = HardwareName(r.Type());
    cells.SetCell(0, 0, title + name + QStringLiteral(" serial number ") + Int(r.Serial()));
    cells.SetCell(0, 2, QStringLiteral("Tested by"));
    cells.SetCell(0, 4, QStringLiteral("Calibration date"));
    cells.SetCell(1, 4, DateText(r.Real(CO::Date)));
    cells.SetCell(0, 6, QStringLiteral("Stimulator"));
    cells.SetCell(1, 6, name);
    cells.SetCell(0, 7, QStringLiteral("Serial No"));
    cells.SetCell(1, 7, Int(r.Serial()));
}

// A row of a label and one value per colour from column `first` on.
template <typename Value>
void ColourRow(TCELLS& cells, int row, const QString& label, int colours, int first, Value value) {
    cells.SetCell(0, row, label);
    for (int c = 0; c < colours; ++c) cells.SetCell(first + c, row, value(c));
}

void ColourNames(TCELLS& cells, int row, const QString& label, int colours, int first) {
    ColourRow(cells, row, label, colours, first, [](int c) { return QString::fromLatin1(kColourNames[c]); });
}
}  // namespace

void BuildReportTable(const TCalibrationRecord& r, TCELLS& cells) {
    cells.Clear();
    const int n = ColourCount(r);
    const bool dome = r.Type() == kHardwareAuravault;
    WriteHeading(r, QStringLiteral("Calibration file for "), cells);
    cells.SetCell(0, 8, QStringLiteral("LED background power limit %"));
    cells.SetCell(1, 8, Int(r.Int(CO::PowerLimits)));
    if (dome) {
        cells.SetCell(0, 9, QStringLiteral("Number of xenon tubes"));
        cells.SetCell(1, 9, Int(r.Int(CO::TubesInstalled)));
    }
    // d is the last heading row: 8, or 9 with the tube count. For example, without the tube count
    // the bright ring's colour names land on row 11 and the ratios on row 42.
    const int d = dome ? 9 : 8;
    // One real per colour, each eight further on from offset.
    const auto reals = [&](int row, const char* label, int offset) {
        ColourRow(cells, row, QString::fromLatin1(label), n, 1, [&](int c) { return Real(r.Real(offset + 8 * c)); });
    };
    // A single record-wide integer, written again under every colour column.
    const auto repeated = [&](int row, const char* label, int offset) {
        ColourRow(cells, row, QString::fromLatin1(label), n, 1, [&](int) { return Int(r.Int(offset)); });
    };
    const QString photopicMax = QStringLiteral("Photopic max luminance cd/m2");
    ColourNames(cells, d + 3, QStringLiteral("BRIGHT RING"), n, 1);
    ColourRow(cells, d + 4, QStringLiteral("CIE X"), n, 1, [&](int c) { return Real(r.Matrix(CO::MatrixB, CO::MatrixX, c)); });
    ColourRow(cells, d + 5, QStringLiteral("CIE Y"), n, 1, [&](int c) { return Real(r.Matrix(CO::MatrixB, CO::MatrixY, c)); });
    reals(d + 6, "Photopic max luminance cd/m2", CO::MatrixB + CO::MatrixPhotopic);
    reals(d + 7, "Scotopic max luminance cd/m2", CO::MatrixB + CO::MatrixScotopic);
    reals(d + 8, "S2000 photopic reading lux", CO::S2000PhotopicBright);
    reals(d + 9, "IL1700 photopic reading cd/m2", CO::PhotopicBrightValues);
    repeated(d + 10, "Photopic measurement counts", CO::PhotopicBrightCounts);
    repeated(d + 11, "Scotopic measurement counts", CO::ScotopicBrightCounts);
    repeated(d + 12, "Calibration Flashes", CO::LightFlashes);
    repeated(d + 13, "Calibration Intensity", CO::Intensity);
    // Per-colour integers lie four apart, against eight for reals.
    ColourRow(cells, d + 14, QStringLiteral("Calibration Counts"), n, 1,
              [&](int c) { return Int(r.Int(CO::LightReading + 4 * c)); });
    ColourNames(cells, d + 17, QStringLiteral("DIM RING"), n, 1);
    ColourRow(cells, d + 18, QStringLiteral("CIE X"), n, 1, [&](int c) { return Real(r.Matrix(CO::MatrixD, CO::MatrixX, c)); });
    ColourRow(cells, d + 19, QStringLiteral("CIE Y"), n, 1, [&](int c) { return Real(r.Matrix(CO::MatrixD, CO::MatrixY, c)); });
    reals(d + 20, "Photopic max luminance cd/m2", CO::MatrixD + CO::MatrixPhotopic);
    reals(d + 21, "Scotopic max luminance cd/m2", CO::MatrixD + CO::MatrixScotopic);
    reals(d + 22, "S2000 photopic reading lux", CO::S2000PhotopicDim);
    reals(d + 23, "IL1700 photopic reading cd/m2", CO::PhotopicDimValues);
    repeated(d + 24, "Photopic measurement counts", CO::PhotopicDimCounts);
    repeated(d + 25, "Scotopic measurement counts", CO::ScotopicDimCounts);
    ColourNames(cells, d + 28, QStringLiteral("LOW RING"), n, 1);
    reals(d + 29, "Photopic max luminance cd/m2", CO::MatrixL + CO::MatrixPhotopic);
    reals(d + 30, "Scotopic max luminance cd/m2", CO::MatrixL + CO::MatrixScotopic);
    ColourNames(cells, d + 33, QStringLiteral("S2000 RATIOS"), n, 1);
    // The ratios stand under the luminance label.
    ColourRow(cells, d + 34, photopicMax, n, 1, [&](int c) { return Real(S2000Ratio(r, c)); });
    if (!dome) return;

    // Xenon sections start from the ratio row. Each takes a title row, min, max, term count and
    // six term rows, then two blank rows, hence the stride of 12. For example, with d = 9 they
    // begin on rows 46, 58, 70 and 82.
    const int row0 = d + 34;
    struct Section {
        int filter;
        int ring;
        const char* title;
    };
    const Section sections[4] = {{kPhotopic, kBright, "BRIGHT XENON PHOTOPIC"},
                                 {kScotopic, kBright, "BRIGHT XENON SCOTOPIC"},
                                 {kPhotopic, kDim, "DIM XENON PHOTOPIC"},
                                 {kScotopic, kDim, "DIM XENON SCOTOPIC"}};
    for (int s = 0; s < 4; ++s) {
        const int h = row0 + 3 + 12 * s;
        const int block = XenonBlock(sections[s].filter, sections[s].ring);
        cells.SetCell(0, h, QString::fromLatin1(sections[s].title));
        for (int m = 0; m < 3; ++m) {
            cells.SetCell(m + 1, h, QString::fromLatin1(kModeNames[m]));
            cells.SetCell(m + 1, h + 1, Real(XenonMin(r, block, m)));
            cells.SetCell(m + 1, h + 2, Real(XenonMax(r, block, m)));
            cells.SetCell(m + 1, h + 3, Int(XenonTerms(r, block, m)));
            // Only terms 1 to 6 are written, whatever the term count above says.
            for (int k = 0; k < 6; ++k) cells.SetCell(m + 1, h + 4 + k, Real(XenonTerm(r, block, m, k)));
        }
        cells.SetCell(0, h + 1, QStringLiteral("Min cd.s/m2"));
        cells.SetCell(0, h + 2, QStringLiteral("Max cd.s/m2"));
        cells.SetCell(0, h + 3, QStringLiteral("Polynomial terms"));
        for (int k = 0; k < 6; ++k) cells.SetCell(0, h + 4 + k, QStringLiteral("Term %1").arg(k + 1));
    }
    // row0 + 51 leaves two blank rows after the last section's Term 6 row at row0 + 48.
    cells.SetCell(0, row0 + 51, QStringLiteral("DARK ADAPTOMETER"));
    cells.SetCell(1, row0 + 51, QStringLiteral("White"));
    cells.SetCell(2, row0 + 51, QStringLiteral("Blue"));
    cells.SetCell(0, row0 + 52, QStringLiteral("Bright cd/m2"));
    cells.SetCell(0, row0 + 53, QStringLiteral("Dim cd/m2"));
    for (int i = 0; i < 2; ++i) {
        // White is the field itself and blue is eight further on, for both bright and dim.
        cells.SetCell(i + 1, row0 + 52, Real(r.Real(CO::DarkAdaptometerBright + 8 * i)));
        cells.SetCell(i + 1, row0 + 53, Real(r.Real(CO::DarkAdaptometerDim + 8 * i)));
    }
    cells.SetCell(0, row0 + 56, QStringLiteral("CAMERA PARAMETERS"));
    cells.SetCell(1, row0 + 56, QStringLiteral("Value"));
    const char* const camera[4] = {"Hue", "Saturation", "Contrast", "Brightness"};
    for (int i = 0; i < 4; ++i) {
        cells.SetCell(0, row0 + 57 + i, QString::fromLatin1(camera[i]));
        // The four camera integers lie four apart from CameraParameters.
        cells.SetCell(1, row0 + 57 + i, Int(r.Int(CO::CameraParameters + 4 * i)));
    }
}

void BuildRawDataTable(const TCalibrationRecord& r, const THuecraftTables& t, bool ledRaw, bool xenonRaw,
                       TCELLS& cells) {
    cells.Clear();
    const int n = ColourCount(r);
    WriteHeading(r, QStringLiteral("Raw data file for "), cells);
    // Row 8 is left blank between the heading and the first section.
    int row = 9;
    const char* const setups[3] = {"PHOTOPIC", "SCOTOPIC", "NO FILTER"};
    const auto setupLabel = [&](int setup, const char* unit) {
        QString label = QString::fromLatin1(setups[setup]);
        if (setup != kNoFilter) label += QLatin1Char(' ') + QString::fromLatin1(unit);
        return label;
    };
    if (ledRaw) {
        const char* const rings[3] = {"BRIGHT", "DIM", "LOW-DIM"};
        for (int ring = kBright; ring <= kLow; ++ring) {
            cells.SetCell(0, row, QString::fromLatin1(rings[ring]) + QStringLiteral(" RING "));
            cells.SetCell(1, row, QStringLiteral("Clocks"));
            for (int c = 0; c < n; ++c) cells.SetCell(c + 2, row, QString::fromLatin1(kColourNames[c]));
            ++row;
            for (int setup = kPhotopic; setup <= kNoFilter; ++setup) {
                // Only the photopic and scotopic set-ups of the bright and dim rings take the
                // record's measurement counts; the no-filter rows and every low-ring row show
                // 64000.
                int count = 64000;
                if (setup == kPhotopic && ring == kBright) count = r.Int(CO::PhotopicBrightCounts);
                if (setup == kScotopic && ring == kBright) count = r.Int(CO::ScotopicBrightCounts);
                if (setup == kPhotopic && ring == kDim) count = r.Int(CO::PhotopicDimCounts);
                if (setup == kScotopic && ring == kDim) count = r.Int(CO::ScotopicDimCounts);
                cells.SetCell(0, row, setupLabel(setup, "cd/m2"));
                cells.SetCell(1, row, Int(count));
                for (int c = 0; c < n; ++c) cells.SetCell(c + 2, row, Real(t.LedReadings[setup][ring][c]));
                ++row;
            }
            ++row;  // one empty row after each block
        }
    }
    if (xenonRaw) {
        const char* const rings[2] = {"BRIGHT", "DIM"};
        for (int ring = kBright; ring <= kDim; ++ring) {
            cells.SetCell(0, row, QString::fromLatin1(rings[ring]) + QStringLiteral(" XENON "));
            cells.SetCell(1, row, QStringLiteral("Clocks"));
            for (int m = 0; m < 3; ++m) cells.SetCell(m + 2, row, QString::fromLatin1(kModeNames[m]));
            ++row;
            bool anyBlock = false;
            for (int setup = kPhotopic; setup <= kNoFilter; ++setup) {
                bool first = true;
                // Only the first kXenonPoints slots of each curve are listed, and a point is
                // listed only when all three modes read above 0.
                for (int i = 0; i < kXenonPoints; ++i) {
                    const auto& v = t.XenonReadings[setup][ring];
                    if (!(v[kLoAdc][i] > 0 && v[kHiAdc][i] > 0 && v[kTime][i] > 0)) continue;
                    // The set-up's label goes on its first listed point. A blank row separates it
                    // from an earlier set-up's block only when that set-up listed something, and a
                    // set-up with no listed points writes nothing.
                    if (first) {
                        if (anyBlock) ++row;  // between the set-ups' blocks
                        cells.SetCell(0, row, setupLabel(setup, "cd.s/m2"));
                        first = false;
                        anyBlock = true;
                    }
                    // The drive count comes from the point's index, not from the readings.
                    cells.SetCell(1, row, Int(kXenonCounts[i]));
                    for (int m = 0; m < 3; ++m) cells.SetCell(m + 2, row, Real(v[m][i]));
                    ++row;
                }
            }
            ++row;  // one empty row after the ring's last point
        }
    }
    // Rows 8 (and the blank ones at the end) exist even when nothing follows.
    if (cells.RowCount() < row) cells.SetCell(0, row - 1, QString());
}

void WriteTableFile(const TCELLS& cells, const QString& fileName) {
    TTEXTSTREAM stream(fileName);
    // Tabs separate the cells of a row.
    stream.Separator = QLatin1Char('\t');
    cells.WriteText(stream);
    stream.Close();
}
