/*
 * Holds the five constant parameter tables (test, step general, step acquisition, channel, marker)
 * and turns their rows into outline entries that are applied to the working model.
 * ForEachTableDefault builds an entry from each row and, where the host's module parameters hold
 * the row's key, replaces the row's default with the module's current value or item index. It then
 * stamps the table's category on the entry and hands it on. ApplyOutlineCode routes an entry by
 * the high 16 bits of that category to the test, the current step, that step's current channel or
 * the test's current marker. Because of this, marker defaults must select their marker first,
 * while channel defaults go straight to the given channel.
 */
#include "engine/parameter_tables.h"

#include "core/attributes.h"
#include "core/module_list.h"
#include "engine/engine_context.h"
#include "engine/test_kind.h"
#include "engine/test_model.h"

#include <algorithm>

namespace {

// One-letter aliases for the editor kinds, so that each table row fits on one line.
constexpr uint8_t F = okNone;        // folder
constexpr uint8_t V = okValueField;  // value field
constexpr uint8_t T = okToggle;      // toggle

// Rows are matched to the model by Id and grouped under the folder whose Id is their Parent.
// Folders nest: "Printer Page 1" (57) sits under "Printer options" (16). Ids are not in row order
// (48 follows 5), and ApplyTableDefaults' lastIndex counts array positions, not Ids. Inserting a
// row therefore shifts which rows a given lastIndex covers.
constexpr TParameterRow kTest[] = {
    {"Global", 99, 0, F, "", "", 0, 0, 0, ""},
    {"Adaptation time", 1, 99, V, "0", "Test Adaptation Time", 0, 0, 0, ""},
    {"Save trials", 2, 99, T, "False", "Save Trials", 0, 0, 0, ""},
    {"Option Code", 3, 99, V, "0", "Test Option Code", 1, 0, 0, ""},
    {"Step sequencing", 4, 99, V, "0", "Step Sequencer", 0, 0, 1, ""},
    {"Trial interleaving", 5, 99, V, "100", "Step Percent", 0, 0, 0, ""},
    {"Check impedance before test", 48, 99, T, "False", "", 0, 0, 0, ""},
    {"High gain headbox", 25, 99, T, "False", "", 0, 0, 0, ""},
    {"Enable stimulator on exit", 26, 99, T, "False", "", 0, 0, 0, ""},
    {"Switch monitor input on pause", 52, 99, T, "False", "", 0, 0, 0, ""},
    {"Enable USB Camera", 56, 99, T, "False", "", 0, 0, 0, ""},
    {"Sequential Eye Recording", 49, 0, F, "", "", 0, 0, 0, ""},
    {"Enabled", 47, 49, T, "False", "", 0, 0, 0, ""},
    {"Right eye uses channel 2", 50, 49, T, "False", "", 0, 0, 0, ""},
    {"Right input is inverted", 51, 49, T, "True", "", 0, 0, 0, ""},
    {"Normals", 6, 0, F, "", "", 0, 0, 0, ""},
    {"Enabled", 7, 6, T, "False", "", 0, 0, 0, ""},
    {"By Sex", 8, 6, T, "False", "", 0, 0, 0, ""},
    {"By Age", 9, 6, T, "False", "", 0, 0, 0, ""},
    {"By Pupil size", 10, 6, T, "False", "", 0, 0, 0, ""},
    {"Screen display options", 11, 0, F, "", "", 0, 0, 0, ""},
    {"Layout", 12, 11, V, "1", "Display Layout", 0, 0, 1, ""},
    {"Grid", 13, 11, T, "False", "Display Grid", 0, 0, 0, ""},
    {"Table", 14, 11, T, "False", "Display Table", 0, 0, 0, ""},
    {"Cycle colors", 15, 11, T, "False", "Cycle Result Colors", 0, 0, 0, ""},
    {"Overlay mode", 27, 11, V, "", "Display Overlay", 0, 0, 1, ""},
    {"Printer options", 16, 0, F, "", "", 0, 0, 0, ""},
    {"Orientation", 20, 16, V, "False", "Print Orientation", 0, 0, 1, ""},
    {"Thicken traces", 53, 16, T, "False", "", 0, 0, 0, ""},
    {"Black & white only", 54, 16, T, "False", "", 0, 0, 0, ""},
    {"Step clip region", 21, 16, T, "False", "Print Clip Region", 0, 0, 0, ""},
    {"All steps", 24, 16, T, "False", "Print All Steps", 0, 0, 0, ""},
    {"Printer Page 1", 57, 16, F, "", "", 0, 0, 0, ""},
    {"Graphs", 17, 57, T, "True", "Print Graphs", 0, 0, 0, ""},
    {"Notes", 23, 57, T, "False", "Print Notes", 0, 0, 0, ""},
    {"Step parameters", 22, 57, T, "False", "Print Parameters", 0, 0, 0, ""},
    {"Marker table", 18, 57, T, "False", "Print Marker Table", 0, 0, 0, ""},
    {"Summary table", 19, 57, T, "False", "Print Result Summary", 0, 0, 0, ""},
    {"Analysis table", 28, 57, T, "False", "Print Analysis Table", 0, 0, 0, ""},
    {"Printer Page 2", 58, 16, F, "", "", 0, 0, 0, ""},
    {"Graphs", 59, 58, T, "False", "", 0, 0, 0, ""},
    {"Notes", 60, 58, T, "False", "", 0, 0, 0, ""},
    {"Step parameters", 61, 58, T, "False", "", 0, 0, 0, ""},
    {"Marker table", 62, 58, T, "False", "", 0, 0, 0, ""},
    {"Summary table", 63, 58, T, "False", "", 0, 0, 0, ""},
    {"Analysis table", 64, 58, T, "False", "", 0, 0, 0, ""},
    {"Export options", 29, 0, F, "", "", 0, 0, 0, ""},
    {"Filename", 30, 29, V, "", "", 0, 1, 0, "|SMN:0:30:0:0:0:0"},
    {"Contents table", 31, 29, T, "False", "Export Contents table", 0, 0, 0, ""},
    {"Patient table", 32, 29, T, "True", "Export Patient Table", 0, 0, 0, ""},
    {"Data table", 33, 29, T, "False", "Export Data Table", 0, 0, 0, ""},
    {"Marker table", 34, 29, T, "True", "Export Marker Table", 0, 0, 0, ""},
    {"Result summary table", 35, 29, T, "False", "Export Summary Table", 0, 0, 0, ""},
    {"Analysis table", 36, 29, T, "False", "Export Analysis Table", 0, 0, 0, ""},
    {"Stimulus table", 37, 29, T, "False", "Export Stimulus Table", 0, 0, 0, ""},
    {"Titles", 38, 29, T, "True", "Export Titles", 0, 0, 0, ""},
    {"All steps", 39, 29, T, "True", "Export All Steps", 0, 0, 0, ""},
    {"All channels", 40, 29, T, "True", "Export All Channels", 0, 0, 0, ""},
    {"All results", 41, 29, T, "False", "Export All Results", 0, 0, 0, ""},
    {"Trials column", 42, 29, T, "False", "Export Trials Column", 0, 0, 0, ""},
    {"Results column", 43, 29, T, "True", "Export Results Column", 0, 0, 0, ""},
    {"Data contents", 44, 29, T, "True", "Export Data Contents", 0, 0, 0, ""},
    {"Black & white only", 55, 29, T, "False", "", 0, 0, 0, ""},
    {"Vertical tables", 45, 29, T, "True", "Export Vertical Tables", 0, 0, 0, ""},
};

// The folder row carries Id 0, the same value its direct rows use as Parent. "Warning sounds" (12)
// and "Printer clip region" (8) collect the rows whose Parent is 12 or 8.
constexpr TParameterRow kStepGeneral[] = {
    {"General", 0, 0, F, "", "", 0, 0, 0, ""},
    {"Description", 1, 0, V, "", "", 0, 1, 0, "|SMN:0:30:0:0:0:0"},
    {"Auto description", 2, 0, T, "True", "", 0, 0, 0, ""},
    {"Results per run", 3, 0, V, "1", "Step Results Per Run", 0, 0, 0, ""},
    {"Time between results", 4, 0, V, "0", "Result Delay Time", 0, 0, 0, ""},
    {"Adaptation time", 5, 0, V, "0", "Step Adaptation Time", 0, 0, 0, ""},
    {"Stimulate between results", 11, 0, T, "False", "", 0, 0, 0, ""},
    {"Display text at step start", 6, 0, T, "False", "", 0, 0, 0, ""},
    {"Text to display", 7, 0, V, "", "", 0, 1, 0, "|SMN:0:100:0:0:0:0"},
    {"Warning sounds", 12, 0, F, "", "", 0, 0, 0, ""},
    {"Warn before start of result", 13, 12, T, "False", "", 0, 0, 0, ""},
    {"Warn before start of trial", 14, 12, T, "False", "", 0, 0, 0, ""},
    {"Printer clip region", 8, 0, F, "", "", 0, 0, 0, ""},
    {"Start time", 9, 8, V, "0", "Step Print Clip Start", 0, 0, 0, ""},
    {"Range", 10, 8, V, "0", "Step Print Clip Range", 0, 0, 0, ""},
};

// Only the sample frequency and the two trial-time rows are marked Restricted (1). Those are the
// values the Set functions check against what a sweep buffer can record.
constexpr TParameterRow kStepAcquisition[] = {
    {"Acquisition", 0, 0, F, "", "", 0, 0, 0, ""},
    {"Sample frequency", 1, 0, V, "1000", "Sample Frequency", 1, 0, 0, ""},
    {"Trial pre-trigger time", 2, 0, V, "0", "Trial pre-trigger", 1, 0, 0, ""},
    {"Trial post-trigger time", 3, 0, V, "1000", "Trial duration", 1, 0, 0, ""},
    {"Trials per result", 4, 0, V, "1", "Trials per result", 0, 0, 0, ""},
    {"First trial delay", 5, 0, V, "0", "First trial delay", 0, 0, 0, ""},
    {"Inter trial delay", 6, 0, V, "0", "Inter trial delay", 0, 0, 0, ""},
    {"Trigger delay", 13, 0, V, "0", "Trigger Delay", 0, 0, 0, ""},
    {"Baseline removal", 7, 0, T, "False", "Baseline Removal", 0, 0, 0, ""},
    {"Manual rejection of trials", 8, 0, T, "False", "", 0, 0, 0, ""},
    {"Autozero", 9, 0, F, "", "", 0, 0, 0, ""},
    {"Enabled", 10, 9, T, "True", "Autozero Enabled", 0, 0, 0, ""},
    {"Autozero pre-trigger", 11, 9, V, "0", "Autozero Pre-trigger", 0, 0, 0, ""},
    {"Autozero range", 12, 9, V, "0", "Autozero Range", 0, 0, 0, ""},
};

// Toggles with an empty Default ("Filter notch enabled", the rejection "Enabled") get a value only
// when their key resolves against the module. Otherwise they are applied with empty text. The two
// virtual-channel value rows carry their own descriptors, because they have no module key.
constexpr TParameterRow kChannel[] = {
    {"Channel", 0, 0, F, "", "", 0, 0, 0, ""},
    {"Name", 1, 0, V, "", "Channel Names", 1, 0, 0, ""},
    {"Enabled", 2, 0, T, "True", "", 0, 0, 0, ""},
    {"Filter enabled", 4, 0, T, "False", "", 1, 0, 0, ""},
    {"Filter low frequency cutoff", 5, 0, V, "0", "", 1, 0, 0, ""},
    {"Filter high frequency cutoff", 6, 0, V, "1000", "", 1, 0, 0, ""},
    {"Filter notch enabled", 7, 0, T, "", "Line Filter", 0, 0, 0, ""},
    {"Gain", 8, 0, V, "1", "Gain", 0, 0, 0, ""},
    {"Y Axis scaling", 9, 0, V, "10", "Channel Axis Scale", 0, 0, 0, ""},
    {"Trial scaling divider", 10, 0, V, "1", "Channel Trial Divide", 0, 0, 0, ""},
    {"Positive is up on axis", 11, 0, T, "True", "Channel Positive Up", 0, 0, 0, ""},
    {"Invert input polarity", 23, 0, T, "False", "", 0, 0, 0, ""},
    {"Eye being tested", 12, 0, V, "", "Channel Eye Tested", 0, 0, 1, ""},
    {"Electrode type", 13, 0, V, "", "", 0, 0, 1, ""},
    {"Automatic rejection", 14, 0, F, "", "", 0, 0, 0, ""},
    {"Enabled", 15, 14, T, "", "Auto Reject", 0, 0, 0, ""},
    {"Maximum voltage", 16, 14, V, "1000", "Max Voltage", 0, 0, 0, ""},
    {"Window range", 17, 14, V, "100", "Reject level", 0, 0, 0, ""},
    {"Use Graph maximum", 24, 14, T, "False", "", 0, 0, 0, ""},
    {"Virtual channel", 18, 0, F, "", "", 0, 0, 0, ""},
    {"Enabled", 19, 18, T, "False", "", 1, 0, 0, ""},
    {"Channel to virtualize", 20, 18, V, "1", "", 1, 0, 0, "1|2|3|4|5|IRN:0:1:0:0:0:0"},
    {"Subtract another channel", 21, 18, T, "False", "", 1, 0, 0, ""},
    {"Channel to subtract", 22, 18, V, "1", "", 1, 0, 0, "1|2|3|4|5|IRN:0:1:0:0:0:0"},
};

// The "Apply to channels" rows cover channels 1 to 5, the same count that kMarkerChannelRows caps
// the EOG channel mask at. The relative-to rows default to the same name that "Name" defaults to.
constexpr TParameterRow kMarker[] = {
    {"Marker", 0, 0, F, "", "", 0, 0, 0, ""},
    {"Name", 1, 0, V, "P100", "Marker Names", 1, 0, 0, ""},
    {"Display values", 2, 0, F, "", "", 0, 0, 0, ""},
    {"Display period", 3, 2, T, "True", "Marker Time", 0, 0, 0, ""},
    {"Period is relative", 4, 2, T, "False", "", 0, 0, 0, ""},
    {"Period is relative to", 5, 2, V, "P100", "", 0, 0, 0, ""},
    {"Display amplitude", 6, 2, T, "True", "Marker Amplitude", 0, 0, 0, ""},
    {"Amplitude is relative", 7, 2, T, "False", "", 0, 0, 0, ""},
    {"Amplitude is relative to", 8, 2, V, "P100", "", 0, 0, 0, ""},
    {"Amplitude is averaged", 21, 2, V, "1", "Marker Averaged Over", 0, 0, 0, ""},
    {"Amplitude is positive", 23, 2, T, "False", "", 0, 0, 0, ""},
    {"Amplitude is RMS", 24, 2, T, "False", "", 0, 0, 0, ""},
    {"Add to marker average", 22, 2, T, "False", "", 0, 0, 0, ""},
    {"Placement", 9, 0, F, "", "", 0, 0, 0, ""},
    {"Visible on screen", 10, 9, T, "True", "", 0, 0, 0, ""},
    {"Automatic placement", 11, 9, T, "True", "Marker Amplitude", 0, 0, 0, ""},
    {"Placement mode", 12, 9, V, "0", "Marker Type", 0, 0, 1, ""},
    {"Peak start time", 13, 9, V, "0", "Marker Start Time", 0, 0, 0, ""},
    {"Peak range time", 14, 9, V, "0", "Marker Range Time", 0, 0, 0, ""},
    {"Apply to channels", 15, 0, F, "", "", 0, 0, 0, ""},
    {"Channel 1", 16, 15, T, "True", "", 0, 0, 0, ""},
    {"Channel 2", 17, 15, T, "False", "", 0, 0, 0, ""},
    {"Channel 3", 18, 15, T, "False", "", 0, 0, 0, ""},
    {"Channel 4", 19, 15, T, "False", "", 0, 0, 0, ""},
    {"Channel 5", 20, 15, T, "False", "", 0, 0, 0, ""},
};

// Converts the tables' char literals to QString. An empty literal gives an empty string, which
// ResolveAttributeKey treats as a row with no module key.
QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// Each span takes its length from the array, so adding or removing a row needs no change here or
// in the callers that use size().
std::span<const TParameterRow> TestParameterTable() { return kTest; }
std::span<const TParameterRow> StepGeneralParameterTable() { return kStepGeneral; }
std::span<const TParameterRow> StepAcquisitionParameterTable() { return kStepAcquisition; }
std::span<const TParameterRow> ChannelParameterTable() { return kChannel; }
std::span<const TParameterRow> MarkerParameterTable() { return kMarker; }

// Copies every row field across, converting the text fields. The category is left at 0, so callers
// must set it before ApplyOutlineCode can route the entry.
ROutlineCodeRecord ParameterRecord(const TParameterRow& row) {
    ROutlineCodeRecord record;
    record.Name = Text(row.Name);
    record.Identifier = row.Id;
    record.ParentIdentifier = row.Parent;
    record.Kind = row.Kind;
    record.Value = Text(row.Default);
    record.AttributeKey = Text(row.Key);
    record.Descriptor = Text(row.Descriptor);
    record.Restricted = row.Restricted;
    record.Typing = row.Typing;
    record.ByIndex = row.ByIndex;
    return record;
}

// Test parameters are handled before any step lookup, so they apply even when the test has no
// step. Every other category needs a current step, and a missing step, channel or marker makes the
// call a silent no-op.
void ApplyOutlineCode(TTESTCLASS& test, const TOutlineCode& entry) {
    // The mask keeps only the high 16 bits, so the low bits never affect routing: 0x40003 masks to
    // 0x40000 (pcMarker). Masking as unsigned avoids sign trouble for negative integers. A value
    // with bit 31 set becomes negative and matches no case.
    const auto category = static_cast<int32_t>(static_cast<uint32_t>(entry.GetInteger(-1)) & 0xFFFF0000u);
    if (category == pcTest) {
        test.SetParameter(entry);
        return;
    }
    // The -1 selects the test's current step, as the header describes. Step, channel and marker
    // entries all go through it.
    TSTEPCLASS* step = test.GetStep(-1);
    if (!step) return;
    switch (category) {
        case pcStepGeneral:
        case pcStepAcquisition: SetStepParameter(*step, entry, category); break;
        case pcChannel:
            if (TCHANCLASS* channel = step->GetChannel(-1)) SetChannelParameter(*channel, entry);
            break;
        case pcMarker:
            // The bounds check keeps GetMarker from being asked for an index past the step's
            // markers. A test whose CurrentMarker is stale simply drops marker entries.
            if (test.CurrentMarker < step->MarkerCount())
                if (TMARKCLASS* marker = step->GetMarker(test.CurrentMarker)) SetMarkerParameter(*marker, entry);
            break;
        default: break;
    }
}

// The key read from the entry's -1 string slot names a module parameter line. The found line's
// value is written into the -3 slot, where ForEachTableDefault parses it.
bool ResolveAttributeKey(const TMODULELIST& parameters, TOutlineCode& entry) {
    const QString key = entry.GetString(-1);
    if (key.isEmpty()) return false;
    const int line = parameters.IndexOfName(key);
    if (line < 0) return false;
    entry.SetString(-3, parameters.ValueAt(line));
    return true;
}

namespace {

// Each row 0 .. lastIndex as an entry of the category holding its default:
// the module parameter's current value (its index for rows by index) where
// the module has the parameter, else the row's own default.
template <typename Apply>
void ForEachTableDefault(const TTESTCLASS& test, int32_t category, std::span<const TParameterRow> table,
                         int lastIndex, Apply&& apply) {
    // The host's method parameters are read once per table. Every row's key is looked up in this
    // same list.
    const TMODULELIST& parameters = test.Context().Host().MethodParameters();
    // Clamps the requested range to the table: a lastIndex of 100 on the 15-row step-general table
    // stops at 14. A negative lastIndex applies no row.
    const int last = std::min(lastIndex, static_cast<int>(table.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        // Each entry starts from the row itself, so an unresolved key leaves the row's own default
        // in the value.
        TOutlineCode entry(ParameterRecord(table[static_cast<std::size_t>(i)]));
        // When the key resolves, the module's descriptor is split on '|' into attributes and a
        // current item. A ByIndex row (flag -9) stores the selected item's index as a number;
        // other rows store the current item's text.
        if (ResolveAttributeKey(parameters, entry)) {
            TATTRIBUTES attributes;
            QString current;
            TMODULELIST items;
            ParseParameterValue(entry.GetString(-3), QLatin1Char('|'), attributes, current, false, items);
            entry.SetString(-4, entry.GetFlag(-9) ? QString::number(attributes.GetInteger(TATTRIBUTES::Index))
                                                  : current);
        }
        // Overwrites the 0 that ParameterRecord left, so ApplyOutlineCode or the channel setter
        // sees the table's category.
        entry.SetInteger(-1, category);
        apply(entry);
    }
}

}  // namespace

// Routes through ApplyOutlineCode, so step, channel and marker tables land on whatever step,
// channel or marker is current when this is called. pcTest entries go to TTESTCLASS::SetParameter.
void ApplyTableDefaults(TTESTCLASS& test, int32_t category, std::span<const TParameterRow> table, int lastIndex) {
    ForEachTableDefault(test, category, table, lastIndex,
                        [&](const TOutlineCode& entry) { ApplyOutlineCode(test, entry); });
}

// Bypasses ApplyOutlineCode and calls SetChannelParameter on the given channel, so the test's
// current channel is neither needed nor changed. The test is only read, for its module parameters
// and kind.
void ApplyChannelTableDefaults(const TTESTCLASS& test, TCHANCLASS& channel) {
    const std::span<const TParameterRow> table = ChannelParameterTable();
    ForEachTableDefault(test, pcChannel, table, static_cast<int>(table.size()) - 1,
                        [&](const TOutlineCode& entry) { SetChannelParameter(channel, entry); });
    // Named by its number, as the channels of a default protocol are: the
    // names must differ within a step, and a name of the list's current
    // item would repeat the first channel's.
    channel.Description = QStringLiteral("Chan %1").arg(channel.Index + 1);
    // An EOG records both eyes at once: the first channel the eye of code 0
    // (OS), the second that of code 1 (OD), which the analysis names its two
    // eyes by.
    if (IsEogKind(test) && channel.Index < 2) channel.Eye = channel.Index;
}

namespace {
// The marker table's "Apply to channels" rows: channels 1 to 5.
constexpr int32_t kMarkerChannelRows = 5;
}  // namespace

// SelectMarker must come first, because the pcMarker branch of ApplyOutlineCode writes to the
// test's CurrentMarker. In an EOG step with 3 channels the mask becomes (1<<3)-1 = 7, bits for
// channels 1 to 3. With 8 channels the shift is capped at 5, giving 31.
void ApplyMarkerTableDefaults(TTESTCLASS& test, TMARKCLASS& marker) {
    test.SelectMarker(marker.Index);
    ApplyTableDefaults(test, pcMarker, MarkerParameterTable(), static_cast<int>(MarkerParameterTable().size()) - 1);
    // An EOG measures each eye alike: a new marker applies to every channel
    // (each an eye), so that both eyes get their marker average.
    if (IsEogKind(test) && marker.Step)
        marker.ChannelMask = (1 << std::min<int32_t>(marker.Step->ChannelCount(), kMarkerChannelRows)) - 1;
}
