#pragma once

#include <QString>
#include <cstdint>

class TMODULELIST;

// Readable dumps of the stored test records: each Describe appends entries
// of three lines (label, value, units; an empty line where there is no unit).
// The settings strings that records hold are expanded item by item.

// The words of the stored codes; empty for a code outside the table.
enum class TNameTable {
    Eye,                   // OS, OD, Both
    ElectrodeType,         // 1 Merelith .. 5 Skin; 0 shows nothing
    PatternType,
    FixationShape,
    PatchShape,
    TemporalPresentation,
    Stimulator,
    FlashMode,
    WaveformShape,
    MarkerType,
    LabelOrMarker,
    StepSequencer,
    DisplayMode,
    SeparateMode,
    OverlayMode,
    MarkerShape,
    TableSortOrder,
};
QString TableName(TNameTable table, int32_t code);

// Appends the entries of one module settings string: module name, module and
// data version, then the items of the module's layout (AMPLIFIER,
// ACQUISITION, VSGPATTERN, EXTOUTTRIG, EXTINTRIG, GLINTROVER, AURAVAULT,
// EOGLEDS; any other module adds nothing more).
void DescribeModuleSettings(const QString& settings, TMODULELIST& lines);
