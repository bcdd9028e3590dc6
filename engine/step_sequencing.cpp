/*
 * Sequences a recording run. BuildRunList fills RunList, and TakeNextRunStep draws from it in
 * order, or at random with StepSequencer 2. BeginStepRun sets up a visit, and PrepareVisit raises
 * that step's visit target, a count capped at its TrialsPerResult. FinishResult either starts the
 * next result of the same visit or moves on to any step whose target is not yet full. Results
 * being recorded sit in runResults_ and runSums_ per step and channel until StoreRunResults moves
 * them into the channels.
 */
#include "core/date_time.h"
#include "core/dll_module.h"
#include "engine/console_port.h"
#include "engine/engine_context.h"
#include "engine/run_lists.h"
#include "engine/test_model.h"
#include "touchkit/graph.h"

#include <algorithm>

namespace {

// A channel cannot hold more results than this.
constexpr int32_t kMaxResults = 64;

// Only channel 0 is checked against the limit.
bool ChannelZeroFull(const TSTEPCLASS& step) {
    const TCHANCLASS* channel = step.GetChannel(0);
    return channel && channel->ResultCount() >= kMaxResults;
}

}  // namespace

// ---------------------------------------------------------------- step selection

void TTESTCLASS::SelectOnRecordingScreen(TSTEPCLASS& step, int32_t i) {
    TEngineContext& context = Context();
    if (context.Host().HostInteger(3) != 4) ValidateStep(step.Index);
    // With i of -2, the text stays marked as shown and adaptation is skipped.
    if (i != -2) step.TextShown = false;
    ShowStatus(step.Index, 8);
    step.ProgramAcquisition();
    step.ExecuteStimulus(1, 0, 0);
    const int32_t channels = std::min(step.ChannelCount(), kAcquisitionChannels);
    for (int32_t c = 0; c < channels; ++c) SetupChannelHardware(*step.GetChannel(c));
    // Graph updates are held while the channel is selected and the step drawn.
    if (Graph) Graph->SetUpdating(true);
    SelectChannel(NextEnabledChannel(CurrentChannel));
    if (Graph) {
        step.ShowOnGraph(*Graph);
        Graph->SetUpdating(false);
    }
    if (i != -2) StartAdaptation(step.AdaptationTime);
    context.View().UpdateStep();
}

void TTESTCLASS::ValidateStep(int32_t i) {
    if (modeFlags_ & tmReview) return;
    TSTEPCLASS* step = GetStep(i);
    if (!step) return;
    if (stimulus_) {
        QString settings = step->StimulusSettings;
        QString message;
        // A nonzero answer keeps the module's corrected settings and shows its message.
        if (stimulus_->ValidateSettings(settings, message) != 0) {
            step->StimulusSettings = settings;
            AskUser(QStringLiteral("Step %1 Stimulus parameter(s) is incorrect").arg(i + 1), message, 48);
        }
    }
    if (!console_) return;
    const int32_t rate = ClampSampleRate(step->GetSampleFrequency());
    for (const auto& channel : step->Channels()) {
        double low = channel->LowCut;
        double high = channel->HighCut;
        bool line = channel->LineFilter;
        bool filterOn = !channel->FilterDisabled;
        // MatchFilter adjusts the copies in place; only when it returns true are they written back
        // and AmplifierSettings rebuilt.
        if (!console_->MatchFilter(rate, low, high, line, filterOn)) continue;
        AskUser(QStringLiteral("Step %1 Chan %2 Amplifier parameter(s) is incorrect").arg(i + 1).arg(channel->Index + 1),
                QStringLiteral(" Filter parameters have been changed"), 48);
        channel->LowCut = low;
        channel->HighCut = high;
        channel->LineFilter = line;
        channel->FilterDisabled = !filterOn;
        channel->AmplifierSettings = channel->GetAmplifierData();
    }
}

// ---------------------------------------------------------------- the run list

void TTESTCLASS::BuildRunList() {
    RunList.clear();
    const int32_t count = StepCount();
    if ((StepSequencer == 1 || StepSequencer == 2) && count > 1) {
        // With sequencer 1, SelectStep(0) runs before the fill, so the list then starts at step 0.
        if (StepSequencer == 1 && CurrentStep != 0 &&
            Context().Dialogs().MessageBox(QString(),
                                           QStringLiteral("Do you want to start the auto step sequence at the first step"),
                                           36) == 6)
            SelectStep(0);
        // The list rotates from the current step: four steps from step 2 give 2, 3, 0, 1.
        for (int32_t k = 0; k < count; ++k) RunList.push_back((CurrentStep + k) % count);
    } else {
        RunList.push_back(CurrentStep);
    }
}

int32_t TTESTCLASS::TakeNextRunStep() {
    // An empty list yields the current step; any step taken leaves the list.
    if (RunList.empty()) return CurrentStep;
    const int32_t at = StepSequencer == 2 ? Context().RandomIndex(static_cast<int32_t>(RunList.size())) : 0;
    const int32_t step = RunList[static_cast<std::size_t>(at)];
    RunList.erase(RunList.begin() + at);
    return step;
}

void TTESTCLASS::SetVisitTarget(int32_t p, int32_t n) {
    if (p < 0 || p >= StepCount()) return;
    // The vector grows with zeros, and GetVisitTarget gives 0 for any step never set.
    if (VisitTargets.size() < static_cast<std::size_t>(StepCount())) VisitTargets.resize(static_cast<std::size_t>(StepCount()), 0);
    VisitTargets[static_cast<std::size_t>(p)] = n;
}

int32_t TTESTCLASS::GetVisitTarget(int32_t p) const {
    return p >= 0 && p < static_cast<int32_t>(VisitTargets.size()) ? VisitTargets[static_cast<std::size_t>(p)] : 0;
}

// ---------------------------------------------------------------- visits

bool TTESTCLASS::BeginStepRun(int32_t p, bool freeTrials) {
    SelectStep(p);
    TSTEPCLASS* step = GetStep(-1);
    if (!step) return false;
    // A step whose channel 0 already holds 64 results is not run.
    if (ChannelZeroFull(*step)) {
        AskUser(QString(), QStringLiteral("Maximum number of results already recorded"), 48);
        return false;
    }
    if (step->GetFlag(sfDisplayText) && !step->TextShown) {
        AskUser(QString(), step->DisplayText, 48);
        step->TextShown = true;
    }
    step->FirstRunTime = NowDateTime();
    // When the stimulus refuses, the hardware is left alone and no visit starts.
    if (!step->ExecuteStimulus(6, 0, 0)) return false;
    if (freeTrials)
        for (const auto& channel : step->Channels())
            if (TRESULTCLASS* current = channel->CurrentResult >= 0 && channel->CurrentResult < channel->ResultCount()
                                            ? channel->GetResult(-1)
                                            : nullptr)
                current->ReleaseTrials();
    // This must be set before PrepareVisit, which may cut it to 1 under sequencing.
    ResultsLeftInVisit = step->ResultsPerRun;
    step->ProgramAcquisition();
    for (const auto& channel : step->Channels()) SetupChannelHardware(*channel);
    PrepareVisit(step->Index);
    return true;
}

void TTESTCLASS::PrepareVisit(int32_t p) {
    ResetSweep();
    const TSTEPCLASS* step = GetStep(p);
    if (!step) return;
    // Without a last result there is nothing to wait after.
    ResultDelayEnd = LastResultEnd ? static_cast<int64_t>(step->ResultDelay) * 1000 + *LastResultEnd : 0;
    ResultDelayRunning = LastResultEnd && TickCount() < ResultDelayEnd;

    const int32_t c = step->TrialsPerResult;
    int64_t d = GetVisitTarget(p);
    if ((StepSequencer == 1 || StepSequencer == 2) && StepCount() > 1) {
        // With 10 trials per result at StepPercent 30, the target goes 3, 6, 9, then 10 after the
        // cap. Without sequencing, one visit reaches the cap.
        d += static_cast<int64_t>(c) * StepPercent / 100;
        if (StepPercent != 100) ResultsLeftInVisit = 1;
    } else {
        d += c;
    }
    if (d > c) d = c;
    if (d <= 0) d = 1;
    SetVisitTarget(p, static_cast<int32_t>(d));
    RunState = 2;
}

bool TTESTCLASS::FinishResult(bool stopRequested) {
    TSTEPCLASS* step = GetStep(-1);
    if (!step) return true;
    step->ExecuteStimulus(step->GetFlag(sfKeepStimulating) ? 4 : 7, 1, 1);
    LastResultEnd = TickCount();
    // left is the count before this result: with ResultsPerRun 3, the third result ends the visit.
    const int32_t left = ResultsLeftInVisit--;

    // The current result is stored and fresh results and sums replace it; a full channel 0 still
    // ends the visit.
    if (RunState != 4 && left - 1 > 0 && !stopRequested) {
        StoreRunResults(step->Index);
        CreateRunResults(step->Index);
        ClearRunSums(step->Index);
        PrepareVisit(step->Index);
        Context().View().UpdateProgress();
        RedrawGraph(1);
        FillMarkerTable(step->Index, false);
        if (!ChannelZeroFull(*step)) return false;
    }

    step->ExecuteStimulus(5, 0, 0);
    if (RunList.empty()) {
        const int32_t count = StepCount();
        if ((StepSequencer == 1 || StepSequencer == 2) && count > 1)
            for (int32_t k = 1; k <= count; ++k) {
                const int32_t s = (CurrentStep + k) % count;
                if (GetVisitTarget(s) < GetStep(s)->TrialsPerResult) RunList.push_back(s);
            }
        if (RunList.empty()) {
            RedrawGraph(1);
            // true means the run is over; false means recording goes on.
            return true;
        }
    }
    BeginStepRun(TakeNextRunStep(), false);
    return false;
}

// ---------------------------------------------------------------- run results

void TTESTCLASS::CreateRunResults(int32_t p) {
    TSTEPCLASS* step = GetStep(p);
    if (!step) return;
    const int32_t channels = std::min(ChannelCount, step->ChannelCount());
    for (int32_t i = 0; i < channels; ++i) {
        auto result = std::make_unique<TRESULTCLASS>(*step, *step->GetChannel(i));
        result->Index = i;
        // Any earlier result at this position is replaced.
        RunListEntry(runResults_, RunListPosition(p, ChannelCount, i)) = std::move(result);
    }
}

void TTESTCLASS::ClearRunSums(int32_t p) {
    const TSTEPCLASS* step = GetStep(p);
    if (!step) return;
    const std::size_t points = static_cast<std::size_t>(std::max(step->PointsPerTrial, 0));
    for (int32_t i = 0; i < ChannelCount; ++i) {
        std::vector<int64_t>& sums = RunListEntry(runSums_, RunListPosition(p, ChannelCount, i));
        // A matching size is zeroed in place so its storage stays; every test channel is covered.
        if (sums.size() == points)
            std::fill(sums.begin(), sums.end(), 0);
        else
            sums.assign(points, 0);
    }
}

void TTESTCLASS::StoreRunResults(int32_t p, std::vector<TShortResult>* shortResults) {
    TSTEPCLASS* step = GetStep(p);
    if (!step) return;
    const int32_t channels = std::min(ChannelCount, step->ChannelCount());
    for (int32_t i = 0; i < channels; ++i) {
        const std::size_t position = RunListPosition(p, ChannelCount, i);
        if (position >= runResults_.size() || !runResults_[position]) continue;
        // The entry is left empty; a result without valid points is destroyed here.
        std::unique_ptr<TRESULTCLASS> result = std::move(runResults_[position]);
        if (result->ValidPoints <= 0) continue;
        if (const TTRIALCLASS* trial = result->GetTrial(-1))
            if (trial->Rejected != 0 || trial->ValidPoints < trial->GetData().Points())
                result->DeleteTrial(result->CurrentTrial);
        NewResultsStored = true;
        TCHANCLASS& channel = *step->GetChannel(i);
        AdoptResult(channel, std::move(result));
        TRESULTCLASS* stored = channel.GetResult(-1);
        stored->ResetLabels();
        stored->SwapOutTrials();
        // Results short of TrialsPerResult are reported with step, channel, result index and both
        // counts.
        if (shortResults && stored->TrialsInResult < step->TrialsPerResult)
            shortResults->push_back({p, i, stored->Index, stored->TrialsInResult, step->TrialsPerResult});
    }
}
