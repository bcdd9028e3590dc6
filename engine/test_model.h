#pragma once

#include "engine/owned_list.h"
#include "engine/stored_protocol.h"
#include "engine/stored_result.h"
#include "engine/stored_trial.h"
#include "hardware/signal_path.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QTimer;
class TCELLS;
class TCELLTable;
class TConsolePort;
class TDLLMODULE;
class TEngineContext;
class TGraph;
class TMODULELIST;
class TOutlineCode;
class TRECORDCLASS;
class TRECORDSTREAM;
class TTESTRECORD;
class TTESTCLASS;
class TSTEPCLASS;
class TCHANCLASS;
class TRESULTCLASS;

// The working test model: a tree of the stored records with their links.
// A TTESTCLASS owns its steps; a step its channels and marker definitions; a
// channel its results; a result its trials and one placement per marker
// definition of its step. Every child's Index equals its position in its
// owner's list. Index -1 asks navigation for the current step, channel,
// result or trial.

// Modes of a test, given at creation.
enum : int32_t {
    tmDefaultProtocol = 0x001,   // with tmProtocolOnly: build the default protocol
    tmStimulatorDefaults = 0x004,// steps read take the stimulator's default settings
    tmDisplayOptions = 0x040,    // display options from the module's parameters
    tmReview = 0x080,            // a stored test: nothing is sent to stimulator or console
    tmRecording = 0x100,         // the recording screen's test
    tmLoadOnly = 0x200,          // read the whole test file and nothing else
    tmProtocolOnly = 0x800,      // a protocol without a screen
    tmCheckStimulator = 0x1000,  // with tmRecording and tmDisplayOptions: check before the test
};

// The console's acquisition channels and their sweep buffers.
constexpr int32_t kAcquisitionChannels = 5;

// ---------------------------------------------------------------- trial

class TTRIALCLASS : public TVEPERGTRIALCLASS {
public:
    // 4-byte samples, a sample period of 1000 us.
    explicit TTRIALCLASS(int32_t points, TSampleStart start = TSampleStart::Zeros);
};

// ---------------------------------------------------------------- label

class TLABELCLASS : public TVEPERGLABELCLASS {
public:
    explicit TLABELCLASS(TRESULTCLASS* result);

    TRESULTCLASS* Result = nullptr;

    // The placed position (us from sample 0, raw sample value); sets the
    // placed flag and marks modified.
    void SetPosition(int32_t time, int32_t value);
};

// ---------------------------------------------------------------- result

class TRESULTCLASS : public TVEPERGRESULTCLASS {
public:
    // A result of the step's shape: its points per trial, pre-trigger time
    // (also the X offset) and sample period, the new result colour, shown.
    TRESULTCLASS(TSTEPCLASS& step, TCHANCLASS& channel);
    // The same with room for `points` samples (none for a result about to be
    // read, whose samples the file gives).
    TRESULTCLASS(TSTEPCLASS& step, TCHANCLASS& channel, int32_t points);
    ~TRESULTCLASS() override;

    TTESTCLASS* Test = nullptr;
    TSTEPCLASS* Step = nullptr;
    TCHANCLASS* Channel = nullptr;
    int32_t CurrentTrial = -1;

    int32_t TrialCount() const override { return trials_.Count(); }
    int32_t LabelCount() const override { return labels_.Count(); }
    const TOwnedList<TTRIALCLASS>& Trials() const { return trials_; }
    const TOwnedList<TLABELCLASS>& Labels() const { return labels_; }

    // Trial i; -1 the current trial; an index outside the list trial 0;
    // nullptr when there are no trials.
    TTRIALCLASS* GetTrial(int32_t i) const;
    // Placement i; ETAMRIXERROR outside the list.
    TLABELCLASS* GetLabel(int32_t i) const;

    // A trial of the result's points and pre-trigger time (also its X
    // offset); it becomes the current trial; marks modified.
    TTRIALCLASS* AddTrial();
    // The same with a trial made beforehand of the result's points; its
    // recording time becomes now.
    TTRIALCLASS* AddTrial(std::unique_ptr<TTRIALCLASS> trial);
    void DeleteTrial(int32_t i);
    // Frees all trials (their data is unchanged wherever else it is kept):
    // the modified flag stays.
    void ClearTrials();
    TLABELCLASS* AddLabel();
    // Placement i; an index outside the list frees all placements.
    void DeleteLabel(int32_t i);
    void SetDescription(const QString& text);

    // The result or any placement.
    bool IsModified() const;
    // The result, every placement and every trial.
    void SetModified(bool modified);

    // ---- averaging (averaging.cpp)

    // One accepted trial of a run: its samples are added into the run sums
    // (one 64-bit sum per point of the result, held by the run), the average
    // becomes the rounded mean of the sums over the result's trial count,
    // the baseline of the step's autozero window becomes the mean value and
    // Y offset, and trials-in-result, valid points and the recording time
    // follow. The trial is normally the one just added (AddTrial). Raises
    // ETAMRIXERROR when the sums are shorter than the result.
    void RunningAverage(const TTRIALCLASS& trial, std::span<int64_t> sums);
    // The average again from the trials in memory, each taken relative to its
    // own mean value; the markers are placed again. Valid points become the
    // point count in every case.
    void Reaverage();

    // ---- marker placement and measurement (marker_measurement.cpp)

    // Placements up to the step's marker count, then PlaceMarkers.
    void ResetLabels();
    // Every placement whose marker applies to the result's channel is put
    // where its marker finds it (automatic placement) or at sample 0; then
    // Measure.
    void PlaceMarkers();
    // The first largest (type 0) or smallest (type 1) sample in the search
    // window of start ms from the trigger and range ms; type 2 the window's
    // first sample. The position is time from sample 0 and raw sample.
    void FindPeak(int32_t start, int32_t range, int32_t type, int32_t& time, int32_t& value) const;
    // Every placed marker's measured value, the marker table cells and the
    // marker average and deviation.
    void Measure();

    // ---- test file and swap file (test_file.cpp, trial_swap.cpp)

    // The RESULT, then its placements (empty ones appended up to the step's
    // marker count) and trials; then measured and not modified.
    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    // Mode 3 writes the trials as they are (read back from the swap file
    // first when they are out of memory), other modes none. The result, its
    // placements and trials are then not modified.
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;

    // The temporary file that holds the trials while they are out of memory;
    // empty until first used, deleted with the result.
    const QString& SwapFileName() const { return swapFile_; }
    // True while the trials live only in the swap file.
    bool TrialsSwappedOut() const { return trialsOut_; }
    // Writes the trials in memory to the swap file (made on first use),
    // replacing what it held; nothing while they are swapped out. A swap
    // file that cannot be made or written is reported once to the operator
    // and the result then keeps its trials in memory (false).
    bool SwapOutTrials();
    // Brings swapped-out trials back from the swap file; the last becomes
    // current. A damaged file raises ETAMRIXERROR and changes nothing.
    void SwapInTrials();
    // Writes the trials to the swap file and frees them, so that only the
    // current result of a channel holds trials in memory; when they cannot
    // be written they stay (false). Used where trials leave memory: a result
    // ceasing to be current, the start of a step visit.
    bool ReleaseTrials();

private:
    // A trial of that many points with the result's pre-trigger time (also its
    // X offset).
    std::unique_ptr<TTRIALCLASS> NewTrial(int32_t points) const;

    TOwnedList<TTRIALCLASS> trials_;
    TOwnedList<TLABELCLASS> labels_;
    QString swapFile_;
    bool trialsOut_ = false;
    bool swapFailed_ = false;
};

// ---------------------------------------------------------------- marker

class TMARKCLASS : public TVEPERGMARKCLASS {
public:
    explicit TMARKCLASS(TSTEPCLASS* step);

    TSTEPCLASS* Step = nullptr;

    // Normal limits by eye (0 OS, 1 OD, 2 Both, 3 unlabelled): time mean,
    // time deviation (us), amplitude mean, amplitude deviation (nV). Filled
    // from the normal values, never stored; flag 32 says they were found.
    enum NormalKind : int { TimeMean = 0, TimeDeviation = 1, AmplitudeMean = 2, AmplitudeDeviation = 3 };
    std::array<int32_t, 16> Normals{};
    int32_t NormalLimit(int32_t eye, NormalKind kind) const;
    void SetNormalLimit(int32_t eye, NormalKind kind, int32_t value);
    // Why the marker has no normal limits, in the operator's words, as the
    // last look-up of its normal values found (empty when they were found
    // or not looked up); never stored.
    QString NormalsLack;

    // Version, name, flag word, both relative names, channel mask, type,
    // search start and range, the averaging window and the normal limits.
    void Assign(const TMARKCLASS& other);
    // Renames the marker; the other markers of its step that refer to the
    // old name (in any letter case) follow.
    void SetName(const QString& name);
    // 0 the amplitude reference, 1 the period reference; marks modified.
    void SetRelativeTo(int which, const QString& name);
};

// ---------------------------------------------------------------- channel

class TCHANCLASS : public TVEPERGCHANCLASS {
public:
    // Current result -1, Y zero position 0.5, 6 Y ticks, window range 100.
    explicit TCHANCLASS(TSTEPCLASS& step);
    ~TCHANCLASS() override;

    TTESTCLASS* Test = nullptr;
    TSTEPCLASS* Step = nullptr;

    // The amplifier settings as working values.
    bool LineFilter = false;
    double HighCut = 0;   // Hz, the low-pass corner
    double LowCut = 0;    // Hz, the high-pass corner
    int32_t WindowRange = 100;  // %
    int32_t MaxVoltage = 0;     // nV
    int32_t Gain = 0;
    bool AutoReject = false;
    bool FilterDisabled = false;

    int32_t ResultCount() const override { return results_.Count(); }
    bool IsModified() const override;
    void SetModified(bool modified) override;
    const TOwnedList<TRESULTCLASS>& Results() const { return results_; }

    // Result i; -1 the current result; nullptr for a negative index that
    // does not resolve; ETAMRIXERROR for an index at or past the count.
    TRESULTCLASS* GetResult(int32_t i) const;
    // A new result of this channel, made current.
    TRESULTCLASS* AddResult();
    // -1 the current result, -4 the last; other indexes outside do nothing.
    void DeleteResult(int32_t i);
    // All results; the channel is then not modified.
    void ClearResults();
    // Stores the trial scale divider; -1 steps 1, 2, 5, 10 and back to 1.
    void SetTrialScale(int32_t divider);
    bool HasResults() const;
    int32_t CountDisplayedResults() const;

    // "AMPLIFIER:256:high:low:window:max uV:gain:line:reject:disabled:0".
    QString GetAmplifierData() const;
    // Sets the working values from such a text (missing or bad items 0 or
    // false), keeps the text and marks the channel modified.
    void SetAmplifierData(const QString& text);

    // Result i becomes current: the current result's trials go to its swap
    // file and i's come back. Nothing for i outside the list or current.
    void SelectResult(int32_t i);
    // A new result of the displayed ones (needs more than one): their
    // averages as its trials ("Average:"), or their trials in memory merged
    // ("Merge:"). Refused with a message at 64 results, and a merge at 500
    // trials.
    void AverageResults();
    void MergeResults();
    // Measure on every result.
    void MeasureAll();

    // The CHAN and, in modes 2 and 3, its results. Modes 0 and 1 write no
    // results, a result count of 0 and current result 0.
    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;

    // ---- protocol services and dialogs (protocol_services.cpp, protocol_dialogs.cpp)

    // The amplifier values in the protocol editor's amplifier panel; on OK
    // (1) they and the amplifier text are taken back. The editor's answer.
    int32_t ShowAmplifierDialog(int32_t flags);

private:
    friend void AdoptResult(TCHANCLASS& channel, std::unique_ptr<TRESULTCLASS> result);
    friend void MoveChannelResults(TCHANCLASS& channel, TCHANCLASS& other);
    TOwnedList<TRESULTCLASS> results_;
};

// Every result of the other channel, in order, becomes a result of this one
// (and leaves the other channel's list), with its trials in its swap file;
// nothing when the two channels' filters differ.
void MoveChannelResults(TCHANCLASS& channel, TCHANCLASS& other);
// Whether the high or low cut-off of the two amplifier texts differ.
bool AmplifierSettingsDiffer(const TCHANCLASS& channel, const TCHANCLASS& other);
// Inversion, Y scale and rejection window of the channel on its graph axis.
void ShowChannelScale(const TCHANCLASS& channel, TGraph& graph);

// Makes a result recorded elsewhere the channel's current result: its links,
// the step's stimulus and acquisition settings, the channel's amplifier
// settings and eye, and a display colour.
void AdoptResult(TCHANCLASS& channel, std::unique_ptr<TRESULTCLASS> result);
// Copies the channel settings (not the results); the target has no current
// result afterwards.
void CopyChannelSettings(TCHANCLASS& to, const TCHANCLASS& from);
// The display colour of the index-th result of a channel.
int32_t NextResultColour(const TTESTCLASS& test, int32_t index);
// The delay (ms) of the console filter that the channel's cut-offs select at
// its step's rate; 0 with the filter disabled or without a console.
int32_t ChannelFilterDelay(const TCHANCLASS& channel);

// ---------------------------------------------------------------- step

class TSTEPCLASS : public TVEPERGSTEPCLASS {
public:
    // Auto description, 1000 us sample period, 1 trial per result, 1 ms
    // post-trigger, the acquisition text of these, and one channel per
    // channel of the test.
    explicit TSTEPCLASS(TTESTCLASS& test);
    ~TSTEPCLASS() override;

    TTESTCLASS* Test = nullptr;
    bool TextShown = false;
    QString LastStimulusSettings;
    int32_t FirstTrialDelay = 0;  // us
    int32_t InterTrialDelay = 0;  // us
    int32_t TriggerDelay = 0;     // tenths of a millisecond

    int32_t ChannelCount() const override { return channels_.Count(); }
    int32_t MarkerCount() const override { return markers_.Count(); }
    const TOwnedList<TCHANCLASS>& Channels() const { return channels_; }
    const TOwnedList<TMARKCLASS>& Markers() const { return markers_; }

    // Channel i; -1 the test's current channel; nullptr outside.
    TCHANCLASS* GetChannel(int32_t i) const;
    TMARKCLASS* GetMarker(int32_t i) const;
    // The first marker named so (any letter case); -1 when none.
    int32_t FindMarker(const QString& name) const;

    TCHANCLASS* AddChannel();
    // A marker definition and a placement for it on every result of the step.
    TMARKCLASS* AddMarker();
    // Definition i and its placements (references to it are dropped); -1
    // every definition and placement; other indexes outside do nothing.
    void DeleteMarker(int32_t i);

    bool HasResults() const;
    void ClearResults();
    // The step or any channel (markers do not count).
    bool IsModified() const;
    void SetModified(bool modified);

    // 1000000 / sample period in whole Hz; 1000 while the period is 0.
    int32_t GetSampleFrequency() const;
    // "ACQUISITION:258:freq:post:pre:flags:first:trials:inter:trigger:start:range:0:0",
    // times in ms as general real text.
    QString GetAcquisitionData() const;
    // Takes the values of such a text and recomputes the timing; a sample
    // frequency outside 1 .. 1000000 Hz or a trial over the sweep buffer
    // raises ETAMRIXERROR and changes nothing.
    void SetAcquisitionData(const QString& text);
    // Points per trial, X axis and autozero limits from the times and rate.
    void UpdateTiming();
    // The X division (us) for a trial of total us: the first of 2, 2.5, 5,
    // 10, 20, 25, 50, ... whose sixfold reaches the total.
    static double NiceDivision(double total);
    // The stimulator's stimulus period for the step's settings.
    void UpdateStimulusPeriod();

    // Sends Execute to the stimulator with the step's stimulus settings and
    // the progress record {0, value, target}; nothing in review (true).
    bool ExecuteStimulus(int32_t mode, int32_t value, int32_t target);
    // Sets the console up for the step's acquisition and checks the head
    // box; nothing in review. True.
    bool ProgramAcquisition();

    void AssignStimulus(const TSTEPCLASS& from);
    void AssignAcquisition(const TSTEPCLASS& from);
    // Only between steps of the same channel count.
    void Assign(const TSTEPCLASS& from);

    // The step tables' copy function: the entry's category tells the general
    // table from the acquisition table.
    void GetParameter(TOutlineCode& entry) const;

    // The normal limits of the step's markers from the normal values. Filled
    // by the protocol services; until then the markers keep the limits they
    // have.
    void LoadNormals();

    // ---- protocol services, display and dialogs

    // The stimulator's settings dialog for the step (flags passed on). A
    // changed stimulus gets its period, the test's automatic descriptions
    // and the markers' normals again. The dialog's answer.
    int32_t EditStimulus(int32_t flags);
    // The results of each channel of the other step move into the channel
    // of the same index (see MoveChannelResults).
    void MoveResultsFrom(TSTEPCLASS& other);
    // 1 when the stimulator says the other step's stimulus needs rebuilding,
    // or when sample frequency, post- or pre-trigger time differ; else 0.
    int32_t SettingsDiffer(const TSTEPCLASS& other) const;
    // The acquisition values in the protocol editor's acquisition panel; on
    // OK (1) they are taken back and the timing recomputed. The editor's
    // answer.
    int32_t ShowAcquisitionDialog(int32_t flags);
    // The step's time axis on the graph.
    void SetGraphXAxis(TGraph& graph) const;
    // Time axis, print clip marks and every channel's scale, name and
    // enabled state.
    void ShowOnGraph(TGraph& graph) const;

    // The STEP, its markers and its channels. Reading matches the file's
    // channels to the test's channel count: extra ones are read and dropped,
    // missing ones get the channel table's defaults.
    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;

private:
    TOwnedList<TCHANCLASS> channels_;
    TOwnedList<TMARKCLASS> markers_;
};

// The stimulator's report lines of the step (four per setting: name, value,
// units, style), against its last stimulus settings; the list is emptied
// first.
void DescribeStepStimulus(const TSTEPCLASS& step, int32_t mode, TMODULELIST& list);
// A date of birth as days since 1899-12-30, written "dd-mmm-yyyy" (English
// month abbreviations) or in the short date form; 0 when it is neither.
double DayFromText(const QString& text);
// The normal values of one marker: the record's query fields are set by the
// caller; the name and pupil size (whole mm, 0 for any) are set here. The
// OD slot is matched again with the OD pupil when that is above 0.
void MatchMarkerNormals(TMARKCLASS& marker, int32_t osPupil, int32_t odPupil, TRECORDCLASS& record);

// Pre-trigger time / sample period.
int32_t GetPreTriggerPoints(const TSTEPCLASS& step);
// The rate, at least 1000 Hz: what the console's filters and acquisition get.
int32_t ClampSampleRate(int32_t rate);
// Raises ETAMRIXERROR when a step of these values cannot be recorded: a
// sample frequency outside 1 .. 1000000 Hz, or more points per trial than a
// sweep buffer holds. Returns the points per trial.
int32_t CheckStepTiming(int64_t sampleFrequency, int64_t preTriggerTime, int64_t postTriggerTime);
// What Run says on the demonstration console for a stimulator whose trigger
// that console cannot take (the run does not start).
QString NoDemonstrationTriggerText();
// Run's words for a stimulator that is not there, on the demonstration
// console: the words the hardware check gives, then what records there.
QString NoStimulatorOnTheDemonstrationText();

// ---------------------------------------------------------------- test

class TTESTCLASS : public TVEPERGTESTCLASS {
public:
    // The test of a database test record (field 11 total channels, 0 taken
    // as 1, more than 5 refused with ETAMRIXERROR; fields 1, 2, 3 the method
    // module, stimulator module and description).
    TTESTCLASS(TEngineContext& context, TTESTRECORD& record, int32_t modeFlags);
    ~TTESTCLASS() override;

    TEngineContext& Context() const { return *context_; }
    int32_t ModeFlags() const { return modeFlags_; }
    // Replaces the mode flags for a while (a report draws the test neither
    // as recording nor as under review); the caller puts them back.
    void SetModeFlags(int32_t flags) { modeFlags_ = flags; }
    // The console facade and the stimulus client; none for a test loaded
    // only to be read.
    TConsolePort* Console() const { return console_.get(); }
    TDLLMODULE* Stimulus() const { return stimulus_.get(); }

    int32_t CurrentMarker = 0;
    QString ProtocolFileName;
    QString StimulatorDefaults;
    TGraph* Graph = nullptr;
    TCELLTable* Table = nullptr;
    bool AutoSeparateRequest = false;
    int32_t ProtocolEditorFlags = 0;
    int64_t AdaptationReference = 0;  // TickCount of the last whole second counted
    int32_t AdaptationLeft = 0;       // seconds; -1 aborted
    int32_t DragReference = 0;
    bool NewResultsStored = false;
    bool ResultDelayRunning = false;
    int64_t ResultDelayEnd = 0;       // TickCount
    std::optional<int64_t> LastResultEnd;  // TickCount; none before the first result
    bool StimulusNotificationPending = false;
    int32_t TrialsProcessed = 0;
    int32_t ResultsLeftInVisit = 0;
    int32_t RunState = 0;             // 0 stopped, 1 preview, 2 running, 3 paused, 4 finishing, 5 resuming
    int32_t ButtonBoxDisabled = 0;    // -1 while a message box is shown and in review
    int32_t LastImpedanceStatus = 0;
    int32_t MonitorMode = 0;
    int32_t ImpedancePassLimit = 5000;   // ohm
    int32_t ImpedanceFailLimit = 10000;  // ohm
    int32_t LastStatusCode = 0;
    int32_t TrialDisplayMode = 0;     // 0 results, 1 current trial, 2 all trials
    // Filled by the console's sweep fetch; its five buffers hold a sweep each.
    // They are made when the test first previews or runs: a test that is
    // only reviewed has none (nullptr).
    TSweepRecord Sweep;

    int32_t StepCount() const override { return steps_.Count(); }
    const TOwnedList<TSTEPCLASS>& Steps() const { return steps_; }

    // Step i; -1 the current step; nullptr outside.
    TSTEPCLASS* GetStep(int32_t i) const;
    // From i (modulo the channel count) on, wrapping, the first channel of
    // the current step that is not disabled; i itself when all are.
    int32_t NextEnabledChannel(int32_t i) const;
    bool HasResults() const;
    bool HasMarkers() const;
    int32_t CountRecordedSteps() const;

    // Pupil sizes in mm (eye 0 OS, 1 OD); setting one sends both to the
    // stimulator.
    double GetPupilSize(int32_t eye) const;
    void SetPupilSize(int32_t eye, double mm);
    // 0 analysis, 1 export, 2 print settings; modified only when the text
    // changes other than in letter case.
    void SetSettingsText(int32_t kind, const QString& text);

    // A new step, made current.
    TSTEPCLASS* AddStep();
    void DeleteStep(int32_t i);
    // From the last step back, steps without results while more than one remains.
    void DeleteEmptySteps();
    // Every step's results, the comment and its valid flag; not modified.
    void ClearResults();
    // The current marker becomes i, at most the current step's last marker.
    void SelectMarker(int32_t i);
    // -1 the next step (wrapping), -2 the current one again, an index past
    // the end step 0, another negative one the last step. Console commands
    // of the selection are batched.
    void SelectStep(int32_t i);

    // The test or any step.
    bool IsModified() const;
    void SetModified(bool modified);

    // A one-step protocol from the parameter tables and the module's settings.
    void BuildDefaultProtocol();

    // The test table's copy functions.
    void GetParameter(TOutlineCode& entry) const;
    void SetParameter(const TOutlineCode& entry);

    // ---- run loop
    // The screen's callback for the command bits of every run timer tick
    // (1 run, 2 stop, 4 pause, 16 delete the newest results, 32 next step,
    // 64 preview, 128 previous step). The timer does nothing without it.
    std::function<void(int32_t bits)> NotifyCallback;
    // The step indexes still to be visited in the run, and per step the
    // trial count that its current visit records up to.
    std::vector<int32_t> RunList;
    std::vector<int32_t> VisitTargets;

    // Drops one button-box key, starts the 10 ms run timer and the
    // adaptation countdown of the test or its first step (the longer).
    void StartTimer();
    // One tick: the poll, then the callback with its bits. The timer is
    // stopped meanwhile, so that dialogs shown inside cannot re-enter.
    void RunTimer();
    QTimer* Timer() const { return runTimer_.get(); }
    // The work of one tick; returns the command bits.
    int32_t PollAcquisition();
    // A finished sweep into the run results: 0 nothing to do, 1 the result
    // is complete, 2 the operator ended the visit.
    int32_t ProcessTrial();
    // True when the run started.
    bool Start();
    void Stop();
    // A result that the last Stop of a run stored before it held its step's
    // trials per result: the run was stopped in the middle of it. Indexes
    // are 0-based.
    struct TShortResult {
        int32_t step = 0;
        int32_t channel = 0;
        int32_t result = 0;
        int32_t trials = 0;  // in the stored average
        int32_t wanted = 0;  // the step's trials per result
    };
    const std::vector<TShortResult>& ShortResults() const { return shortResults_; }
    void Pause();
    void Resume();
    void Preview();
    void SkipToNextStep();
    void SetRunState(int32_t state) { RunState = state; }
    void ResetSweep();
    // A message of the run: the button box is locked and tells the patient
    // to wait while it is shown. Returns the answer.
    int32_t AskUser(const QString& title, const QString& text, int32_t flags);
    // Seconds <= 0 clear the countdown.
    void StartAdaptation(int32_t seconds);
    // The run result and run sums of (step, channel); past the list those of
    // the channel at position channel; none while the lists are empty.
    TRESULTCLASS* GetRunResult(int32_t step, int32_t channel) const;
    std::span<int64_t> GetRunSums(int32_t step, int32_t channel);
    // The command bits of a button-box key (0 none, or while locked).
    int32_t PollButtonBox();
    // Every channel of the current step to the next eye (OS, OD, Both).
    void CycleEye();
    // The status message of a code on the screen and the button box. Code
    // 10: no trial has come within NoTrialBoundMs, and why where the sweep
    // tells (the console is not acquiring, or it waits for a trigger that
    // does not come).
    void ShowStatus(int32_t step, int32_t code);
    // How long a run may wait for its next trial (ms) before the screen
    // says that none comes: the console's skip after a start and the
    // step's first-trial delay, then twice what one trial takes at the
    // step's timing (a stimulus period, the trigger delay, the trial and
    // the inter-trial delay); never under kNoTrialLeastMs.
    static constexpr int64_t kNoTrialLeastMs = 3000;
    static int64_t NoTrialBoundMs(const TSTEPCLASS& step);
    // The tick count since which the run has waited for its next trial; 0
    // while it does not wait (stopped, paused, in a delay, before its first
    // poll).
    int64_t TrialWaitFrom = 0;

    // ---- step sequencing
    // Lets the stimulator and the console correct the step's settings.
    void ValidateStep(int32_t i);
    // The steps of a new run, in the sequencer's order.
    void BuildRunList();
    int32_t TakeNextRunStep();
    // Starts a visit to step p: the stimulator's answer, or false.
    bool BeginStepRun(int32_t p, bool freeTrials);
    void PrepareVisit(int32_t p);
    // After a result: true when the run has no step left to visit.
    bool FinishResult(bool stopRequested);
    void CreateRunResults(int32_t p);
    void ClearRunSums(int32_t p);
    // The run results of step p that hold data become results of their
    // channels; the others are freed. Those with fewer trials than the step
    // asks for are noted in `shortResults` when given.
    void StoreRunResults(int32_t p, std::vector<TShortResult>* shortResults = nullptr);
    void SetVisitTarget(int32_t p, int32_t n);
    int32_t GetVisitTarget(int32_t p) const;
    // Makes channel i of the current step current (0 past the end);
    // nothing for a negative or the current index. On the recording screen
    // the graph and the screen follow (test_display.cpp).
    void SelectChannel(int32_t i);

    // ---- hardware control
    // 1 impedance display on the button box, 2 held by the impedance
    // dialog, 0 off; switching on only while stopped.
    void SetMonitorMode(int32_t m);
    // The electrode impedances on the button box, when they changed.
    void ShowImpedances();
    // The monitor input relay, when the test's option asks for it.
    void SwitchMonitorInput(bool on);
    // Camera input of the console; the command's answer (0).
    int32_t SwitchCamera(int32_t n);

    // ---- test file (test_file.cpp)

    // Saves modes: 0 and 1 the protocol (with a checksum), 2 protocol and
    // results, 3 with the trials too. The file must exist; it is replaced
    // as a whole, so it ends with the last record written. Returns the
    // checksum (0 in modes 2 and 3).
    uint32_t SaveToFile(const QString& fileName, int mode);
    // Reads a test file of that mode; returns its checksum. A damaged file
    // raises ETAMRIXERROR and leaves the test as it was.
    uint32_t LoadFromFile(const QString& fileName, int mode);
    // The TEST and its steps. Reading keeps the test's channel count and
    // replaces the steps only when the whole tree was read.
    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;

    // ---- averaging (averaging.cpp, marker_measurement.cpp)

    // Each channel of the current step (last first) averages or merges its
    // displayed results; then the graph and the result display follow.
    void AverageResults();
    void MergeResults();
    // In every channel of the current step: -2 all results, -3 those not
    // displayed, -1 the current, -4 the last, else result i. Then all is
    // measured again and redrawn.
    void DeleteResults(int32_t i);
    // MeasureAll on every channel of every step that is shown and has results.
    void RemeasureAll();

    // ---- protocol services (protocol_services.cpp)

    // Step from moves to position to; the current step index stays.
    void MoveStep(int32_t from, int32_t to);
    // The checksum of the protocol as the test was loaded (0 for a built
    // default protocol); the protocol editor compares against it.
    uint32_t ProtocolChecksum = 0;
    // With more than one step: the description of every step with automatic
    // description becomes the values of the stimulus settings in which the
    // steps differ, or "Step n".
    void UpdateAutoDescriptions();
    // The protocol editor on this test, modally; with its answer 1 the
    // protocol is saved into the record's protocol file.
    int32_t EditProtocol(int32_t flags, TTESTRECORD& record);
    // Makes the protocol editor ready for this test (at creation).
    void PrepareProtocolEditor();
    // From start (0 when out of range), wrapping, the first step with the
    // same channel count, stimulus and timing, marker names and channel
    // filters as the given step; -1 when none.
    int32_t FindMatchingStep(const TSTEPCLASS& step, int32_t start) const;
    // The results of the other test's steps move into matching steps, or
    // into new copies of their steps while this test has fewer than 36.
    void AppendResultsFrom(TTESTCLASS& other);
    // The stimulator's spatial information of kind for the step's stimulus.
    int32_t GetSpatialInfo(const TSTEPCLASS& step, int32_t kind) const;

    // ---- display (test_display.cpp, trace_picking.cpp, marker_table.cpp)

    // Draws on the graph and fills the table from now on (either may be
    // none): hooks the graph's events and gives it the test's layout,
    // current channel, grid, labels and separate mode.
    void AttachDisplay(TGraph* graph, TCELLTable* table);
    // 0 off, 1 results, 2 channels, 3 steps; -1 only separates again.
    void SetOverlayMode(int32_t m);
    // 0 off, 1 on, 2 reverse.
    void SetSeparateMode(int32_t m);
    // 0 results, 1 the current trial, 2 all trials.
    void SetTrialDisplay(int32_t m);
    // Every result's screen offset and X shift become 0.
    void ResetOffsets();
    // Spreads the traces of the overlay over the data area.
    void AutoSeparate();
    // The sample of the channel's current result nearest in time to the
    // point, as displayed; the point itself during a run or without a trace.
    QPoint SnapToTrace(int32_t channel, QPoint point) const;
    // The graph cursor's readout to the screen.
    void ShowCursorText();
    // The graph's events.
    void OnDrawChannel(TGraph* graph, int channel, int mode);
    void OnAfterDraw(TGraph* graph, int channel, int mode);
    void OnChannelMouse(TGraph* graph, int channel, QPoint pixel, int button, int kind);
    // The marker table of the step, or of every step; with its header row,
    // and its note of the listed markers that have no normal limits and why.
    void FillMarkerTable(int32_t step, bool all);
    // That note: "No normal limits for P100: ..." a line per reason; empty
    // when every listed marker has its limits or no reason is known.
    QString MissingLimitsNote(int32_t step, bool all) const;

private:
    // The marker tables of the step's shown results, in table order.
    std::vector<const TCELLS*> ShownMarkerTables(int32_t step) const;
    // The marker table as last filled and the rows it was filled from: every
    // channel area asks for the table at each repaint, and an unchanged table
    // is left as it is.
    struct MarkerTableMemo {
        const TCELLTable* table = nullptr;
        int32_t optionCode = 0;
        int32_t sortOrder = 0;
        bool normals = false;
        std::vector<QStringList> sources;
        std::vector<QStringList> rows;
    };
    MarkerTableMemo markerTableMemo_;

    void TakeDisplayOptions();
    void PickTrace(TGraph& graph, int channel, QPoint value, QPoint pixel, int kind);
    // The part of a step selection that only the recording screen does.
    void SelectOnRecordingScreen(TSTEPCLASS& step, int32_t i);
    // The box text and the screen text of a step (status 8, line 0).
    void ShowStepOnBox(int32_t step, bool bothLines);
    // Sends boxText_ (Windows-1252 bytes) to a line of the button box.
    void SendBoxLine(int32_t line);
    void RedrawGraph(int32_t mode);
    // One step of making the next sweep's trials ahead of time, so that the
    // tick that completes a sweep does not wait for fresh memory: a missing
    // trial is made, or the next slice of one made earlier is filled with
    // zeros (the system hands out new memory page by page, and a slice
    // keeps each tick's share of that small).
    void PrepareSpareTrial();
    // The spare trial of run result channel i when one of that many points
    // was made (else nullptr); the samples its slices did not reach yet are
    // set to 0 now.
    std::unique_ptr<TTRIALCLASS> TakeSpareTrial(int32_t i, int32_t points);
    // The sweep buffers, made on first need.
    void EnsureSweepBuffers();

    TEngineContext* context_;
    int32_t modeFlags_;
    std::unique_ptr<TConsolePort> console_;
    std::unique_ptr<TDLLMODULE> stimulus_;
    std::array<std::vector<int32_t>, kAcquisitionChannels> sweepBuffers_;
    TOwnedList<TSTEPCLASS> steps_;
    // Run results and run sums at step x channel count + channel.
    std::vector<std::unique_ptr<TRESULTCLASS>> runResults_;
    std::vector<std::vector<int64_t>> runSums_;
    std::vector<TShortResult> shortResults_;
    std::array<std::unique_ptr<TTRIALCLASS>, kAcquisitionChannels> spareTrials_;
    // Samples of each spare trial set to 0 so far.
    std::array<int32_t, kAcquisitionChannels> spareZeroed_{};
    std::unique_ptr<QTimer> runTimer_;
    // Cleared by the destructor, so that a tick whose callback freed the
    // test touches nothing of it afterwards.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool inTick_ = false;
    // The button-box line being built; kept so that a tick's status text
    // reuses its memory.
    QByteArray boxText_;
    // The trigger configuration the console was given for the stimulator.
    int32_t triggerConfig_ = 0;
};

// ---------------------------------------------------------------- run loop helpers

// The clip limit of automatic rejection (nV): the channel's maximum voltage,
// or with flag 128 half the full scale of its graph axis divided by the
// trial scale divider; times the window range in percent.
int32_t ChannelRejectLevel(const TCHANCLASS& channel);
// The channel's filter, virtual-channel and input set-up on the console,
// batched; nothing in review. True.
bool SetupChannelHardware(TCHANCLASS& channel);
// Grounds the channel's input when the channel is grounded.
void GroundChannelInput(TCHANCLASS& channel);
// Puts the bar glyph (193 .. 200) of an impedance into a button-box area of
// two lines: the lower line at position, the upper line 17 bytes further.
void ImpedanceBarGlyph(QByteArray& area, int32_t position, int32_t ohms);
// Report lines of four (name, value, units, style) of the channel's filters.
void DescribeChannelFilters(const TCHANCLASS& channel, int32_t mode, TMODULELIST& list);
