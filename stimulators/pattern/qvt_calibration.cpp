/*
 * Keeps the QVT monitor's gamma calibration for each channel and writes it out as a tab-separated
 * table file. A channel comes either from a stored record through Load or from a measured run. A
 * run calls BeginChannel, then AddReading at levels from Level in rising order, then FinishChannel
 * to lower the curve by its lowest reading, then BuildGammaTable to turn the curve into a table.
 * AddReading and BeginChannel share previous_, so one channel's run must end before the next one
 * begins. GammaWord packs the four tables back into record words.
 */
#include "stimulators/pattern/qvt_calibration.h"

#include "core/cells.h"
#include "core/rounding.h"
#include "core/text_stream.h"
#include "hardware/calibration_record.h"

#include <algorithm>
#include <cmath>

// Exponential example with n = 16 and i = 10: the argument is 10 - 6 = 4, log10 4 = 0.602, and
// times 255 that is 153.5, which rounds to 154 and gives level 101. i = 0 gives 0 and i = 15 gives
// 255. Linear i = 5 of 16 gives 5 x 255 / 15 = 85.
int32_t TQvtCalibration::Level(int i, int n, bool exponential) {
    if (n < 2) return 0;
    if (!exponential) return static_cast<int32_t>(static_cast<int64_t>(i) * 255 / (n - 1));
    const double argument = 10 - 9.0 * i / (n - 1);
    // Guards the logarithm: an i far enough past n - 1 to drive the argument to 0 or below gives
    // the top level.
    if (!(argument > 0)) return 255;
    return static_cast<int32_t>(255 - RoundHalfEven(std::log10(argument) * 255));
}

void TQvtCalibration::Load(const TCalibrationRecord& record) {
    namespace CO = CalibrationOffset;
    for (int c = 0; c < kGammaChannels; ++c) {
        TGammaChannel& ch = channels[static_cast<size_t>(c)];
        // The maximum is the record's photopic B-matrix entry for the channel; a non-finite one
        // becomes 0, which flattens the rebuilt curve to 0.
        ch.maximum = record.Matrix(CO::MatrixB, CO::MatrixPhotopic, c);
        if (!std::isfinite(ch.maximum)) ch.maximum = 0;
        for (int i = 0; i < 256; ++i) {
            // Byte c of gamma word i is channel c's table entry. The curve is only that entry
            // scaled by maximum / 255, e.g. entry 128 with maximum 100 gives 50.2.
            ch.table[static_cast<size_t>(i)] = static_cast<int32_t>((record.GammaEntry(i) >> (8 * c)) & 0xFF);
            ch.curve[static_cast<size_t>(i)] = ch.table[static_cast<size_t>(i)] * ch.maximum / 255;
        }
    }
}

// Only previous_ is reset, so the first reading of a channel fills no gap; c is unused.
void TQvtCalibration::BeginChannel(int) { previous_ = -1; }

void TQvtCalibration::AddReading(int c, int32_t level, double value) {
    level = std::clamp(level, 0, 255);
    auto& curve = channels[static_cast<size_t>(c)].curve;
    curve[static_cast<size_t>(level)] = value;
    if (previous_ >= 0) {
        const int32_t span = level - previous_;
        // Straight-line fill between the last two readings: level 0 at 0 and then level 4 at 8
        // give slope 2, and levels 1 to 3 become 2, 4 and 6. A level at or below the previous one
        // gets slope 0, and the loop does not run.
        const double slope = span > 0 ? (curve[static_cast<size_t>(level)] - curve[static_cast<size_t>(previous_)]) / span : 0;
        for (int32_t k = previous_ + 1; k < level; ++k)
            curve[static_cast<size_t>(k)] = curve[static_cast<size_t>(k - 1)] + slope;
    }
    previous_ = level;
}

double TQvtCalibration::FinishChannel(int c) {
    auto& curve = channels[static_cast<size_t>(c)].curve;
    // Peak starts from level 0's height above the lowest value; the loop lowers levels 1 to 255 by
    // the lowest value and keeps the highest.
    const double lowest = *std::min_element(curve.begin(), curve.end());
    double peak = curve[0] - lowest;
    for (size_t k = 1; k < curve.size(); ++k) {
        curve[k] -= lowest;
        peak = std::max(peak, curve[k]);
    }
    return peak > 0 ? peak : 1;
}

bool TQvtCalibration::Rose(int c) const {
    const auto& curve = channels[static_cast<size_t>(c)].curve;
    const auto [lowest, highest] = std::minmax_element(curve.begin(), curve.end());
    return *highest > *lowest;
}

void TQvtCalibration::BuildGammaTable(int c, double maximum) {
    if (!(maximum > 0)) return;
    TGammaChannel& ch = channels[static_cast<size_t>(c)];
    for (int i = 0; i < 255; ++i) {
        const double target = maximum * i / 254;
        int best = 0;
        double distance = std::fabs(ch.curve[0] - target);
        for (int j = 1; j < 256; ++j) {
            const double d = std::fabs(ch.curve[static_cast<size_t>(j)] - target);
            if (d < distance) {
                best = j;
                distance = d;
            }
        }
        ch.table[static_cast<size_t>(i)] = best;
    }
    ch.table[255] = ch.table[254];
    ch.maximum = maximum;
}

uint32_t TQvtCalibration::GammaWord(int i) const {
    uint32_t word = 0;
    for (int c = 0; c < kGammaChannels; ++c)
        word |= (static_cast<uint32_t>(channels[static_cast<size_t>(c)].table[static_cast<size_t>(i)]) & 0xFFu)
                << (8 * c);
    return word;
}

bool TQvtCalibration::AnyMeasured() const {
    return std::any_of(channels.begin(), channels.end(), [](const TGammaChannel& c) { return c.measured; });
}

// Cells are addressed column first, then row. Rows 0 to 7 hold the header, with the channel names
// in columns 4 to 7, and rows 8 to 263 hold the 256 table entries of each channel.
void WriteQvtTableFile(const QString& fileName, const TQvtTableFacts& f, const TQvtCalibration& calibration) {
    TCELLS cells;
    const QString names[4] = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                              QStringLiteral("Peak")};
    cells.SetCell(0, 0, QStringLiteral("Version"));
    cells.SetCell(1, 0, QStringLiteral("1"));
    for (int c = 0; c < 4; ++c) cells.SetCell(4 + c, 0, names[c]);
    cells.SetCell(0, 1, QStringLiteral("Stimulator"));
    cells.SetCell(1, 1, QStringLiteral("QVTPATTERN"));
    cells.SetCell(3, 1, QStringLiteral("CIEx"));
    cells.SetCell(0, 2, QStringLiteral("Serial No"));
    cells.SetCell(1, 2, f.serial);
    cells.SetCell(3, 2, QStringLiteral("CIEy"));
    for (int c = 0; c < 3; ++c) {
        cells.SetCell(4 + c, 1, f.cieX[static_cast<size_t>(c)]);
        cells.SetCell(4 + c, 2, f.cieY[static_cast<size_t>(c)]);
    }
    cells.SetCell(7, 1, QStringLiteral("0"));
    cells.SetCell(7, 2, QStringLiteral("0"));
    cells.SetCell(0, 3, QStringLiteral("Model"));
    cells.SetCell(1, 3, f.model);
    cells.SetCell(3, 3, QStringLiteral("Lum cd/m\u00B2"));
    for (int c = 0; c < 4; ++c) cells.SetCell(4 + c, 3, f.luminance[static_cast<size_t>(c)]);
    cells.SetCell(0, 4, QStringLiteral("Date"));
    cells.SetCell(1, 4, f.date);
    cells.SetCell(0, 5, QStringLiteral("Interline Width \u00B5m"));
    cells.SetCell(1, 5, f.width);
    cells.SetCell(0, 6, QString());
    cells.SetCell(3, 7, QStringLiteral("Gamma"));
    for (int c = 0; c < 4; ++c) cells.SetCell(4 + c, 7, names[c]);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            cells.SetCell(4 + c, 8 + i,
                          QString::number(calibration.channels[static_cast<size_t>(c)].table[static_cast<size_t>(i)]));
    TTEXTSTREAM stream(fileName);
    stream.Separator = QLatin1Char('\t');
    cells.WriteText(stream);
    stream.Close();
}
