/*
 * Implements a channel's own state within a step: its defaults, change tracking, its list of
 * results with a current index, the colour given to each new result, and its amplifier settings
 * kept both as fields and as colon-separated text. Results are added, adopted or deleted through
 * the channel, which keeps each result's index and the current result consistent. GetAmplifierData
 * and SetAmplifierData convert between the fields and the text, and CopyChannelSettings copies
 * settings only, never results.
 */
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/tamrix_error.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/graph.h"

#include <QColor>

#include <algorithm>
#include <climits>
#include <cmath>

// ---------------------------------------------------------------- TCHANCLASS

TCHANCLASS::TCHANCLASS(TSTEPCLASS& step) : Test(step.Test), Step(&step) {
    // -1 means no current result, so GetResult(-1) gives nullptr until a result is added or
    // adopted.
    CurrentResult = -1;
    YZero = 0.5;
    YTicks = 6;
    WindowRange = 100;
}

TCHANCLASS::~TCHANCLASS() = default;

// The channel counts as changed when its own flag is set or any one of its results reports a
// change.
bool TCHANCLASS::IsModified() const {
    return Modified() || results_.Any([](const TRESULTCLASS& result) { return result.IsModified(); });
}

void TCHANCLASS::SetModified(bool modified) {
    TRECORDCLASS::SetModified(modified);
    for (const auto& result : results_) result->SetModified(modified);
}

// -1 stands for the current result; any other negative index gives nullptr, and an index past the
// end raises an error instead.
TRESULTCLASS* TCHANCLASS::GetResult(int32_t i) const {
    if (i == -1) i = CurrentResult;
    if (i < 0) return nullptr;
    if (i >= results_.Count())
        throw ETAMRIXERROR(QStringLiteral("Result %1 does not exist; the channel has %2")
                               .arg(i)
                               .arg(results_.Count()));
    return results_.At(i);
}

TRESULTCLASS* TCHANCLASS::AddResult() {
    TRESULTCLASS& added = results_.Append(std::make_unique<TRESULTCLASS>(*Step, *this));
    CurrentResult = added.Index;
    return &added;
}

// Binds the result to this channel, gives it the step's stimulus and acquisition settings and the
// channel's amplifier settings and eye, and makes it current. Its index is the count before
// appending. Combined averages (Combined 1) take the average colour; any other result gets
// NextResultColour.
void AdoptResult(TCHANCLASS& channel, std::unique_ptr<TRESULTCLASS> result) {
    TSTEPCLASS& step = *channel.Step;
    result->Test = channel.Test;
    result->Step = &step;
    result->Channel = &channel;
    result->StimulusSettings = step.StimulusSettings;
    result->AcquisitionSettings = step.AcquisitionSettings;
    result->AmplifierSettings = channel.AmplifierSettings;
    result->Eye = channel.Eye;
    const int32_t index = channel.ResultCount();
    result->Index = index;
    result->Colour = result->Combined == 1 ? channel.Test->Context().State().AverageResultColor
                                           : NextResultColour(*channel.Test, index);
    TRESULTCLASS& added = channel.results_.Append(std::move(result));
    channel.CurrentResult = added.Index;
}

// Index 0, an empty colour list or cycling turned off give the new-result colour. Otherwise the
// choice starts at that colour's place in the list (0 when absent) and steps forward by index,
// wrapping. With 4 colours, the new colour at place 2 and index 3, entry is (2+3)%4 = 1.
int32_t NextResultColour(const TTESTCLASS& test, int32_t index) {
    const TEngineContext& context = test.Context();
    const int32_t newColour = context.State().NewResultColor;
    const QList<int32_t>& colours = context.ResultColours;
    if (!test.GetFlag(tfCycleResultColours) || index == 0 || colours.isEmpty()) return newColour;
    const int32_t count = static_cast<int32_t>(colours.size());
    const int32_t position = std::max<int32_t>(static_cast<int32_t>(colours.indexOf(newColour)), 0);
    int32_t entry = static_cast<int32_t>((static_cast<int64_t>(position) + index) % count);
    if (entry < 0) entry += count;
    if (test.Graph) {
        const QColor area = test.Graph->GetColor(TGraph::kDataBackground);
        // The background is packed as blue<<16 | green<<8 | red so it compares with the stored
        // colour values; an entry equal to it is skipped for the next one.
        const int32_t areaColour = area.isValid() ? (area.blue() << 16 | area.green() << 8 | area.red()) : -1;
        if (colours.at(entry) == areaColour) entry = (entry + 1) % count;
    }
    return colours.at(entry);
}

// -1 is the current result and -4 the last one; other out-of-range indices are ignored. The
// current index is pulled back to the new last result, or to -1 when none remain.
void TCHANCLASS::DeleteResult(int32_t i) {
    if (i == -1) i = CurrentResult;
    else if (i == -4) i = results_.Count() - 1;
    if (!results_.InRange(i)) return;
    results_.Delete(i);
    if (CurrentResult >= results_.Count()) CurrentResult = results_.Count() - 1;
    TRECORDCLASS::SetModified(true);
}

void TCHANCLASS::ClearResults() {
    results_.Clear();
    CurrentResult = -1;
    // Clearing marks the channel unchanged, whereas deleting a single result marks it changed.
    TRECORDCLASS::SetModified(false);
}

// -1 steps the scale through 1, 2, 5, 10 and back to 1; a scale outside that cycle restarts at 1.
void TCHANCLASS::SetTrialScale(int32_t divider) {
    if (divider != -1) {
        TrialScale = divider;
        return;
    }
    switch (TrialScale) {
        case 1: TrialScale = 2; break;
        case 2: TrialScale = 5; break;
        case 5: TrialScale = 10; break;
        default: TrialScale = 1; break;
    }
}

bool TCHANCLASS::HasResults() const {
    return results_.Any([](const TRESULTCLASS& result) { return result.ValidPoints > 0; });
}

int32_t TCHANCLASS::CountDisplayedResults() const {
    return results_.CountIf([](const TRESULTCLASS& result) { return result.GetFlag(1); });
}

// Fields 1 and 10 are fixed values, and MaxVoltage is stored divided by 1000.
QString TCHANCLASS::GetAmplifierData() const {
    TMODULELIST items;
    items.SetString(0, QStringLiteral("AMPLIFIER"));
    items.SetInteger(1, 256);
    items.SetFloat(2, HighCut);
    items.SetFloat(3, LowCut);
    items.SetInteger(4, WindowRange);
    items.SetInteger(5, MaxVoltage / 1000);
    items.SetInteger(6, Gain);
    items.SetBoolean(7, LineFilter);
    items.SetBoolean(8, AutoReject);
    items.SetBoolean(9, FilterDisabled);
    items.SetString(10, QStringLiteral("0"));
    return JoinText(QLatin1Char(':'), items);
}

// Non-finite cut-offs become 0. The voltage field is multiplied by 1000 and set to 0 when it
// leaves the int32 range, so 3000000 becomes 3e9 and then 0. The text is kept exactly as given.
void TCHANCLASS::SetAmplifierData(const QString& text) {
    TMODULELIST items;
    SplitText(text, QLatin1Char(':'), items);
    const double high = items.GetFloat(2);
    const double low = items.GetFloat(3);
    HighCut = std::isfinite(high) ? high : 0;
    LowCut = std::isfinite(low) ? low : 0;
    WindowRange = items.GetInteger(4);
    const int64_t maxVoltage = static_cast<int64_t>(items.GetInteger(5)) * 1000;
    MaxVoltage = maxVoltage > INT32_MAX || maxVoltage < INT32_MIN ? 0 : static_cast<int32_t>(maxVoltage);
    Gain = items.GetInteger(6);
    LineFilter = items.GetBoolean(7);
    AutoReject = items.GetBoolean(8);
    FilterDisabled = items.GetBoolean(9);
    AmplifierSettings = text;
    TRECORDCLASS::SetModified(true);
}

// Copies settings and flags but no results, so the copy's current result is reset to -1.
void CopyChannelSettings(TCHANCLASS& to, const TCHANCLASS& from) {
    to.TakeVersion(from);
    to.Description = from.Description;
    to.AmplifierSettings = from.AmplifierSettings;
    to.YScaling = from.YScaling;
    to.SetFlags(from.FlagWord());
    to.TrialScale = from.TrialScale;
    to.YStart = from.YStart;
    to.YZero = from.YZero;
    to.YTicks = from.YTicks;
    to.Eye = from.Eye;
    to.ElectrodeType = from.ElectrodeType;
    to.VirtualWord = from.VirtualWord;
    to.HighCut = from.HighCut;
    to.LowCut = from.LowCut;
    to.WindowRange = from.WindowRange;
    to.MaxVoltage = from.MaxVoltage;
    to.Gain = from.Gain;
    to.LineFilter = from.LineFilter;
    to.AutoReject = from.AutoReject;
    to.FilterDisabled = from.FilterDisabled;
    to.CurrentResult = -1;
    to.TRECORDCLASS::SetModified(true);
}
