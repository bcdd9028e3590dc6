/*
 * Turns stored records (tests, steps, channels, markers, labels, results, trials and sample data)
 * into flat report lists for display. Every entry is three consecutive lines, label then value
 * then units, written through the small Entries helper. A ":"-separated module settings string is
 * expanded by DescribeModuleSettings: item 0 names the module, item 1 packs two version numbers,
 * and the name, compared without regard to case, picks a layout table that says which item to
 * print and how. Numeric codes become words through TableName, which gives an empty value for any
 * code outside its table.
 */
#include "engine/record_descriptions.h"

#include "core/cells.h"
#include "core/conversions.h"
#include "core/date_time.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "engine/stored_protocol.h"
#include "engine/stored_result.h"
#include "engine/stored_trial.h"

#include <QLocale>

#include <array>
#include <span>

namespace {

// ---------------------------------------------------------------- name tables

constexpr const char* kEye[] = {"OS", "OD", "Both"};
// Code 0 maps to an empty name, so it prints the same as a code that is out of range.
constexpr const char* kElectrode[] = {"", "Merelith", "Burian-Allen", "DTL Fibre", "Gold leaf", "Skin"};
constexpr const char* kPatternType[] = {"Chequerboard", "Bars", "Gratings"};
constexpr const char* kFixationShape[] = {"Circle", "Square", "Cross"};
constexpr const char* kPatchShape[] = {"Circle", "Square", "TLQuad", "TRQuad", "BLQuad",
                                       "BRQuad", "LHalf",  "RHalf",  "THalf",  "BHalf"};
constexpr const char* kTemporal[] = {"Reversal", "Onset"};
constexpr const char* kStimulator[] = {"Stimulator 1", "Stimulator 2", "Both stimulators"};
constexpr const char* kFlashMode[] = {"Pulse", "Waveform", "User Defined"};
constexpr const char* kWaveform[] = {"Square", "Ramp Up", "Ramp Down", "Sine", "Exp", "Inv Exp"};
constexpr const char* kMarkerType[] = {"Peak", "Trough", "Fixed"};
constexpr const char* kLabelOrMarker[] = {"Marker", "Label"};
constexpr const char* kSequencer[] = {"Manual", "Auto", "Random"};
constexpr const char* kDisplayMode[] = {"Full", "Tile", "Stack"};
constexpr const char* kSeparate[] = {"Off", "On", "Reverse"};
constexpr const char* kOverlay[] = {"Off", "Results", "Channels", "Steps"};
constexpr const char* kMarkerShape[] = {"Square", "Cross", "Line", "None"};
constexpr const char* kSortOrder[] = {"Name", "Eye", "SCR", "SRC", "Results", "ms"};

// Maps each table enum to its name array. A value that no case handles falls through to an empty
// span, so TableName then returns an empty string for every code.
std::span<const char* const> Table(TNameTable table) {
    switch (table) {
        case TNameTable::Eye: return kEye;
        case TNameTable::ElectrodeType: return kElectrode;
        case TNameTable::PatternType: return kPatternType;
        case TNameTable::FixationShape: return kFixationShape;
        case TNameTable::PatchShape: return kPatchShape;
        case TNameTable::TemporalPresentation: return kTemporal;
        case TNameTable::Stimulator: return kStimulator;
        case TNameTable::FlashMode: return kFlashMode;
        case TNameTable::WaveformShape: return kWaveform;
        case TNameTable::MarkerType: return kMarkerType;
        case TNameTable::LabelOrMarker: return kLabelOrMarker;
        case TNameTable::StepSequencer: return kSequencer;
        case TNameTable::DisplayMode: return kDisplayMode;
        case TNameTable::SeparateMode: return kSeparate;
        case TNameTable::OverlayMode: return kOverlay;
        case TNameTable::MarkerShape: return kMarkerShape;
        case TNameTable::TableSortOrder: return kSortOrder;
    }
    return {};
}

// ---------------------------------------------------------------- entries

QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Appends entries to a list owned by the caller, which must outlive it. Several Entries objects
// can write to the same list in turn, and each entry lands after whatever is already there.
class Entries {
public:
    explicit Entries(TMODULELIST& lines) : lines_(lines) {}

    void Add(const QString& label, const QString& value, const QString& units = QString()) {
        lines_.Add(label);
        lines_.Add(value);
        lines_.Add(units);
    }
    // Labels and units are decoded as UTF-8, so characters such as µ and ² in the layout tables
    // survive.
    void Add(const char* label, const QString& value, const char* units = "") {
        Add(QString::fromUtf8(label), value, QString::fromUtf8(units));
    }
    void Number(const char* label, int64_t value, const char* units = "") {
        Add(label, QString::number(value), units);
    }
    void Bool(const char* label, bool value) { Add(label, BoolText(value)); }
    // For example, word 5 with mask 4 prints True and with mask 2 prints False.
    void Bit(const char* label, int32_t word, int32_t mask) { Bool(label, (word & mask) != 0); }
    // "%F": two decimals.
    void Fixed(const char* label, double value, const char* units = "") {
        Add(label, FormatFixed(value, 2), units);
    }
    // 0 is no date at all.
    void DateTime(const char* label, double value) {
        // A zero value is turned into an invalid date-time rather than converted, so no date is
        // printed instead of the conversion's zero date. Any other value that converts to an
        // invalid date also prints empty.
        const QDateTime dt = value != 0 ? DateTimeToQt(value) : QDateTime();
        Add(label, dt.isValid() ? QLocale().toString(dt, QLocale::ShortFormat) : QString());
    }
    void Version(int32_t version) {
        // Only the low 16 bits are kept, cast to unsigned first so a negative value cannot add
        // sign bits. They are printed as four upper-case hex digits with zero padding: 258 gives
        // "0102".
        Add("Version", QStringLiteral("%1").arg(static_cast<uint32_t>(version) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper());
    }
    void Name(const char* label, TNameTable table, int32_t code) { Add(label, TableName(table, code)); }
    // A settings string followed by its own entries.
    void Settings(const char* label, const QString& settings) {
        // The raw settings string is one entry, and the indented entries for its items follow it
        // directly in the same list.
        Add(label, settings);
        DescribeModuleSettings(settings, lines_);
    }

private:
    TMODULELIST& lines_;
};

// ---------------------------------------------------------------- module layouts

enum class ItemKind { Plain, Named, Boolean, Flag, FileName };

// One row of a module layout. item is the index into the ":"-split settings, table is read only
// for Named rows and mask only for Flag rows.
struct LayoutItem {
    ItemKind kind;
    int item;
    const char* label;
    const char* units;
    TNameTable table;
    int32_t mask;
};

// The helpers give every field that its kind does not read the value Eye or 0, so every row is
// fully initialised.
constexpr LayoutItem Plain(int item, const char* label, const char* units = "") {
    return {ItemKind::Plain, item, label, units, TNameTable::Eye, 0};
}
constexpr LayoutItem Named(int item, const char* label, TNameTable table) {
    return {ItemKind::Named, item, label, "", table, 0};
}
constexpr LayoutItem Boolean(int item, const char* label) {
    return {ItemKind::Boolean, item, label, "", TNameTable::Eye, 0};
}
constexpr LayoutItem Flag(int item, int32_t mask, const char* label) {
    return {ItemKind::Flag, item, label, "", TNameTable::Eye, mask};
}

// Item indices start at 2 because items 0 and 1, the module name and version word, are always
// reported by DescribeModuleSettings itself.
constexpr LayoutItem kAmplifier[] = {
    Plain(2, "High filter", "Hz"), Plain(3, "Low filter", "Hz"), Plain(4, "Window range", "%"),
    Plain(5, "Max voltage", "µV"), Plain(6, "Gain"),            Boolean(7, "Line filter"),
    Boolean(8, "Auto rejection"),  Boolean(9, "Filter disabled"),
};

// Item 5 is a bit word that is expanded into three flags. Rows print in table order, not item
// order, so the flags follow item 11.
constexpr LayoutItem kAcquisition[] = {
    Plain(2, "Sample frequency", "Hz"),  Plain(3, "Post trigger time", "ms"),   Plain(4, "Pre trigger time", "ms"),
    Plain(6, "First trial delay", "ms"), Plain(7, "Max trials to record"),      Plain(8, "Inter trial delay", "ms"),
    Plain(9, "Trigger delay", "ms"),     Plain(10, "Autozero Pre-trigger", "ms"), Plain(11, "Autozero Range", "ms"),
    Flag(5, 1, "Autozero enabled"),      Flag(5, 2, "Baseline enabled"),        Flag(5, 4, "Manual rejection"),
};

// Item 11 is the flag word read by every Flag row here. Rows that share a mask (2, 16 and 32)
// always print the same value for the same settings.
constexpr LayoutItem kPattern[] = {
    Named(2, "Type", TNameTable::PatternType),
    Plain(3, "Viewing distance", "mm"),
    Plain(4, "Contrast", "%"),
    Plain(5, "Spatial size", "deg"),
    Plain(6, "Temporal frequency", "Hz"),
    Plain(7, "Color 1 name"),
    Plain(8, "Color 2 name"),
    Plain(9, "Absolute luminance", "cd/m²"),
    Plain(10, "Rotation angle", "deg"),
    Named(12, "Fixation shape", TNameTable::FixationShape),
    Plain(13, "Fixation color"),
    Plain(14, "Fixation size", "deg"),
    Named(16, "Patch shape", TNameTable::PatchShape),
    Plain(17, "Patch size", "deg"),
    Plain(18, "Patch rotation", "deg"),
    Plain(19, "Patch eccentricity", "deg"),
    Plain(20, "Temporal onset", "ms"),
    Plain(21, "Temporal offset", "ms"),
    Named(22, "Temporal presentation", TNameTable::TemporalPresentation),
    Plain(23, "Trigger phase", "%"),
    Plain(24, "Delta luminance", "cd/m²"),
    Plain(25, "Color 1 CIE x"),
    Plain(26, "Color 1 CIE y"),
    Plain(27, "Color 2 CIE x"),
    Plain(28, "Color 2 CIE y"),
    Plain(29, "Fixation CIE x"),
    Plain(30, "Fixation CIE y"),
    Flag(11, 1, "Fixation enabled"),
    Flag(11, 16, "Fixation left"),
    Flag(11, 2, "Fixation center"),
    Flag(11, 32, "Fixation right"),
    Flag(11, 2, "Patch enabled"),
    Flag(11, 4, "Size in degrees"),
    Flag(11, 8, "No trigger frame lock"),
    Flag(11, 16, "No trigger at onset"),
    Flag(11, 32, "Trigger at offset"),
    Flag(11, 64, "Background is off"),
    Flag(11, 128, "Color vector is center"),
    Flag(11, 256, "Restrict chequer size"),
};

// Item 5 holds the flag word; only bit 1 is reported.
constexpr LayoutItem kTriggerOut[] = {
    Plain(2, "Mark time", "ms"),      Plain(3, "Space time", "ms"), Plain(4, "Total triggers"),
    Plain(6, "Glitch removal", "ms"), Flag(5, 1, "Invert output"),
};

// Every item here is printed as its text, with no conversion.
constexpr LayoutItem kTriggerIn[] = {
    Plain(2, "Digital trigger"),          Plain(3, "Analogue trigger"),      Plain(4, "Analogue channel"),
    Plain(5, "Threshold voltage", "uV"), Plain(6, "Threshold time", "us"), Plain(7, "Glitch removal", "ms"),
};

// Item 7 is the flag word. The FileName row is written out in full because no helper builds that
// kind.
constexpr LayoutItem kFlash[] = {
    Plain(2, "Flash frequency", "Hz"),
    Plain(3, "Flash intensity", "cd/m²"),
    Plain(4, "Flash color"),
    Plain(5, "Background intensity", "cd/m²"),
    Plain(6, "Background color"),
    Plain(8, "Flash period", "ms"),
    Plain(9, "Fixation intensity"),
    Named(11, "Flash mode", TNameTable::FlashMode),
    Plain(12, "Waveform frequency", "Hz"),
    Named(13, "Waveform shape", TNameTable::WaveformShape),
    Plain(14, "Waveform time constant", "ms"),
    Plain(15, "Waveform contrast", "%"),
    Plain(16, "Flash cycles"),
    {ItemKind::FileName, 17, "User filename", "", TNameTable::Eye, 0},
    Plain(18, "User variable 1"),
    Plain(19, "User variable 2"),
    Plain(20, "User variable 3"),
    Plain(21, "User variable 4"),
    Named(22, "Stimulator", TNameTable::Stimulator),
    Flag(7, 4, "Photopic flash"),
    Flag(7, 8, "Photopic background"),
    Flag(7, 64, "Intensity is cd/m²"),
    Flag(7, 128, "Alternate flash/background"),
    Flag(7, 256, "Intensity is trolands"),
    Flag(7, 1024, "Variable 1 enabled"),
    Flag(7, 2048, "Variable 2 enabled"),
    Flag(7, 4096, "Variable 3 enabled"),
    Flag(7, 8192, "Variable 4 enabled"),
    Flag(7, 16384, "Use bright ring only"),
};

// Reported only for AURAVAULT, after the whole flash layout, so those modules get every flash
// entry plus this one.
constexpr LayoutItem kXenon[] = {Plain(25, "Xenon filter")};

// Item 6 is the flag word; the two flags sit at bits 15 and 16.
constexpr LayoutItem kEogLeds[] = {
    Plain(2, "LED frequency", "Hz"),         Plain(3, "Background intensity", "cd/m²"),
    Plain(4, "Background color"),            Plain(5, "LED value"),
    Flag(6, 0x8000, "Audible indicator"),    Flag(6, 0x10000, "Audible high volume"),
};

// "V" + upper byte as one hex digit + "." + lower byte as two.
QString VersionText(uint32_t word) {
    // For example, 0x0A05 gives "VA.05" and 0x0102 gives "V1.02". The lower byte is padded to two
    // hex digits; the upper byte is not padded.
    return QStringLiteral("V%1.%2")
        .arg(QString::number(word >> 8 & 0xFF, 16).toUpper())
        .arg(QStringLiteral("%1").arg(word & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
}

// Prefixed to every module sub-entry label so the entries read as nested under their settings
// line.
constexpr const char* kIndent = "      ";

// One entry per layout row, whatever the settings hold. An item past the end of the list reads as
// empty text. A Named item that does not parse uses -1 and so prints empty, and a Flag item that
// does not parse uses 0 and prints False.
void DescribeItems(std::span<const LayoutItem> layout, const QStringList& items, Entries& out) {
    for (const LayoutItem& entry : layout) {
        const QString text = entry.item < items.size() ? items.at(entry.item) : QString();
        QString value;
        switch (entry.kind) {
            case ItemKind::Plain: value = text; break;
            case ItemKind::Named: value = TableName(entry.table, TextToIntDef(text, -1)); break;
            case ItemKind::Boolean: value = BoolText(TextToBool(text)); break;
            case ItemKind::Flag: value = BoolText((TextToIntDef(text, 0) & entry.mask) != 0); break;
            case ItemKind::FileName: value = ReplaceChar(text, QLatin1Char(':'), QLatin1Char('%')); break;
        }
        out.Add(QString::fromLatin1(kIndent) + QString::fromUtf8(entry.label), value, QString::fromUtf8(entry.units));
    }
}

// Bits 0 to 7 become channel numbers 1 to 8, each followed by a comma: mask 5 gives "1,3,". Higher
// bits are ignored, and mask 0 gives an empty text.
QString ChannelList(int32_t mask) {
    QString text;
    for (int i = 0; i < 8; ++i)
        if (mask & (1 << i)) text += QString::number(i + 1) + QLatin1Char(',');
    return text;
}

}  // namespace

// Bounds-checked lookup: Eye with code 1 gives "OD", while code 3 or -1 gives an empty string.
QString TableName(TNameTable table, int32_t code) {
    const std::span<const char* const> names = Table(table);
    if (code < 0 || code >= static_cast<int32_t>(names.size())) return QString();
    return QString::fromUtf8(names[code]);
}

// The three header entries are always written, even for an empty string or an unknown module name;
// only a known name adds layout rows after them.
void DescribeModuleSettings(const QString& settings, TMODULELIST& lines) {
    QStringList items;
    SplitText(settings, QLatin1Char(':'), items);
    Entries out(lines);
    const QString indent = QString::fromLatin1(kIndent);
    const QString name = items.value(0);
    // A non-numeric or missing item 1 reads as 0, so both versions then print as "V0.00".
    const auto word = static_cast<uint32_t>(TextToIntDef(items.value(1), 0));
    out.Add(indent + QStringLiteral("Module name"), name);
    // The high 16 bits are the module version and the low 16 the data version: 0x01020304 gives
    // "V1.02" and "V3.04".
    out.Add(indent + QStringLiteral("Module version"), VersionText(word >> 16));
    out.Add(indent + QStringLiteral("Data version"), VersionText(word & 0xFFFF));
    auto is = [&](const char* module) { return name.compare(QLatin1String(module), Qt::CaseInsensitive) == 0; };
    if (is("AMPLIFIER")) DescribeItems(kAmplifier, items, out);
    else if (is("ACQUISITION")) DescribeItems(kAcquisition, items, out);
    else if (is("VSGPATTERN")) DescribeItems(kPattern, items, out);
    else if (is("EXTOUTTRIG")) DescribeItems(kTriggerOut, items, out);
    else if (is("EXTINTRIG")) DescribeItems(kTriggerIn, items, out);
    else if (is("GLINTROVER")) DescribeItems(kFlash, items, out);
    else if (is("AURAVAULT")) {
        DescribeItems(kFlash, items, out);
        DescribeItems(kXenon, items, out);
    } else if (is("EOGLEDS")) DescribeItems(kEogLeds, items, out);
}

// ---------------------------------------------------------------- records

void TVEPERGDATACLASS::Describe(TMODULELIST& lines) const {
    // The first entry is a column heading, with "us" and "nV" placed where the value and units go.
    // Each sample then gets its time in µs, i*SamplePeriod - PreTriggerTime, and its value,
    // sample*YUnitScaling. With SamplePeriod 500 and PreTriggerTime 1000, sample 0 is at -1000 and
    // sample 2 at 0. The 64-bit casts keep both products from overflowing 32 bits.
    Entries out(lines);
    out.Add("Index", QStringLiteral("us"), "nV");
    for (int32_t i = 0; i < SampleCount(); ++i)
        out.Add(QString::number(i), QString::number(static_cast<int64_t>(i) * SamplePeriod - PreTriggerTime),
                QString::number(static_cast<int64_t>(samples_[i]) * YUnitScaling));
}

void TVEPERGTRIALCLASS::Describe(TMODULELIST& lines) const {
    Entries out(lines);
    // Rejected counts as true for any value of 1 or more. The X offset entry adds XShift to the
    // stored offset.
    out.Version(StoredVersion());
    out.DateTime("Time recorded", TimeRecorded);
    out.Number("Total Points", data_->Points());
    out.Number("Point size", data_->PointSize(), "Bytes");
    out.Bool("Rejected", Rejected >= 1);
    out.Number("Mean value of buffer", static_cast<int64_t>(MeanValue) * YUnitScaling, "nV");
    out.Number("Pre trig time", PreTriggerTime, "us");
    out.Number("X offset", static_cast<int64_t>(XOffset) + XShift, "us");
    out.Number("Y offset", static_cast<int64_t>(YOffset) * YUnitScaling, "nV");
    out.Number("Y Screen offset", YScreenOffset, "%");
    out.Number("DAC value", DACValue, "nV");
    out.Number("Elapsed Points", ElapsedPoints);
    out.Number("Sample period", SamplePeriod, "us");
    out.Number("Y unit scaling", YUnitScaling, "nV");
}

void TVEPERGRESULTCLASS::Describe(TMODULELIST& lines) const {
    // The trial's entries come first, so a result report starts with the same lines as a trial
    // report.
    TVEPERGTRIALCLASS::Describe(lines);
    // A second Entries on the same list appends after the trial's lines.
    Entries out(lines);
    out.Number("Total trials", TrialCount());
    out.Number("Total markers", LabelCount());
    out.Add("Description", Description);
    out.Name("Eye Stimulated", TNameTable::Eye, Eye);
    // Combined above 0 marks a combined result, and exactly 1 marks an average, so Combined 2
    // reports combined but not average.
    out.Bool("Result is combined", Combined > 0);
    out.Number("Trials in result", TrialsInResult);
    out.Number("Trials rejected", TrialsRejected);
    out.Bool("Average of results", Combined == 1);
    out.Settings("Stimulus data", StimulusSettings);
    out.Settings("Acquisition data", AcquisitionSettings);
    out.Settings("Amplifier data", AmplifierSettings);
    out.Bit("Is displayed", FlagWord(), 1);
    // Only the low 24 bits are printed, as six upper-case hex digits: 0x00FF8000 gives "FF8000".
    out.Add("Display color", QStringLiteral("%1").arg(static_cast<uint32_t>(Colour) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(),
            "RGB");
    out.Bit("All markers disabled", FlagWord(), 2);
    const TCELLS& table = *cells_;
    // A seven-column marker table carries time and amplitude deviations; any other width is read
    // as having the amplitude in column 4.
    const bool normals = table.ColCount() == 7;
    for (int row = 0; row < table.RowCount(); ++row) {
        // A heading entry with an empty value; the indented lines that follow belong to this
        // marker.
        out.Add(QStringLiteral("Marker %1").arg(row + 1), QString());
        out.Add("  Name", table.GetCell(0, row));
        out.Add("  Eye tested", table.GetCell(1, row));
        out.Add("  SCR", table.GetCell(2, row));
        out.Add("  Time", table.GetCell(3, row), "ms");
        if (normals) {
            out.Add("  Time deviation", table.GetCell(4, row), "ms");
            out.Add("  Amplitude", table.GetCell(5, row), "uV");
            out.Add("  Amplitude deviation", table.GetCell(6, row), "uV");
        } else {
            out.Add("  Amplitude", table.GetCell(4, row), "uV");
        }
    }
}

void TVEPERGLABELCLASS::Describe(TMODULELIST& lines) const {
    Entries out(lines);
    out.Version(StoredVersion());
    out.Number("X value", XValue, "us");
    out.Number("Y value", YValue, "nV");
    out.Number("X Position", PlacedTime);
    out.Number("Y Position", PlacedValue);
}

void TVEPERGMARKCLASS::Describe(TMODULELIST& lines) const {
    Entries out(lines);
    const int32_t flags = FlagWord();
    out.Version(StoredVersion());
    out.Bit("Visible", flags, mfVisible);
    // Prints "Label" when mfLabel is set and "Marker" otherwise.
    out.Name("Label or marker", TNameTable::LabelOrMarker, (flags & mfLabel) ? 1 : 0);
    out.Add("Description", Name);
    // These flags mark a feature as off, so the test is inverted to report it as enabled.
    out.Bool("Amplitude enabled", (flags & mfAmplitudeOff) == 0);
    out.Bit("Relative amplitude", flags, mfAmplitudeRelative);
    out.Add("Relative amplitude to", AmplitudeRelativeTo);
    out.Bit("Amplitude is RMS", flags, mfAmplitudeRMS);
    out.Bool("Period enabled", (flags & mfPeriodOff) == 0);
    out.Bit("Relative period", flags, mfPeriodRelative);
    out.Add("Relative period to", PeriodRelativeTo);
    out.Bit("Auto place", flags, mfAutoPlace);
    out.Name("Marker Type", TNameTable::MarkerType, MarkerType);
    out.Number("Search start value", SearchStart, "ms");
    out.Number("Search range", SearchRange, "ms");
    out.Number("Average Over", AverageOver, "ms");
    out.Bit("Marker is in average", flags, mfInAverage);
    out.Bit("Marker amp is absolute", flags, mfAmplitudeAbsolute);
    out.Add("Apply to channels", ChannelList(ChannelMask));
}

void TVEPERGCHANCLASS::Describe(TMODULELIST& lines) const {
    Entries out(lines);
    const int32_t flags = FlagWord();
    out.Version(StoredVersion());
    out.Add("Description", Description);
    out.Name("Eye stimulated", TNameTable::Eye, Eye);
    out.Settings("Amplifier data", AmplifierSettings);
    out.Bit("Display Positive is up", flags, cfPositiveUp);
    out.Number("Display Trial scale", TrialScale);
    out.Name("Electrode Type", TNameTable::ElectrodeType, ElectrodeType);
    out.Fixed("Y-axis Scaling", YScaling, "nV");
    out.Fixed("Y-axis start offset", YStart, "nV");
    out.Fixed("Y-axis zero position", YZero);
    out.Fixed("Y-axis no. of ticks", YTicks);
    out.Number("Total results", ResultCount());
    out.Bit("Input is grounded", flags, cfGrounded);
    out.Bit("Input is virtual", flags, cfVirtual);
    out.Bit("Input common negative", flags, cfCommonNegative);
    out.Bit("Input common positive", flags, cfCommonPositive);
    out.Bit("Input is inverted", flags, cfInverted);
    // Both channel numbers are reported only for a virtual channel. The low nibble is the virtual
    // channel, and bit 0x100 adds a subtracted channel taken from bits 4 to 7: VirtualWord 0x123
    // gives virtual 3 and subtracted 2.
    if (flags & cfVirtual) {
        out.Number("Virtual channel", VirtualWord & 0xF);
        if (VirtualWord & 0x100) out.Number("Subtracted channel", VirtualWord >> 4 & 0xF);
    }
}

void TVEPERGSTEPCLASS::Describe(TMODULELIST& lines) const {
    Entries out(lines);
    const int32_t flags = FlagWord();
    out.Version(StoredVersion());
    out.Add("Description", Description);
    out.Number("Result delay", ResultDelay, "secs");
    out.Number("Adaptation Time", AdaptationTime, "secs");
    out.Number("Number of channels", ChannelCount());
    out.Number("Number of markers", MarkerCount());
    out.Bit("Auto description", flags, sfAutoDescription);
    out.Settings("Stimulus data", StimulusSettings);
    out.Settings("Acquisition data", AcquisitionSettings);
    out.Number("Sample period", SamplePeriod, "us");
    out.Number("Stimulus period", StimulusPeriod, "us");
    out.Number("Total points per trial", PointsPerTrial);
    out.Number("Pre trigger points", PreTriggerPoints);
    out.Number("Pre-trigger time", PreTriggerTime, "us");
    out.Number("Post trigger time", PostTriggerTime, "us");
    out.Number("Trials per result", TrialsPerResult);
    out.Bit("Display disabled", flags, sfDisplayDisabled);
    out.Fixed("X-axis duration", XDuration, "us");
    out.Fixed("X-axis start offset", XStart, "us");
    out.Fixed("X-axis zero position", XZero);
    out.Fixed("X-axis no. of ticks", XTicks);
    // Reported as true for any positive flag value; zero or negative reports false.
    out.Bool("Auto zero enabled", AcquisitionFlags > 0);
    out.Number("Auto zero pre-trigger", AutoZeroStart, "us");
    out.Number("Auto zero range", AutoZeroRange, "us");
    out.Number("Print start", PrintStart, "ms");
    out.Number("Print range", PrintRange, "ms");
    out.Number("Stimulus period", StimulusPeriod, "us");
    out.Number("Results per run", ResultsPerRun);
    out.DateTime("First run time", FirstRunTime);
    out.Bit("Display text", flags, sfDisplayText);
    out.Add("Text to display", DisplayText);
    out.Bit("Keep stimulating", flags, sfKeepStimulating);
    out.Bit("Sound after result delay", flags, sfSoundAfterResultDelay);
    out.Bit("Sound after trial delay", flags, sfSoundAfterTrialDelay);
}

void TVEPERGTESTCLASS::Describe(TMODULELIST& lines) const {
    Entries out(lines);
    const int32_t flags = FlagWord();
    out.Version(StoredVersion());
    out.DateTime("Test Date", TestDate);
    out.Add("Test method module", MethodModule);
    out.Add("Stimulator module", StimulatorModule);
    out.Add("Description", Description);
    out.Number("Total steps", StepCount());
    out.Number("Total channels", ChannelCount);
    out.Number("Step percent", StepPercent, "%");
    out.Name("Step sequencer", TNameTable::StepSequencer, StepSequencer);
    out.Number("Adaptation time", AdaptationTime, "secs");
    out.Number("Option code", OptionCode);
    // Pupil sizes are kept in hundredths of a millimetre: 450 prints as 4.5.
    out.Add("OS Pupil size", FormatGeneral(OSPupilSize / 100.0), "mm");
    out.Add("OD Pupil size", FormatGeneral(ODPupilSize / 100.0), "mm");
    out.Name("Marker shape", TNameTable::MarkerShape, MarkerShape);
    out.Name("Table sort order", TNameTable::TableSortOrder, TableSortOrder);
    out.Add("Comment", CommentText());
    out.Bit("Print table", flags, tfPrintMarkerTable);
    out.Bit("Print parameters", flags, tfPrintParameters);
    out.Bit("Print graphs", flags, tfPrintGraphs);
    out.Bit("Print notes", flags, tfPrintNotes);
    out.Bit("Print landscape mode", flags, tfPrintLandscape);
    out.Bit("Print all steps", flags, tfPrintAllSteps);
    out.Bit("Print result summary", flags, tfPrintResultSummary);
    out.Bit("Print step clip region", flags, tfPrintStepClip);
    out.Bit("Print analysis table", flags, tfPrintAnalysisTable);
    // These options come from OptionWord bits, not from the test flags.
    out.Bit("Print thick traces", OptionWord, 2);
    out.Bit("Print black and white", OptionWord, 4);
    out.Add("Export filename", ExportFileName);
    static constexpr const char* kExportLabels[] = {
        "Export titles",        "Export headers",        "Export data",          "Export marker table",
        "Export summary table", "Export analysis table", "Export stimulus table", "Export all steps",
        "Export all channels",  "Export all results",    "Export trial columns", "Export data columns",
        "Export result columns", "Export Contents table", "Export Vertical format", "Export black and white"};
    // Label k reports bit k of ExportFlags, so the 16 labels cover bits 0 to 15 in order.
    for (int bit = 0; bit < 16; ++bit) out.Bit(kExportLabels[bit], ExportFlags, 1 << bit);
    out.Name("Display mode", TNameTable::DisplayMode, DisplayMode);
    out.Name("Display separate mode", TNameTable::SeparateMode, SeparateMode);
    out.Bit("Display grid", flags, tfDisplayGrid);
    out.Bit("Display table", flags, tfDisplayTable);
    out.Bit("Display eye labels", flags, tfDisplayEyeLabels);
    out.Bit("Display SCR labels", flags, tfDisplaySCRLabels);
    out.Bit("Display cycle result colors", flags, tfCycleResultColours);
    out.Bit("Display channel labels", flags, tfDisplayChannelLabels);
    out.Bit("Display marker labels", flags, tfDisplayMarkerLabels);
    out.Name("Display overlay mode", TNameTable::OverlayMode, OverlayMode);
    out.Name("Display table sort order", TNameTable::TableSortOrder, TableSortOrder);
    out.Bit("Display stimulus period", flags, tfDisplayStimulusPeriod);
    out.Bit("Display current markers", flags, tfCurrentMarkersOnly);
    // Another OptionWord bit, mixed in with the display flags.
    out.Bit("Display USB camera", OptionWord, 8);
    out.Bit("Normals enabled", flags, tfNormalsEnabled);
    out.Bit("Normals use sex", flags, tfNormalsUseSex);
    out.Bit("Normals use age", flags, tfNormalsUseAge);
    out.Bit("Normals use pupil size", flags, tfNormalsUsePupil);
    out.Bit("Sequential eye test", flags, tfSequentialEyeTest);
    out.Bit("Sequential OD is inverted", flags, tfSequentialODInverted);
    out.Bit("Sequential OD is chan 2", flags, tfSequentialODChannel2);
    // Bit 1 of OptionWord.
    out.Bit("Relay box enabled", OptionWord, 1);
    out.Bit("Test comment is valid", flags, tfCommentValid);
    out.Bit("Test help is valid", flags, tfHelpValid);
    out.Bit("Cycle result colors", flags, tfCycleResultColours);
    out.Bit("Save trials", flags, tfSaveTrials);
    out.Bit("High gain montage enabled", flags, tfHighGainHeadbox);
    out.Bit("Leave stimulator on", flags, tfLeaveStimulatorOn);
    out.Bit("Ask for pupil size", flags, tfAskPupilSize);
    out.Bit("Check impedance before test", flags, tfCheckImpedance);
}
