// The five protocol parameter tables, row by row, and the copy functions
// between their entries and the working model.
#include "core/tamrix_error.h"
#include "engine/parameter_tables.h"
#include "engine/test_model.h"
#include "engine_fixture.h"

namespace {

// Each row as the protocol documentation lists it: name, identifier, parent,
// editor kind, default, module parameter, flags, own descriptor ("!" for "|").
const char* const kTestRows[] = {
    "Global|99|0|folder||||",
    "Adaptation time|1|99|value field|0|Test Adaptation Time||",
    "Save trials|2|99|toggle|False|Save Trials||",
    "Option Code|3|99|value field|0|Test Option Code|restricted|",
    "Step sequencing|4|99|value field|0|Step Sequencer|by index|",
    "Trial interleaving|5|99|value field|100|Step Percent||",
    "Check impedance before test|48|99|toggle|False|||",
    "High gain headbox|25|99|toggle|False|||",
    "Enable stimulator on exit|26|99|toggle|False|||",
    "Switch monitor input on pause|52|99|toggle|False|||",
    "Enable USB Camera|56|99|toggle|False|||",
    "Sequential Eye Recording|49|0|folder||||",
    "Enabled|47|49|toggle|False|||",
    "Right eye uses channel 2|50|49|toggle|False|||",
    "Right input is inverted|51|49|toggle|True|||",
    "Normals|6|0|folder||||",
    "Enabled|7|6|toggle|False|||",
    "By Sex|8|6|toggle|False|||",
    "By Age|9|6|toggle|False|||",
    "By Pupil size|10|6|toggle|False|||",
    "Screen display options|11|0|folder||||",
    "Layout|12|11|value field|1|Display Layout|by index|",
    "Grid|13|11|toggle|False|Display Grid||",
    "Table|14|11|toggle|False|Display Table||",
    "Cycle colors|15|11|toggle|False|Cycle Result Colors||",
    "Overlay mode|27|11|value field||Display Overlay|by index|",
    "Printer options|16|0|folder||||",
    "Orientation|20|16|value field|False|Print Orientation|by index|",
    "Thicken traces|53|16|toggle|False|||",
    "Black & white only|54|16|toggle|False|||",
    "Step clip region|21|16|toggle|False|Print Clip Region||",
    "All steps|24|16|toggle|False|Print All Steps||",
    "Printer Page 1|57|16|folder||||",
    "Graphs|17|57|toggle|True|Print Graphs||",
    "Notes|23|57|toggle|False|Print Notes||",
    "Step parameters|22|57|toggle|False|Print Parameters||",
    "Marker table|18|57|toggle|False|Print Marker Table||",
    "Summary table|19|57|toggle|False|Print Result Summary||",
    "Analysis table|28|57|toggle|False|Print Analysis Table||",
    "Printer Page 2|58|16|folder||||",
    "Graphs|59|58|toggle|False|||",
    "Notes|60|58|toggle|False|||",
    "Step parameters|61|58|toggle|False|||",
    "Marker table|62|58|toggle|False|||",
    "Summary table|63|58|toggle|False|||",
    "Analysis table|64|58|toggle|False|||",
    "Export options|29|0|folder||||",
    "Filename|30|29|value field|||typing|!SMN:0:30:0:0:0:0",
    "Contents table|31|29|toggle|False|Export Contents table||",
    "Patient table|32|29|toggle|True|Export Patient Table||",
    "Data table|33|29|toggle|False|Export Data Table||",
    "Marker table|34|29|toggle|True|Export Marker Table||",
    "Result summary table|35|29|toggle|False|Export Summary Table||",
    "Analysis table|36|29|toggle|False|Export Analysis Table||",
    "Stimulus table|37|29|toggle|False|Export Stimulus Table||",
    "Titles|38|29|toggle|True|Export Titles||",
    "All steps|39|29|toggle|True|Export All Steps||",
    "All channels|40|29|toggle|True|Export All Channels||",
    "All results|41|29|toggle|False|Export All Results||",
    "Trials column|42|29|toggle|False|Export Trials Column||",
    "Results column|43|29|toggle|True|Export Results Column||",
    "Data contents|44|29|toggle|True|Export Data Contents||",
    "Black & white only|55|29|toggle|False|||",
    "Vertical tables|45|29|toggle|True|Export Vertical Tables||",
};

// Rows of the step's general table; a child's parent field is the identifier of its folder, so 13
// and 14 sit under "Warning sounds" (12) and top-level rows name 0, the id of the "General"
// folder. A leading "!" in the descriptor stands for a "|", so the stored descriptor starts with
// an empty field.
const char* const kStepGeneralRows[] = {
    "General|0|0|folder||||",
    "Description|1|0|value field|||typing|!SMN:0:30:0:0:0:0",
    "Auto description|2|0|toggle|True|||",
    "Results per run|3|0|value field|1|Step Results Per Run||",
    "Time between results|4|0|value field|0|Result Delay Time||",
    "Adaptation time|5|0|value field|0|Step Adaptation Time||",
    "Stimulate between results|11|0|toggle|False|||",
    "Display text at step start|6|0|toggle|False|||",
    "Text to display|7|0|value field|||typing|!SMN:0:100:0:0:0:0",
    "Warning sounds|12|0|folder||||",
    "Warn before start of result|13|12|toggle|False|||",
    "Warn before start of trial|14|12|toggle|False|||",
    "Printer clip region|8|0|folder||||",
    "Start time|9|8|value field|0|Step Print Clip Start||",
    "Range|10|8|value field|0|Step Print Clip Range||",
};

// Identifiers need not follow the row order ("Trigger delay" is 13 between 6 and 7); rows are
// compared by position, so the array order is part of what is checked.
const char* const kStepAcquisitionRows[] = {
    "Acquisition|0|0|folder||||",
    "Sample frequency|1|0|value field|1000|Sample Frequency|restricted|",
    "Trial pre-trigger time|2|0|value field|0|Trial pre-trigger|restricted|",
    "Trial post-trigger time|3|0|value field|1000|Trial duration|restricted|",
    "Trials per result|4|0|value field|1|Trials per result||",
    "First trial delay|5|0|value field|0|First trial delay||",
    "Inter trial delay|6|0|value field|0|Inter trial delay||",
    "Trigger delay|13|0|value field|0|Trigger Delay||",
    "Baseline removal|7|0|toggle|False|Baseline Removal||",
    "Manual rejection of trials|8|0|toggle|False|||",
    "Autozero|9|0|folder||||",
    "Enabled|10|9|toggle|True|Autozero Enabled||",
    "Autozero pre-trigger|11|9|value field|0|Autozero Pre-trigger||",
    "Autozero range|12|9|value field|0|Autozero Range||",
};

// The two virtual-channel descriptors hold a "|"-separated list of choices; row 21 ("Channel to
// virtualize") is read back through ParameterRecord below to show the "!" turns into "|" again.
const char* const kChannelRows[] = {
    "Channel|0|0|folder||||",
    "Name|1|0|value field||Channel Names|restricted|",
    "Enabled|2|0|toggle|True|||",
    "Filter enabled|4|0|toggle|False||restricted|",
    "Filter low frequency cutoff|5|0|value field|0||restricted|",
    "Filter high frequency cutoff|6|0|value field|1000||restricted|",
    "Filter notch enabled|7|0|toggle||Line Filter||",
    "Gain|8|0|value field|1|Gain||",
    "Y Axis scaling|9|0|value field|10|Channel Axis Scale||",
    "Trial scaling divider|10|0|value field|1|Channel Trial Divide||",
    "Positive is up on axis|11|0|toggle|True|Channel Positive Up||",
    "Invert input polarity|23|0|toggle|False|||",
    "Eye being tested|12|0|value field||Channel Eye Tested|by index|",
    "Electrode type|13|0|value field|||by index|",
    "Automatic rejection|14|0|folder||||",
    "Enabled|15|14|toggle||Auto Reject||",
    "Maximum voltage|16|14|value field|1000|Max Voltage||",
    "Window range|17|14|value field|100|Reject level||",
    "Use Graph maximum|24|14|toggle|False|||",
    "Virtual channel|18|0|folder||||",
    "Enabled|19|18|toggle|False||restricted|",
    "Channel to virtualize|20|18|value field|1||restricted|1!2!3!4!5!IRN:0:1:0:0:0:0",
    "Subtract another channel|21|18|toggle|False||restricted|",
    "Channel to subtract|22|18|value field|1||restricted|1!2!3!4!5!IRN:0:1:0:0:0:0",
};

// "Display amplitude" and "Automatic placement" carry the same module parameter, "Marker
// Amplitude"; the defaults test relies on one module value feeding both.
const char* const kMarkerRows[] = {
    "Marker|0|0|folder||||",
    "Name|1|0|value field|P100|Marker Names|restricted|",
    "Display values|2|0|folder||||",
    "Display period|3|2|toggle|True|Marker Time||",
    "Period is relative|4|2|toggle|False|||",
    "Period is relative to|5|2|value field|P100|||",
    "Display amplitude|6|2|toggle|True|Marker Amplitude||",
    "Amplitude is relative|7|2|toggle|False|||",
    "Amplitude is relative to|8|2|value field|P100|||",
    "Amplitude is averaged|21|2|value field|1|Marker Averaged Over||",
    "Amplitude is positive|23|2|toggle|False|||",
    "Amplitude is RMS|24|2|toggle|False|||",
    "Add to marker average|22|2|toggle|False|||",
    "Placement|9|0|folder||||",
    "Visible on screen|10|9|toggle|True|||",
    "Automatic placement|11|9|toggle|True|Marker Amplitude||",
    "Placement mode|12|9|value field|0|Marker Type|by index|",
    "Peak start time|13|9|value field|0|Marker Start Time||",
    "Peak range time|14|9|value field|0|Marker Range Time||",
    "Apply to channels|15|0|folder||||",
    "Channel 1|16|15|toggle|True|||",
    "Channel 2|17|15|toggle|False|||",
    "Channel 3|18|15|toggle|False|||",
    "Channel 4|19|15|toggle|False|||",
    "Channel 5|20|15|toggle|False|||",
};

// Turns a table row into the documented text form so whole tables compare as strings: any kind
// other than okNone or okToggle prints as "value field", the flags are joined with commas in a
// fixed order, and "|" in the descriptor becomes "!" so it cannot be taken for a field separator.
QString Row(const TParameterRow& row) {
    const char* kind = row.Kind == okNone ? "folder" : row.Kind == okToggle ? "toggle" : "value field";
    QStringList flags;
    if (row.Restricted) flags << QStringLiteral("restricted");
    if (row.Typing) flags << QStringLiteral("typing");
    if (row.ByIndex) flags << QStringLiteral("by index");
    // The last, multi-argument arg() fills %5 to %8 in one pass, so text it inserts is not scanned
    // again for markers.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(QString::fromUtf8(row.Name))
        .arg(row.Id)
        .arg(row.Parent)
        .arg(QLatin1String(kind))
        .arg(QString::fromUtf8(row.Default), QString::fromUtf8(row.Key), flags.join(QLatin1Char(',')),
             QString::fromUtf8(row.Descriptor).replace(QLatin1Char('|'), QLatin1Char('!')));
}

// Each test gets a protocol-only test model (tmProtocolOnly) with one step, built from the
// fixture's context and record.
class ParameterTableTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        test = std::make_unique<TTESTCLASS>(context, record, tmProtocolOnly);
        step = test->AddStep();
    }
    // Builds an entry as an editor would send it: only category, identifier and value are set, the
    // rest of the record keeps its defaults.
    static TOutlineCode Entry(int32_t category, int32_t id, const QString& value) {
        ROutlineCodeRecord r;
        r.Category = category;
        r.Identifier = id;
        r.Value = value;
        return TOutlineCode(r);
    }
    std::unique_ptr<TTESTCLASS> test;
    TSTEPCLASS* step = nullptr;
};

}  // namespace

// Pairs each of the five tables with its documented rows.
TEST(ParameterTables, EveryRowAsDocumented) {
    const struct {
        std::span<const TParameterRow> table;
        std::span<const char* const> expected;
    } tables[] = {
        {TestParameterTable(), kTestRows},
        {StepGeneralParameterTable(), kStepGeneralRows},
        {StepAcquisitionParameterTable(), kStepAcquisitionRows},
        {ChannelParameterTable(), kChannelRows},
        {MarkerParameterTable(), kMarkerRows},
    };
    int rows = 0;
    for (const auto& t : tables) {
        // A size mismatch stops the test here, before the loop below could index past the shorter
        // list.
        ASSERT_EQ(t.table.size(), t.expected.size());
        for (std::size_t i = 0; i < t.table.size(); ++i, ++rows)
            EXPECT_EQ(Row(t.table[i]), QString::fromUtf8(t.expected[i])) << "row " << i;
    }
    // 64 + 15 + 14 + 24 + 25 = 142 rows compared across the five tables.
    EXPECT_EQ(rows, 142);
    // ParameterRecord keeps the descriptor's "|" as it is, stores the restricted flag as 1 and
    // gives the record no category of its own (0).
    const ROutlineCodeRecord record = ParameterRecord(ChannelParameterTable()[21]);
    EXPECT_EQ(record.Descriptor, QStringLiteral("1|2|3|4|5|IRN:0:1:0:0:0:0"));
    EXPECT_EQ(record.Restricted, 1);
    EXPECT_EQ(record.Category, 0);
}

// Each case writes a value through ApplyOutlineCode, then reads it into an entry with an empty
// value; the read must give the same text back, so every conversion the model applies on the way
// in is undone on the way out.
TEST_F(ParameterTableTest, EveryEntryRoundTripsThroughTheModel) {
    // Set a value, read it back into a fresh entry: the special cases convert
    // both ways.
    struct Case {
        int32_t category;
        int32_t id;
        const char* value;
    };
    const Case cases[] = {
        {pcTest, 1, "90"},       {pcTest, 2, "True"},    {pcTest, 4, "2"},      {pcTest, 20, "1"},
        {pcTest, 30, "a.csv"},   {pcTest, 55, "True"},   {pcTest, 45, "True"},  {pcTest, 51, "True"},
        {pcTest, 64, "True"},    {pcTest, 27, "3"},      {pcTest, 12, "2"},     {pcStepGeneral, 1, "Flash"},
        {pcStepGeneral, 4, "3"}, {pcStepGeneral, 14, "True"}, {pcStepGeneral, 7, "Look"},
        {pcStepAcquisition, 1, "2000"}, {pcStepAcquisition, 2, "20"}, {pcStepAcquisition, 3, "230"},
        {pcStepAcquisition, 13, "2.5"}, {pcStepAcquisition, 8, "True"}, {pcStepAcquisition, 10, "True"},
        {pcStepAcquisition, 12, "40"}, {pcStepAcquisition, 5, "100"},
        {pcChannel, 1, "Oz"},    {pcChannel, 4, "True"}, {pcChannel, 5, "0.5"}, {pcChannel, 6, "100"},
        {pcChannel, 9, "20"},    {pcChannel, 16, "500"}, {pcChannel, 20, "3"},  {pcChannel, 21, "True"},
        {pcChannel, 22, "5"},    {pcChannel, 12, "2"},   {pcChannel, 24, "True"},
        {pcMarker, 1, "N75"},    {pcMarker, 3, "False"}, {pcMarker, 6, "False"}, {pcMarker, 8, "P100"},
        {pcMarker, 12, "1"},     {pcMarker, 18, "True"}, {pcMarker, 21, "5"},   {pcMarker, 24, "True"},
    };
    // Marker entries only reach an existing, selected marker, so one is added and selected first.
    step->AddMarker();
    test->SelectMarker(0);
    for (const Case& c : cases) {
        ApplyOutlineCode(*test, Entry(c.category, c.id, QString::fromLatin1(c.value)));
        TOutlineCode back = Entry(c.category, c.id, QString());
        // Both step categories (general and acquisition) fall to the step's own getter.
        switch (c.category) {
            case pcTest: test->GetParameter(back); break;
            case pcChannel: GetChannelParameter(*step->GetChannel(-1), back); break;
            case pcMarker: GetMarkerParameter(*step->GetMarker(0), back); break;
            default: step->GetParameter(back); break;
        }
        // Index -4 is the entry's value text, the same slot that holds a row's default.
        EXPECT_EQ(back.GetString(-4), QString::fromLatin1(c.value)) << c.category << " id " << c.id;
    }
    // What the model holds for them.
    EXPECT_EQ(test->AdaptationTime, 90);
    EXPECT_TRUE(test->GetFlag(tfPrintLandscape));
    EXPECT_TRUE(test->GetOption(0x8000));
    EXPECT_TRUE(test->GetOption(512));
    EXPECT_TRUE(test->GetExportFlag(0x4000));
    EXPECT_TRUE(test->GetFlag(tfSequentialODInverted));
    // 2000 Hz is kept as a sample period of 500 us; 20 ms and 230 ms are kept in microseconds as
    // 20000 and 230000.
    EXPECT_EQ(step->SamplePeriod, 500);
    EXPECT_EQ(step->PreTriggerTime, 20000);
    EXPECT_EQ(step->PostTriggerTime, 230000);
    // A trigger delay of 2.5 ms is kept as 25, in tenths of a millisecond.
    EXPECT_EQ(step->TriggerDelay, 25);
    // Only the two acquisition toggles set to "True" ("Manual rejection", "Autozero enabled") are
    // in the flag word.
    EXPECT_EQ(step->AcquisitionFlags, afManualRejection | afAutoZero);
    EXPECT_EQ(step->PointsPerTrial, 0) << "entries do not recompute the timing";
    TCHANCLASS* channel = step->GetChannel(-1);
    // 20 uV of Y scaling and 500 uV of maximum voltage are kept in nanovolts: 20000 and 500000.
    EXPECT_EQ(channel->YScaling, 20000);
    EXPECT_EQ(channel->MaxVoltage, 500000);
    // The three virtual-channel entries (channel 3, subtract on, channel 5) combine into this one
    // word.
    EXPECT_EQ(channel->VirtualWord, 0x100 | 0x40 | 0x2);
    TMARKCLASS* marker = step->GetMarker(0);
    // The display toggles are stored inverted: "Display period" and "Display amplitude" set to
    // "False" raise the "off" flags.
    EXPECT_TRUE(marker->GetFlag(mfPeriodOff));
    EXPECT_TRUE(marker->GetFlag(mfAmplitudeOff));
    // "Channel 3" set to "True" is bit 2 of the mask, 4; the mask's default of 1 is "Channel 1"
    // alone.
    EXPECT_EQ(marker->ChannelMask, 4);
    EXPECT_EQ(marker->AverageOver, 5);

    // "1" reads as landscape too; a Y scaling of 12345.6 nV reads as 12 uV.
    ApplyOutlineCode(*test, Entry(pcTest, 20, QStringLiteral("0")));
    EXPECT_FALSE(test->GetFlag(tfPrintLandscape));
    ApplyOutlineCode(*test, Entry(pcTest, 20, QStringLiteral("1")));
    EXPECT_TRUE(test->GetFlag(tfPrintLandscape));
    // Reading back divides by 1000 and prints a whole number: 12345.6 nV gives "12".
    channel->YScaling = 12345.6;
    TOutlineCode scale = Entry(pcChannel, 9, QString());
    GetChannelParameter(*channel, scale);
    EXPECT_EQ(scale.GetString(-4), QStringLiteral("12"));
}

TEST_F(ParameterTableTest, ChannelEnabledGroundsTheInputToo) {
    // The channel count is in the record, so the model is rebuilt with three channels for channel
    // 2 to exist.
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, 3);
    test = std::make_unique<TTESTCLASS>(context, record, tmProtocolOnly);
    step = test->AddStep();
    test->CurrentChannel = 2;
    ApplyOutlineCode(*test, Entry(pcChannel, 2, QStringLiteral("False")));
    // Turning a channel off both disables and grounds it, and only the current channel (2)
    // changes.
    EXPECT_EQ(step->GetChannel(2)->FlagWord() & (cfDisabled | cfGrounded), cfDisabled | cfGrounded);
    EXPECT_EQ(step->GetChannel(1)->FlagWord(), 0);
    ApplyOutlineCode(*test, Entry(pcChannel, 2, QStringLiteral("True")));
    // Turning it back on clears both flags.
    EXPECT_EQ(step->GetChannel(2)->FlagWord() & (cfDisabled | cfGrounded), 0);
}

TEST_F(ParameterTableTest, CategoriesDecideWhereAnEntryGoes) {
    // Low bits of a category (as the editor sets them) do not matter.
    ApplyOutlineCode(*test, Entry(pcStepAcquisition | 0x1234, 4, QStringLiteral("64")));
    EXPECT_EQ(step->TrialsPerResult, 64);
    ApplyOutlineCode(*test, Entry(pcStepGeneral | 7, 3, QStringLiteral("4")));
    EXPECT_EQ(step->ResultsPerRun, 4);
    // A marker entry while the current marker does not exist changes nothing.
    step->AddMarker()->Name = QStringLiteral("P100");
    // Only marker 0 exists, so current marker 1 is out of range, and -1 means none is selected; in
    // both cases the name stays.
    test->CurrentMarker = 1;
    ApplyOutlineCode(*test, Entry(pcMarker, 1, QStringLiteral("N75")));
    EXPECT_EQ(step->GetMarker(0)->Name, QStringLiteral("P100"));
    test->CurrentMarker = -1;
    ApplyOutlineCode(*test, Entry(pcMarker, 1, QStringLiteral("N75")));
    EXPECT_EQ(step->GetMarker(0)->Name, QStringLiteral("P100"));
    // Unknown categories and folder rows do nothing.
    const QByteArray before = RecordBytes(*step, folder);
    ApplyOutlineCode(*test, Entry(0x400000, 1, QStringLiteral("5")));
    // Identifier 9 of the acquisition table and 8 of the general table are folder rows
    // ("Autozero", "Printer clip region").
    ApplyOutlineCode(*test, Entry(pcStepAcquisition, 9, QStringLiteral("5")));
    ApplyOutlineCode(*test, Entry(pcStepGeneral, 8, QStringLiteral("5")));
    EXPECT_EQ(RecordBytes(*step, folder), before);
}

TEST_F(ParameterTableTest, UnrecordableEntriesAreRefused) {
    // A trial of 1 s at 10000 Hz is the starting point every refused entry must leave untouched.
    step->PostTriggerTime = 1000000;
    ApplyOutlineCode(*test, Entry(pcStepAcquisition, 1, QStringLiteral("10000")));
    ASSERT_EQ(step->SamplePeriod, 100);
    // Pairs of acquisition identifier and value: sample frequencies 0, -5 and 40000, a
    // post-trigger time of 4000 and a pre-trigger time of 3000.
    const char* refused[][2] = {{"1", "0"}, {"1", "-5"}, {"1", "40000"}, {"3", "4000"}, {"2", "3000"}};
    for (const auto& r : refused) {
        EXPECT_THROW(ApplyOutlineCode(*test, Entry(pcStepAcquisition, QByteArray(r[0]).toInt(), QString::fromLatin1(r[1]))),
                     ETAMRIXERROR)
            << r[0] << "=" << r[1];
        // A refused entry must throw before writing, so the period and both trigger times keep
        // their earlier values.
        EXPECT_EQ(step->SamplePeriod, 100);
        EXPECT_EQ(step->PostTriggerTime, 1000000);
        EXPECT_EQ(step->PreTriggerTime, 0);
    }
}

TEST_F(ParameterTableTest, ModuleParametersGiveDescriptorsAndDefaults) {
    // Index 16 of the channel table is "Maximum voltage", whose key "Max Voltage" the module
    // knows.
    TOutlineCode entry(ParameterRecord(ChannelParameterTable()[16]));  // "Maximum voltage", "Max Voltage"
    // Resolving succeeds and index -3, the descriptor, then holds the module's text for that key.
    EXPECT_TRUE(ResolveAttributeKey(host.parameters, entry));
    EXPECT_EQ(entry.GetString(-3), QStringLiteral("1000|IMN:0:6:0:1:10000:1:\"uV\""));
    TOutlineCode plain(ParameterRecord(ChannelParameterTable()[2]));  // "Enabled", no key
    // A row without a key cannot be resolved.
    EXPECT_FALSE(ResolveAttributeKey(host.parameters, plain));

    // A key the module lacks keeps the row's own descriptor and default.
    host.parameters.SetValues(QStringLiteral("Max Voltage"), QString());
    // The module's reject level of 80 is set here to override the table's default of 100 in the
    // defaults below.
    host.parameters.SetValues(QStringLiteral("Reject level"), QStringLiteral("80|IMN:0:6:0:0:100:1"));
    TOutlineCode missing(ParameterRecord(ChannelParameterTable()[16]));
    EXPECT_FALSE(ResolveAttributeKey(host.parameters, missing));
    EXPECT_EQ(missing.GetString(-3), QString());
    EXPECT_EQ(missing.GetString(-4), QStringLiteral("1000"));

    // The channel table's defaults for the current channel.
    test->CurrentChannel = 1;
    // Defaults go only to the current channel, channel 1.
    ApplyTableDefaults(*test, pcChannel, ChannelParameterTable(), 23);
    TCHANCLASS* channel = step->GetChannel(1);
    EXPECT_EQ(channel->HighCut, 1000);
    // "Filter enabled" defaults to "False", which the model holds as FilterDisabled set.
    EXPECT_TRUE(channel->FilterDisabled);
    EXPECT_FALSE(channel->GetFlag(cfDisabled));
    // The table's 1000 uV, kept in nanovolts as 1000000.
    EXPECT_EQ(channel->MaxVoltage, 1000000) << "the table's 1000 uV";
    // The module's 80 wins over the row's default of 100.
    EXPECT_EQ(channel->WindowRange, 80) << "the module's reject level";
    EXPECT_EQ(channel->Description, QStringLiteral("Ch1"));
    EXPECT_EQ(step->GetChannel(0)->HighCut, 0) << "only the current channel";

    // "Automatic placement" and "Display amplitude" share one module parameter.
    step->AddMarker();
    test->SelectMarker(0);
    // The first field, "False", becomes the default of both rows that share this key.
    host.parameters.SetValues(QStringLiteral("Marker Amplitude"), QStringLiteral("False|True|BMN:0:5:0:0:0:0"));
    ApplyTableDefaults(*test, pcMarker, MarkerParameterTable(), 24);
    TMARKCLASS* marker = step->GetMarker(0);
    // "Automatic placement" off clears the auto-place flag, and "Display amplitude" off raises the
    // amplitude-off flag.
    EXPECT_FALSE(marker->GetFlag(mfAutoPlace));
    EXPECT_TRUE(marker->GetFlag(mfAmplitudeOff));
    // The remaining values come from the table: visible, the name "P100", "Channel 1" alone (mask
    // 1), placement mode 0.
    EXPECT_TRUE(marker->GetFlag(mfVisible));
    EXPECT_EQ(marker->Name, QStringLiteral("P100"));
    EXPECT_EQ(marker->ChannelMask, 1);
    EXPECT_EQ(marker->MarkerType, 0);
}
