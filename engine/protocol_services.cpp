// Operations on a whole protocol: automatic step descriptions, the
// stimulus dialog, and merging the results of other stored tests into the
// shown one by matching their steps.
#include "core/conversions.h"
#include "core/dll_module.h"
#include "core/module_list.h"
#include "engine/test_model.h"

#include <array>
#include <vector>

namespace {

// A test holds at most this many steps.
constexpr int32_t kMaxSteps = 36;

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The line of a report list (four lines per setting) that names the
// setting: lines 0, 4, 8, ... compared without regard to case; -1 when none.
int FindLineFrom(const TMODULELIST& list, const QString& name, int stride) {
    for (int i = 0; i < list.Count(); i += stride)
        if (SameText(list.Strings(i), name)) return i;
    return -1;
}

// Whether two settings texts of ":"-separated items differ at the items.
bool ItemsDiffer(const QString& a, const QString& b, std::span<const int32_t> codes) {
    TMODULELIST first, second;
    SplitText(a, QLatin1Char(':'), first);
    SplitText(b, QLatin1Char(':'), second);
    int32_t changed = 0;
    ParameterListsDiffer(first, second, codes, changed);
    return changed != 0;
}

// Items compared as reals.
constexpr int32_t kReal = 1 << 12;

}  // namespace

// ---------------------------------------------------------------- descriptions

void DescribeStepStimulus(const TSTEPCLASS& step, int32_t mode, TMODULELIST& list) {
    list.Clear();
    if (TDLLMODULE* stimulus = step.Test->Stimulus())
        stimulus->DescribeSettings(mode, step.LastStimulusSettings, step.StimulusSettings, list);
}

void TTESTCLASS::UpdateAutoDescriptions() {
    const int32_t count = StepCount();
    if (count <= 1) return;

    // Each step's report; a line's object value is the checksum of its text.
    std::vector<TMODULELIST> reports(static_cast<std::size_t>(count));
    for (int32_t s = 0; s < count; ++s) {
        TMODULELIST& report = reports[static_cast<std::size_t>(s)];
        DescribeStepStimulus(*GetStep(s), 0, report);
        for (int i = 0; i < report.Count(); ++i) report.PutObject(i, static_cast<intptr_t>(report.LineChecksum(i)));
    }

    // The settings in order of first appearance, each with the checksum of
    // its value where it first appeared.
    struct Setting {
        QString name;
        intptr_t value;
    };
    std::vector<Setting> settings;
    for (const TMODULELIST& report : reports)
        for (int i = 0; i < report.Count(); i += 4) {
            const QString name = report.Strings(i);
            bool known = false;
            for (const Setting& setting : settings) known = known || SameText(setting.name, name);
            if (!known) settings.push_back({name, i + 1 < report.Count() ? report.Objects(i + 1) : 0});
        }

    std::vector<QString> differing;
    for (const Setting& setting : settings)
        for (const TMODULELIST& report : reports) {
            const int line = FindLineFrom(report, setting.name, 4);
            const intptr_t value = line >= 0 && line + 1 < report.Count() ? report.Objects(line + 1) : 0;
            if (line < 0 || value != setting.value) {
                differing.push_back(setting.name);
                break;
            }
        }

    for (int32_t s = 0; s < count; ++s) {
        TSTEPCLASS& step = *GetStep(s);
        if (!step.GetFlag(sfAutoDescription)) continue;
        const TMODULELIST& report = reports[static_cast<std::size_t>(s)];
        QString description;
        for (std::size_t k = 0; k < differing.size(); ++k) {
            const int line = FindLineFrom(report, differing[k], 4);
            if (description.size() >= 100 || line < 0) continue;
            description += report.GetLine(line + 1) + report.GetLine(line + 2);
            if (k + 1 < differing.size()) description += QLatin1Char(' ');
        }
        step.Description = description.isEmpty() ? QStringLiteral("Step %1").arg(s + 1) : description;
    }
}

int32_t TSTEPCLASS::EditStimulus(int32_t flags) {
    TDLLMODULE* stimulus = Test->Stimulus();
    if (!stimulus) return 2;
    const int32_t answer = stimulus->ShowDialog(StimulusSettings, flags, 0);
    if (answer == 1 && !SameText(StimulusSettings, LastStimulusSettings)) {
        LastStimulusSettings = StimulusSettings;
        UpdateStimulusPeriod();
        Test->UpdateAutoDescriptions();
        LoadNormals();
        Test->SetModified(true);
    }
    return answer;
}

int32_t TTESTCLASS::GetSpatialInfo(const TSTEPCLASS& step, int32_t kind) const {
    return stimulus_ ? stimulus_->SpatialInfo(step.StimulusSettings, kind, 0) : 0;
}

// ---------------------------------------------------------------- matching steps

int32_t TSTEPCLASS::SettingsDiffer(const TSTEPCLASS& other) const {
    if (TDLLMODULE* stimulus = Test->Stimulus()) {
        if (stimulus->SettingsChanged(StimulusSettings, other.StimulusSettings) == 1) return 1;
    } else if (!SameText(StimulusSettings, other.StimulusSettings)) {
        // Without the stimulator (a test only read) the texts themselves
        // must agree.
        return 1;
    }
    static constexpr std::array<int32_t, 3> kTiming = {kReal | 2, kReal | 3, kReal | 4};
    return ItemsDiffer(AcquisitionSettings, other.AcquisitionSettings, kTiming) ? 1 : 0;
}

bool AmplifierSettingsDiffer(const TCHANCLASS& channel, const TCHANCLASS& other) {
    static constexpr std::array<int32_t, 2> kCutOffs = {kReal | 2, kReal | 3};
    return ItemsDiffer(channel.AmplifierSettings, other.AmplifierSettings, kCutOffs);
}

int32_t TTESTCLASS::FindMatchingStep(const TSTEPCLASS& step, int32_t start) const {
    const int32_t count = StepCount();
    if (start < 0 || start >= count) start = 0;
    for (int32_t k = 0; k < count; ++k) {
        const TSTEPCLASS& s = *GetStep((start + k) % count);
        // Steps of different channel counts cannot hold each other's results.
        if (s.ChannelCount() != step.ChannelCount()) continue;
        if (s.SettingsDiffer(step) != 0) continue;
        if (s.MarkerCount() != step.MarkerCount()) continue;
        bool same = true;
        for (int32_t m = 0; same && m < s.MarkerCount(); ++m) same = s.GetMarker(m)->Name == step.GetMarker(m)->Name;
        for (int32_t c = 0; same && c < s.ChannelCount(); ++c)
            same = !AmplifierSettingsDiffer(*s.GetChannel(c), *step.GetChannel(c));
        if (same) return s.Index;
    }
    return -1;
}

void TTESTCLASS::MoveStep(int32_t from, int32_t to) { steps_.Move(from, to); }

void TTESTCLASS::AppendResultsFrom(TTESTCLASS& other) {
    int32_t position = 0;
    for (const auto& from : other.Steps()) {
        if (!from->HasResults()) continue;
        position = FindMatchingStep(*from, position);
        if (position >= 0) {
            GetStep(position)->MoveResultsFrom(*from);
        } else if (StepCount() < kMaxSteps) {
            TSTEPCLASS* added = AddStep();
            added->Assign(*from);
            added->MoveResultsFrom(*from);
        }
    }
}

void TSTEPCLASS::MoveResultsFrom(TSTEPCLASS& other) {
    for (int32_t c = 0; c < ChannelCount(); ++c)
        if (TCHANCLASS* from = other.GetChannel(c)) MoveChannelResults(*GetChannel(c), *from);
}

void MoveChannelResults(TCHANCLASS& channel, TCHANCLASS& other) {
    if (AmplifierSettingsDiffer(channel, other)) return;
    while (other.results_.Count() > 0) {
        std::unique_ptr<TRESULTCLASS> result = other.results_.Take(0);
        TRESULTCLASS* moved = result.get();
        AdoptResult(channel, std::move(result));
        // Only the current result keeps its trials in memory.
        if (other.results_.Count() > 0)
            moved->ReleaseTrials();
        else
            moved->SwapOutTrials();
    }
    other.CurrentResult = -1;
}
