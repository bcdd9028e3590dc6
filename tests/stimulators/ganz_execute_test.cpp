#include "ganz_fixture.h"

#include "hardware/console_packets.h"
#include "stimulators/fullfield/ganz_settings.h"

#include <QRegularExpression>
#include <numbers>

namespace {
using GanzExecute = StimulatorProgramTest;

// A red flash of 6.868 cd.s/m2 (1717 cd/m2 over a 4 ms frame: head 1's
// bright red at full drive) on a dark background, repeated at 1 Hz, with
// the centre fixation LED at 128.
QString RedFlash(const QString& defaults) {
    return StimulatorProgramTest::With(defaults, {{3, "Red"}, {2, "6.868"}, {15, "0"}, {6, "14"}, {8, "128"}});
}

QString Packets37(int32_t period, int32_t angle, bool sine) {
    QStringList words;
    for (uint32_t w : FixationLedWords(period, angle, sine)) words << QString::number(w);
    return QStringLiteral("37:") + words.join(QLatin1Char(','));
}

QStringList Without29(const QStringList& sent) { return sent.filter(QRegularExpression(QStringLiteral("^(?!29:)"))); }

TEST_F(GanzExecute, EachModeSendsItsCommandWords) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString settings = RedFlash(client.GetSettings(1));
    const QStringList prepare = {"25:0,1", "4:2,1,0,0,0,0", "5:0,0,65535,0,0,0,0,4,1000,0,0,0,1,0", "2:0,2,128"};
    const struct {
        int mode;
        QStringList sent;
    } cases[] = {
        {0, prepare + QStringList{"8:0,3"}},
        {1, prepare + QStringList{"8:2,32770", "8:2,1"}},
        {2, prepare + QStringList{"8:0,3"}},
        {3, {"8:0,3"}},
        {4, {}},
        {5, {"8:2,32770"}},
        {6, prepare + QStringList{"8:2,32770", "8:2,1"}},
        {7, {"8:2,32770"}},
        {-1, {"8:2,32771"}},
    };
    for (const auto& c : cases) {
        int32_t result = 0;
        EXPECT_EQ(Run(client, settings, c.mode, &result), c.sent) << "mode " << c.mode;
        EXPECT_EQ(result, 1);
    }
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(GanzExecute, OutputsModelsAndFlashModes) {
    folder.Write(QStringLiteral("STEPS.COL"),
                 "GLOBAL\tTITLE$\tThree steps\r\nBLOCK\tRED$\t0.5\tMS$\t10\r\nBLOCK\tGREEN$\t0.25\tMS$\t20\r\n"
                 "BLOCK\tBLUE$\t1\tMS$\t5\r\n");
    const QString flash = "5:%1,0,65535,0,0,0,0,4,1000,0,0,0,1,0";
    const struct {
        const char* name;
        const char* module;
        std::initializer_list<std::pair<int, QString>> items;
        QStringList sent;  // without the step uploads
        int uploads;
    } cases[] = {
        {"pulse, stimulator 2", "GLINTROVER", {{21, "1"}}, {"25:1,1", "4:2,1,0,0,0,0", flash.arg(1), "2:1,2,128", "8:1,3"}, 0},
        {"pulse, both",
         "GLINTROVER",
         {{21, "2"}},
         {"25:0,1", "25:1,1", "4:0,1,0,0,0,0", flash.arg(0), "4:1,1,0,0,0,0", flash.arg(1), "2:2,2,128", "8:2,3"},
         0},
        {"pulse on the dome", "AURAVAULT", {}, {"25:0,1", "4:2,1,0,0,0,0", flash.arg(0), "2:0,2,128", "8:0,3"}, 0},
        // 40 Hz square at 100 % on 100 cd/m2 of red: 25 one-millisecond
        // steps, the modulation on the background's colour and range.
        {"waveform",
         "GLINTROVER",
         {{10, "1"}, {5, "Red"}, {4, "100"}, {11, "40"}, {12, "0"}, {14, "100"}},
         {"4:2,0," + Level(100 / kBrightRed) + ",0,0,0", "5:0,0," + Level(100 / kBrightRed) + ",0,0,0,0,12,25,0,0,1,0,0",
          "2:0,2,128", "8:0,3"},
         25},
        // The file sets its own ring (command 25 with 2); the dark
        // background keeps each head's low range.
        {"user file, both",
         "GLINTROVER",
         {{10, "2"}, {16, "STEPS.COL"}, {21, "2"}},
         {"25:2,0", "25:0,1", "25:1,1", "4:0,1,0,0,0,0", "5:0,1,0,0,0,0,0,0,3,0,0,2,1,0", "4:1,1,0,0,0,0",
          "5:1,1,0,0,0,0,0,0,3,0,0,2,1,0", "2:2,2,128", "8:2,3"},
         3},
    };
    for (const auto& c : cases) {
        if (QLatin1String(c.module) == QLatin1String("AURAVAULT")) {
            for (int slot = 0; slot < 2; ++slot) {
                Emulator().SetDevice(slot, kHardwareAuravault, slot ? kSerial2 : kSerial1);
                ConsoleCalibrations()->Store(FixedRecord(kHardwareAuravault, slot ? kSerial2 : kSerial1));
            }
        }
        TDLLSTIMULUS client(QString::fromLatin1(c.module), GLOBALCommand);
        QString settings = RedFlash(client.GetSettings(1));
        settings = With(settings, c.items);
        const QStringList sent = Run(client, settings, 0);
        EXPECT_EQ(Without29(sent), c.sent) << c.name;
        EXPECT_EQ(sent.size() - Without29(sent).size(), c.uploads) << c.name;
    }

    // The Lanternwisp head: its sources, no fixation LED.
    Emulator().SetDevice(0, 7, kSerial1);
    ConsoleCalibrations()->Store(FixedRecord(7, kSerial1));
    TDLLSTIMULUS lanternwisp(QStringLiteral("LANTERNWISP"), GLOBALCommand);
    const QString defaults = lanternwisp.GetSettings(1);
    EXPECT_EQ(defaults, "LANTERNWISP:263:1:3:Stimulus:0:Background:13:4:0:13:0:30:3:10:100:1:0:0:0:0:0:0:0:Stimulus:1:0:0:0:0");
    EXPECT_EQ(Run(lanternwisp, With(defaults, {{2, "30.8"}, {15, "0"}}), 0),
              QStringList({"25:0,1", "4:2,1,0,0,0,0", "5:0,0,0,65535,0,0,0,4,1000,0,0,0,1,0", "2:0,0,0", "8:0,3"}));
    EXPECT_TRUE(messages.boxes.empty());
}

// A user colour outside the heads' LED gamut (x 0.9, y 0.05): validation
// names it, and the step runs dark instead of flashing another colour.
TEST_F(GanzExecute, AColourOutsideTheGamutFlashesNothing) {
    TMODULELIST& parameters = registry->FindModule(QStringLiteral("GLINTROVER"))->Parameters();
    parameters.SetValues(QStringLiteral("Color Name"), QStringLiteral("Orange|Violet|SANU:0:16:0:0:0:0"));
    parameters.SetValues(QStringLiteral("Color CIE(x)"), QStringLiteral("0.55|0.9|FANU:0:8:0:0:1:0.001"));
    parameters.SetValues(QStringLiteral("Color CIE(y)"), QStringLiteral("0.42|0.05|FANU:0:8:0:0:1:0.001"));
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString red = RedFlash(client.GetSettings(1));
    const struct {
        const char* name;
        std::initializer_list<std::pair<int, QString>> items;
        QStringList sent;
        const char* message;
    } cases[] = {
        {"orange, inside", {{3, "Orange"}, {2, "0.04"}},
         {"25:0,0", "4:2,1,0,0,0,0", "5:0,1,24777,6085,77,0,0,4,1000,0,0,0,1,0", "2:0,2,128", "8:0,3"}, ""},
        {"violet flash", {{3, "Violet"}, {2, "0.04"}},
         {"25:0,1", "4:2,1,0,0,0,0", "5:0,1,0,0,0,0,0,4,1000,0,0,0,1,0", "2:0,2,128", "8:0,3"},
         "Flash Color Violet is outside the stimulator color gamut"},
        {"violet background", {{5, "Violet"}, {4, "1"}},
         {"4:2,1,0,0,0,0", "5:0,0,65535,0,0,0,0,4,1000,0,0,0,1,0", "2:0,2,128", "8:0,3"},
         "Background Color Violet is outside the stimulator color gamut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString settings = With(red, c.items);
        const QStringList sent = Run(client, settings, 0);
        EXPECT_EQ(sent, c.sent) << qPrintable(sent.join(" "));
        QString message;
        EXPECT_EQ(client.ValidateSettings(settings, message), *c.message ? 1 : 0);
        EXPECT_EQ(message, QLatin1String(c.message)) << qPrintable(message);
    }
}

// A colour name the module's list lacks plays the list's first colour, as
// a step names it (the flash or background colour) or a user file's COLOR$
// does; the operator is told which colour plays instead: by the step's
// check (which the test shows when the step is made current, Tesslate at
// Open and Apply), and by the user file once as the step is prepared, not
// at each run mode after it. Nothing is corrected.
TEST_F(GanzExecute, AColourNameTheListLacksIsToldAndPlaysTheFirstColour) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString white = With(RedFlash(client.GetSettings(1)), {{3, "White-6500K"}, {2, "0.4"}});
    const QString purple = With(white, {{3, "Purple"}});
    QString checked = purple;
    QString message;
    EXPECT_EQ(client.ValidateSettings(checked, message), 1);
    EXPECT_EQ(message, "Flash Color Purple is not in the color list; White-6500K is used instead");
    EXPECT_EQ(checked, purple);
    const QStringList whiteFlash = Run(client, white, 1).filter(QRegularExpression("^5:"));
    ASSERT_EQ(whiteFlash.size(), 1);
    EXPECT_NE(whiteFlash[0], "5:0,0,0,0,0,0,0,4,1000,0,0,0,1,0");
    EXPECT_EQ(Run(client, purple, 1).filter(QRegularExpression("^5:")), whiteFlash);

    checked = With(white, {{5, "Mauve"}, {4, "1"}});
    EXPECT_EQ(client.ValidateSettings(checked, message), 1);
    EXPECT_EQ(message, "Background Color Mauve is not in the color list; White-6500K is used instead");

    folder.Write(QStringLiteral("PURPLE.COL"), "BLOCK\tCOLOR$\tPurple\tMS$\t10\r\n");
    const QString file = With(RedFlash(client.GetSettings(1)), {{10, "2"}, {16, "PURPLE.COL"}, {4, "10"}});
    messages.boxes.clear();
    QStringList sent;
    for (int mode : {1, 6, 2, 3}) sent += Run(client, file, mode);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].second, "Color Purple in user file " + folder.File("PURPLE.COL") +
                                            " block no. 1 is not in the color list; White-6500K is used instead");
    EXPECT_EQ(sent.filter(QRegularExpression("^29:")).size(), 3) << "played at each preparation";
    EXPECT_TRUE(sent.contains("8:0,3"));
}

TEST_F(GanzExecute, EogLedsOnHeadOne) {
    TDLLSTIMULUS client(QStringLiteral("EOGLEDS"), GLOBALCommand);
    const QString defaults = client.GetSettings(1);
    EXPECT_EQ(defaults, "EOGLEDS:256:0.5:100:Peak:128:8:8:0:0:0:0:0:0:0");
    // 10 cd/m2 of red fits the dim ring.
    const QString settings = With(defaults, {{3, "Red"}, {2, "10"}});
    const QString background = "4:0,1," + Level(10 / kDimRed) + ",0,0,0";
    const QString cycle = Packets37(2000, 30, false);
    const struct {
        int mode;
        QStringList sent;
    } cases[] = {
        {0, {background, "8:0,1", "9:0,0", "2:0,2,128", cycle, "8:0,5"}},
        {1, {background, "8:0,1", "9:0,0", "2:0,2,128"}},
        {2, {background, cycle, "8:0,5"}},
        {3, {}},
        {4, {"8:0,32772"}},
        {5, {"8:0,32772", "4:0,1,0,0,0,0", "9:0,0"}},
        {6, {}},
        {7, {"8:0,32772"}},
        {-1, {"8:0,32772", "4:0,1,0,0,0,0", "9:0,0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(client, settings, c.mode), c.sent) << "mode " << c.mode;

    // Audible indicator, high volume and a sine cycle at 0.25 Hz.
    const QString loud = With(settings, {{1, "0.25"}, {5, QString::number(0x38008)}});
    EXPECT_EQ(Run(client, loud, 0), QStringList({background, "8:0,1", "9:0,1", "2:0,2,128", Packets37(4000, 30, true),
                                                 "8:0,13"}));
    // A frequency of 0 cycles once a second.
    EXPECT_EQ(Run(client, With(settings, {{1, "0"}}), 2).at(1), Packets37(1000, 30, false));
}

// A dome head whose bright photopic tube range 0 covers 0..1000 with the
// drive 100 + 10 q.
TCalibrationRecord DomeRecord(int32_t serial) {
    namespace CO = CalibrationOffset;
    TCalibrationRecord r = FixedRecord(kHardwareAuravault, serial);
    r.SetReal(CO::XenonBPhotopic + CO::XenonRange, 0);
    r.SetReal(CO::XenonBPhotopic + CO::XenonRange + 8, 1000);
    r.SetInt(CO::XenonBPhotopic + CO::XenonTerms, 2);
    r.SetXenonCoefficient(CO::XenonBPhotopic, 0, 0, 100);
    r.SetXenonCoefficient(CO::XenonBPhotopic, 0, 1, 10);
    return r;
}

TEST_F(GanzExecute, UnchargedXenonTubeStopsTheStartOfARun) {
    for (int slot = 0; slot < 2; ++slot) {
        Emulator().SetDevice(slot, kHardwareAuravault, slot ? kSerial2 : kSerial1);
        ConsoleCalibrations()->Store(DomeRecord(slot ? kSerial2 : kSerial1));
    }
    TDLLSTIMULUS client(QStringLiteral("AURAVAULT"), GLOBALCommand);
    const QString settings = With(client.GetSettings(1), {{3, "Xenon"}, {2, "2"}});

    // Head 2 charging does not matter to a flash on head 1.
    Emulator().StartCharging(1, 5);
    int32_t result = 0;
    EXPECT_EQ(Without29(Run(client, settings, 6, &result)).size(), 6);
    EXPECT_EQ(result, 1);

    Emulator().StartCharging(0, 1);
    const QStringList refused = Run(client, settings, 6, &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(refused.filter(QRegularExpression("^(4|5|2|8):")).isEmpty()) << refused.join(' ').toStdString();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].second, "Stimulator is not fully charged and ready to fire Xenon");
    EXPECT_EQ(messages.lastFlags, 48);

    // The tube charged meanwhile: the run starts, the flash goes out.
    const QStringList started = Run(client, settings, 6, &result);
    EXPECT_EQ(result, 1);
    // 2 cd.s/m2 of 4 is half the tube: q = 0.5 x 4, drive 100 + 10 q on
    // the bright tube range 0 (flag word 5); a xenon flash has range word 1.
    EXPECT_EQ(started.filter(QRegularExpression("^5:0,")), QStringList({"5:0,1,0,0,0,0,120,4,4,0,1,0,1,5"}));
    // Only the start of a run asks for the charge.
    Emulator().StartCharging(0, 5);
    EXPECT_EQ(Run(client, settings, 0, &result).filter(QRegularExpression("^5:0,")).size(), 1);
    EXPECT_EQ(result, 1);
}

// Troland steps become luminances once the pupil is known, whenever a run
// prepares its stimulus (modes 2 and 6); a step shown outside a run (0, 1)
// keeps the value as given.
TEST_F(GanzExecute, TrolandsAreDividedByThePupilAreaWhenARunPrepares) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString settings = With(RedFlash(client.GetSettings(1)), {{6, QString::number(14 | kGanzTrolands)}});
    auto redWord = [&](int mode) { return Run(client, settings, mode).filter(QRegularExpression("^5:0,"))[0].split(',')[2]; };
    for (int mode : {0, 1, 2, 6}) EXPECT_EQ(redWord(mode), "65535") << "no pupil yet, mode " << mode;
    client.SetTestValues(4.0, 6.0);
    const QString divided = Level(1.0 / (4.0 * std::numbers::pi));
    EXPECT_EQ(redWord(0), "65535");
    EXPECT_EQ(redWord(1), "65535");
    EXPECT_EQ(redWord(2), divided);
    EXPECT_EQ(redWord(6), divided);
    // Settings in cd.s/m2 are never divided.
    EXPECT_EQ(Run(client, RedFlash(client.GetSettings(1)), 6).filter(QRegularExpression("^5:0,"))[0].split(',')[2],
              "65535");
}

// A user file refused at its interpretation (a duration below 1 ms, a
// colour outside the gamut, an LED or xenon value beyond what the head
// gives, an LED the head has no luminance for) uploads nothing, and the
// modes a test's step goes through set up no flash (command 5) and start no
// run (command 8 with 3): the console would replay the sequence of the last good file. The
// background and the fixation LEDs stay as the step asks; a good file
// afterwards runs again.
TEST_F(GanzExecute, ARefusedUserFileStartsNothing) {
    folder.Write(QStringLiteral("GOOD.COL"), "BLOCK\tRED$\t1\tMS$\t10\r\nBLOCK\tMS$\t30\r\n");
    folder.Write(QStringLiteral("SHORT.COL"), "BLOCK\tRED$\t1\tMS$\t10\r\nBLOCK\tMS$\t-2\r\n");
    folder.Write(QStringLiteral("GAMUT.COL"), "BLOCK\tCIEX$\t0.9\tCIEY$\t0.05\tLUM$\t10\tMS$\t10\r\n");
    folder.Write(QStringLiteral("DRIVE.COL"), "BLOCK\tRED$\t5\tMS$\t100\r\n");
    folder.Write(QStringLiteral("LUMINANCE.COL"), "BLOCK\tRED$\t1e9\tFLAGS$\t65536\tMS$\t100\r\n");
    folder.Write(QStringLiteral("XENON.COL"), "BLOCK\tFLAGS$\t1\tXENON$\t5\tMS$\t100\r\n");
    folder.Write(QStringLiteral("AMBER.COL"), "BLOCK\tFLAGS$\t65536\tAMBER$\t100\tMS$\t500\r\n");
    folder.Write(QStringLiteral("HUGE.COL"), "BLOCK\tRED$\t10^400\tMS$\t100\r\n");
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString defaults = RedFlash(client.GetSettings(1));
    const QString good = With(defaults, {{10, "2"}, {16, "GOOD.COL"}});
    const QRegularExpression flashOrRun(QStringLiteral("^(5:|8:\\d+,3$|29:)"));
    const struct {
        const char* file;
        const char* why;
    } cases[] = {{"SHORT.COL", "Duration"}, {"GAMUT.COL", "(0) Color"}, {"DRIVE.COL", "Red of stimulator 1"},
                 {"LUMINANCE.COL", "Red of stimulator 1"}, {"XENON.COL", "Xenon of stimulator 1"},
                 {"AMBER.COL", "Amber of stimulator 1"},   {"HUGE.COL", "Red of stimulator 1"}};
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file);
        ASSERT_EQ(Run(client, good, 0).filter(flashOrRun).filter(QRegularExpression("^8:")), QStringList({"8:0,3"}));
        Run(client, good, 5);
        messages.boxes.clear();
        const QString refused = With(defaults, {{10, "2"}, {16, QString::fromLatin1(file)}});
        QStringList sent;
        for (int mode : {1, 6, 2, 3, 0}) {
            int32_t result = 0;
            const QStringList here = Run(client, refused, mode, &result);
            // Started alone (mode 0) it says that nothing runs.
            EXPECT_EQ(result, mode == 0 ? 0 : 1) << "mode " << mode;
            EXPECT_TRUE(here.filter(flashOrRun).isEmpty()) << "mode " << mode << ": " << here.join(' ').toStdString();
            sent += here;
        }
        // Each preparation says why; the background still goes out.
        EXPECT_EQ(messages.boxes.size(), 4u);
        EXPECT_TRUE(messages.boxes.front().second.startsWith(QLatin1String(why)));
        EXPECT_TRUE(sent.contains("4:2,1,0,0,0,0")) << sent.join(' ').toStdString();
        EXPECT_TRUE(sent.contains("2:0,2,128"));
        Run(client, refused, 5);
    }
    // The good file again: uploaded, flashed and run.
    const QStringList again = Run(client, good, 2).filter(flashOrRun);
    EXPECT_EQ(again.filter(QRegularExpression("^29:")).size(), 2);
    EXPECT_EQ(again.filter(QRegularExpression("^5:")).size(), 1);
    EXPECT_TRUE(again.contains("8:0,3"));
}

// The lights of a user file's block as the console is sent them (the
// second step of the upload: position, red, green, blue, amber and xenon
// drive words of head 1, then of head 2, then the duration), on each kind of
// head: a Glintrover head (no amber LED, no xenon tube), a dome whose tube's
// bright flash gives the drive 100 + 10 q, and a dome without tubes. A raw
// xenon level is one whose head's FLAGS$ has a tube selection (1, 2 or 4):
// that is what the console's upload hands on. Each head's values are judged
// and sent by its own FLAGS$. A value that would play as something other
// than the file asks (FLAGS$ 8 or 16 mark a raw level the upload plays as
// an energy), a light the head does not have and a level below 0 are refused
// at their block, naming head and light, and nothing runs; a percentage is
// written in plain digits.
TEST_F(GanzExecute, UserFileLightsAreSentAsJudgedOnEachKindOfHead) {
    enum Kind { kGlintroverHead, kDome, kDomeWithoutTubes };
    const struct {
        const char* block;  // written with the tab as delimiter
        int output;
        Kind head1, head2;
        const char* sent;  // the second step's words, or empty
        const char* says;  // the refusal after the light and its head: "<light>|<why>"
        double background = 0;  // cd/m2 of red under the steps that add it
    } cases[] = {
        // Raw levels and energies on the dome.
        {"FLAGS$,1,XENON$,0.5", 0, kDome, kDome, "1,0,0,0,0,32768,0,0,0,0,0,100", ""},
        {"FLAGS$,4,XENON$,0.5", 0, kDome, kDome, "1,0,0,0,0,32768,0,0,0,0,0,100", ""},
        {"XENON$,2", 0, kDome, kDome, "1,0,0,0,0,120,0,0,0,0,0,100", ""},
        {"FLAGS$,9,XENON$,0.5", 0, kDome, kDome, "1,0,0,0,0,32768,0,0,0,0,0,100", ""},
        {"FLAGS$,1024,XENON$,2", 0, kDome, kDome, "1,0,0,0,0,120,0,0,0,0,0,100", ""},
        {"FLAGS$,8,XENON$,0.5", 0, kDome, kDome, "",
         "Xenon of stimulator 1|is a raw level by its FLAGS$ 8 or 16, which the stimulator plays as a flash energy: "
         "a raw level needs FLAGS$ 1, 2 or 4"},
        {"FLAGS$,16,XENON$,2", 0, kDome, kDome, "",
         "Xenon of stimulator 1|is a raw level by its FLAGS$ 8 or 16, which the stimulator plays as a flash energy: "
         "a raw level needs FLAGS$ 1, 2 or 4"},
        {"FLAGS$,8,XENON$,0", 0, kDome, kDome, "1,0,0,0,0,0,0,0,0,0,0,100", ""},
        // Each head by its own flags.
        {"FLAGS$,0:1,XENON$,2:0.5", 2, kDome, kDome, "1,0,0,0,0,120,0,0,0,0,32768,100", ""},
        {"FLAGS$,1:0,XENON$,0.5:2", 2, kDome, kDome, "1,0,0,0,0,32768,0,0,0,0,120,100", ""},
        {"FLAGS$,1:8,XENON$,0.5:0.5", 2, kDome, kDome, "",
         "Xenon of stimulator 2|is a raw level by its FLAGS$ 8 or 16, which the stimulator plays as a flash energy: "
         "a raw level needs FLAGS$ 1, 2 or 4"},
        {"FLAGS$,0:1,XENON$,2:1.5", 2, kDome, kDome, "",
         "Xenon of stimulator 2|needs 150% of full drive, beyond what the stimulator can produce"},
        // Levels below 0.
        {"RED$,-0.5", 0, kDome, kDome, "", "Red of stimulator 1|cannot be produced: it is below 0"},
        {"AMBER$,-1e400", 0, kDome, kDome, "", "Amber of stimulator 1|cannot be produced: it is below 0"},
        {"GREEN$,0.5:-0.25", 2, kDome, kDome, "", "Green of stimulator 2|cannot be produced: it is below 0"},
        {"FLAGS$,65536,BLUE$,-5", 0, kDome, kDome, "", "Blue of stimulator 1|cannot be produced: it is below 0"},
        {"XENON$,-0.5", 0, kDome, kDome, "", "Xenon of stimulator 1|cannot be produced: it is below 0"},
        {"FLAGS$,1,XENON$,-1e400", 0, kDome, kDome, "", "Xenon of stimulator 1|cannot be produced: it is below 0"},
        {"FLAGS$,8,XENON$,-1.5", 0, kDome, kDome, "", "Xenon of stimulator 1|cannot be produced: it is below 0"},
        {"RED$,-0,AMBER$,0.5", 0, kDome, kDome, "1,0,0,0,32767,0,0,0,0,0,0,100", ""},
        // Below the background a step adds to (10 cd/m2 of red is 0.822 of
        // the dim red): what is sent counts.
        {"FLAGS$,17408,RED$,-0.5", 0, kDome, kDome, "1,21113,0,0,0,0,0,0,0,0,0,100", "", 10},
        {"FLAGS$,17408,RED$,-1", 0, kDome, kDome, "", "Red of stimulator 1|cannot be produced: it is below 0", 10},
        // Lights the head does not have.
        {"AMBER$,0.5", 0, kGlintroverHead, kGlintroverHead, "",
         "Amber of stimulator 1|cannot be produced: the stimulator has no amber LED"},
        {"FLAGS$,1,XENON$,0.5", 0, kGlintroverHead, kGlintroverHead, "",
         "Xenon of stimulator 1|cannot be produced: the stimulator has no xenon tube"},
        {"XENON$,2", 0, kGlintroverHead, kGlintroverHead, "",
         "Xenon of stimulator 1|cannot be produced: the stimulator has no xenon tube"},
        {"RED$,0.5,AMBER$,0,XENON$,0", 0, kGlintroverHead, kGlintroverHead, "1,32767,0,0,0,0,0,0,0,0,0,100", ""},
        {"AMBER$,0.5", 0, kDomeWithoutTubes, kDomeWithoutTubes, "1,0,0,0,32767,0,0,0,0,0,0,100", ""},
        {"XENON$,2", 0, kDomeWithoutTubes, kDomeWithoutTubes, "",
         "Xenon of stimulator 1|cannot be produced: the stimulator has no xenon tube"},
        {"XENON$,2:0,AMBER$,0.5:0", 2, kDome, kGlintroverHead, "1,0,0,0,32767,120,0,0,0,0,0,100", ""},
        {"AMBER$,0:0.5", 2, kDome, kGlintroverHead, "",
         "Amber of stimulator 2|cannot be produced: the stimulator has no amber LED"},
        {"FLAGS$,1,XENON$,0:0.5", 2, kDome, kGlintroverHead, "",
         "Xenon of stimulator 2|cannot be produced: the stimulator has no xenon tube"},
        // The second head's flash energies come from the first head's
        // calibration, which a Glintrover does not have.
        {"XENON$,0:2", 2, kGlintroverHead, kDome, "",
         "Xenon of stimulator 2|cannot be produced: stimulator 1 has no xenon calibration, and its calibration "
         "serves both stimulators"},
        // Percentages in plain digits.
        {"FLAGS$,1,XENON$,333333.33", 0, kDome, kDome, "",
         "Xenon of stimulator 1|needs 33,333,333% of full drive, beyond what the stimulator can produce"},
        {"FLAGS$,65536,RED$,1e9", 0, kDome, kDome, "",
         "Red of stimulator 1|needs 58,241,118% of full drive, beyond what the stimulator can produce"},
        {"RED$,1.5", 0, kGlintroverHead, kGlintroverHead, "",
         "Red of stimulator 1|needs 150% of full drive, beyond what the stimulator can produce"},
        {"RED$,1.0000251", 0, kGlintroverHead, kGlintroverHead, "",
         "Red of stimulator 1|needs 100.003% of full drive, beyond what the stimulator can produce"},
        {"RED$,10^400", 0, kDome, kDome, "",
         "Red of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can "
         "produce"},
    };
    const QRegularExpression flashOrRun(QStringLiteral("^(5:|8:\\d+,3$|29:)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const Kind kinds[2] = {c.head1, c.head2};
        for (int slot = 0; slot < 2; ++slot) {
            const int32_t serial = slot ? kSerial2 : kSerial1;
            TCalibrationRecord r = kinds[slot] == kGlintroverHead ? FixedRecord(kHardwareGlintrover, serial)
                                                                  : DomeRecord(serial);
            if (kinds[slot] == kDomeWithoutTubes) r.SetInt(CalibrationOffset::TubesInstalled, 0);
            // A Glintrover's calibration holds no flash energies, as its file reads.
            if (kinds[slot] == kGlintroverHead) {
                r.SetReal(CalibrationOffset::XenonBPhotopic + CalibrationOffset::XenonFactor, 0);
                r.SetReal(CalibrationOffset::XenonBScotopic + CalibrationOffset::XenonFactor, 0);
            }
            Emulator().SetDevice(slot, kinds[slot] == kGlintroverHead ? kHardwareGlintrover : kHardwareAuravault,
                                 serial);
            ConsoleCalibrations()->Store(r);
        }
        folder.Write(QStringLiteral("LIGHT.COL"),
                     "BLOCK\tMS$\t1\r\nBLOCK\t" + QByteArray(c.block).replace(',', '\t') + "\tMS$\t100\r\n");
        TDLLSTIMULUS client(QLatin1String(c.head1 == kGlintroverHead ? "GLINTROVER" : "AURAVAULT"), GLOBALCommand);
        const QString settings =
            With(RedFlash(client.GetSettings(1)), {{10, "2"},
                                                   {16, "LIGHT.COL"},
                                                   {21, QString::number(c.output)},
                                                   {4, QString::number(c.background)},
                                                   {5, "Red"}});
        messages.boxes.clear();
        int32_t result = 0;
        const QStringList sent = Run(client, settings, 0, &result);
        const QStringList uploads = sent.filter(QRegularExpression("^29:"));
        if (*c.sent) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(uploads.size(), 2) << sent.join(' ').toStdString();
            EXPECT_EQ(uploads.value(1).toStdString(), "29:" + std::string(c.sent));
            EXPECT_EQ(messages.boxes.size(), 0u) << messages.boxes.front().second.toStdString();
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(sent.filter(flashOrRun).isEmpty()) << sent.join(' ').toStdString();
            const QStringList says = QString::fromLatin1(c.says).split('|');
            EXPECT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ((messages.boxes.empty() ? QString() : messages.boxes.back().second).toStdString(),
                      (says[0] + " in user file " + folder.File("LIGHT.COL") + " block no. 2 " + says[1])
                          .toStdString());
        }
    }
}

TEST_F(GanzExecute, SettingsFromElsewhereTakeTheDefaults) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    // A short list, words where numbers belong, an unknown colour and a
    // missing user file: the step still runs, dark or with the defaults.
    const struct {
        const char* name;
        QString settings;
    } cases[] = {
        {"short", "GLINTROVER:263:1"},
        {"words", "GLINTROVER:263:fast:bright:Red:dim:Peak:x:y:z:q:w:e:r:t:y:u:i:o:p:a:s:7:d:f:g"},
        {"unknown colour", With(client.GetSettings(1), {{3, "Magenta"}, {5, "Chartreuse"}})},
        {"missing file", With(client.GetSettings(1), {{10, "2"}, {16, "C%\\NOWHERE.COL"}})},
        {"file not there", With(client.GetSettings(1), {{10, "2"}, {16, "ABSENT.COL"}})},
    };
    for (const auto& c : cases) {
        int32_t result = 0;
        for (int mode : {1, 6, 2, 3, 5, -1}) {
            Run(client, c.settings, mode, &result);
            EXPECT_EQ(result, 1) << c.name << " mode " << mode;
        }
    }
    // The missing files were reported, the others ran silently.
    ASSERT_EQ(messages.boxes.size(), 6u);
    EXPECT_TRUE(messages.boxes[0].second.contains("drive letter"));
    EXPECT_TRUE(messages.boxes[3].second.startsWith("User file not found - "));
}
}  // namespace

namespace {
// The calibration opens a hardware name of the object while a step may be
// using the stimulus name: it works with the stimulus module's settings and
// its closing leaves the step as it was.
TEST_F(GanzExecute, AHardwareNameOpenedMeanwhileLeavesTheStepAlone) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString orange = With(client.GetSettings(1), {{3, "Orange"}, {2, "0.1"}});
    const QStringList before = Run(client, orange, 0);
    ASSERT_NE(before.filter("5:0,").value(0), "5:0,0,0,0,0,0,0,4,4,0,1,0,1,0") << "a user colour lights the head";
    {
        TDLLSTIMULUS hardware(QStringLiteral("GLINTROVERHARDWARE"), GLOBALCommand);
        EXPECT_EQ(hardware.GetSettings(1).section(':', 1), client.GetSettings(1).section(':', 1));
        EXPECT_EQ(GanzServer().State().FrameDuration(), 4);
    }
    EXPECT_EQ(Run(client, orange, 0), before);
    EXPECT_TRUE(messages.boxes.empty());
}
}  // namespace
