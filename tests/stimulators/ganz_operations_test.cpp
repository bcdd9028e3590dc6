/*
 * Tests the full-field stimulator client against the fixture's emulated console, whose two
 * connectors are reprogrammed with Emulator().SetDevice before a client is opened. Each test opens
 * a TDLLSTIMULUS by module name and checks one part of its interface: hardware status, head
 * information, stimulus period and spatial text, change detection, settings upgrade, description
 * and validation. Settings strings start from a module's defaults (GetSettings(1)) and have single
 * items replaced by position through With. The CalibrationScreens tests also register calibration
 * callbacks, which their TearDown clears before the base teardown runs.
 */
#include "ganz_fixture.h"

#include "stimulators/fullfield/calibration_screens.h"
#include "stimulators/fullfield/ganz_settings.h"

namespace {
namespace CO = CalibrationOffset;
using GanzOperations = StimulatorProgramTest;

// Description rows as "name|value|units".
QStringList Rows(const TMODULELIST& lines) {
    // Lines come in groups of four and the fourth string of each group is dropped; with nine
    // lines, i takes 0 and 4, giving two rows, and the ninth line is ignored because i + 3 must
    // stay below Count.
    QStringList rows;
    for (int i = 0; i + 3 < lines.Count(); i += 4)
        rows << lines.Strings(i) + '|' + lines.Strings(i + 1) + '|' + lines.Strings(i + 2);
    return rows;
}

// The same settings are passed in both settings arguments, so the description is of one settings
// string; mode 1 drops the first row, as the GLINTROVER expectations show.
QStringList Describe(TDLLSTIMULUS& client, const QString& settings, int mode = 0) {
    TMODULELIST lines;
    client.DescribeSettings(mode, settings, settings, lines);
    return Rows(lines);
}

// Each expected status is either one of the connected head codes or 0; e.g. GLINTROVER with heads
// 6 and 5 reports 5 from connector 2, while EOGLEDS with 7 and 5 reports 0, so EOGLEDS only looks
// at connector 1.
TEST_F(GanzOperations, HardwareStatusFollowsTheEntryAndTheHeads) {
    const struct {
        const char* module;
        int head1, head2;
        int32_t status;
    } cases[] = {
        {"GLINTROVER", 5, 5, 5},          {"GLINTROVER", 6, 5, 5},          {"GLINTROVER", 6, 6, 0},
        {"GLINTROVERHARDWARE", 5, 0, 5},  {"GLINTROVER1HARDWARE", 6, 5, 0}, {"GLINTROVER2HARDWARE", 5, 6, 5},
        {"AURAVAULT", 5, 6, 6},           {"AURAVAULT", 5, 5, 0},           {"AURAVAULTHARDWARE", 5, 6, 0},
        {"AURAVAULTHARDWARE", 6, 5, 6},   {"LANTERNWISP", 7, 0, 7},         {"LANTERNWISPHARDWARE", 5, 7, 0},
        {"EOGLEDS", 6, 0, 6},             {"EOGLEDS", 5, 6, 5},             {"EOGLEDS", 7, 5, 0},
        {"EOGLEDS", 1, 5, 0},
    };
    // Both connectors are reset for every case, so a head left over from the previous case cannot
    // satisfy the next module.
    for (const auto& c : cases) {
        Emulator().SetDevice(0, c.head1, kSerial1);
        Emulator().SetDevice(1, c.head2, kSerial2);
        TDLLSTIMULUS client(QString::fromLatin1(c.module), GLOBALCommand);
        EXPECT_EQ(client.HardwareStatus(), c.status) << c.module << " " << c.head1 << " " << c.head2;
    }
    // "Debug Mode" bit 1 fakes a Glintrover head whatever is plugged in.
    SetGlobalIndex(QStringLiteral("Debug Mode"), 2);
    // The heads are still the last case's 1 and 5, for which these modules gave 0 above; after the
    // debug change each of them reports 5.
    for (const char* module : {"AURAVAULTHARDWARE", "LANTERNWISP", "EOGLEDS"}) {
        TDLLSTIMULUS client(QString::fromLatin1(module), GLOBALCommand);
        EXPECT_EQ(client.HardwareStatus(), 5) << module;
    }
}

// Info is a flat list of name and value strings, with an empty value after each "Stimulator n"
// heading; "Calibration File" appears because the fixture stored a record for each serial.
TEST_F(GanzOperations, GetInfoReportsEachHead) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    TMODULELIST info;
    ASSERT_TRUE(client.GetInfo(info));
    EXPECT_EQ(info.ToStringList(),
              QStringList({"Module version", "V1.07", "Stimulator 1", "", "   Hardware", "Glintrover",
                           "   Firmware version", "V3.1", "   Model number", "12", "   Serial number", "101",
                           "   Calibration location", "Calibration File", "Stimulator 2", "", "   Hardware",
                           "Glintrover", "   Firmware version", "V4.0", "   Model number", "13", "   Serial number",
                           "202", "   Calibration location", "Calibration File"}));

    // A Lanternwisp only counts on connector 1; a head without a record of
    // its own runs on the defaults.
    Emulator().SetDevice(0, 7, 303, 120, 4);
    // A Lanternwisp head on connector 2 is listed as "Not detected", while the same kind on
    // connector 1 is reported with its own firmware, model and serial.
    Emulator().SetDevice(1, 7, kSerial2);
    ASSERT_TRUE(client.GetInfo(info));
    EXPECT_EQ(info.ToStringList().mid(2),
              QStringList({"Stimulator 1", "", "   Hardware", "Lanternwisp", "   Firmware version", "V1.2",
                           "   Model number", "4", "   Serial number", "303", "   Calibration location", "Defaults",
                           "Stimulator 2", "", "   Hardware", "Not detected"}));
    // Once stimulator 1 shrinks to four entries, index 9 is stimulator 2's hardware value: 0 and 1
    // module version, 2 to 5 stimulator 1, 6 heading, 7 blank, 8 label, 9 value.
    Emulator().SetDevice(0, 0, 0);
    Emulator().SetDevice(1, 6, kSerial2);
    ASSERT_TRUE(client.GetInfo(info));
    EXPECT_EQ(info.ToStringList().mid(2, 4), QStringList({"Stimulator 1", "", "   Hardware", "Not detected"}));
    EXPECT_EQ(info.ToStringList().at(9), "Auravault");

    // EOGLEDS reports its own module version, separate from the GLINTROVER one.
    TDLLSTIMULUS eog(QStringLiteral("EOGLEDS"), GLOBALCommand);
    ASSERT_TRUE(eog.GetInfo(info));
    EXPECT_EQ(info.ToStringList().mid(0, 2), QStringList({"Module version", "V1.00"}));
}

// The names of the one full-field object share its definitions: a test
// opens one name at a time, as the program does.
TEST_F(GanzOperations, StimulusPeriodAndSpatialInfo) {
    QString e;
    {
        // The braces close the EOGLEDS client before the GLINTROVER one is opened.
        TDLLSTIMULUS eog(QStringLiteral("EOGLEDS"), GLOBALCommand);
        e = eog.GetSettings(1);
        // Periods are whole milliseconds times 1000: the default 0.5 Hz gives 2000 ms, so 2000000.
        EXPECT_EQ(eog.StimulusPeriod(e), 2000000);
        EXPECT_EQ(eog.StimulusPeriod(With(e, {{1, "0"}})), 0);
        THostText text;
        // Only the return value of query 0 is checked; queries 1 and 2 are checked by the text
        // they leave.
        EXPECT_EQ(eog.SpatialInfo(e, 0, text.Address()), 30);
        eog.SpatialInfo(e, 1, text.Address());
        EXPECT_EQ(text.Text(), "Parameter");
        eog.SpatialInfo(e, 2, text.Address());
        EXPECT_EQ(text.Text(), "");
    }
    TDLLSTIMULUS flash(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString d = flash.GetSettings(1);
    const struct {
        QString settings;
        int32_t period;
    } periods[] = {
        {d, 0},                                     // a single flash
        {With(d, {{6, "14"}, {1, "3"}}), 333000},   // 333 ms
        {With(d, {{6, "14"}, {1, "300"}}), 3000},
        {With(d, {{6, "14"}, {1, "0"}}), 0},
        {With(d, {{10, "1"}, {11, "40"}}), 25000},  // the single flash does not matter
        {With(d, {{10, "1"}, {11, "0"}}), 0},
        {With(d, {{10, "2"}, {6, "14"}}), 0},
        {With(d, {{6, "14"}, {1, "0.0001"}}), std::numeric_limits<int32_t>::max()},
    };
    // Worked cases: 3 Hz gives 1000/3 = 333 ms, so 333000; 300 Hz gives 3 ms, so 3000; a 40 Hz
    // waveform gives 25 ms; 0.0001 Hz would exceed the int32 range and is expected to clamp to its
    // maximum.
    for (const auto& p : periods) EXPECT_EQ(flash.StimulusPeriod(p.settings), p.period) << p.settings.toStdString();

    THostText text;
    EXPECT_EQ(flash.SpatialInfo(d, 0, text.Address()), 0);
    flash.SpatialInfo(d, 1, text.Address());
    EXPECT_EQ(text.Text(), "cd.s/m\u00B2");
    // Setting item 6 to 79 switches the unit from a flash dose to a luminance.
    flash.SpatialInfo(With(d, {{6, "79"}}), 1, text.Address());
    EXPECT_EQ(text.Text(), "cd/m\u00B2");
    flash.SpatialInfo(d, 2, text.Address());
    EXPECT_EQ(text.Text(), "3");
    // Item 2 of the spatial query gives the default pulse intensity "3", the same value the
    // description shows.
    EXPECT_EQ(flash.TriggerConfig(), 2);
}

TEST_F(GanzOperations, SettingsChangedComparesWhatShapesTheStimulus) {
    // Each call opens and drops a temporary client, so only one module name is open at a time.
    auto defaults = [](const char* module) { return TDLLSTIMULUS(QString::fromLatin1(module), GLOBALCommand).GetSettings(1); };
    const QString pulse = defaults("GLINTROVER");
    const QString wave = With(pulse, {{10, "1"}});
    const QString file = With(pulse, {{10, "2"}, {16, "A.COL"}});
    const QString e = defaults("EOGLEDS");
    const struct {
        const char* module;
        QString current, next;
        int32_t changed;
    } cases[] = {
        {"GLINTROVER", pulse, pulse, 0},
        {"GLINTROVER", pulse, wave, 1},
        {"GLINTROVER", pulse, With(pulse, {{5, "peak"}}), 0},   // text without case
        {"GLINTROVER", pulse, With(pulse, {{4, "0.0"}}), 0},    // reals by value
        {"GLINTROVER", pulse, With(pulse, {{4, "2"}}), 1},
        {"GLINTROVER", pulse, With(pulse, {{9, "12"}}), 1},
        {"GLINTROVER", pulse, With(pulse, {{1, "2"}}), 1},
        {"GLINTROVER", pulse, With(pulse, {{15, "0"}}), 1},
        {"GLINTROVER", pulse, With(pulse, {{2, "3.5"}}), 1},
        {"GLINTROVER", pulse, With(pulse, {{3, "Red"}}), 1},
        {"GLINTROVER", pulse, With(pulse, {{7, "10"}}), 1},
        {"GLINTROVER", pulse, With(pulse, {{11, "12"}}), 0},    // a waveform item in pulse mode
        {"GLINTROVER", pulse, With(pulse, {{21, "1"}}), 0},     // the output is not compared
        {"GLINTROVER", wave, With(wave, {{11, "12"}}), 1},
        {"GLINTROVER", wave, With(wave, {{12, "2"}}), 1},
        {"GLINTROVER", wave, With(wave, {{14, "50"}}), 1},
        {"GLINTROVER", wave, With(wave, {{1, "2"}}), 0},
        {"GLINTROVER", file, With(file, {{16, "B.COL"}}), 0},  // a new file alone is no change
        {"GLINTROVER", file, With(file, {{17, "9"}}), 0},
        {"GLINTROVER", file, With(file, {{5, "Red"}}), 1},
        {"EOGLEDS", e, e, 0},
        {"EOGLEDS", e, With(e, {{3, "Red"}}), 1},
        {"EOGLEDS", e, With(e, {{2, "10"}}), 1},
        {"EOGLEDS", e, With(e, {{4, "64"}}), 1},
        {"EOGLEDS", e, With(e, {{1, "1"}}), 1},
        {"EOGLEDS", e, With(e, {{6, "32776"}}), 1},
        {"EOGLEDS", e, With(e, {{5, "32776"}}), 0},
    };
    // A fresh client per case keeps each comparison independent of the previous module name.
    for (const auto& c : cases) {
        TDLLSTIMULUS client(QString::fromLatin1(c.module), GLOBALCommand);
        // The table shows that only items of the active mode count: waveform items are ignored in
        // pulse mode, the frequency is ignored in waveform mode, the file name and item 17 are
        // ignored in file mode, and the output item 21 never counts.
        EXPECT_EQ(client.SettingsChanged(c.current, c.next), c.changed) << c.next.toStdString();
    }
}

TEST_F(GanzOperations, UpgradeTurnsOldRepeatedFlashesContinuous) {
    {
        // EOGLEDS defaults pass through SetSettings and GetSettings unchanged.
        TDLLSTIMULUS eog(QStringLiteral("EOGLEDS"), GLOBALCommand);
        const QString e = eog.GetSettings(1);
        eog.SetSettings(0, e);
        EXPECT_EQ(eog.GetSettings(0), e);
    }
    TDLLSTIMULUS flash(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString d = flash.GetSettings(1);
    const struct {
        QString stored, upgraded;
    } cases[] = {
        {With(d, {{0, "261"}, {15, "5"}, {6, "14"}}), With(d, {{0, "261"}, {15, "0"}, {6, "14"}})},
        {With(d, {{0, "261"}, {15, "5"}}), With(d, {{0, "261"}, {15, "5"}})},  // a single flash stays
        {With(d, {{0, "262"}, {15, "5"}, {6, "14"}}), With(d, {{0, "262"}, {15, "5"}, {6, "14"}})},
        {With(d, {{0, "255"}, {10, "1"}}), With(d, {{0, "255"}, {10, "1"}, {15, "0"}, {6, "14"}})},
    };
    // From the table: a stored version below 262 that has item 6 set to 14 comes back with item 15
    // set to 0, and a waveform version 255 also gains item 6 = 14; version 262 and single flashes
    // are returned as stored.
    for (const auto& c : cases) {
        flash.SetSettings(0, c.stored);
        EXPECT_EQ(flash.GetSettings(0), c.upgraded);
    }
}

TEST_F(GanzOperations, DescribeSettingsPerMode) {
    // The user file's GLOBAL line names two variables, which the file-mode description shows with
    // the values of items 17 and 18.
    folder.Write(QStringLiteral("VARS.COL"), "GLOBAL\tV1NAME$\tSpeed\tV2NAME$\tSize\tTITLE$\tSweep\r\n"
                                             "BLOCK\tRED$\t%1\tMS$\t%2\r\n");
    {
    TDLLSTIMULUS flash(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString d = flash.GetSettings(1);
    // Background rows come last in every GLINTROVER description, so later expectations append
    // them.
    const QStringList background = {"Background Intensity (P)|0|cd/m\u00B2", "Background Color|Peak|"};
    const QStringList pulse = QStringList({"Flash Output|Stimulator 1|", "Flash Cycles|Single|", "Flash Mode|Pulse|",
                                           "Pulse Frequency|1|Hz", "Pulse Period|4|ms",
                                           "Pulse Intensity (P)|3|cd.s/m\u00B2", "Pulse Color|Peak|"}) +
                              background;
    EXPECT_EQ(Describe(flash, d), pulse);
    EXPECT_EQ(Describe(flash, d, 1), pulse.mid(1));
    // A pulse longer than a frame is described by its luminance; a stored
    // luminance (flag 0x40) is taken as one.
    const struct {
        std::initializer_list<std::pair<int, QString>> items;
        const char* row;
    } intensities[] = {
        {{{7, "10"}}, "Pulse Intensity (P)|750|cd/m\u00B2"},
        {{{7, "10"}, {6, QString::number(15 | kGanzTrolands)}}, "Pulse Intensity (P)|750|td/m\u00B2"},
        {{{7, "10"}, {6, "79"}, {2, "750"}}, "Pulse Intensity (P)|750|cd/m\u00B2"},
        {{{6, "79"}, {2, "750"}}, "Pulse Intensity (P)|3|cd.s/m\u00B2"},
        {{{6, QString::number(11 | kGanzTrolands)}}, "Pulse Intensity (S)|3|td.s/m\u00B2"},
    };
    // Row 5 is the intensity row; in the fourth case the stored 750 cd/m² over the 4 ms default
    // period is shown as 750 × 0.004 = 3 cd.s/m².
    for (const auto& c : intensities) EXPECT_EQ(Describe(flash, With(d, c.items)).at(5), c.row);
    EXPECT_EQ(Describe(flash, With(d, {{6, QString::number(7 | kGanzTrolands)}})).at(7),
              "Background Intensity (S)|0|td/m\u00B2");

    // Item 21 = 2 is described as Both, item 15 = 0 as Continuous, and item 10 = 1 as Waveform.
    EXPECT_EQ(Describe(flash, With(d, {{10, "1"}, {21, "2"}, {15, "0"}})),
              QStringList({"Flash Output|Both|", "Flash Cycles|Continuous|", "Flash Mode|Waveform|",
                           "Waveform Frequency|30|Hz", "Waveform Shape|Sine|", "Waveform Contrast|100|%"}) +
                  background);
    const QString file = With(d, {{10, "2"}, {16, "VARS.COL"}, {17, "5"}, {18, "7"}, {6, QString::number(15 | 0xC00)}});
    EXPECT_EQ(Describe(flash, file, 1),
              QStringList({"Flash Cycles|Single|", "Flash Mode|User File|", "User Filename|VARS.COL|", "Speed|5|",
                           "Size|7|"}));
    // When the named file does not exist, the variable rows and the filename row are left out.
    EXPECT_EQ(Describe(flash, With(file, {{16, "GONE.COL"}}), 1),
              QStringList({"Flash Cycles|Single|", "Flash Mode|User File|"}));
    }
    {
    // The Lanternwisp needs its head on connector 1 before the client is opened; its waveform
    // description adds an intensity row from item 22.
    Emulator().SetDevice(0, 7, kSerial1);
    TDLLSTIMULUS lanternwisp(QStringLiteral("LANTERNWISP"), GLOBALCommand);
    EXPECT_EQ(Describe(lanternwisp, With(lanternwisp.GetSettings(1), {{10, "1"}, {22, "40"}})),
              QStringList({"Flash Cycles|Single|", "Flash Mode|Waveform|", "Waveform Frequency|30|Hz",
                           "Waveform Shape|Sine|", "Waveform Contrast|100|%", "Waveform Intensity|40|cd/m\u00B2",
                           "Stimulus|Stimulus|", "Background Intensity (P)|0|cd/m\u00B2", "Background|Background|"}));
    }
    TDLLSTIMULUS eog(QStringLiteral("EOGLEDS"), GLOBALCommand);
    // EOGLEDS describes only its LED frequency and background.
    EXPECT_EQ(Describe(eog, eog.GetSettings(1)), QStringList({"LED Frequency|0.5|Hz",
                                                              "Background Intensity (P)|100|cd/m\u00B2",
                                                              "Background Color|Peak|"}));
}

// ValidateSettings corrects the string in place, returns a count and joins its messages with
// newlines; the count is not always the number of messages, as the frequency case shows.
TEST_F(GanzOperations, ValidateSettingsCorrectsAndFindsTheHeads) {
    {
    TDLLSTIMULUS flash(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString d = flash.GetSettings(1);
    const QString missing = QDir(folder.Path()).filePath(QStringLiteral("MISSING.COL"));
    const struct {
        const char* name;
        QString settings;
        int32_t count;
        QString corrected;
        QString message;
    } cases[] = {
        {"defaults", d, 0, d, ""},
        {"flash mode", With(d, {{10, "7"}}), 1, d, "Flash Mode changed from 7 to 0"},
        {"frequency", With(d, {{1, "900"}}), 2, With(d, {{1, "500"}}), "Pulse Frequency changed from 900Hz to 500Hz"},
        // A colour the list lacks is told, not corrected: the first colour
        // plays.
        {"on time and colour", With(d, {{7, "-3"}, {3, "Magenta"}}), 3, With(d, {{7, "0"}, {3, "Magenta"}}),
         "Pulse Period changed from -3ms to 0ms\nFlash Color Magenta is not in the color list; White-6500K is used "
         "instead"},
        {"background colour", With(d, {{5, "magenta"}}), 1, With(d, {{5, "magenta"}}),
         "Background Color magenta is not in the color list; White-6500K is used instead"},
        {"colours in any case", With(d, {{3, "RED"}, {5, "white-6500k"}}), 0, With(d, {{3, "RED"}, {5, "white-6500k"}}),
         ""},
        {"waveform", With(d, {{10, "1"}, {14, "150"}, {12, "9"}}), 3, With(d, {{10, "1"}, {14, "100"}, {12, "0"}}),
         "Waveform Shape changed from 9 to 0\nWaveform Contrast changed from 150% to 100%"},
        {"user file", With(d, {{10, "2"}, {16, "MISSING.COL"}}), 1, With(d, {{10, "2"}, {16, "MISSING.COL"}}),
         "User Filename " + missing + " not found"},
    };
    // One GLINTROVER client serves every case; each case starts from its own copy of the settings.
    for (const auto& c : cases) {
        QString settings = c.settings;
        QString message;
        EXPECT_EQ(flash.ValidateSettings(settings, message), c.count) << c.name;
        EXPECT_EQ(settings, c.corrected) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
    }

    // The heads on the output must be there, and of the model's kind: a
    // Lanternwisp head serves only the Lanternwisp.
    const struct {
        const char* module;
        int head1, head2, output;
        int32_t count;
        const char* message;
    } heads[] = {
        {"GLINTROVER", 5, 0, 0, 0, ""},
        {"GLINTROVER", 5, 0, 1, 1, "Stimulator 2 has not been detected, try plugging it in"},
        {"GLINTROVER", 7, 6, 2, 1, "Stimulator 1 has not been detected, try plugging it in"},
        {"GLINTROVER", 1, 1, 2, 2,
         "Stimulator 1 has not been detected, try plugging it in\n"
         "Stimulator 2 has not been detected, try plugging it in"},
        {"LANTERNWISP", 7, 0, 0, 0, ""},
        {"LANTERNWISP", 5, 0, 0, 1, "Stimulator 1 has not been detected, try plugging it in"},
        {"EOGLEDS", 6, 0, 0, 0, ""},
        {"EOGLEDS", 0, 5, 0, 1, "Stimulator 1 has not been detected, try plugging it in"},
    };
    // Item 21 picks the output (0 stimulator 1, 1 stimulator 2, 2 both), so only the heads on that
    // output are checked.
    for (const auto& h : heads) {
        Emulator().SetDevice(0, h.head1, kSerial1);
        Emulator().SetDevice(1, h.head2, kSerial2);
        TDLLSTIMULUS client(QString::fromLatin1(h.module), GLOBALCommand);
        QString settings = client.GetSettings(1);
        // EOGLEDS settings have no output item, so they are validated as their defaults.
        if (QLatin1String(h.module) != QLatin1String("EOGLEDS"))
            settings = With(settings, {{21, QString::number(h.output)}});
        QString message;
        EXPECT_EQ(client.ValidateSettings(settings, message), h.count) << h.module << " " << h.head1;
        EXPECT_EQ(message, QLatin1String(h.message)) << h.module << " " << h.head1;
    }

    // Connector 1 is set back to a Glintrover head so that the EOGLEDS check below reports only
    // the range corrections: 20 Hz capped to 10 and a fixation level of 100 raised to 128.
    Emulator().SetDevice(0, kHardwareGlintrover, kSerial1);
    TDLLSTIMULUS eog(QStringLiteral("EOGLEDS"), GLOBALCommand);
    QString settings = With(eog.GetSettings(1), {{1, "20"}, {4, "100"}});
    QString message;
    EXPECT_EQ(eog.ValidateSettings(settings, message), 3);
    EXPECT_EQ(settings, With(eog.GetSettings(1), {{1, "10"}, {4, "128"}}));
    EXPECT_EQ(message, "LED Frequency changed from 20Hz to 10Hz\nFixation Level changed from 100 to 128");
}

class CalibrationScreens : public StimulatorProgramTest {
protected:
    // The screen callbacks capture test locals by reference, so they are unregistered before those
    // locals go out of scope.
    void TearDown() override {
        RegisterFullFieldCalibrationScreens({});
        StimulatorProgramTest::TearDown();
    }
    // The value keeps the "Off|On" choice list and sets the descriptor index to 1, the same layout
    // SetGlobalIndex edits.
    void EnableCalibration() {
        registry->FindModule(QStringLiteral("GLINTROVER"))
            ->Parameters()
            .SetValues(QStringLiteral("Calibration Enabled"), QStringLiteral("Off|On|BMN:1:3:0:0:0:0"));
    }
};

TEST_F(CalibrationScreens, BeforeATestTheBackgroundCalibrationRunsWhenAsked) {
    QStringList shown;
    TFullFieldCalibrationScreens screens;
    // The callback records the debug flag it was given and stores a corrected record, so the test
    // can see what the check reads back afterwards.
    screens.backgroundCalibration = [&shown](TDLLGanz&, bool debug) {
        shown << QStringLiteral("background %1").arg(debug);
        // What the calibration leaves: a corrected red.
        TCalibrationRecord r = FixedRecord(kHardwareGlintrover, kSerial1);
        r.SetInt(CO::LightReading, 120);
        r.SetInt(CO::ReferenceReading, 100);
        ConsoleCalibrations()->Store(r);
    };
    {
        TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
        // CheckBeforeTest returns 1 both without a registered screen and with the option off, and
        // the callback is not run in either case.
        EXPECT_EQ(client.CheckBeforeTest(1, 0), 1);  // no screen yet
        RegisterFullFieldCalibrationScreens(screens);
        EXPECT_EQ(client.CheckBeforeTest(1, 0), 1);  // option off
    }
    EXPECT_TRUE(shown.isEmpty());
    EnableCalibration();
    SetGlobalIndex(QStringLiteral("Debug Mode"), 3);
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    EXPECT_EQ(client.CheckBeforeTest(1, 0), 1);
    EXPECT_EQ(shown, QStringList({"background 1"}));
    // The stored readings 120 and 100 give the light ratio 120 / 100 = 1.2.
    EXPECT_EQ(GanzServer().State().Head(0).record.Real(CO::LightRatio), 1.2);
    // No head, no calibration.
    Emulator().SetDevice(0, 1, 0);
    Emulator().SetDevice(1, 0, 0);
    EXPECT_EQ(client.CheckBeforeTest(1, 0), 1);
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(CalibrationScreens, CalibrateModeOneOpensTheCalibrationScreen) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVERHARDWARE"), GLOBALCommand);
    TMODULELIST list;
    list.Add(QStringLiteral("Serial Number=0|IAN:0:5:0:0:65535:1"));
    // Without a registered screen Calibrate fails and leaves the list as it was.
    EXPECT_FALSE(client.Calibrate(1, list)) << "no screen registered";
    QStringList calls;
    int32_t answer = 1;
    TFullFieldCalibrationScreens screens;
    screens.calibrationScreen = [&](TDLLGanz& module, bool editable, TMODULELIST& parameters) {
        calls << QStringLiteral("%1 %2 %3").arg(module.Model()).arg(editable).arg(parameters.Strings(0));
        parameters.Add(QStringLiteral("Measured=1"));
        return answer;
    };
    RegisterFullFieldCalibrationScreens(screens);
    // The screen's answer of 1 makes Calibrate succeed, and the line it added stays in the
    // caller's list.
    EXPECT_TRUE(client.Calibrate(1, list));
    EXPECT_EQ(list.Count(), 2);
    // With the operator mode changed, the screen is opened as not editable, and an answer of 2
    // makes Calibrate fail.
    SetGlobalIndex(QStringLiteral("Operator Mode"), 2);
    answer = 2;
    EXPECT_FALSE(client.Calibrate(1, list));
    // Mode 5 does not open the screen, since only two calls are recorded.
    EXPECT_FALSE(client.Calibrate(5, list));
    EXPECT_EQ(calls, QStringList({"0 1 Serial Number=0|IAN:0:5:0:0:65535:1",
                                  "0 0 Serial Number=0|IAN:0:5:0:0:65535:1"}));
}
}  // namespace
