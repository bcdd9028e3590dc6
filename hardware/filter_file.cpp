/*
 * Loads filter definitions from an ini file, one section per filter plus a Filters section that
 * holds the baseline cut-off list and the filter type. It answers questions about them for a given
 * sampling rate. The cut lists build the text of choice lists. Match picks the band and notch
 * filters nearest to the wanted cut-offs and corrects the wanted values in place. FilterDelay
 * reports the delay of the band filter Match would choose. Load and LoadFromIni clear the previous
 * contents first, so the filters always come from a single source.
 */
#include "hardware/filter_file.h"

#include "core/conversions.h"
#include "core/ini_file.h"
#include "core/number_text.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {
const QString kFiltersSection = QStringLiteral("Filters");
const QString kCutListDescriptor = QStringLiteral("FRN:0:1:0:0:0:0:\"Hz\"");
constexpr int kMaxListText = 255;

QString Value(const TIniFile& ini, const QString& section, const char* key, const char* def) {
    return ini.ReadString(section, QString::fromLatin1(key), QString::fromLatin1(def));
}

// Reads one filter section; false (with the reason) when it cannot be used.
bool ReadFilter(const TIniFile& ini, const QString& section, TFilterRecord& f, QString& problem) {
    f.description = Value(ini, section, "Description", "").left(255);
    f.lowCut = TextToFloatDef(Value(ini, section, "LowCut", "0"), 0);
    f.highCut = TextToFloatDef(Value(ini, section, "HighCut", "0"), 0);
    // A missing Frequency key means 1000 and a missing Taps key means none, so such a section
    // still loads.
    f.frequency = TextToIntDef(Value(ini, section, "Frequency", "1000"), 1000);
    f.notch = TextToIntDef(Value(ini, section, "Notch", "0"), 0);
    f.dft = TextToIntDef(Value(ini, section, "DFT", "0"), 0);
    f.delay = TextToIntDef(Value(ini, section, "Delay", "0"), 0);
    f.hidden = TextToIntDef(Value(ini, section, "Hidden", "0"), 0) != 0;
    const QString tapsText = Value(ini, section, "Taps", "0");
    f.taps = TextToIntDef(tapsText, 0);
    // A bad tap count rejects the whole section, and the reason quotes the count's text as
    // written.
    if (f.taps < 0 || f.taps > kMaxFilterTaps) {
        problem = QStringLiteral("Filter [%1] has %2 taps; a filter holds 0 to %3. The filter is left out.")
                      .arg(section, tapsText.trimmed())
                      .arg(kMaxFilterTaps);
        return false;
    }
    // Coefficient i is key i of the section, and a missing one is 0. A value that is finite as a
    // double but too large for a float is refused.
    for (int i = 0; i < f.taps; ++i) {
        const double c = TextToFloatDef(ini.ReadString(section, QString::number(i), QStringLiteral("0")), 0);
        const float cf = static_cast<float>(c);
        if (!std::isfinite(cf)) {
            problem = QStringLiteral("Filter [%1] coefficient %2 is out of range. The filter is left out.")
                          .arg(section)
                          .arg(i);
            return false;
        }
        f.coefficients[i] = cf;
    }
    return true;
}
}  // namespace

void TFILTERS::Clear() {
    iirFilter_.clear();
    iirType_ = false;
    filters_.clear();
}

void TFILTERS::Load(const QString& fileName, QStringList* problems) {
    // Clearing first means an empty name or an unreadable file leaves no filters from before.
    Clear();
    if (fileName.trimmed().isEmpty()) return;
    TIniFile ini;
    if (!ini.Load(fileName)) return;  // missing file: empty list
    LoadFromIni(ini, problems);
}

void TFILTERS::LoadFromIni(const TIniFile& ini, QStringList* problems) {
    Clear();
    iirFilter_ = ini.ReadString(kFiltersSection, QStringLiteral("IIR Filter"));
    // The type is compared without case, so Type=iir counts as IIR.
    iirType_ = ini.ReadString(kFiltersSection, QStringLiteral("Type")).compare(QLatin1String("IIR"), Qt::CaseInsensitive) == 0;
    // Every section other than Filters is a filter; rejected ones are left out, and their reasons
    // are collected only when a list is given.
    for (const QString& section : ini.SectionNames()) {
        if (section.compare(kFiltersSection, Qt::CaseInsensitive) == 0) continue;
        TFilterRecord f;
        QString problem;
        if (ReadFilter(ini, section, f, problem))
            filters_.push_back(f);
        else if (problems)
            problems->append(problem);
    }
}

// The entries come from the comma list of the IIR Filter key, with empty entries dropped. The
// first rate/1000/2 entries are skipped, so at 4000 Hz two are dropped, and dropping all of them
// gives an empty list.
QStringList TFILTERS::BaselineCutOffs(int32_t rate) const {
    QStringList entries;
    for (const QString& e : iirFilter_.split(QLatin1Char(','))) {
        const QString t = e.trimmed();
        if (!t.isEmpty()) entries.append(t);
    }
    const int drop = std::max(0, (rate / 1000) / 2);
    if (drop >= entries.size()) return {};
    return entries.mid(drop);
}

QString TFILTERS::CutList(int32_t rate, bool low) const {
    QStringList entries = low ? BaselineCutOffs(rate) : QStringList();
    for (const TFilterRecord& f : filters_) {
        // Only visible non-notch filters of this rate are added, each value once by its text.
        if (f.frequency != rate || f.notch != 0 || f.hidden) continue;
        const QString text = FormatGeneral(low ? f.lowCut : f.highCut);
        if (!entries.contains(text)) entries.append(text);
    }
    // Ascending by value; equal values keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        return TextToFloatDef(a, 0) < TextToFloatDef(b, 0);
    });
    QString out;
    for (const QString& e : entries) out += e + QLatin1Char('|');
    // Every entry ends with a bar, followed by the descriptor; the whole text is cut to 255
    // characters.
    out += kCutListDescriptor;
    return out.left(kMaxListText);
}

QString TFILTERS::LowCutList(int32_t rate) const { return CutList(rate, true); }
QString TFILTERS::HighCutList(int32_t rate) const { return CutList(rate, false); }

TFilterMatch TFILTERS::Match(int32_t rate, int32_t mains, double& lowCut, double& highCut, bool& notchWanted,
                             bool& bandWanted) const {
    TFilterMatch m;
    double L = lowCut;
    const double R = rate;
    // A low cut within 0.01 of a baseline entry selects baseline removal instead of a band
    // filter's low cut; if several entries match, the last one wins.
    if (bandWanted) {
        if (L != 0) {
            const QStringList cuts = BaselineCutOffs(rate);
            int k = -1;
            for (int i = 0; i < cuts.size(); ++i)
                if (std::fabs(TextToFloatDef(cuts[i], 0) - L) < 0.01) k = i;
            if (k >= 0) {
                // 1024 samples for the first entry, halved for each further
                // one, never below 1 sample: a shorter one makes the
                // baseline removal unstable.
                m.timeConstant = std::max(1.0f, std::ldexp(1.0f, 10 - std::min(k, 1000)));
                // For example, entry 0 gives 1024 samples and entry 3 gives 128; the band search
                // then runs with a low cut of 0.
                L = 0;
            }
        }
        // The band search is skipped, and bandWanted cleared, only when the low cut is 0 and the
        // high cut equals the rate.
        if (L != 0 || R != highCut) {
            int first = -1;
            double best = 1e9;
            // This finds the nearest low cut among the rate's non-notch filters, hidden ones
            // included; on ties the earliest filter wins.
            for (size_t i = 0; i < filters_.size(); ++i) {
                const TFilterRecord& f = filters_[i];
                if (f.frequency != rate || f.notch != 0) continue;
                const double d = std::fabs(f.lowCut - L);
                if (d < best) {
                    best = d;
                    first = static_cast<int>(i);
                }
            }
            // With no band filter for the rate, the wanted cut-offs become 0 and the rate, and
            // corrected is set only if they were different.
            if (first < 0) {
                if (lowCut != 0) {
                    lowCut = 0;
                    m.corrected = true;
                }
                if (highCut != R) {
                    highCut = R;
                    m.corrected = true;
                }
                bandWanted = false;
            } else {
                const double low = filters_[static_cast<size_t>(first)].lowCut;
                int band = first;
                double bestHigh = std::fabs(filters_[static_cast<size_t>(first)].highCut - highCut);
                // Among filters with exactly that low cut, the nearest high cut wins and ties go
                // to the earliest: wanting 30 from highs 35 then 25 picks 35.
                for (size_t i = 0; i < filters_.size(); ++i) {
                    const TFilterRecord& f = filters_[i];
                    if (f.frequency != rate || f.notch != 0 || f.lowCut != low) continue;
                    const double d = std::fabs(f.highCut - highCut);
                    if (d < bestHigh) {
                        bestHigh = d;
                        band = static_cast<int>(i);
                    }
                }
                m.bandIndex = band;
                const double high = filters_[static_cast<size_t>(band)].highCut;
                // Only the high cut is moved to the chosen filter's; the caller's low cut is left
                // as given.
                if (high != highCut) {
                    highCut = high;
                    m.corrected = true;
                }
            }
        } else {
            bandWanted = false;
        }
    }
    if (notchWanted) {
        // The last filter of the rate whose notch equals the mains frequency is chosen; if there
        // is none, the notch is turned off and marked as corrected.
        for (size_t i = 0; i < filters_.size(); ++i)
            if (filters_[i].frequency == rate && filters_[i].notch == mains) m.notchIndex = static_cast<int>(i);
        if (m.notchIndex < 0) {
            notchWanted = false;
            m.corrected = true;
        }
    }
    return m;
}

// Match runs for a band only, without a notch, on copies of the cut-offs. The result is 0 when no
// band filter is chosen, for example when the low cut is 0 and the high cut equals the rate.
int32_t TFILTERS::FilterDelay(int32_t rate, int32_t mains, double lowCut, double highCut) const {
    bool band = true;
    bool notch = false;
    const TFilterMatch m = Match(rate, mains, lowCut, highCut, notch, band);
    if (m.bandIndex < 0) return 0;
    return filters_[static_cast<size_t>(m.bandIndex)].delay;
}
