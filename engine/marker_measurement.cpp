// Markers on a result: where they are placed, what they measure and the
// rows of the result's marker table.
//
// A placement holds its placed position (time in us from sample 0, raw
// sample) and the measured value (time in us from the trigger, amplitude in
// nV). Sample i lies at i * sample period - X offset from the trigger; a
// sample's value is measured from the Y offset (the baseline).
#include "core/cells.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "engine/console_port.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"

#include <QChar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The sample index of a time from sample 0, kept inside the trace.
int64_t SampleIndexAt(int64_t time, int32_t period, int32_t points) {
    if (period <= 0 || points <= 0) return 0;
    return std::clamp<int64_t>(time / period, 0, points - 1);
}

// The marker that another one refers to by name when it can serve as a
// reference: it exists, is not the marker itself and is not a label.
int32_t Reference(const TSTEPCLASS& step, const QString& name, int32_t self) {
    const int32_t k = step.FindMarker(name);
    if (k < 0 || k == self || step.GetMarker(k)->GetFlag(mfLabel)) return -1;
    return k;
}

// "%.4G".
QString Number(double x) { return FormatGeneral(x, 4); }
// "%.4G±%.4G"; the sign is byte 0xB1 in files.
QString Limits(int32_t mean, int32_t deviation) {
    return Number(mean / 1000.0) + QChar(0xB1) + Number(deviation / 1000.0);
}

int32_t Wrap32(int64_t v) { return static_cast<int32_t>(v); }

// The sum of (sample - offset)^2 over samples[from .. to], exact: |d| is
// below 2^32, so the square of d taken modulo 2^64 (as the square of its
// unsigned form) is d^2 itself. Two sums halve the carry chain.
unsigned __int128 SquareSumOneByOne(const int32_t* samples, int64_t from, int64_t to, int32_t offset) {
    unsigned __int128 even = 0, odd = 0;
    int64_t i = from;
    for (; i + 1 <= to; i += 2) {
        const auto d0 = static_cast<uint64_t>(static_cast<int64_t>(samples[i]) - offset);
        const auto d1 = static_cast<uint64_t>(static_cast<int64_t>(samples[i + 1]) - offset);
        even += d0 * d0;
        odd += d1 * d1;
    }
    if (i == to) {
        const auto d = static_cast<uint64_t>(static_cast<int64_t>(samples[i]) - offset);
        even += d * d;
    }
    return even + odd;
}

// The same sum, four samples at a time where it can be: with the offset
// below 2^30 in size, a 32-bit difference whose size stays below 2^25 is
// the true one, its square stays below 2^50 and a block of 4096 of them
// fits the 64-bit lanes. A block with a larger difference is summed one by
// one instead.
unsigned __int128 SquareSum(const int32_t* samples, int64_t from, int64_t to, int32_t offset) {
    unsigned __int128 total = 0;
    int64_t i = from;
#if defined(__SSE2__)
    if (offset > -(1 << 30) && offset < (1 << 30)) {
        const __m128i vOffset = _mm_set1_epi32(offset);
        while (to + 1 - i >= 4) {
            const int64_t end = i + std::min<int64_t>(4096, (to + 1 - i) / 4 * 4);
            __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128(), seen = _mm_setzero_si128();
            for (int64_t k = i; k < end; k += 4) {
                const __m128i d =
                    _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k)), vOffset);
                const __m128i sign = _mm_srai_epi32(d, 31);
                const __m128i size = _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
                seen = _mm_or_si128(seen, size);
                even = _mm_add_epi64(even, _mm_mul_epu32(size, size));
                const __m128i high = _mm_srli_epi64(size, 32);
                odd = _mm_add_epi64(odd, _mm_mul_epu32(high, high));
            }
            alignas(16) uint32_t sizes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(sizes), seen);
            if ((sizes[0] | sizes[1] | sizes[2] | sizes[3]) < (1u << 25)) {
                alignas(16) uint64_t sums[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(sums), even);
                _mm_store_si128(reinterpret_cast<__m128i*>(sums + 2), odd);
                total += static_cast<unsigned __int128>(sums[0]) + sums[1] + sums[2] + sums[3];
            } else {
                total += SquareSumOneByOne(samples, i, end - 1, offset);
            }
            i = end;
        }
    }
#endif
    if (i <= to) total += SquareSumOneByOne(samples, i, to, offset);
    return total;
}

}  // namespace

int32_t ChannelFilterDelay(const TCHANCLASS& channel) {
    if (channel.FilterDisabled) return 0;
    TConsolePort* console = channel.Test->Console();
    if (!console) return 0;
    return console->GetFilterDelay(ClampSampleRate(channel.Step->GetSampleFrequency()), channel.LowCut,
                                   channel.HighCut);
}

// ---------------------------------------------------------------- placement

void TRESULTCLASS::ResetLabels() {
    while (labels_.Count() < Step->MarkerCount()) AddLabel();
    PlaceMarkers();
}

void TRESULTCLASS::PlaceMarkers() {
    const int32_t channel = Channel->Index;
    const TVEPERGDATACLASS& data = GetData();
    for (const auto& label : labels_) {
        const TMARKCLASS* marker = Step->GetMarker(label->Index);
        if (!marker || channel < 0 || channel > 31) continue;
        if (((static_cast<uint32_t>(marker->ChannelMask) >> channel) & 1u) == 0) continue;
        int32_t time = 0;
        int32_t value = data.SampleCount() > 0 ? data.Samples()[0] : 0;
        if (marker->GetFlag(mfAutoPlace)) FindPeak(marker->SearchStart, marker->SearchRange, marker->MarkerType, time, value);
        label->SetPosition(time, value);
    }
    Measure();
}

void TRESULTCLASS::FindPeak(int32_t start, int32_t range, int32_t type, int32_t& time, int32_t& value) const {
    const TVEPERGDATACLASS& data = GetData();
    const int32_t n = data.SampleCount();
    time = 0;
    value = 0;
    if (n <= 0 || SamplePeriod <= 0) return;
    const int64_t rangeSamples = static_cast<int64_t>(range) * 1000 / SamplePeriod;
    // The search start counts from the trigger.
    const int64_t startIndex = (static_cast<int64_t>(start) * 1000 + XOffset) / SamplePeriod;
    const int64_t first = startIndex < 0 ? 0 : std::min<int64_t>(startIndex, n - 1);
    const int64_t last = std::clamp<int64_t>(startIndex + rangeSamples, 0, n - 1);
    const int32_t* samples = data.Samples();
    int64_t index = first;
    if (last >= first) {
        if (type == 0)
            index = std::max_element(samples + first, samples + last + 1) - samples;
        else if (type == 1)
            index = std::min_element(samples + first, samples + last + 1) - samples;
    }
    time = Wrap32(index * SamplePeriod);
    value = samples[index];
}

// ---------------------------------------------------------------- measurement

void TRESULTCLASS::Measure() {
    TCELLS& cells = MarkerTable();
    cells.Clear();
    const TTESTCLASS& test = *Test;
    const bool normals = test.GetFlag(tfNormalsEnabled);
    const int amplitudeColumn = normals ? 5 : 4;
    const int columns = normals ? 7 : 5;
    const QString eyeName = test.Context().State().EyeName(Eye);
    const QString source = QStringLiteral("%1.%2.%3").arg(Step->Index + 1).arg(Channel->Index + 1).arg(Index + 1);
    const int64_t delay = static_cast<int64_t>(ChannelFilterDelay(*Channel)) * 1000;

    const TVEPERGDATACLASS& data = GetData();
    const int32_t* samples = data.Samples();
    const int32_t points = data.SampleCount();
    const int32_t period = SamplePeriod;
    int row = 0;
    std::vector<int64_t> averaged;

    for (const auto& markerItem : Step->Markers()) {
        const TMARKCLASS& marker = *markerItem;
        const int32_t k = marker.Index;
        if (marker.GetFlag(mfLabel) || k >= labels_.Count()) continue;
        TLABELCLASS& label = *labels_.At(k);
        if (!label.GetFlag(1)) continue;

        int64_t time = label.PlacedTime;
        int64_t amplitude = label.PlacedValue;
        int64_t timeOrigin = XOffset;
        int64_t amplitudeOrigin = YOffset;
        QString timeSuffix;
        QString amplitudeSuffix;
        const int64_t index = SampleIndexAt(label.PlacedTime, period, points);

        // The amplitude averaged over a window centred on the placement.
        const int64_t window = period > 0 ? static_cast<int64_t>(marker.AverageOver) * 1000 / period : 0;
        if (window > 1 && points > 0) {
            const int64_t begin = index - window / 2;
            const int64_t from = std::max<int64_t>(begin, 0);
            const int64_t to = std::min<int64_t>(begin + window - 1, points - 1);
            if (to >= from) {
                int64_t sum = 0;
                for (int64_t i = from; i <= to; ++i) sum += samples[i];
                const int64_t count = to - from + 1;
                sum -= count * YOffset;
                amplitude = RoundHalfEven(static_cast<double>(sum) / static_cast<double>(count)) + YOffset;
            }
        }

        if (marker.GetFlag(mfAmplitudeRelative)) {
            const int32_t ref = Reference(*Step, marker.AmplitudeRelativeTo, k);
            if (ref >= 0 && ref < labels_.Count()) {
                amplitude -= labels_.At(ref)->PlacedValue;
                amplitudeOrigin = 0;
                amplitudeSuffix = QStringLiteral("*");
            }
        }

        const int32_t periodRef =
            marker.GetFlag(mfPeriodRelative) ? Reference(*Step, marker.PeriodRelativeTo, k) : -1;
        const TLABELCLASS* periodLabel = periodRef >= 0 && periodRef < labels_.Count() ? labels_.At(periodRef) : nullptr;

        if (marker.GetFlag(mfAmplitudeRMS)) {
            // From the period reference (or sample 0) up to the placement; a
            // placement before its reference has no window and measures 0.
            const int64_t from = periodLabel ? SampleIndexAt(periodLabel->PlacedTime, period, points) : 0;
            const int64_t count = index - from + 1;
            amplitude = 0;
            if (count > 0 && points > 0) {
                const unsigned __int128 squares = SquareSum(samples, from, index, YOffset);
                amplitude = RoundHalfEven(
                    static_cast<double>(std::sqrt(static_cast<long double>(squares) / static_cast<long double>(count))));
            }
            amplitudeOrigin = 0;
            amplitudeSuffix = QStringLiteral("R");
        }

        if (periodLabel) {
            time -= periodLabel->PlacedTime;
            timeOrigin = 0;
            timeSuffix = QStringLiteral("*");
        } else {
            // An absolute time is corrected for the filter's delay; a relative
            // one needs none, both markers being delayed alike.
            timeOrigin += delay;
        }
        time -= timeOrigin;
        amplitude -= amplitudeOrigin;
        label.XValue = Wrap32(time);
        label.YValue = Wrap32(amplitude);
        const int64_t shown = marker.GetFlag(mfAmplitudeAbsolute) ? std::abs(amplitude) : amplitude;

        const bool timeOff = marker.GetFlag(mfPeriodOff);
        const bool amplitudeOff = marker.GetFlag(mfAmplitudeOff);
        if (marker.GetFlag(mfVisible) && !(timeOff && amplitudeOff)) {
            // Every row has the table's columns, filled or not.
            cells.SetCell(columns - 1, row, QString());
            cells.SetCell(0, row, marker.Name);
            cells.SetCell(1, row, eyeName);
            cells.SetCell(2, row, source);
            // Limits have columns of their own only while normals are on.
            const bool limits = normals && marker.GetFlag(mfNormalsFound);
            if (!timeOff) {
                cells.SetCell(3, row, Number(time / 1000.0) + timeSuffix);
                const int32_t mean = marker.NormalLimit(Eye, TMARKCLASS::TimeMean);
                if (limits && mean != 0)
                    cells.SetCell(4, row, Limits(mean, marker.NormalLimit(Eye, TMARKCLASS::TimeDeviation)) + timeSuffix);
            }
            if (!amplitudeOff) {
                cells.SetCell(amplitudeColumn, row, Number(shown / 1000.0) + amplitudeSuffix);
                const int32_t deviation = marker.NormalLimit(Eye, TMARKCLASS::AmplitudeDeviation);
                if (limits && deviation != 0)
                    cells.SetCell(6, row,
                                  Limits(marker.NormalLimit(Eye, TMARKCLASS::AmplitudeMean), deviation) + amplitudeSuffix);
            }
            ++row;
        }
        if (marker.GetFlag(mfInAverage) && marker.GetFlag(mfVisible)) averaged.push_back(shown);
    }

    MarkerAverage = 0;
    MarkerDeviation = 0;
    if (averaged.empty()) return;
    int64_t sum = 0;
    for (int64_t v : averaged) sum += v;
    const int64_t mean = RoundHalfEven(static_cast<double>(sum) / static_cast<double>(averaged.size()));
    MarkerAverage = Wrap32(mean);
    if (averaged.size() > 1) {
        double squares = 0;
        for (int64_t v : averaged) squares += static_cast<double>(v - mean) * static_cast<double>(v - mean);
        const double deviation = std::sqrt(squares / static_cast<double>(averaged.size() - 1));
        // A deviation that cannot be held (an arithmetic failure) stays 0.
        if (std::isfinite(deviation) && deviation < std::numeric_limits<int32_t>::max())
            MarkerDeviation = Wrap32(RoundHalfEven(deviation));
    }
    if (!GetFlag(2)) {
        cells.SetCell(columns - 1, row, QString());
        cells.SetCell(0, row, QStringLiteral("Average"));
        cells.SetCell(1, row, eyeName);
        cells.SetCell(2, row, source);
        cells.SetCell(amplitudeColumn, row, Number(MarkerAverage / 1000.0));
    }
}

// ---------------------------------------------------------------- channel and test

void TCHANCLASS::MeasureAll() {
    for (const auto& result : results_) result->Measure();
}

void TTESTCLASS::RemeasureAll() {
    for (const auto& step : steps_) {
        if (step->GetFlag(sfDisplayDisabled) || !step->HasResults()) continue;
        for (const auto& channel : step->Channels()) channel->MeasureAll();
    }
}
