/*
 * Converts a step's acquisition settings text to and from its timing fields, and derives the sweep
 * layout from those fields. SetAcquisitionData splits the colon-separated text and turns its
 * millisecond times into microseconds. It then validates the frequency and point count through
 * CheckStepTiming before assigning anything, stores the fields and calls UpdateTiming.
 * UpdateTiming recomputes the points per trial, the x-axis scale and the clamped auto-zero window.
 * GetAcquisitionData writes the fields back at the same item positions, with microseconds shown as
 * milliseconds.
 */
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "engine/test_model.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Serves both as the highest accepted sample frequency in Hz and as the microseconds in a second,
// so a sample period in us is this value divided by the frequency.
constexpr int64_t kMaxSampleFrequency = 1000000;

// Milliseconds of a settings text as microseconds; a value that is not a
// number or does not fit counts as bad and reads as 0.
int32_t MsToUs(double ms) {
    const double us = ms * 1000;
    // Checked in double before the cast, since casting a non-finite or out-of-range double to
    // int32_t is undefined.
    if (!std::isfinite(us) || us > INT32_MAX || us < INT32_MIN) return 0;
    return static_cast<int32_t>(RoundHalfEven(us));
}

// (total cut to whole milliseconds) div sample period.
int64_t PointsFor(int64_t total, int64_t period) { return total / 1000 * 1000 / period; }

void CheckPoints(int64_t points) {
    if (points < 0 || points > kMaxSweepPoints)
        throw ETAMRIXERROR(QStringLiteral("A trial of %1 points does not fit the sweep buffer of %2 points")
                               .arg(points)
                               .arg(kMaxSweepPoints));
}

}  // namespace

int32_t CheckStepTiming(int64_t sampleFrequency, int64_t preTriggerTime, int64_t postTriggerTime) {
    // Checked first so the division below never divides by zero and the period is at least 1 us.
    if (sampleFrequency < 1 || sampleFrequency > kMaxSampleFrequency)
        throw ETAMRIXERROR(QStringLiteral("A sample frequency of %1 Hz cannot be recorded; it must lie "
                                          "between 1 and %2 Hz")
                               .arg(sampleFrequency)
                               .arg(kMaxSampleFrequency));
    // A frequency of 3000 Hz gives an integer period of 333 us; 50 ms before and 200.7 ms after
    // the trigger total 250700 us, which is cut to 250000 and yields 750 points.
    const int64_t points = PointsFor(preTriggerTime + postTriggerTime, kMaxSampleFrequency / sampleFrequency);
    CheckPoints(points);
    return static_cast<int32_t>(points);
}

int32_t GetPreTriggerPoints(const TSTEPCLASS& step) {
    return step.SamplePeriod > 0 ? step.PreTriggerTime / step.SamplePeriod : 0;
}

int32_t ClampSampleRate(int32_t rate) { return rate < 1000 ? 1000 : rate; }

int32_t TSTEPCLASS::GetSampleFrequency() const {
    // Because the period is an integer, a frequency does not always survive the round trip: 3000
    // Hz is kept as 333 us and read back as 3003 Hz.
    return SamplePeriod > 0 ? static_cast<int32_t>(kMaxSampleFrequency / SamplePeriod) : 1000;
}

QString TSTEPCLASS::GetAcquisitionData() const {
    TMODULELIST items;
    items.SetString(0, QStringLiteral("ACQUISITION"));
    items.SetInteger(1, 258);
    items.SetInteger(2, GetSampleFrequency());
    items.SetFloat(3, PostTriggerTime / 1000.0);
    items.SetFloat(4, PreTriggerTime / 1000.0);
    items.SetInteger(5, AcquisitionFlags);
    items.SetFloat(6, FirstTrialDelay / 1000.0);
    items.SetInteger(7, TrialsPerResult);
    items.SetFloat(8, InterTrialDelay / 1000.0);
    items.SetInteger(9, TriggerDelay);
    items.SetFloat(10, AutoZeroStart / 1000.0);
    items.SetFloat(11, AutoZeroRange / 1000.0);
    items.SetString(12, QStringLiteral("0"));
    items.SetString(13, QStringLiteral("0"));
    return JoinText(QLatin1Char(':'), items);
}

void TSTEPCLASS::SetAcquisitionData(const QString& text) {
    TMODULELIST items;
    SplitText(text, QLatin1Char(':'), items);
    const int32_t frequency = items.GetInteger(2);
    const int32_t post = MsToUs(items.GetFloat(3));
    const int32_t pre = MsToUs(items.GetFloat(4));
    // Throws before any field is assigned, so a rejected text leaves the step unchanged; passing
    // also guarantees a frequency of at least 1 for the division below.
    CheckStepTiming(frequency, pre, post);
    SamplePeriod = static_cast<int32_t>(kMaxSampleFrequency / frequency);
    PostTriggerTime = post;
    PreTriggerTime = pre;
    AcquisitionFlags = items.GetInteger(5);
    FirstTrialDelay = MsToUs(items.GetFloat(6));
    TrialsPerResult = items.GetInteger(7);
    InterTrialDelay = MsToUs(items.GetFloat(8));
    TriggerDelay = items.GetInteger(9);
    AutoZeroStart = MsToUs(items.GetFloat(10));
    AutoZeroRange = MsToUs(items.GetFloat(11));
    AcquisitionSettings = text;
    UpdateTiming();
    TRECORDCLASS::SetModified(true);
    for (const auto& channel : channels_) channel->TRECORDCLASS::SetModified(true);
}

double TSTEPCLASS::NiceDivision(double total) {
    static constexpr double kFactors[] = {1, 2, 2.5, 5};
    for (double decade = 1;; decade *= 10) {
        for (double factor : kFactors) {
            const double candidate = factor * decade;
            if (candidate == 1) continue;
            // Factors rise within each decade, so the first hit is the smallest of 2, 2.5, 5, 10,
            // 20, ... whose six divisions cover the total; for 250000 us that is 50000, as 25000
            // covers only 150000.
            if (6 * candidate >= total) return candidate;
        }
    }
}

void TSTEPCLASS::UpdateTiming() {
    if (SamplePeriod <= 0)
        throw ETAMRIXERROR(QStringLiteral("A step with a sample period of %1 us cannot be recorded").arg(SamplePeriod));
    const int64_t total = static_cast<int64_t>(PreTriggerTime) + PostTriggerTime;
    const int64_t points = PointsFor(total, SamplePeriod);
    CheckPoints(points);
    PointsPerTrial = static_cast<int32_t>(points);
    XStart = static_cast<double>(-static_cast<int64_t>(PreTriggerTime));
    const double division = NiceDivision(static_cast<double>(total));
    XDuration = division;
    XTicks = static_cast<double>(total) / division;
    // The trigger's place as a fraction of the span: 50000 us before the trigger in a 250000 us
    // total gives 5 ticks and an XZero of 0.2.
    XZero = XTicks != 0 ? PreTriggerTime / (division * XTicks) : 0;
    AutoZeroStart = std::min(AutoZeroStart, PreTriggerTime);
    // Keeps the auto-zero window inside the sweep: with 50000 us before and 200000 us after the
    // trigger, a start of 60000 becomes 50000 and a range of 300000 becomes 200000.
    AutoZeroRange = static_cast<int32_t>(std::min<int64_t>(AutoZeroRange, total - AutoZeroStart));
}
