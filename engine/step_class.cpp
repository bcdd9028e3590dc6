/*
 * A step of a test owns its channels and markers. Each result of each channel carries one label
 * per marker, so AddMarker and DeleteMarker change labels along with the marker list. Assign
 * copies another step's settings, markers included, onto a step with the same channel count. The
 * modified state spreads from the step down to its channels.
 */
#include "core/dll_module.h"
#include "engine/test_model.h"

namespace {
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

TSTEPCLASS::TSTEPCLASS(TTESTCLASS& test) : Test(&test) {
    SetFlag(sfAutoDescription, true);
    SamplePeriod = 1000;
    TrialsPerResult = 1;
    PostTriggerTime = 1000;
    AcquisitionSettings = GetAcquisitionData();
    for (int32_t c = 0; c < test.ChannelCount; ++c) AddChannel();
}

TSTEPCLASS::~TSTEPCLASS() = default;

TCHANCLASS* TSTEPCLASS::GetChannel(int32_t i) const {
    // -1 stands for the test's current channel.
    if (i == -1) i = Test->CurrentChannel;
    return channels_.At(i);
}

TMARKCLASS* TSTEPCLASS::GetMarker(int32_t i) const { return markers_.At(i); }

int32_t TSTEPCLASS::FindMarker(const QString& name) const {
    // Names match without regard to case; the first match's own Index is returned, not its
    // position.
    for (const auto& marker : markers_)
        if (SameName(marker->Name, name)) return marker->Index;
    return -1;
}

TCHANCLASS* TSTEPCLASS::AddChannel() { return &channels_.Append(std::make_unique<TCHANCLASS>(*this)); }

TMARKCLASS* TSTEPCLASS::AddMarker() {
    TMARKCLASS& added = markers_.Append(std::make_unique<TMARKCLASS>(this));
    // A new label for each existing result keeps label and marker counts equal.
    for (const auto& channel : channels_)
        for (const auto& result : channel->Results()) result->AddLabel();
    return &added;
}

void TSTEPCLASS::DeleteMarker(int32_t i) {
    // -1 removes every marker; any other out-of-range index changes nothing. Labels go first.
    if (i != -1 && !markers_.InRange(i)) return;
    for (const auto& channel : channels_)
        for (const auto& result : channel->Results()) result->DeleteLabel(i);
    if (i == -1) {
        markers_.Clear();
        return;
    }
    // The name is read before deletion, so markers relative to it lose that reference and their
    // relative flag.
    const QString name = markers_.At(i)->Name;
    for (const auto& marker : markers_) {
        if (SameName(marker->AmplitudeRelativeTo, name)) {
            marker->AmplitudeRelativeTo.clear();
            marker->SetFlag(mfAmplitudeRelative, false);
        }
        if (SameName(marker->PeriodRelativeTo, name)) {
            marker->PeriodRelativeTo.clear();
            marker->SetFlag(mfPeriodRelative, false);
        }
    }
    markers_.Delete(i);
}

bool TSTEPCLASS::HasResults() const {
    return channels_.Any([](const TCHANCLASS& channel) { return channel.HasResults(); });
}

void TSTEPCLASS::ClearResults() {
    // Only the step's own flag is cleared here; each channel handles its own.
    TRECORDCLASS::SetModified(false);
    for (const auto& channel : channels_) channel->ClearResults();
}

bool TSTEPCLASS::IsModified() const {
    return Modified() || channels_.Any([](const TCHANCLASS& channel) { return channel.IsModified(); });
}

void TSTEPCLASS::SetModified(bool modified) {
    TRECORDCLASS::SetModified(modified);
    for (const auto& channel : channels_) channel->SetModified(modified);
}

void TSTEPCLASS::UpdateStimulusPeriod() {
    if (TDLLMODULE* stimulus = Test->Stimulus()) StimulusPeriod = stimulus->StimulusPeriod(StimulusSettings);
}

bool TSTEPCLASS::ExecuteStimulus(int32_t mode, int32_t value, int32_t target) {
    TDLLMODULE* stimulus = Test->Stimulus();
    // In review mode, or without a stimulus module, the call counts as done.
    if ((Test->ModeFlags() & tmReview) || !stimulus) return true;
    // The module gets the address of {0, value, target}, which is valid only during the call.
    int32_t progress[3] = {0, value, target};
    return stimulus->Execute(StimulusSettings, mode, reinterpret_cast<intptr_t>(progress)) != 0;
}

void TSTEPCLASS::AssignStimulus(const TSTEPCLASS& from) {
    StimulusSettings = from.StimulusSettings;
    LastStimulusSettings = from.StimulusSettings;
    StimulusPeriod = from.StimulusPeriod;
}

void TSTEPCLASS::AssignAcquisition(const TSTEPCLASS& from) {
    SetAcquisitionData(from.AcquisitionSettings);
    PointsPerTrial = from.PointsPerTrial;
    TrialsPerResult = from.TrialsPerResult;
    SamplePeriod = from.SamplePeriod;
    AcquisitionFlags = from.AcquisitionFlags;
    AutoZeroStart = from.AutoZeroStart;
    AutoZeroRange = from.AutoZeroRange;
    PreTriggerTime = from.PreTriggerTime;
    PostTriggerTime = from.PostTriggerTime;
    InterTrialDelay = from.InterTrialDelay;
    FirstTrialDelay = from.FirstTrialDelay;
    TriggerDelay = from.TriggerDelay;
    XDuration = from.XDuration;
    XStart = from.XStart;
    XZero = from.XZero;
    XTicks = from.XTicks;
}

void TSTEPCLASS::Assign(const TSTEPCLASS& from) {
    // Steps with a different channel count stay unchanged, without notice.
    if (ChannelCount() != from.ChannelCount()) return;
    TakeVersion(from);
    AdaptationTime = from.AdaptationTime;
    Description = from.Description;
    ResultDelay = from.ResultDelay;
    // The display-disabled flag ends up clear whatever from holds.
    SetFlags(from.FlagWord() & ~sfDisplayDisabled);
    PrintStart = from.PrintStart;
    PrintRange = from.PrintRange;
    DisplayText = from.DisplayText;
    ResultsPerRun = from.ResultsPerRun;
    AssignStimulus(from);
    AssignAcquisition(from);
    for (int32_t c = 0; c < ChannelCount(); ++c) CopyChannelSettings(*channels_.At(c), *from.channels_.At(c));
    // Clearing also removes every label; each added marker then adds one back per result.
    DeleteMarker(-1);
    for (const auto& marker : from.markers_) AddMarker()->Assign(*marker);
    TRECORDCLASS::SetModified(true);
}
