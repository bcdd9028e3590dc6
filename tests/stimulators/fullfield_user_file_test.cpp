#include "fullfield_fixture.h"

#include "core/module_list.h"
#include "core/conversions.h"
#include "core/math_parser.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "stimulators/fullfield/user_file_text.h"
#include "support/bounded_steps.h"
#include "support/look_alike_scene.h"
#include "support/not_a_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using Words = std::vector<uint32_t>;

uint32_t Level(double v) { return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(v * 65535.0))); }

// Dome heads, which have every light a file may ask for (the heads without
// amber or a xenon tube are tried through the console in GanzExecute).
class FullFieldUserFile : public FullFieldTest {
protected:
    void SetUp() override {
        FullFieldTest::SetUp();
        Emulator().SetDevice(0, kHardwareAuravault, kSerial1);
        Emulator().SetDevice(1, kHardwareAuravault, kSerial2);
        Store(FixedRecord(kHardwareAuravault, kSerial1));
        Store(FixedRecord(kHardwareAuravault, kSerial2));
        Initialise();
        state.SetDelimiterChoice(1);  // comma
    }
    QString Write(const QByteArray& text, const QString& name = "STIM.COL") {
        folder.Write(name, text);
        return folder.File(name);
    }
    // Loads a file for the output with a photopic Red background of the
    // given intensity; the command 29 packets it sent land in `uploaded`.
    int Load(const QString& path, int output = 0, double background = 0, const QString& bgX = "-4",
             const QString& bgY = "-4", const QStringList& variables = {"0", "0", "0", "0"}) {
        const size_t mark = PacketCount();
        const int n = state.LoadUserFile(output, path, true, background, bgY, bgX, "Red", variables[3], variables[2],
                                         variables[1], variables[0]);
        uploaded = Packets(29, mark);
        return n;
    }
    std::vector<int> Durations() const {
        std::vector<int> d;
        for (const Words& p : uploaded) d.push_back(static_cast<int>(p[12]));
        return d;
    }
    QString LastMessage() const { return messages.boxes.empty() ? QString() : messages.boxes.back().second; }

    TestFolder folder;
    std::vector<Words> uploaded;
};

TEST_F(FullFieldUserFile, BlockLinesExpand) {
    struct Case {
        const char* name;
        QByteArray text;
        QStringList variables;
        std::vector<int> durations;
    };
    const QStringList none = {"0", "0", "0", "0"};
    const std::vector<Case> cases = {
        {"counting up", "BLOCK,REPEAT$,1,UNTIL$,3,INC$,1,MS$,%0\r\n", none, {1, 2, 3}},
        {"counting down", "BLOCK,REPEAT$,3,UNTIL$,1,INC$,-1,MS$,%0\n", none, {3, 2, 1}},
        {"INC$ 0: the step's index", "BLOCK,MS$,&0+5\nBLOCK,REPEAT$,0,UNTIL$,0,INC$,0,MS$,%0+5\n", none, {5, 6}},
        {"no UNTIL$: REPEAT$ and INC$ not looked at", "BLOCK,REPEAT$,1,INC$,1,MS$,7\n", none, {7}},
        {"lines ended by CR alone", "BLOCK,MS$,1\rBLOCK,MS$,2\rGLOBAL,TITLE$,x\rBLOCK,MS$,3", none, {1, 2, 3}},
        {"CR, LF and CR LF mixed", "BLOCK,MS$,1\r\nBLOCK,MS$,2\n\rBLOCK,MS$,3\r\r", none, {1, 2, 3}},
        {"variables", "GLOBAL,V1NAME$,Speed\nBLOCK,MS$,%1*100+&2*10+%3+&4\n", {"3", "4", "5", "1"}, {346}},
        {"a counted line that fills no step", "; a note: BLOCK, here\nBLOCK,MS$,9 ;comment,MS$,1\n", none, {9, 0}},
        {"keywords in any case, blanks around tokens", "block, ms$ , 2\n", none, {2}},
        {"MS$ without a value, 0, a fraction", "BLOCK,MS$\nBLOCK,MS$,0\nBLOCK,MS$,2.5\nBLOCK,MS$,%0*2\n", none,
         {1, 1, 2, 6}},
        {"an evaluator error reads as text", "BLOCK,MS$,(((4\nBLOCK,MS$,1/0\n", none, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(Write(c.text), 0, 0, "-4", "-4", c.variables), static_cast<int>(c.durations.size()));
        EXPECT_EQ(Durations(), c.durations);
    }
    EXPECT_TRUE(messages.boxes.empty());
    // After the upload the console learns the output's dim ring range.
    EXPECT_EQ(Packets(25, PacketCount() - 1), (std::vector<Words>{{0x00190002, 0, 0}}));
}

TEST_F(FullFieldUserFile, ColoursPerHeadAndTheStickyLookup) {
    // Head 1 takes Red, head 2 Green, each resolved on its own bright range.
    ASSERT_EQ(Load(Write("BLOCK,FLAGS$,131072,CIEX$,Red:Green,CIEY$,Red:Green,LUM$,10,MS$,1\n"), 2), 1);
    const Words expected = {0x001D000B, 0, Level(10 / kBrightRed), 0, 0, 0, 0, 0, Level(10 / kBrightGreen), 0, 0, 0, 1};
    EXPECT_EQ(uploaded.at(0), expected);

    // A colour name means nothing before the first CIEX$ or CIEY$; after one
    // it stands for that coordinate, in later lines too.
    ASSERT_EQ(Load(Write("BLOCK,MS$,ROUND(Green*100)\n"
                         "BLOCK,CIEY$,Green,MS$,ROUND(Green*100)\n"
                         "BLOCK,MS$,ROUND(Green*100)\n"
                         "BLOCK,CIEX$,Red,MS$,ROUND(Green*100)\n")),
              4);
    EXPECT_EQ(Durations(), (std::vector<int>{1, 65, 65, 11}));

    // An unknown colour name is the first colour of the list.
    messages.boxes.clear();
    const QString path = Write("BLOCK,COLOR$,Nope,FLAGS$,131072,MS$,1\nBLOCK,COLOR$,%B,FLAGS$,131072,MS$,1\n");
    ASSERT_EQ(Load(path, 0, 100), 2);
    EXPECT_GT(uploaded[0][3], 0u);  // White-6500K lights green too
    EXPECT_EQ(uploaded[1][2], Level(100 / kBrightRed));
    EXPECT_EQ(uploaded[1][3], 0u);
    EXPECT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(LastMessage(), "Color Nope in user file " + path +
                                 " block no. 1 is not in the color list; White-6500K is used instead");
}

// Colour names the list lacks play its first colour; the operator is told
// which names, in one message with the first block of each, once while the
// module is open: not again at the next preparation of the same file (a
// run prepares at each result). Names are compared ignoring case; each
// head's part of a value is its own name.
TEST_F(FullFieldUserFile, ColourNamesTheListLacksAreToldOnce) {
    messages.boxes.clear();
    const QString path = Write("BLOCK,COLOR$,Nope,LUM$,10,MS$,1\n"
                               "BLOCK,COLOR$,NOPE,LUM$,10,MS$,1\n"
                               "BLOCK,COLOR$,Red:Mauve,LUM$,10,MS$,1\n"
                               "BLOCK,COLOR$,green,LUM$,10,MS$,1\n");
    ASSERT_EQ(Load(path, 2), 4);
    ASSERT_EQ(messages.boxes.size(), 1u);
    const QString where = " in user file " + path + " block no. ";
    EXPECT_EQ(LastMessage(), "Color Nope" + where + "1 is not in the color list; White-6500K is used instead\n"
                             "Color Mauve" + where + "3 is not in the color list; White-6500K is used instead");
    // Head 2's Mauve plays White-6500K as head 1's Nope does.
    EXPECT_EQ(uploaded[2][8], uploaded[0][8]);
    EXPECT_EQ(uploaded[2][7], uploaded[0][7]);
    ASSERT_EQ(Load(path, 2), 4);
    EXPECT_EQ(messages.boxes.size(), 1u);
    // Another file naming the same colour is told of its own.
    const QString other = Write("BLOCK,COLOR$,Nope,LUM$,10,MS$,1\n", "OTHER.COL");
    ASSERT_EQ(Load(other), 1);
    EXPECT_EQ(messages.boxes.size(), 2u);
    // Opening the module again tells again.
    Initialise();
    ASSERT_EQ(Load(path, 2), 4);
    EXPECT_EQ(messages.boxes.size(), 3u);
}

TEST_F(FullFieldUserFile, LedBlocksAndTheDebugDump) {
    state.debugMode = 4;
    const QString path = Write("GLOBAL,TITLE$,Two steps\r\n"
                               "BLOCK,FLAGS$,1024,RED$,0.5:0.25,GREEN$,1,MS$,20\r\n"
                               "BLOCK,FLAGS$,65536,BLUE$,6,XENON$,2,MS$,5\r\n");
    ASSERT_EQ(Load(path, 2), 2);
    EXPECT_EQ(uploaded[0][2], Level(0.5));
    EXPECT_EQ(uploaded[0][7], Level(0.25));
    EXPECT_EQ(uploaded[0][3], 65535u);
    EXPECT_EQ(uploaded[0][8], 65535u);
    EXPECT_EQ(uploaded[1][4], Level(6 / kDimBlue));
    EXPECT_EQ(folder.Read("STIM.DBG"),
              "BLOCK,   1,RED,32000,16000,GREEN,64000,64000,BLUE,    0,    0,AMBER,    0,    0,"
              "XENON,    0,    0,ms,  20,DIM,1,0,FLAGS,1024\r\n"
              "BLOCK,   2,RED,    0,    0,GREEN,    0,    0,BLUE,30598,30598,AMBER,    0,    0,"
              "XENON,32000,32000,ms,   5,DIM,1,1,FLAGS,3072\r\n");

    // Raw xenon levels with a tube selection, per head; the last head's
    // duration stands.
    state.debugMode = 0;
    ASSERT_EQ(Load(Write("BLOCK,FLAGS$,1,XENON$,0.3:0.6,MS$,5:7\n"), 2), 1);
    EXPECT_EQ(uploaded[0][6], 19660u);  // 0.3 x 65535 rounded half to even
    EXPECT_EQ(uploaded[0][11], 39321u);
    EXPECT_EQ(uploaded[0][12], 7u);
}

// LED values the head cannot give (a drive above full, a luminance above
// the LED's brightest, or a step whose background takes it above full
// drive) are refused at their block with what they need, on the head that
// cannot give it; nothing is uploaded. Full drive, and a drive a rounding
// above it, play as full drive.
TEST_F(FullFieldUserFile, LedValuesBeyondTheHeadAreRefused) {
    const struct {
        const char* name;
        const char* block;
        int output;
        double background;
        const char* why;  // empty: played
        uint32_t red;     // head 1's red word when played
    } cases[] = {
        {"a drive of 500%", "BLOCK,RED$,5,MS$,100", 0, 0, "Red of stimulator 1", 0},
        {"a luminance of 1E9 cd/m2", "BLOCK,RED$,1e9,FLAGS$,65536,MS$,100", 0, 0, "Red of stimulator 1", 0},
        {"the second head's green", "BLOCK,RED$,1,GREEN$,0.5:1.5,MS$,100", 2, 0, "Green of stimulator 2", 0},
        {"a computed amber", "BLOCK,AMBER$,%0+2,MS$,100", 0, 0, "Amber of stimulator 1", 0},
        {"a bright step on a bright background", "BLOCK,FLAGS$,16384,COLOR$,Red,LUM$,1000,MS$,100", 0, 1000,
         "Red of stimulator 1", 0},
        {"full drive", "BLOCK,RED$,1,MS$,100", 0, 0, "", 65535},
        {"a rounding above full drive", "BLOCK,RED$,1.000001,MS$,100", 0, 0, "", 65535},
        {"the brightest red", "BLOCK,RED$,1717,FLAGS$,65536,MS$,100", 0, 0, "", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.boxes.clear();
        const QString path = Write(QByteArray("BLOCK,MS$,1\n") + c.block + "\n", "Drive.COL");
        if (*c.why) {
            EXPECT_EQ(Load(path, c.output, c.background), 0);
            EXPECT_TRUE(uploaded.empty());
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_TRUE(LastMessage().startsWith(QLatin1String(c.why) + " in user file " + path +
                                                 " block no. 2 needs "))
                << LastMessage().toStdString();
            EXPECT_TRUE(LastMessage().endsWith("% of full drive, beyond what the stimulator can produce"));
        } else {
            EXPECT_EQ(Load(path, c.output, c.background), 2);
            ASSERT_EQ(uploaded.size(), 2u);
            EXPECT_EQ(uploaded[1][2], c.red);
            EXPECT_TRUE(messages.boxes.empty());
        }
    }
    // The drive the file asks for, as a percentage of full drive.
    Load(Write("BLOCK,RED$,5,MS$,100\n", "Drive.COL"));
    EXPECT_EQ(LastMessage(), "Red of stimulator 1 in user file " + folder.File("Drive.COL") +
                                 " block no. 1 needs 500% of full drive, beyond what the stimulator can produce");
}

// A block asking for light the head cannot make is refused at its block
// as an LED value beyond full drive is, naming the light, the head and what
// it needs (in plain digits; past 1E15 % as more than that); nothing is
// uploaded: a raw xenon level (a tube selection in FLAGS$) or a xenon energy
// beyond the tube's full flash, an LED asked in cd/m2 that the head has no
// luminance for, a value past the largest real (computed or written). What
// the head can make still plays as it did: full
// drive, a rounding above it, a level of 0, a text that is no number (read
// as 0).
TEST_F(FullFieldUserFile, StimuliTheHeadCannotMakeAreRefused) {
    const struct {
        const char* name;
        const char* block;
        int output;
        const char* says;  // after the file's path; empty: played
        int word = 0;      // when played: a word of the second step and its value
        uint32_t value = 0;
    } cases[] = {
        {"a raw xenon level of 5", "BLOCK,FLAGS$,1,XENON$,5,MS$,100", 0,
         "Xenon of stimulator 1|needs 500% of full drive, beyond what the stimulator can produce"},
        {"the second head's raw xenon", "BLOCK,FLAGS$,1,XENON$,0.5:2,MS$,100", 2,
         "Xenon of stimulator 2|needs 200% of full drive, beyond what the stimulator can produce"},
        {"a xenon energy of 1E9 cd.s/m2", "BLOCK,XENON$,1e9,MS$,100", 0,
         "Xenon of stimulator 1|needs 25,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"amber in cd/m2 on a head without it", "BLOCK,FLAGS$,65536,AMBER$,100,MS$,500", 0,
         "Amber of stimulator 1|cannot be produced: there is no calibration for it"},
        {"a red of 10^400", "BLOCK,RED$,10^400,MS$,100", 0,
         "Red of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"a product past the reals", "BLOCK,RED$,1e300*1e300,MS$,100", 0,
         "Red of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"a written number past the reals", "BLOCK,GREEN$,1e999,MS$,100", 0,
         "Green of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"a number past what the evaluator reads", "BLOCK,BLUE$,1e99999,MS$,100", 0,
         "Blue of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"1E308", "BLOCK,RED$,1e308,MS$,100", 0,
         "Red of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"a luminance of 1E308 cd/m2", "BLOCK,FLAGS$,65536,RED$,1e308,MS$,100", 0,
         "Red of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"a raw xenon level past the reals", "BLOCK,FLAGS$,2,XENON$,10^400,MS$,100", 0,
         "Xenon of stimulator 1|needs more than 1,000,000,000,000,000% of full drive, beyond what the stimulator can produce"},
        {"a colour's luminance past the reals", "BLOCK,COLOR$,Red,LUM$,10^400,MS$,100", 0,
         "(0) Color|is outside the stimulator color gamut"},
        {"a colour's luminance of 1E308", "BLOCK,COLOR$,Green,LUM$,1e308,MS$,100", 0,
         "(0) Color|is outside the stimulator color gamut"},
        {"full raw xenon", "BLOCK,FLAGS$,1,XENON$,1,MS$,100", 0, "", 6, 65535},
        {"a rounding above full raw xenon", "BLOCK,FLAGS$,1,XENON$,1.000001,MS$,100", 0, "", 6, 65535},
        {"amber at 0 cd/m2", "BLOCK,FLAGS$,65536,AMBER$,0,RED$,10,MS$,500", 0, "", 5, 0},
        {"a red that is no number", "BLOCK,RED$,lots,MS$,100", 0, "", 2, 0},
        {"a red that cannot be computed", "BLOCK,RED$,1/0,MS$,100", 0, "", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.boxes.clear();
        const QString path = Write(QByteArray("BLOCK,MS$,1\n") + c.block + "\n", "Light.COL");
        if (*c.says) {
            EXPECT_EQ(Load(path, c.output), 0);
            EXPECT_TRUE(uploaded.empty());
            const QStringList says = QString::fromLatin1(c.says).split('|');
            EXPECT_EQ(LastMessage().toStdString(),
                      (says[0] + " in user file " + path + " block no. 2 " + says[1]).toStdString());
            EXPECT_EQ(messages.boxes.size(), 1u);
        } else {
            EXPECT_EQ(Load(path, c.output), 2);
            ASSERT_EQ(uploaded.size(), 2u);
            EXPECT_EQ(uploaded[1][static_cast<size_t>(c.word)], c.value);
            EXPECT_TRUE(messages.boxes.empty()) << LastMessage().toStdString();
        }
    }
    // A xenon energy of the second head comes from the first head's
    // calibrated flash (both heads take its energies): where the first
    // head's tube has none, none of it can be made, and the refusal names the
    // first head as the one whose calibration is missing; on the first head
    // itself it is that head's own calibration.
    TCalibrationRecord r = FixedRecord(kHardwareAuravault, kSerial1);
    r.SetReal(CalibrationOffset::XenonBPhotopic + CalibrationOffset::XenonFactor, 0);
    Store(r);
    Initialise();
    const struct {
        const char* block;
        int output;
        const char* says;
    } uncalibrated[] = {
        {"BLOCK,XENON$,0:2,MS$,100\n", 2,
         "Xenon of stimulator 2|cannot be produced: stimulator 1 has no xenon calibration, and its calibration serves "
         "both stimulators"},
        {"BLOCK,XENON$,2,MS$,100\n", 1,
         "Xenon of stimulator 2|cannot be produced: stimulator 1 has no xenon calibration, and its calibration serves "
         "both stimulators"},
        {"BLOCK,XENON$,2,MS$,100\n", 0, "Xenon of stimulator 1|cannot be produced: there is no calibration for it"},
    };
    for (const auto& c : uncalibrated) {
        SCOPED_TRACE(c.output);
        messages.boxes.clear();
        const QString path = Write(c.block, "Light.COL");
        EXPECT_EQ(Load(path, c.output), 0);
        EXPECT_TRUE(uploaded.empty());
        const QStringList says = QString::fromLatin1(c.says).split('|');
        EXPECT_EQ(LastMessage().toStdString(),
                  (says[0] + " in user file " + path + " block no. 1 " + says[1]).toStdString());
    }
}

TEST_F(FullFieldUserFile, StepRecordImage) {
    // 401 steps: more than the console holds, so the sequence is kept.
    ASSERT_EQ(Load(Write("BLOCK,REPEAT$,1,UNTIL$,401,INC$,1,FLAGS$,1024,RED$,0.5:0.25,AMBER$,%0/1000,"
                         "XENON$,0.1:0.2,MS$,%0\n"),
                   2),
              401);
    ASSERT_EQ(state.Steps().size(), 401u);
    unsigned char expected[88] = {};
    auto put = [&](int offset, double v) { std::memcpy(expected + offset, &v, 8); };
    put(0, 0.5);
    put(8, 0.25);
    put(48, 0.003);
    put(56, 0.003);
    put(64, 0.1 / 4);
    put(72, 0.2 / 4);
    const int32_t duration = 3;
    const uint32_t flags = 0x8400;  // a xenon step; head 1 on the dim range
    std::memcpy(expected + 80, &duration, 4);
    std::memcpy(expected + 84, &flags, 4);
    EXPECT_EQ(std::memcmp(&state.Steps()[2], expected, 88), 0);
}

TEST_F(FullFieldUserFile, GamutErrors) {
    struct Case {
        const char* name;
        const char* block;
        const char* bgX;
        const char* bgY;
        double background;
        int error;
    };
    const std::vector<Case> cases = {
        {"no drive for the colour", "BLOCK,CIEX$,0.3,CIEY$,0,LUM$,1", "-4", "-4", 1, 0},
        {"no drive for the background", "BLOCK,FLAGS$,16384,COLOR$,Red", "0.3", "0", 1, 1},
        {"dim step cannot join a bright background", "BLOCK,FLAGS$,16384,COLOR$,Red,LUM$,0.02", "-4", "-4", 100, 2},
        {"bright LED step and background above full drive", "BLOCK,FLAGS$,16384,RED$,0.8", "-4", "-4", 500, 3},
        {"a colour outside the LED gamut", "BLOCK,CIEX$,0.9,CIEY$,0.05,LUM$,10", "-4", "-4", 1, 0},
        {"just outside the bright red-blue edge", "BLOCK,CIEX$,0.431,CIEY$,0.15,LUM$,1", "-4", "-4", 1, 0},
        {"a background outside the LED gamut", "BLOCK,FLAGS$,16384,COLOR$,Red", "0.08", "0.8", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.boxes.clear();
        const QString path = Write(QByteArray("BLOCK,MS$,1\n") + c.block + "\n", "Gamut.COL");
        EXPECT_EQ(Load(path, 0, c.background, c.bgX, c.bgY), 0);
        EXPECT_TRUE(uploaded.empty());
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(LastMessage(), QStringLiteral("(%1) Color in user file ").arg(c.error) + path +
                                     " block no. 2 is outside the stimulator color gamut");
    }
}

// MS$ below 0, or past the 32 bits of a step's duration, is refused at its
// block; 0 and what is not a number stand for 1 ms, as the console is sent
// them. A duration with a fraction, written or computed, plays the nearest
// millisecond (halves to even).
TEST_F(FullFieldUserFile, DurationsBelowOneMillisecondAreRefused) {
    const struct {
        const char* value;
        int duration;  // 0: refused
        const char* why;
    } cases[] = {{"5", 5, ""},
                 {"1", 1, ""},
                 {"0", 1, ""},
                 {"x", 1, ""},
                 {"2147483647", 2147483647, ""},
                 {"16.7", 17, ""},
                 {"2*8.35", 17, ""},
                 {"%0*8.35", 8, ""},
                 {"250.0", 250, ""},
                 {"1.5", 2, ""},
                 {"2.5", 2, ""},
                 {"0.4", 1, ""},
                 {"2147483647.4", 2147483647, ""},
                 {"2147483647.5", 0, "is above 2147483647 ms"},
                 {"-0.4", 0, "is below 1 ms"},
                 {"-5", 0, "is below 1 ms"},
                 {"-1", 0, "is below 1 ms"},
                 {"2-3", 0, "is below 1 ms"},
                 {"-1E12", 0, "is below 1 ms"},
                 {"2147483648", 0, "is above 2147483647 ms"},
                 {"1E12", 0, "is above 2147483647 ms"},
                 {"10^400", 0, "is above 2147483647 ms"},
                 {"-1e999", 0, "is below 1 ms"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        messages.boxes.clear();
        const QString path = Write(QByteArray("BLOCK,MS$,2\nBLOCK,MS$,") + c.value + "\n", "Times.COL");
        if (c.duration == 0) {
            EXPECT_EQ(Load(path), 0);
            EXPECT_TRUE(uploaded.empty());
            EXPECT_EQ(LastMessage(), "Duration in user file " + path + " block no. 2 " + c.why);
        } else {
            EXPECT_EQ(Load(path), 2);
            EXPECT_EQ(Durations(), (std::vector<int>{2, c.duration}));
            EXPECT_TRUE(messages.boxes.empty());
        }
    }
}

TEST_F(FullFieldUserFile, BadFilesGiveTheirMessage) {
    const QString read = "Error in reading user file ";
    EXPECT_EQ(Load(folder.File("none.COL")), 0);
    EXPECT_EQ(LastMessage(), "User file not found - " + folder.File("none.COL"));
    EXPECT_EQ(Load("C:\\STIM\\A.COL"), 0);
    EXPECT_TRUE(LastMessage().contains("drive letter"));

    struct Case {
        const char* name;
        QByteArray text;
        QString says;  // what, block, why; empty: the file cannot be read
    };
    // A file refused for its repetitions or a line says which block (the
    // number its first step would have) and why.
    const QString limit = "go past 100,000, the most a user file may have";
    const std::vector<Case> cases = {
        {"no block lines", "GLOBAL,TITLE$,Nothing\r\n", ""},
        {"too many copies", "BLOCK,REPEAT$,0,UNTIL$,1E9,INC$,1,MS$,1\n", "Steps|1|" + limit},
        {"copies over the whole file",
         "BLOCK,REPEAT$,1,UNTIL$,60000,INC$,1\nBLOCK,MS$,1\nBLOCK,REPEAT$,1,UNTIL$,60000,INC$,1\n",
         "Steps|60002|" + limit},
        {"more blocks than the limit", "BLOCK,MS$,1\n" + QByteArray("BLOCK,MS$,2\n").repeated(100000),
         "Steps|100001|" + limit},
        {"an end beyond any number", "BLOCK,MS$,1\nBLOCK,REPEAT$,0,UNTIL$,10^400,INC$,1\n",
         "UNTIL$|2|is past the largest number"},
        {"a start beyond any number", "BLOCK,REPEAT$,-1e999,UNTIL$,1,INC$,1\n", "REPEAT$|1|is past the largest number"},
        {"a step beyond any number", "BLOCK,REPEAT$,1,UNTIL$,2,INC$,1E300*1E300\n", "INC$|1|is past the largest number"},
        {"a step too small to move", "BLOCK,REPEAT$,1,UNTIL$,2,INC$,1E-300\n", "Steps|1|" + limit},
        {"a huge block line", "BLOCK,MS$,1\nBLOCK," + QByteArray(10000, 'x') + "\n",
         "Line|2|is longer than 4,096 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(c.text, "Bad.COL");
        EXPECT_EQ(Load(path), 0);
        const QStringList says = c.says.split('|');
        EXPECT_EQ(LastMessage().toStdString(), (c.says.isEmpty() ? read + path
                                                                 : says[0] + " in user file " + path +
                                                                       " block no. " + says[1] + " " + says[2])
                                                   .toStdString());
        EXPECT_TRUE(uploaded.empty());
    }

    // Junk around a block line: interpreted as far as it goes.
    QByteArray junk;
    for (int i = 0; i < 5000; ++i) junk.append(static_cast<char>((i * 7919) & 0xFF));
    messages.boxes.clear();
    EXPECT_EQ(Load(Write(junk + "\nBLOCK,MS$,\xff\xfe,RED$,NaN,GREEN$,,CIEX$\n" + junk)), 1);
    EXPECT_EQ(Durations(), (std::vector<int>{1}));

    // A name without a folder is looked up in the program folder.
    SetProgramFolder(folder.Path());
    Write("BLOCK,MS$,4\n", "MINE.COL");
    EXPECT_EQ(Load("mine.col"), 1);
    SetProgramFolder(QString());
}

// A pipe, a link to one or to /dev/zero at a user file's name is not
// opened: the load says what stands there, and nothing is played. Each step runs in a process of its own
// under a time limit, so that a hang fails it.
TEST_F(FullFieldUserFile, APipeOrDeviceAtAUserFilesNameIsSaidAndNotPlayed) {
    TestFolder elsewhere;
    std::vector<TBoundedStep> steps;
    for (const TNotAFileKind& k : kNotAFileKinds)
        steps.push_back({k.name, [&, kind = k.kind] {
                             const QString path = folder.File(QStringLiteral("PIPE.COL"));
                             if (!LayNotAFile(path, kind, elsewhere.Path())) return QStringLiteral("not laid");
                             messages.boxes.clear();
                             const int steps = Load(path);
                             return QStringLiteral("%1 steps, %2 uploaded\n").arg(steps).arg(uploaded.size()) +
                                    LastMessage().replace(folder.Path(), QStringLiteral("<folder>"));
                         }});
    const auto outcomes = RunBoundedSteps(steps);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(outcomes[i].name);
        ASSERT_TRUE(outcomes[i].ended) << outcomes[i].output.toStdString();
        const QString said = QStringLiteral("0 steps, 0 uploaded\nUser file <folder>/PIPE.COL: ");
        EXPECT_TRUE(outcomes[i].outcome.startsWith(said + NotAFileWords(kNotAFileKinds[i].kind)))
            << outcomes[i].outcome.toStdString();
    }
}

// A user file is the file of exactly its name where there is one; a name
// that several files match only by case plays none of them and says which.
TEST_F(FullFieldUserFile, ANameOfSeveralFilesByCaseIsRefusedNamingThem) {
    SetProgramFolder(folder.Path());
    Write("BLOCK,MS$,5\n", "amb.col");
    Write("BLOCK,MS$,6\n", "AMB.COL");
    messages.boxes.clear();
    EXPECT_EQ(Load("Amb.col"), 0);
    EXPECT_TRUE(uploaded.empty());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(LastMessage(), "User file Amb.col in " + folder.Path() +
                                 " names several files that differ only in case: AMB.COL, amb.col");
    for (const char* name : {"amb.col", "AMB.COL"}) {
        messages.boxes.clear();
        EXPECT_EQ(Load(QString::fromLatin1(name)), 1);
        EXPECT_EQ(Durations(), (std::vector<int>{name[0] == 'a' ? 5 : 6})) << name;
        EXPECT_TRUE(messages.boxes.empty());
    }
    Write("BLOCK,MS$,7\n", "Amb.col");
    EXPECT_EQ(Load("Amb.col"), 1);
    EXPECT_EQ(Durations(), (std::vector<int>{7}));
    SetProgramFolder(QString());
}

// A user file named by a link that leads nowhere (a share not mounted) is
// that file, refused as one that cannot be read, whatever look-alike is
// beside it; the look-alike alone is played.
TEST_F(FullFieldUserFile, ALinkLeadingNowhereIsTheFileNamedAndNoLookAlikePlays) {
    SetProgramFolder(folder.Path());
    ExpectTheExactNameBeforeALookAlike(folder.Path(), {"AMB.COL", "amb.col", "BLOCK,MS$,5\n", "played 5 ms"}, [&] {
        messages.boxes.clear();
        const int steps = Load("AMB.COL");
        QString outcome = QStringLiteral("%1 steps\n").arg(steps);
        for (const int ms : Durations()) outcome += QStringLiteral("played %1 ms\n").arg(ms);
        return outcome + LastMessage();
    });
    SetProgramFolder(QString());
}

// A large file that mixes every kind of block and value, with loop values
// that join their neighbours ("1%0", "%0E-2", "&%00", exponents in the
// value's text), fractional and negative steps, the background markers,
// values that are not expressions, the colour names and the variables:
// its steps and its dump were taken from the interpreter that substituted
// and evaluated every value as text, copy by copy (again, with the same
// interpreter, once a line's drives were held within full drive, and once
// more on dome heads when levels below 0 came to be refused and the file no
// longer asked for any), and must stay the same bit for bit. The second
// head's red LED has another chromaticity, so that a colour name reads
// differently for each head.
TEST_F(FullFieldUserFile, MixedFileStepsStayTheSame) {
    namespace CO = CalibrationOffset;
    TCalibrationRecord second = FixedRecord(kHardwareAuravault, kSerial2);
    second.SetMatrix(CO::MatrixB, CO::MatrixX, 0, second.Matrix(CO::MatrixB, CO::MatrixX, 0) - 0.01);
    Store(second);
    Initialise();
    state.SetDelimiterChoice(1);
    state.debugMode = 4;
    const QString path = Write(
        "GLOBAL,TITLE$,Mixed\r\n"
        "BLOCK,REPEAT$,0,UNTIL$,299,INC$,1,CIEX$,Red:Green,CIEY$,Red:Green,LUM$,1+%0/1000,MS$,1 ;colour\r\n"
        "BLOCK,REPEAT$,0,UNTIL$,2.95,INC$,0.01,FLAGS$,1024:0,RED$,0.2+0.1*%0,GREEN$,%0/3:0.3,"
        "AMBER$,ABS(%0-1.5)/10,MS$,ROUND(%0*10)+1\r\n"
        "BLOCK,REPEAT$,0,UNTIL$,299,INC$,1,FLAGS$,65536,RED$,%0E-2,GREEN$,1%0/1000,BLUE$,3-%0/100,"
        "AMBER$,&%00/10000,MS$,%0 MOD 7+1\r\n"
        "BLOCK,REPEAT$,0,UNTIL$,199,INC$,1,FLAGS$,81920,RED$,%0/20,GREEN$,SQRT(%0):%0/10,MS$,2\r\n"
        "BLOCK,REPEAT$,0,UNTIL$,99,INC$,1,COLOR$,%B,LUM$,%B+%0/10,FLAGS$,131072,MS$,3\r\n"
        "BLOCK,REPEAT$,5,UNTIL$,1,INC$,-0.5,CIEX$,Red*(1-%0/100)+Green*%0/100,"
        "CIEY$,Red*(1-%0/100)+Green*%0/100,LUM$,%0*10,XENON$,%0/10,MS$,%0*2\r\n"
        "BLOCK,REPEAT$,0,UNTIL$,149,INC$,1,FLAGS$,%0 MOD 2*1024+1,XENON$,0.001*%0:0.002*%0,MS$,TRUNC(%0/3)\r\n"
        "BLOCK,RED$,%0/10000,MS$,%0\r\n"
        "BLOCK,REPEAT$,0,UNTIL$,9,INC$,1,RED$,(%0,GREEN$,1,5,MS$,%0/0\r\n"
        "BLOCK,REPEAT$,%1,UNTIL$,%1*10,INC$,%2,RED$,%0*&2/10:%3,BLUE$,SQR(%0)/1000,MS$,%4\r\n"
        "BLOCK,REPEAT$,-1E-3,UNTIL$,1E-3,INC$,1E-4,RED$,%0*5E2+0.5,GREEN$,%0+1E-3,MS$,1\r\n"
        "BLOCK,REPEAT$,1E20,UNTIL$,1E21,INC$,3E19,RED$,%0/1E22,MS$,1\r\n");
    ASSERT_EQ(Load(path, 2, 5, "-4", "-4", {"2", "0.5", "Red", "x"}), 1454) << LastMessage().toStdString();
    // The background's name, read while CIEY$ names colours, is Red's CIE y:
    // no colour's name, so the first colour plays, and the operator is told.
    ASSERT_EQ(messages.boxes.size(), 1u) << LastMessage().toStdString();
    EXPECT_EQ(LastMessage(), "Color 0.281 in user file " + path +
                                 " block no. 1097 is not in the color list; White-6500K is used instead");
    const auto& steps = state.Steps();
    ASSERT_EQ(steps.size(), 1454u);
    const QByteArray image(reinterpret_cast<const char*>(steps.data()),
                           static_cast<qsizetype>(steps.size() * sizeof(TStimulusStep)));
    EXPECT_EQ(QCryptographicHash::hash(image, QCryptographicHash::Sha1).toHex().toStdString(),
              "7f1725c041df2ced7468374b36e6df0e4a9798fc");
    EXPECT_EQ(QCryptographicHash::hash(folder.Read("STIM.DBG"), QCryptographicHash::Sha1).toHex().toStdString(),
              "1ad446f12996e85333ed68c7adfebda14d7fdd3f");
}

// The background name goes into a value before it is split: a name
// holding ':' gives the second head what follows that colon
// ("0.4+1/1000:0.31", not a number: 0, outside the gamut), in every copy.
TEST_F(FullFieldUserFile, BackgroundNameWithAColonMovesTheSplit) {
    const QString path = Write("BLOCK,REPEAT$,1,UNTIL$,2,INC$,1,CIEX$,%B+%0/1000:0.31,CIEY$,0.33,LUM$,10,MS$,1\n");
    EXPECT_EQ(state.LoadUserFile(2, path, true, 0, "-4", "-4", "0.3:0.4", "0", "0", "0", "0"), 0);
    EXPECT_EQ(LastMessage(), "(0) Color in user file " + path +
                                 " block no. 1 is outside the stimulator color gamut");
}

// A file whose reading takes long shows a progress message with the block
// being read, refreshed as the reading goes on, and closes it when the
// reading ends, before any message about the file; a file read quickly
// shows none, however long it is.
TEST_F(FullFieldUserFile, LongReadingsShowTheirProgress) {
    const QByteArray blocks = "BLOCK,REPEAT$,1,UNTIL$,3000,INC$,1,RED$,%0/3000,MS$,1\n";
    struct Case {
        const char* name;
        QByteArray text;
        int64_t msPerLook;  // how far the clock moves each time it is read
        int steps;
        bool shown;
        const char* message;  // the message after the progress closed
    };
    const std::vector<Case> cases = {
        {"a long reading", blocks, 5, 3000, true, ""},
        {"a long file read quickly", blocks, 0, 3000, false, ""},
        {"a short file", "BLOCK,REPEAT$,1,UNTIL$,20,INC$,1,MS$,%0\n", 50, 20, false, ""},
        {"refused at its end", blocks + "BLOCK,MS$,5:-1\n", 5, 0, true, "Duration in user file "},
        {"refused in the first pass", QByteArray("BLOCK,MS$,1\n").repeated(5000) + "BLOCK," + QByteArray(5000, 'x'), 5,
         0, true, "Line in user file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.events.clear();
        SetTickSource([&] { return clock.now += c.msPerLook; });
        SetMessageHandler([&](const QString&, const QString& text, int) {
            display.events.push_back("box " + text);
            return 1;
        });
        EXPECT_EQ(Load(Write(c.text, "LONG.COL"), 2), c.steps);
        const QStringList& e = display.events;
        if (!c.shown) {
            EXPECT_EQ(e.filter(QRegularExpression("^(show|text|close)")), QStringList());
        } else {
            ASSERT_GE(e.size(), 3);
            EXPECT_TRUE(e[0].startsWith("show Reading user stimulus file LONG.COL ... block ")) << e[0].toStdString();
            EXPECT_TRUE(e[1].startsWith("text Reading user stimulus file LONG.COL ... block ")) << e[1].toStdString();
            const qsizetype close = e.indexOf("close");
            EXPECT_EQ(e.filter("close").size(), 1);
            EXPECT_EQ(e.filter("show ").size(), 1);
            EXPECT_EQ(close, e.size() - (*c.message ? 2 : 1));
        }
        if (*c.message) {
            EXPECT_TRUE(e.last().startsWith(QStringLiteral("box ") + c.message)) << e.last().toStdString();
        }
    }
}

// The numbers of values are read without their text, exactly as the text
// would read: rounded to the significant digits, -0 as 0, not-a-number as
// 0; values past the largest real, or that round beyond it, as that
// infinity, never as 0 (seeded random values of every magnitude too).
// Evaluated parts likewise.
TEST(UserFileNumbers, ReadAsTheirTextReads) {
    const auto asTextReads = [](const QString& text) {
        if (text == QLatin1String("INF")) return HUGE_VAL;
        if (text == QLatin1String("-INF")) return -HUGE_VAL;
        return TextToFloatBeyondRange(text, 0);
    };
    std::vector<double> values = {0, -0.0, 5, -17, 1e14, 999999999999999, 1e15, 2.5, 1.0 / 3, 0.0001, 0.00001,
                                  1.5e20, 0.1 + 0.2, 9.9999999999999995, 999999.5, 1234567, 1.7976931348623157e308,
                                  -1.7976931348623157e308, 2.2250738585072014e-308, 5e-324, 1e-310, std::nan(""),
                                  HUGE_VAL, -HUGE_VAL};
    std::mt19937_64 random(43);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = random();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        const double mantissa = static_cast<double>(random() % 2000000) - 1000000;
        values.push_back(std::ldexp(mantissa, static_cast<int>(random() % 80) - 60));
    }
    QString text;
    for (int precision : {15, 6}) {
        for (double v : values) {
            const double read = UserNumberValue(v, precision);
            const double expected = asTextReads(FormatGeneral(v, precision));
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << v << " " << precision;
            SetUserNumberText(text, v, precision);
            EXPECT_EQ(text, FormatGeneral(v, precision));
        }
    }

    TMathParser evaluator;
    QString scratch;
    for (const char* value : {"1+2", "1/3:2/3", "(4", "1,5", "", ":", "1E400", "-0", "0.1+0.2", "2:", ":3", "PI*1E300",
                              "1E308*10", "7:x", "1.5e-320", "-1E400", "1E99999", "-1e99999:2"}) {
        for (int head : {0, 1}) {
            const double read = EvaluateUserNumber(head, evaluator, QString::fromLatin1(value), scratch);
            const QString text = EvaluateUserExpression(head, evaluator, QString::fromLatin1(value));
            const double expected = asTextReads(text);
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << value << " " << head;
            EXPECT_EQ(UserValueNumber(EvaluateUserValue(head, evaluator, QString::fromLatin1(value))), read);
        }
    }
}

TEST_F(FullFieldUserFile, PrepareUserFileTakesTheStepVariables) {
    const QString path = Write("BLOCK,MS$,%1*1000+%2*100+%3*10+%4\nBLOCK,MS$,1\n");
    TMODULELIST s;
    for (int i = 0; i < 25; ++i) s.SetString(i, "0");
    s.SetString(5, "Red");
    s.SetString(16, path);
    for (int v = 1; v <= 4; ++v) s.SetString(16 + v, QString::number(v));
    TFlashPlan plan;
    const size_t mark = PacketCount();
    EXPECT_EQ(state.PrepareUserFile(0, 0xC, s, plan, 1), 1);
    const auto p = Packets(29, mark);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0][12], 1234u);
    EXPECT_EQ(plan.period, 2);
    EXPECT_EQ(plan.onTime, 0);
    EXPECT_EQ(plan.backgroundRange[0], kRangeDim);
    EXPECT_NEAR(plan.background[0][0], 1 / kDimRed, 1e-12);
    EXPECT_EQ(plan.flash[0], TLevels{});
}

}  // namespace
