// Averages of results: the running average of a run, the average again
// from the kept trials, and the two ways of combining a channel's displayed
// results into a new one.
#include "core/date_time.h"
#include "core/numeric_helpers.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/graph.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kMaxResults = 64;
constexpr int32_t kMaxMergedTrials = 499;

// The baseline of a result's average over the step's autozero window (from
// the autozero start before the trigger, for the autozero range; the whole
// trace for a range of 0), with the step's acquisition flags: autozero, and
// the straight-line trend removed from the samples with baseline removal.
// A window reaching outside the trace (the step was changed since) is cut
// to it.
int32_t AverageBaseline(TRESULTCLASS& result) {
    const TSTEPCLASS& step = *result.Step;
    TVEPERGDATACLASS& average = result.GetData();
    const int32_t n = average.SampleCount();
    const int32_t period = result.SamplePeriod;
    if (n <= 0 || period <= 0) return 0;
    const int64_t start =
        std::clamp<int64_t>((static_cast<int64_t>(result.PreTriggerTime) - step.AutoZeroStart) / period, 0, n - 1);
    const int64_t window = std::clamp<int64_t>(step.AutoZeroRange / period, 0, n - start);
    return RemoveBaseline(average.Samples(), n, static_cast<int>(start), static_cast<int>(window),
                          step.AcquisitionFlags);
}

// Operator notices of the combining commands, as every message of a test.
void Tell(TTESTCLASS& test, const QString& text) { test.AskUser(QString(), text, 48); }

// The channels of the current step, last first.
template <typename Each>
void ForChannelsOfCurrentStep(const TTESTCLASS& test, Each&& each) {
    const TSTEPCLASS* step = test.GetStep(-1);
    if (!step) return;
    for (int32_t c = step->ChannelCount() - 1; c >= 0; --c) each(*step->GetChannel(c));
}

// A new result of the channel made of its displayed results: refused with a
// notice when the channel is full (nullptr). The new result gets its
// placements; for each displayed earlier result in order, `take` moves what
// it gives into the new result, its number joins the description and its
// rejected trials are counted.
template <typename Take>
TRESULTCLASS* CombineDisplayedResults(TCHANCLASS& channel, QString description, Take&& take) {
    if (channel.ResultCount() >= kMaxResults) {
        Tell(*channel.Test, QStringLiteral("Maximum number of results already recorded"));
        return nullptr;
    }
    const int32_t earlier = channel.ResultCount();
    TRESULTCLASS* combined = channel.AddResult();
    combined->ResetLabels();
    for (int32_t i = 0; i < earlier; ++i) {
        const TRESULTCLASS& result = *channel.Results().At(i);
        if (!result.GetFlag(1)) continue;
        take(*combined, result);
        combined->TrialsRejected = WrapAdd32(combined->TrialsRejected, result.TrialsRejected);
        description += QStringLiteral(" %1").arg(i + 1);
    }
    combined->SetDescription(description);
    return combined;
}

void RedrawResults(TTESTCLASS& test) {
    if (test.Graph) test.Graph->Redraw(-1, 1);
    test.Context().View().UpdateResult();
}

}  // namespace

// ---------------------------------------------------------------- result

void TRESULTCLASS::RunningAverage(const TTRIALCLASS& trial, std::span<int64_t> sums) {
    TVEPERGDATACLASS& average = GetData();
    const int32_t n = average.SampleCount();
    if (static_cast<int64_t>(sums.size()) < n)
        throw ETAMRIXERROR(QStringLiteral("The run sums hold %1 points; the result has %2").arg(sums.size()).arg(n));
    const int32_t added = std::min(n, trial.GetData().SampleCount());
    // The points the trial covers are added and divided in one pass; any
    // beyond it are only divided.
    AccumulateAndAverage(trial.GetData().Samples(), sums.data(), average.Samples(), added, 0, trials_.Count());
    if (added < n) SumsToSamples(sums.data() + added, average.Samples() + added, n - added, trials_.Count());
    MeanValue = YOffset = AverageBaseline(*this);
    TrialsInResult = trials_.Count();
    ValidPoints = average.Points();
    TimeRecorded = NowDateTime();
}

void TRESULTCLASS::Reaverage() {
    if (trials_.Count() > 0) {
        TVEPERGDATACLASS& average = GetData();
        const int32_t n = average.SampleCount();
        std::vector<int64_t> sums(static_cast<std::size_t>(n), 0);
        for (const auto& trial : trials_) {
            const int32_t added = std::min(n, trial->GetData().SampleCount());
            AccumulateSamples(trial->GetData().Samples(), sums.data(), added, trial->MeanValue);
        }
        SumsToSamples(sums.data(), average.Samples(), n, trials_.Count());
        MeanValue = YOffset = AverageBaseline(*this);
        TrialsInResult = trials_.Count();
        TRECORDCLASS::SetModified(true);
        PlaceMarkers();
    }
    ValidPoints = GetData().Points();
}

// ---------------------------------------------------------------- channel

void TCHANCLASS::AverageResults() {
    if (CountDisplayedResults() <= 1) return;
    int32_t eye = Eye;
    TRESULTCLASS* average =
        CombineDisplayedResults(*this, QStringLiteral("Average:"), [&](TRESULTCLASS& into, const TRESULTCLASS& result) {
            const TVEPERGDATACLASS& samples = result.GetData();
            TTRIALCLASS* trial = into.AddTrial();
            trial->CopySamples(samples.Samples(), 0, std::min(samples.SampleCount(), trial->GetData().SampleCount()), 0);
            if (result.Index == 0)
                eye = result.Eye;
            else if (result.Eye != eye)
                eye = 2;
        });
    if (!average) return;
    average->Eye = eye;
    average->Reaverage();
    average->Combined = 1;
    average->Colour = Test->Context().State().AverageResultColor;
}

void TCHANCLASS::MergeResults() {
    if (CountDisplayedResults() <= 1) return;
    int64_t trials = 0;
    for (const auto& result : results_)
        if (result->GetFlag(1)) trials += result->TrialCount();
    if (trials > kMaxMergedTrials) {
        Tell(*Test, QStringLiteral("Too many trials to merge into new result"));
        return;
    }
    TRESULTCLASS* merged =
        CombineDisplayedResults(*this, QStringLiteral("Merge:"), [](TRESULTCLASS& into, const TRESULTCLASS& result) {
            for (const auto& trial : result.Trials()) into.AddTrial()->CopyFrom(*trial);
        });
    if (!merged) return;
    merged->Reaverage();
    merged->Combined = 2;
}

// ---------------------------------------------------------------- test

void TTESTCLASS::AverageResults() {
    ForChannelsOfCurrentStep(*this, [](TCHANCLASS& channel) { channel.AverageResults(); });
    RedrawResults(*this);
}

void TTESTCLASS::MergeResults() {
    ForChannelsOfCurrentStep(*this, [](TCHANCLASS& channel) { channel.MergeResults(); });
    RedrawResults(*this);
}

void TTESTCLASS::DeleteResults(int32_t i) {
    ForChannelsOfCurrentStep(*this, [i](TCHANCLASS& channel) {
        if (i == -2 || i == -3) {
            for (int32_t r = channel.ResultCount() - 1; r >= 0; --r)
                if (i == -2 || !channel.Results().At(r)->GetFlag(1)) channel.DeleteResult(r);
        } else {
            channel.DeleteResult(i);
        }
    });
    NewResultsStored = false;
    Context().View().UpdateResult();
    RemeasureAll();
    if (Graph) Graph->Redraw(-1, 1);
}
