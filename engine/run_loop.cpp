/*
 * Drives a test run from a 10 ms Qt timer. Each tick reads the current sweep from the console and
 * redraws. A complete, valid sweep that passes manual or automatic rejection becomes one trial per
 * channel, which is added to its run result and running sums. The tick then counts down adaptation
 * and the result delay, polls the button box, and returns bits to the notify callback. RunState
 * selects what a tick does: 0 and 4 show impedances, 1 previews, 2 records, 3 follows Pause, and 5
 * is Resume's way back into 2. Spare trials are zeroed in slices across ticks so that one is ready
 * when a sweep completes. Run results and run sums are flat lists with one entry per (step,
 * channel).
 */
#include "core/date_time.h"
#include "core/dll_module.h"
#include "core/numeric_helpers.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "engine/console_port.h"
#include "engine/engine_context.h"
#include "engine/run_lists.h"
#include "engine/test_model.h"
#include "hardware/console_emulator.h"
#include "touchkit/graph.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kRunTimerMs = 10;
// Samples of a spare trial set to 0 in one tick: four pages.
constexpr int32_t kSpareSlice = 4096;

// What a sweep of the record may hold: never more than its buffers.
int32_t SweepLength(const TSweepRecord& sweep) { return std::clamp(sweep.length, 0, kMaxSweepPoints); }

}  // namespace

// ---------------------------------------------------------------- run timer

void TTESTCLASS::StartTimer() {
    // A button box key is read before the timer first runs, and its value is not used.
    Context().Host().ReadButtonBoxKey();
    if (!runTimer_) {
        runTimer_ = std::make_unique<QTimer>();
        runTimer_->setInterval(kRunTimerMs);
        // The timer is made once and reused by later runs, and the lambda captures this.
        QObject::connect(runTimer_.get(), &QTimer::timeout, [this] {
            // A local copy of alive_ outlives the test if a handler frees it. *alive then tells
            // whether the test may still be touched.
            const std::shared_ptr<bool> alive = alive_;
            try {
                RunTimer();
            } catch (const ETAMRIXERROR& error) {
                // A failing module or console must not leave the run without
                // its timer: the run could then neither end nor be stopped by
                // the button box.
                if (!*alive) return;
                // RunTimer stopped the timer at the start of the tick. After the message the timer
                // is started again, unless the test was freed while the box was open.
                Context().Dialogs().MessageBox(QString(), error.Message(), 48);
                if (*alive && runTimer_) runTimer_->start();
            }
        });
    }
    runTimer_->start();
    const TSTEPCLASS* first = GetStep(0);
    StartAdaptation(std::max(first ? first->AdaptationTime : 0, AdaptationTime));
}

void TTESTCLASS::RunTimer() {
    // Without a callback the tick does nothing and leaves the timer running.
    if (!NotifyCallback) return;
    const std::shared_ptr<bool> alive = alive_;
    // The timer is stopped for the whole tick, so a slow tick (a dialog or the callback) cannot
    // start another tick inside it.
    if (runTimer_) runTimer_->stop();
    inTick_ = true;
    int32_t bits = 0;
    try {
        bits = PollAcquisition();
    } catch (...) {
        inTick_ = false;
        throw;
    }
    // The callback may free the test (the screen closing); nothing of it is
    // touched afterwards then.
    const std::function<void(int32_t)> callback = NotifyCallback;
    callback(bits);
    if (!*alive) return;
    inTick_ = false;
    if (runTimer_) runTimer_->start();
}

// ---------------------------------------------------------------- one tick

int32_t TTESTCLASS::PollAcquisition() {
    TSTEPCLASS* step = GetStep(-1);
    // Without a current step the tick does nothing and returns 0.
    if (!step) return 0;
    int32_t bits = 0;
    int32_t outcome = 0;
    if (RunState == 0 || RunState == 4) {
        ShowImpedances();
    } else if (RunState == 1 || RunState == 3 || RunState == 5 ||
               (RunState == 2 && AdaptationLeft == 0 && !ResultDelayRunning)) {
        // While recording, sweeps are read only after adaptation and the result delay are over.
        // GetSweep's mode is 2 on the first tick after Resume, 1 while recording, and 0 in preview
        // or after Pause.
        int mode = 0;
        if (RunState == 5) {
            // State 5 comes from Resume. The acquisition is reset once, and the run is back in
            // state 2 from this tick on.
            if (console_) console_->ResetAcquisition(1);
            RunState = 2;
            mode = 2;
        } else if (RunState == 2) {
            mode = 1;
        }
        // The length is clamped before the console uses it, so it can never exceed the buffers.
        Sweep.length = std::clamp(Sweep.length, 0, kMaxSweepPoints);
        EnsureSweepBuffers();
        if (console_) console_->GetSweep(mode, Sweep);
        Context().View().SetTriggerLed(static_cast<int32_t>(Sweep.flags));
        if (Sweep.valid && Sweep.added > 0) {
            RedrawGraph((Sweep.flags & 16) ? 2 : 0);
            if (Graph && Graph->YAxis(0)) Graph->YAxis(0)->update();
        }
        if (RunState == 2) {
            // What shows the next trial on its way: a sweep filling or done,
            // or a delay of the console counting down.
            const bool progress = Sweep.added > 0 || Sweep.complete || Sweep.deadTimeLeft > 0;
            outcome = ProcessTrial();
            // A spare is prepared only on ticks without a complete sweep, which keeps zeroing off
            // the ticks that copy data.
            if (!Sweep.complete) PrepareSpareTrial();
            const int64_t now = TickCount();
            // The wait restarts on any progress, or when it was reset to 0. Status 10 shows after
            // NoTrialBoundMs without progress, 2 while dead time counts down, and 1 otherwise.
            if (TrialWaitFrom == 0 || progress) TrialWaitFrom = now;
            ShowStatus(CurrentStep, Sweep.deadTimeLeft > 0                         ? 2
                                    : now - TrialWaitFrom > NoTrialBoundMs(*step) ? 10
                                                                                   : 1);
        } else {
            ShowStatus(CurrentStep, RunState == 1 ? 4 : 3);
        }
    }

    if (AdaptationLeft != 0) {
        const int64_t now = TickCount();
        // Only whole seconds are taken, and the reference advances by them so the remainder
        // carries over. For example, with reference 0 and now 2500, elapsed is 2, the reference
        // becomes 2000, and 500 ms carry over. A clock going back counts as 0. When Start set -1,
        // left is at most -1, so this ends with 0 and status 6.
        const int64_t elapsed = std::max<int64_t>(0, (now - AdaptationReference) / 1000);
        AdaptationReference += elapsed * 1000;
        const int64_t left = AdaptationLeft - elapsed;
        if (left <= 0) {
            AdaptationLeft = 0;
            ShowStatus(CurrentStep, 6);
        } else {
            AdaptationLeft = static_cast<int32_t>(left);
            ShowStatus(CurrentStep, 5);
        }
    }
    if (ResultDelayRunning) {
        if (TickCount() < ResultDelayEnd) {
            ShowStatus(CurrentStep, 7);
        } else {
            ResultDelayRunning = false;
            ShowStatus(CurrentStep, 6);
        }
    }

    // State 4, from SkipToNextStep, finishes the result without polling the button box.
    if (RunState == 4)
        outcome = 1;
    else
        bits |= PollButtonBox();
    // Outcome 2 asks FinishResult for its true case. Bit 2 is reported only when FinishResult
    // returns true.
    if ((outcome == 1 || outcome == 2) && FinishResult(outcome == 2)) bits |= 2;
    return bits;
}

// Returns 0 until a sweep completes. It returns 1 when any channel's result reaches the visit
// target or the manual dialog answers 2, and 2 when that dialog answers 3.
int32_t TTESTCLASS::ProcessTrial() {
    TSTEPCLASS* step = GetStep(-1);
    if (!step) return 0;
    // The stimulus is notified once per trial, on the first tick whose sweep shows flag 2. The
    // first trial uses 2 and later trials use 3.
    if (StimulusNotificationPending && (Sweep.flags & 2)) {
        const TRESULTCLASS* first = GetRunResult(CurrentStep, 0);
        step->ExecuteStimulus(Sweep.counter == 0 ? 2 : 3, first ? first->TrialCount() : 0,
                              GetVisitTarget(CurrentStep));
        StimulusNotificationPending = false;
    }
    if (!Sweep.complete) return 0;

    int32_t outcome = 0;
    if (Sweep.valid) {
        ++TrialsProcessed;
        bool rejected = false;
        if (step->AcquisitionFlags & afManualRejection) {
            TEngineContext& context = Context();
            switch (context.Dialogs().ManualRejection(context.ManualDialogLeft, context.ManualDialogTop)) {
                // An answer of 7 rejects the sweep, and any other answer keeps it.
                case 7: rejected = true; break;
                case 2: outcome = 1; break;
                case 3: outcome = 2; break;
                default: break;
            }
        } else {
            const int32_t length = SweepLength(Sweep);
            const int32_t channels = std::min(step->ChannelCount(), kAcquisitionChannels);
            for (int32_t c = 0; c < channels && !rejected; ++c) {
                const TCHANCLASS& channel = *step->GetChannel(c);
                // Channels without AutoReject, or grounded or disabled, are not checked. The first
                // channel that fails rejects the sweep for every channel.
                if (!channel.AutoReject || channel.GetFlag(cfGrounded) || channel.GetFlag(cfDisabled)) continue;
                rejected = RejectTrial(Sweep.buffers[c], Sweep.means[c], length, 10, ChannelRejectLevel(channel)) != 0;
            }
        }

        const int32_t target = GetVisitTarget(CurrentStep);
        const int32_t collected = std::clamp(Sweep.position, 0, kMaxSweepPoints);
        const int32_t channels = std::min(ChannelCount, kAcquisitionChannels);
        for (int32_t i = 0; i < channels; ++i) {
            TRESULTCLASS* result = GetRunResult(CurrentStep, i);
            if (!result) continue;
            // A rejected sweep is counted on every result and adds no trial.
            if (rejected) {
                ++result->TrialsRejected;
                continue;
            }
            // A spare of the right size is used when there is one; otherwise a fresh trial is
            // made.
            std::unique_ptr<TTRIALCLASS> spare = TakeSpareTrial(i, result->GetData().Points());
            TTRIALCLASS* trial = spare ? result->AddTrial(std::move(spare)) : result->AddTrial();
            const int32_t points = trial->GetData().Points();
            // At most the trial's points are copied, and fewer when the sweep collected fewer.
            trial->CopySamples(Sweep.buffers[i], 0, std::min(collected, points), 0);
            trial->SamplePeriod = step->SamplePeriod;
            trial->SetOffset(0, Sweep.means[i]);
            result->RunningAverage(*trial, GetRunSums(CurrentStep, i));
            // A target reached on any channel sets 1, even over a manual choice of 2.
            if (result->TrialCount() >= target) outcome = 1;
        }
        if (Graph) Graph->update();
        Context().View().UpdateProgress();
    }
    // Invalid sweeps also re-arm the notification and restart the sweep position.
    StimulusNotificationPending = true;
    Sweep.position = 0;
    return outcome;
}

// Does at most one piece of work per call across all channels: it either creates one spare or
// zeroes one slice, then returns. Channels whose spare is ready are skipped. For example, 10000
// points take one tick to create the spare, then slices of 4096, 4096 and 1808.
void TTESTCLASS::PrepareSpareTrial() {
    const int32_t channels = std::min(ChannelCount, kAcquisitionChannels);
    for (int32_t i = 0; i < channels; ++i) {
        const TRESULTCLASS* result = GetRunResult(CurrentStep, i);
        if (!result) continue;
        std::unique_ptr<TTRIALCLASS>& spare = spareTrials_[static_cast<std::size_t>(i)];
        int32_t& zeroed = spareZeroed_[static_cast<std::size_t>(i)];
        const int32_t points = result->GetData().Points();
        if (spare && spare->GetData().Points() == points && zeroed >= points) continue;
        if (!spare || spare->GetData().Points() != points) {
            // Made on one tick, its slices set on the next ones.
            spare = std::make_unique<TTRIALCLASS>(points, TSampleStart::Unset);
            zeroed = 0;
            return;
        }
        const int32_t n = std::min(kSpareSlice, points - zeroed);
        std::fill_n(spare->GetData().Samples() + zeroed, n, 0);
        zeroed += n;
        return;
    }
}

// The spare slot is left empty, so PrepareSpareTrial makes a new one on later ticks. Null comes
// back for an index out of range or for a size mismatch.
std::unique_ptr<TTRIALCLASS> TTESTCLASS::TakeSpareTrial(int32_t i, int32_t points) {
    if (i < 0 || i >= kAcquisitionChannels) return nullptr;
    std::unique_ptr<TTRIALCLASS>& spare = spareTrials_[static_cast<std::size_t>(i)];
    if (!spare || spare->GetData().Points() != points) return nullptr;
    // A sweep that came sooner than the slices: the rest is set now.
    int32_t& zeroed = spareZeroed_[static_cast<std::size_t>(i)];
    std::fill_n(spare->GetData().Samples() + zeroed, points - zeroed, 0);
    // The count restarts for the next spare.
    zeroed = 0;
    return std::move(spare);
}

void TTESTCLASS::EnsureSweepBuffers() {
    // Only pointers not already set get storage. Each buffer holds kMaxSweepPoints samples, which
    // is why every sweep length is clamped to that.
    for (int c = 0; c < kAcquisitionChannels; ++c) {
        if (Sweep.buffers[c]) continue;
        sweepBuffers_[c].assign(kMaxSweepPoints, 0);
        Sweep.buffers[c] = sweepBuffers_[c].data();
    }
}

// ---------------------------------------------------------------- run operations

namespace {

const char* const kNoStimulator = "The test stimulator is not detected or connected";
const char* const kWhatTheDemonstrationRecords =
    "The demonstration console records only with \"External Trigger Output\" as the protocol's Stimulator "
    "Generator. Every stimulator records on the simulated station: start Tamrix with bash scripts/run.sh (or with "
    "the option --simulate).";

}  // namespace

QString NoDemonstrationTriggerText() {
    return QStringLiteral("This stimulator cannot trigger the demonstration console, so no trial would come. ") +
           QLatin1String(kWhatTheDemonstrationRecords);
}

QString NoStimulatorOnTheDemonstrationText() {
    return QLatin1String(kNoStimulator) + QStringLiteral(". ") + QLatin1String(kWhatTheDemonstrationRecords);
}

// The checks run in order, and each failure returns false with RunState unchanged. A hardware
// status of -1 or 0 means no stimulator, and a card type of -1 means the demonstration console.
bool TTESTCLASS::Start() {
    if (!stimulus_) return false;
    const int32_t status = stimulus_->HardwareStatus();
    const bool demonstration = console_ && console_->GetParam(kConsoleCardTypeParam) == -1;
    if (status == -1 || status == 0) {
        // The demonstration console also says which stimulator records there.
        AskUser(QString(), demonstration ? NoStimulatorOnTheDemonstrationText() : QLatin1String(kNoStimulator), 48);
        return false;
    }
    // The demonstration console has no trigger input: a stimulator whose
    // trigger it does not make itself would leave the run waiting for a
    // trial that never comes.
    if (demonstration && !TConsoleEmulator::MakesOwnTriggers(static_cast<uint32_t>(stimulus_->TriggerConfig()))) {
        AskUser(QString(), NoDemonstrationTriggerText(), 48);
        return false;
    }
    // An answer of 6 sets -1, which the next tick's countdown turns into 0. Start still returns
    // false, so the run needs another start.
    if (AdaptationLeft > 0) {
        if (AskUser(QString(), QStringLiteral("Adaptation timer still running, do you want to abort timing"), 548) == 6)
            AdaptationLeft = -1;
        return false;
    }
    // A result of 2 from the impedance check ends the start.
    if (GetFlag(tfCheckImpedance) && Context().View().MeasureImpedance(true) == 2) return false;
    stimulus_->SetTestValues(GetPupilSize(0), GetPupilSize(1));

    EnsureSweepBuffers();
    // Visit targets, the run list and the first step are set before the remaining setup. A failing
    // BeginStepRun returns false after these are already changed.
    VisitTargets.assign(static_cast<std::size_t>(StepCount()), 0);
    BuildRunList();
    if (!BeginStepRun(TakeNextRunStep(), true)) return false;

    SwitchMonitorInput(false);
    if (TSTEPCLASS* first = GetStep(0)) AnalysisValue = stimulus_->SpatialInfo(first->StimulusSettings, 0, 0);
    // Results and sums are made for every step, not only the first.
    for (int32_t p = 0; p < StepCount(); ++p) {
        CreateRunResults(p);
        ClearRunSums(p);
    }
    TestDate = NowDateTime();
    Context().View().UpdateProgress();
    RedrawGraph(1);
    // Recording begins only after every step above has succeeded.
    RunState = 2;
    return true;
}

// From preview (state 1) only the console reset, the redraw and the status happen. Otherwise every
// step's results are stored into shortResults_ and the run lists and spares are dropped.
// shortResults_ is cleared first, so it holds only this stop's results.
void TTESTCLASS::Stop() {
    const int32_t before = RunState;
    RunState = 0;
    TrialWaitFrom = 0;
    shortResults_.clear();
    if (before != 1) {
        StartAdaptation(0);
        if (TSTEPCLASS* step = GetStep(-1)) step->ExecuteStimulus(5, 0, 0);
        for (int32_t p = 0; p < StepCount(); ++p) StoreRunResults(p, &shortResults_);
        runResults_.clear();
        VisitTargets.clear();
        SwitchMonitorInput(true);
        Sweep.deadTimeLeft = 0;
        ResultDelayEnd = 0;
        runSums_.clear();
        for (auto& spare : spareTrials_) spare.reset();
        if (HasResults()) {
            Context().View().NotesChanged();
            TRECORDCLASS::SetModified(true);
        }
        Context().View().UpdateResult();
    }
    if (console_) console_->ResetAcquisition(0);
    RedrawGraph(1);
    ShowStatus(CurrentStep, 6);
}

void TTESTCLASS::Pause() {
    // Ticks still read sweeps in state 3, with mode 0, and show status 3.
    RunState = 3;
    TrialWaitFrom = 0;
    ShowStatus(CurrentStep, 3);
    SwitchMonitorInput(true);
}

void TTESTCLASS::Resume() {
    StimulusNotificationPending = true;
    TrialWaitFrom = 0;
    // State 5 makes the next tick reset the acquisition and read with mode 2.
    RunState = 5;
    SwitchMonitorInput(false);
}

void TTESTCLASS::Preview() {
    EnsureSweepBuffers();
    ResetSweep();
    RunState = 1;
    ShowStatus(CurrentStep, 4);
}

// Works only with sequencer 1 or 2 and more than one step. It sets the current step's target to
// TrialsPerResult, and state 4 makes the next tick finish the result.
void TTESTCLASS::SkipToNextStep() {
    if (StepSequencer != 1 && StepSequencer != 2) return;
    if (StepCount() <= 1) return;
    if (const TSTEPCLASS* step = GetStep(-1)) SetVisitTarget(CurrentStep, step->TrialsPerResult);
    RunState = 4;
}

void TTESTCLASS::ResetSweep() {
    TrialsProcessed = 0;
    TrialWaitFrom = 0;
    StimulusNotificationPending = true;
    Sweep.position = 0;
    const TSTEPCLASS* step = GetStep(-1);
    // The sweep length follows the current step, clamped to the buffers, and is 0 without a step.
    Sweep.length = step ? std::clamp(step->PointsPerTrial, 0, kMaxSweepPoints) : 0;
    SetMonitorMode(0);
    if (console_) {
        console_->ResetCard(0);
        console_->ResetAcquisition(1);
    }
}

void TTESTCLASS::StartAdaptation(int32_t seconds) {
    // Zero or a negative number of seconds turns adaptation off.
    if (seconds <= 0) {
        AdaptationLeft = 0;
        return;
    }
    AdaptationLeft = seconds;
    AdaptationReference = TickCount();
}

int64_t TTESTCLASS::NoTrialBoundMs(const TSTEPCLASS& step) {
    // Times in us; the trigger delay in tenths of a millisecond.
    const auto us = [](int64_t v) { return std::max<int64_t>(v, 0); };
    constexpr int64_t kStartSkipSamples = 300;
    // Negative values count as 0. For example, with SamplePeriod 1000, start is 300000 us.
    // Stimulus period 500000 plus pre 100000 and post 400000 gives a trial of 1000000 us. The
    // bound is then (300000 + 2000000) / 1000 = 2300 ms, and never less than kNoTrialLeastMs.
    const int64_t start = kStartSkipSamples * us(step.SamplePeriod) + us(step.FirstTrialDelay);
    const int64_t trial = us(step.StimulusPeriod) + us(step.TriggerDelay) * 100 + us(step.PreTriggerTime) +
                          us(step.PostTriggerTime) + us(step.InterTrialDelay);
    return std::max((start + 2 * trial) / 1000, kNoTrialLeastMs);
}

// ---------------------------------------------------------------- run lists

TRESULTCLASS* TTESTCLASS::GetRunResult(int32_t step, int32_t channel) const {
    // Past the list, the channel's own entry is used. For example, with 4 entries and 2 channels,
    // step 3 channel 1 gives 7, which falls back to 1, the entry of step 0. The result is null
    // when even that position is outside the list.
    const int64_t position = RunListLookup(runResults_.size(), step, ChannelCount, channel);
    return position < 0 ? nullptr : runResults_[static_cast<std::size_t>(position)].get();
}

std::span<int64_t> TTESTCLASS::GetRunSums(int32_t step, int32_t channel) {
    const int64_t position = RunListLookup(runSums_.size(), step, ChannelCount, channel);
    // With no entry the span is empty.
    if (position < 0) return {};
    return runSums_[static_cast<std::size_t>(position)];
}

// ---------------------------------------------------------------- rejection level

int32_t ChannelRejectLevel(const TCHANCLASS& channel) {
    // The level starts from MaxVoltage. With cfRejectByGraph it is half the axis full scale
    // divided by TrialScale, taken as at least 1. With no axis the channel's own scale is rounded,
    // or 0 when that scale is not finite or is too large. The percentage in WindowRange is applied
    // last. For example, a full scale of 2000 with TrialScale 2 gives 500, and WindowRange 80 then
    // gives 400.
    int64_t level = channel.MaxVoltage;
    if (channel.GetFlag(cfRejectByGraph)) {
        const TGraph* graph = channel.Test->Graph;
        const TYAxis* axis = graph ? graph->YAxis(channel.Index) : nullptr;
        const double ownScale = channel.YScaling * channel.YTicks;
        const int64_t fullScale = axis ? axis->GetFullScale()
                                  : std::isfinite(ownScale) && std::abs(ownScale) < 4e18 ? RoundHalfEven(ownScale)
                                                                                           : 0;
        level = fullScale / 2 / std::max(channel.TrialScale, 1);
    }
    level = level * channel.WindowRange / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX));
}

void TTESTCLASS::RedrawGraph(int32_t mode) {
    if (Graph) Graph->Redraw(-1, mode);
}
