#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TIniFile;

// Coefficients a filter record holds.
constexpr int kMaxFilterTaps = 16;
// Second-order sections a filter of at most kMaxFilterTaps taps can have:
// (taps - 1) div 4.
constexpr int kMaxFilterSections = (kMaxFilterTaps - 1) / 4;

// One digital filter of the filter file.
struct TFilterRecord {
    QString description;  // at most 255 characters
    double lowCut = 0;    // Hz
    double highCut = 0;   // Hz
    int32_t frequency = 1000;  // sample rate the filter is designed for
    int32_t notch = 0;         // 0 band filter; mains frequency of a notch filter
    int32_t taps = 0;
    int32_t dft = 0;    // kept with the filter, not used by the signal path
    int32_t delay = 0;  // ms
    bool hidden = false;
    float coefficients[kMaxFilterTaps] = {};
};

// The outcome of matching a requested cut-off pair to the filter list.
struct TFilterMatch {
    int bandIndex = -1;
    int notchIndex = -1;
    float timeConstant = 0;  // baseline removal time constant in samples, 0 = none
    bool corrected = false;
};

// The filter file: the digital filters offered per sample rate and the
// cut-offs realised by the baseline removal.
class TFILTERS {
public:
    // Reads the filter file. A missing file or an empty name gives an empty
    // list. Sections that cannot be used (too many taps, values out of range)
    // are left out; each problem is described in `problems`. A file that
    // exists but cannot be read raises ETAMRIXERROR and leaves the list empty.
    void Load(const QString& fileName, QStringList* problems = nullptr);
    void LoadFromIni(const TIniFile& ini, QStringList* problems = nullptr);
    void Clear();

    const std::vector<TFilterRecord>& Filters() const { return filters_; }
    const QString& IirFilterText() const { return iirFilter_; }
    bool IsIirType() const { return iirType_; }

    // Choice lists of cut-offs for a sample rate: entries each followed by
    // "|", then the attribute descriptor; at most 255 characters.
    QString LowCutList(int32_t rate) const;
    QString HighCutList(int32_t rate) const;

    // Matches a requested filter for `rate` at mains frequency `mains`; the
    // corrected request is written back.
    TFilterMatch Match(int32_t rate, int32_t mains, double& lowCut, double& highCut, bool& notchWanted,
                       bool& bandWanted) const;
    // Delay in ms of the band filter that matches, 0 when none does.
    int32_t FilterDelay(int32_t rate, int32_t mains, double lowCut, double highCut) const;

    // The "IIR Filter" entries left for a rate.
    QStringList BaselineCutOffs(int32_t rate) const;

private:
    QString CutList(int32_t rate, bool low) const;

    QString iirFilter_;
    bool iirType_ = false;
    std::vector<TFilterRecord> filters_;
};
