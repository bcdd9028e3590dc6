#pragma once

#include <QString>
#include <array>
#include <cstdint>

class TCalibrationRecord;

// The gamma calibration of the QVT pattern generator's monitor: per channel
// (0 red, 1 green, 2 blue, 3 peak, all three together) the luminance
// measured at every output level, the gamma table that gives the output
// level for each wanted level, and the channel's maximum luminance.
struct TGammaChannel {
    std::array<double, 256> curve{};  // cd/m2 by output level
    std::array<int32_t, 256> table{};  // output level by wanted level
    double maximum = 0;
    bool measured = false;
};

enum : int { kGammaRed = 0, kGammaGreen = 1, kGammaBlue = 2, kGammaPeak = 3, kGammaChannels = 4 };

class TQvtCalibration {
public:
    std::array<TGammaChannel, kGammaChannels> channels;

    // The output level of reading i of n: exponential steps crowd towards
    // the top (255 - round(log10(10 - 9 i / (n - 1)) x 255)), linear ones
    // are i x 255 div (n - 1). n below 2 is not a run (0).
    static int32_t Level(int i, int n, bool exponential);

    // Maxima, tables and the curves they stand for, from the stored record.
    void Load(const TCalibrationRecord& record);

    // A run of channel c: the readings arrive in level order.
    void BeginChannel(int c);
    // Stores the reading above the base at this level and fills the levels
    // since the last reading by a straight line.
    void AddReading(int c, int32_t level, double value);
    // Lifts the curve so its lowest point is 0; returns its highest point
    // (1 when nothing rose above the base).
    double FinishChannel(int c);
    // Whether channel c's curve rises above its lowest point: false when
    // the meter saw no light come with the levels.
    bool Rose(int c) const;
    // Wanted level i (0..254) takes the output level whose luminance lies
    // nearest M x i / 254 (the lowest on a tie); 255 repeats 254. M not
    // above 0 leaves the table.
    void BuildGammaTable(int c, double maximum);

    // Gamma word i of the record: red in byte 0, green 1, blue 2, peak 3.
    uint32_t GammaWord(int i) const;
    bool AnyMeasured() const;

private:
    int32_t previous_ = -1;
};

// What the table file states besides the gamma tables.
struct TQvtTableFacts {
    QString serial;
    QString model;
    QString date;
    QString width;
    std::array<QString, 3> cieX;
    std::array<QString, 3> cieY;
    std::array<QString, 4> luminance;
};

// The calibration's table file: eight tab-ended cells a line, CR LF line
// ends, Windows-1252 text (264 lines). Raises ETAMRIXERROR when the file
// cannot be written; an existing file stays then.
void WriteQvtTableFile(const QString& fileName, const TQvtTableFacts& facts, const TQvtCalibration& calibration);
