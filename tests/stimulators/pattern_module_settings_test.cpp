// The pattern stimulator's settings through a module client: the shipped
// defaults, stimulus period, spatial information, report lines,
// validation, the upgrade of older lists and the changed-stimulus test.
#include "pattern_program.h"

#include "core/host_text.h"

#include <limits>

namespace {

// In WithLines, index 0 is the version field 260 after the module name, so index 3 is contrast and
// 24 to 27 are the colours' CIE texts.
const QString kDefaults = QStringLiteral(
    "VSGPATTERN:260:0:1000:100:1:2:Peak:Peak:50:0:1:2:Red:0.5:0:4:5:0:0:200:400:0:0:0:0:0:0:0:-4:-4:0:0:0:0");

// DescribeSettings writes four lines per item, and only the first three (label, value, unit) are
// joined. The i + 3 bound drops a trailing item with fewer than four lines.
QStringList Groups(const TMODULELIST& lines) {
    QStringList out;
    for (int i = 0; i + 3 < lines.Count(); i += 4)
        out << lines.Strings(i) + QLatin1Char('|') + lines.Strings(i + 1) + QLatin1Char('|') + lines.Strings(i + 2);
    return out;
}

}  // namespace

// Each test gets a started program and one client opened by module name.
class PatternSettingsTest : public PatternProgram {
protected:
    // The client is created only after Start, once the program is running.
    void SetUp() override {
        PatternProgram::SetUp();
        Start();
        client = std::make_unique<TDLLSTIMULUS>(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    }
    // The client is released before the base teardown, in reverse order of SetUp.
    void TearDown() override {
        client.reset();
        PatternProgram::TearDown();
    }
    // Builds a variant of the shipped defaults with the listed fields replaced.
    QString With(std::initializer_list<std::pair<int, QString>> lines) { return WithLines(kDefaults, lines); }
    // What the module keeps of a settings string after its upgrade.
    QString Stored(const QString& settings) {
        // The settings go in and come back through slot 0, so the result shows any upgrade or
        // filling in.
        client->SetSettings(0, settings);
        return client->GetSettings(0);
    }
    std::unique_ptr<TDLLSTIMULUS> client;
};

// The shipped settings file gives a clinic's start: a 1 degree (60 minute)
// chequerboard at 1 m, reversing twice a second, Peak at 50 cd/m2 and
// 100 % contrast, with a red cross to fixate.
TEST_F(PatternSettingsTest, ShippedDefaults) {
    // Slot 1 holds the shipped defaults, and reading them must raise no message.
    EXPECT_EQ(client->GetSettings(1), kDefaults);
    EXPECT_TRUE(messages.isEmpty());
}

// In the period cases presentation 0 gives 1e6 / rate in microseconds (2 gives 500000). A zero,
// negative or unreadable rate gives 0, and 1e-9 overflows to the int32 maximum. Presentation 1
// gives onset plus offset in ms times 1000 (200 + 400 gives 600000, and 16.6667 gives 16667), with
// an unreadable onset taken as 0.
TEST_F(PatternSettingsTest, StimulusPeriodInMicroseconds) {
    const struct {
        const char* presentation;
        const char* onset;
        const char* offset;
        const char* rate;
        int32_t period;
    } cases[] = {
        {"0", "200", "400", "2", 500000},
        {"0", "200", "400", "3", 333333},
        {"0", "200", "400", "0", 0},
        {"0", "200", "400", "-2", 0},
        {"0", "200", "400", "fast", 0},
        {"0", "200", "400", "1E-9", std::numeric_limits<int32_t>::max()},
        {"1", "200", "400", "2", 600000},
        {"1", "16.6667", "0", "2", 16667},
        {"1", "soon", "400", "2", 400000},
    };
    // Fields 21, 19, 20 and 5 are presentation, onset, offset and rate.
    for (const auto& c : cases)
        EXPECT_EQ(client->StimulusPeriod(With({{21, QString::fromLatin1(c.presentation)},
                                               {19, QString::fromLatin1(c.onset)},
                                               {20, QString::fromLatin1(c.offset)},
                                               {5, QString::fromLatin1(c.rate)}})),
                  c.period)
            << c.presentation << " " << c.onset << " " << c.offset << " " << c.rate;
}

// Kind 1 asks for the column label, which depends on the type in field 1, and kind 2 asks for the
// size text. Other kinds leave the host text untouched, and the return is 0 in every case.
TEST_F(PatternSettingsTest, SpatialInformation) {
    const struct {
        const char* type;
        int32_t kind;
        const char* text;
    } cases[] = {
        {"0", 1, "Size (deg)"}, {"1", 1, "Cycles (deg)"}, {"2", 1, "Cycles (deg)"},
        {"2", 2, "0.25"},       {"0", 0, "untouched"},    {"0", 7, "untouched"},
    };
    for (const auto& c : cases) {
        THostText text(QStringLiteral("untouched"));
        EXPECT_EQ(client->SpatialInfo(With({{1, QString::fromLatin1(c.type)}, {4, QStringLiteral("0.25")}}), c.kind,
                                      text.Address()),
                  0);
        EXPECT_EQ(text.Text(), QString::fromLatin1(c.text)) << c.type << " kind " << c.kind;
    }
}

TEST_F(PatternSettingsTest, ReportLines) {
    TMODULELIST lines;
    // The default 1 degree size is reported as 60 minutes, because the defaults do not set the
    // degrees option.
    client->DescribeSettings(0, QString(), kDefaults, lines);
    EXPECT_EQ(Groups(lines),
              (QStringList{QStringLiteral("Stimulus Type|Chequerboard|"), QStringLiteral("Size|60|min"),
                           QStringLiteral("Contrast|100|%"), QStringLiteral("View Distance|1000|mm"),
                           QStringLiteral("Color1|Peak|"), QStringLiteral("Color2|Peak|"),
                           QStringLiteral("Luminance|50|cd/m\u00B2"), QStringLiteral("Reversals|2|per sec"),
                           QStringLiteral("Patch Shape|None|")}));

    // Bars in degrees, onset/offset, a square patch.
    const QString bars = With({{1, QStringLiteral("1")},
                               {4, QStringLiteral("2")},
                               {9, QStringLiteral("45")},
                               {10, QString::number(kOptionPatch | kOptionDegrees)},
                               {15, QString::number(kPatchSquare)},
                               {16, QStringLiteral("5")},
                               {17, QStringLiteral("90")},
                               {18, QStringLiteral("2.5")},
                               {21, QStringLiteral("1")}});
    // kOptionDegrees keeps sizes in degrees. An angle line appears for bars, and onset/offset
    // shows as one "200-400" range.
    client->DescribeSettings(0, QString(), bars, lines);
    // mid(1) skips the type line, which is checked on its own below.
    EXPECT_EQ(Groups(lines).mid(1), (QStringList{QStringLiteral("Cycles|2|deg"), QStringLiteral("Contrast|100|%"),
                                                QStringLiteral("View Distance|1000|mm"), QStringLiteral("Color1|Peak|"),
                                                QStringLiteral("Color2|Peak|"), QStringLiteral("Luminance|50|cd/m\u00B2"),
                                                QStringLiteral("Rotation Angle|45|deg"),
                                                QStringLiteral("Temporal Onset|200-400|ms"),
                                                QStringLiteral("Patch Shape|Square|"), QStringLiteral("Patch Size|5|deg"),
                                                QStringLiteral("Patch Eccentricity|2.5|deg"),
                                                QStringLiteral("Patch Rotation|90|deg")}));
    EXPECT_EQ(Groups(lines)[0], QStringLiteral("Stimulus Type|Bars|"));
    // In minutes the patch sizes are shown times 60.
    client->DescribeSettings(0, QString(), WithLines(bars, {{10, QString::number(kOptionPatch)}}), lines);
    // Without the degrees option, patch size 5 shows as 300 min, and 2 cycles per degree shows as
    // 2 / 60 = 0.03333 per minute.
    EXPECT_TRUE(Groups(lines).contains(QStringLiteral("Patch Size|300|min")));
    EXPECT_TRUE(Groups(lines).contains(QStringLiteral("Cycles|0.03333|min")));
}

// Each setting is held to its field's list or limits; the corrected
// settings and one message line per correction come back.
TEST_F(PatternSettingsTest, ValidationCorrectsToTheFields) {
    // ValidateSettings returns the number of corrections and rewrites the settings in place. A
    // value outside the limits or unreadable counts twice, a value off a list counts once, and
    // each message line names the field with its old and new value.
    const struct {
        QString settings;
        int corrections;
        QString corrected;
        QString message;
    } cases[] = {
        {kDefaults, 0, kDefaults, QString()},
        // Outside the limits counts twice: once for the range, once for the value.
        {With({{3, QStringLiteral("150")}}), 2, With({{3, QStringLiteral("100")}}),
         QStringLiteral("Contrast changed from 150% to 100%")},
        {With({{1, QStringLiteral("7")}}), 1, kDefaults, QStringLiteral("Stimulus Type changed from 7 to 0")},
        {With({{2, QStringLiteral("far")}}), 2, With({{2, QStringLiteral("100")}}),
         QStringLiteral("View Distance changed from farmm to 100mm")},
        {With({{4, QStringLiteral("0.2501")}}), 1, With({{4, QStringLiteral("0.25")}}),
         QStringLiteral("Spatial Size changed from 0.2501deg to 0.25deg")},
        // An unknown colour becomes Black with Black's CIE texts.
        {With({{6, QStringLiteral("Mauve")}, {24, QStringLiteral("0.3")}, {25, QStringLiteral("0.2")}}), 1,
         With({{6, QStringLiteral("Black")}, {24, QStringLiteral("-6")}, {25, QStringLiteral("-6")}}),
         QStringLiteral("Color Name changed from Mauve to Black")},
        // Onset and offset only count for onset/offset, the fixation only when shown.
        {With({{19, QStringLiteral("5")}, {11, QStringLiteral("9")}, {10, QStringLiteral("0")}}), 0,
         With({{19, QStringLiteral("5")}, {11, QStringLiteral("9")}, {10, QStringLiteral("0")}}), QString()},
        {With({{21, QStringLiteral("1")}, {19, QStringLiteral("5")}}), 2,
         With({{21, QStringLiteral("1")}, {19, QStringLiteral("10")}}),
         QStringLiteral("Temporal Onset changed from 5ms to 10ms")},
        {With({{11, QStringLiteral("9")}}), 1, With({{11, QStringLiteral("0")}}),
         QStringLiteral("Fixation Shape changed from 9 to 0")},
        {With({{10, QString::number(kOptionPatch)}, {15, QStringLiteral("-3")}, {16, QStringLiteral("99")}}), 3,
         With({{10, QString::number(kOptionPatch)}, {15, QStringLiteral("0")}, {16, QStringLiteral("60")}}),
         QStringLiteral("Patch Shape changed from -3 to 0\nPatch Size changed from 99deg to 60deg")},
    };
    // Fields that only matter in another mode are left as they are, such as onset under
    // presentation 0 or the fixation shape with options 0.
    for (const auto& c : cases) {
        QString settings = c.settings, message;
        EXPECT_EQ(client->ValidateSettings(settings, message), c.corrections) << c.settings.toStdString();
        // With no correction the settings and message are not compared.
        if (c.corrections == 0) continue;
        EXPECT_EQ(settings, c.corrected);
        EXPECT_EQ(message, c.message);
    }
}

// Version 250 lists are rewritten to 260. Patch shape 0 turns the patch option off and clears
// field 14, shape 1 becomes the square patch 8, and shapes 5 and up move down by two.
TEST_F(PatternSettingsTest, OlderListsAreUpgradedOnce) {
    const struct {
        const char* version;
        const char* shape;
        const char* options;
        const char* copy;
        const char* version2;
        const char* shape2;
        const char* options2;
        const char* copy2;
    } cases[] = {
        {"250", "0", "3", "2", "260", "0", "1", "0"},  // no patch: switched off, shape stays 0
        {"250", "1", "3", "2", "260", "8", "3", "2"},  // the square patch
        {"250", "5", "3", "2", "260", "3", "3", "2"},  // quadrants and halves move down by two
        {"260", "5", "3", "2", "260", "5", "3", "2"},  // the present version is left alone
    };
    for (const auto& c : cases) {
        const QString before = With({{0, QString::fromLatin1(c.version)},
                                     {15, QString::fromLatin1(c.shape)},
                                     {10, QString::fromLatin1(c.options)},
                                     {14, QString::fromLatin1(c.copy)}});
        const QString after = With({{0, QString::fromLatin1(c.version2)},
                                    {15, QString::fromLatin1(c.shape2)},
                                    {10, QString::fromLatin1(c.options2)},
                                    {14, QString::fromLatin1(c.copy2)}});
        // The second Stored checks that the upgrade is applied once: a 260 list passes through
        // unchanged.
        EXPECT_EQ(Stored(before), after) << c.version << " shape " << c.shape;
        // Stored again, a converted list stays as it is.
        EXPECT_EQ(Stored(after), after);
    }
}

// Lists cut short (older protocols, damaged files) take the defaults for the
// lines they lack; a colour named without its CIE texts takes those of its
// list entry, Black's for a name the list does not hold.
TEST_F(PatternSettingsTest, ShortListsTakeTheDefaults) {
    // A short list takes the default for every field it lacks.
    EXPECT_EQ(Stored(QStringLiteral("VSGPATTERN:260:1:700")), With({{1, QStringLiteral("1")}, {2, QStringLiteral("700")}}));
    // Colour names given without CIE texts take their list entry's codes: Red gives -4, and Mauve,
    // not in the list, gives Black's -6.
    EXPECT_EQ(Stored(QStringLiteral("VSGPATTERN:260:0:1000:100:1:2:Red:Mauve")),
              With({{6, QStringLiteral("Red")},
                    {7, QStringLiteral("Mauve")},
                    {24, QStringLiteral("-4")},
                    {25, QStringLiteral("-4")},
                    {26, QStringLiteral("-6")},
                    {27, QStringLiteral("-6")}}));
    // A bare module name gives the full defaults.
    EXPECT_EQ(Stored(QStringLiteral("VSGPATTERN")), kDefaults);
}

// SettingsChanged returns 1 only when the stimulus must be rebuilt. Numbers are compared by value
// (100 equals 100.0) and colour names without case, and fields are ignored where the mode makes
// them irrelevant: the angle of a chequerboard, the rate under onset/offset, the size of a half
// patch and the fixation colour.
TEST_F(PatternSettingsTest, WhatNeedsTheStimulusRebuilt) {
    const QString patch = QString::number(kOptionPatch);
    const struct {
        QString current;
        QString next;
        int32_t changed;
        const char* what;
    } cases[] = {
        {kDefaults, kDefaults, 0, "the same"},
        {kDefaults, With({{3, QStringLiteral("100.0")}}), 0, "contrast read as a real"},
        {kDefaults, With({{6, QStringLiteral("peak")}}), 0, "colour names without case"},
        {kDefaults, With({{1, QStringLiteral("1")}}), 1, "type"},
        {kDefaults, With({{7, QStringLiteral("Red")}}), 1, "colour 2"},
        {kDefaults, With({{23, QStringLiteral("5")}}), 1, "delta luminance"},
        {kDefaults, With({{9, QStringLiteral("45")}}), 0, "angle of a chequerboard"},
        {With({{1, QStringLiteral("1")}}), With({{1, QStringLiteral("1")}, {9, QStringLiteral("45")}}), 1, "angle of bars"},
        {kDefaults, With({{5, QStringLiteral("3")}}), 1, "reversal rate"},
        {With({{21, QStringLiteral("1")}}), With({{21, QStringLiteral("1")}, {5, QStringLiteral("3")}}), 0,
         "rate with onset/offset"},
        {With({{21, QStringLiteral("1")}}), With({{21, QStringLiteral("1")}, {19, QStringLiteral("100")}}), 1, "onset"},
        {With({{21, QStringLiteral("1")}}), With({{21, QStringLiteral("1")}, {14, QStringLiteral("16")}}), 1,
         "trigger bits with onset/offset"},
        {With({{14, patch}, {15, QStringLiteral("8")}}), With({{14, patch}, {15, QStringLiteral("8")}, {16, QStringLiteral("9")}}), 1,
         "size of the square patch"},
        {With({{14, patch}, {15, QStringLiteral("4")}}), With({{14, patch}, {15, QStringLiteral("4")}, {16, QStringLiteral("9")}}), 0,
         "size of a half patch"},
        {kDefaults, With({{22, QStringLiteral("50")}}), 1, "trigger phase alone"},
        {kDefaults, With({{12, QStringLiteral("Green")}}), 0, "fixation colour"},
    };
    // The what text names the case in any failure.
    for (const auto& c : cases) EXPECT_EQ(client->SettingsChanged(c.current, c.next), c.changed) << c.what;
}
