/*
 * Checks how the QVT pattern generator encodes its commands, against a loopback console whose slot
 * 0 emulates the generator. The stored calibration has a gamma table that gives each channel, and
 * grey, a known mapping. Each test drives a TQvtGenerator through a TIOCARD, then reads the
 * colour-table-command packets the console received and compares them word for word with packets
 * built by Packet and Corrected. Sent keeps a cursor into the console's packet list, so each call
 * returns only the packets that arrived since the previous call. Tests therefore call it to throw
 * away earlier traffic before the step they check.
 */
#include "stimulators/pattern/qvt_commands.h"

#include "hardware/calibration_record.h"
#include "hardware/calibration_store.h"
#include "hardware/io_card.h"
#include "stimulators/pattern/pattern_colours.h"
#include "stimulators/pattern/pattern_settings.h"
#include "tests/hardware/console_test_support.h"

#include "pattern_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Words = std::vector<uint32_t>;
// The calibration record is keyed under this serial, and GetStimulatorSerial must return it; SetUp
// adds 0x10000 to it on the device.
constexpr int kSerial = 4321;

// The gamma table of the QVT in slot 0: a different, known mapping per
// channel and for grey.
uint32_t Red(uint32_t v) { return 255 - v; }
// Green halves the level, so 255 becomes 127.
uint32_t Green(uint32_t v) { return v / 2; }
// Blue flips alternate bits, so level 0 becomes 85.
uint32_t Blue(uint32_t v) { return v ^ 0x55; }
// Grey wraps past 255, so 200 becomes 44 and 0 becomes 100.
uint32_t Grey(uint32_t v) { return (v + 100) & 0xFF; }

// A level triple as the relay corrects it.
Words Corrected(uint32_t r, uint32_t g, uint32_t b) {
    // An equal triple takes the grey mapping, so corrected black is {100, 100, 100}, not zeros,
    // and Corrected(39, 39, 39) is {139, 139, 139}.
    if (r == g && g == b) return {Grey(r), Grey(r), Grey(r)};
    // Otherwise each channel is mapped on its own: Corrected(255, 0, 0) is {0, 0, 85}.
    return {Red(r), Green(g), Blue(b)};
}

// The console packet of one generator command: command 39 declaring 18
// words and sending 16: the payload length + 1, the command byte without
// bits 0x30, the payload.
Words Packet(int command, const Words& payload) {
    // Payload lengths, indexed by the low four bits of the command; for example 136 & 15 = 8 gives
    // 3, so word 1 of a timing packet is 4.
    static const int kLength[16] = {0, 14, 14, 14, 7, 13, 0, 13, 3, 13, 3, 2, 11, 0, 2, 2};
    // Header, length word, command word and up to 14 payload words; words past the payload stay
    // zero, and the expected packets rely on that.
    Words p(17, 0);
    p[0] = 0x00270012;
    p[1] = static_cast<uint32_t>(kLength[command & 15] + 1);
    // Masking out bits 0x30 means code 0x3F is sent as command 15, while 136 and 137 pass through
    // unchanged.
    p[2] = static_cast<uint32_t>(command & ~0x30);
    std::copy(payload.begin(), payload.end(), p.begin() + 3);
    return p;
}

// Concatenates word lists in order, for payloads made of an index word followed by corrected
// triples.
Words Join(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& w : parts) all.insert(all.end(), w.begin(), w.end());
    return all;
}

// Builds the colour matrix from a default calibration record for kSerial, separately from the
// gamma words that SetUp writes into the stored record.
TCOLORMATRIX QvtMatrix() {
    TCalibrationRecord record;
    DefaultCalibration(record, kHardwarePattern, kSerial);
    TCOLORMATRIX m;
    SetUpQvtColorMatrix(m, record);
    return m;
}

class QvtCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TConsoleEmulator::Device& qvt = console.peer.Emulator().devices[0];
        qvt.kind = kHardwarePattern;
        qvt.version = 205;
        qvt.model = 2;
        qvt.serial = 0x10000 + kSerial;  // the console reports the low 16 bits
        OpenCalibrationStore();
        TCalibrationRecord record;
        DefaultCalibration(record, kHardwarePattern, kSerial);
        // One word per level, one byte per mapping with red lowest and grey highest; v = 0 packs
        // to 0x645500FF.
        for (uint32_t v = 0; v < 256; ++v)
            record.SetWord(CalibrationOffset::Gamma + 4 * static_cast<int>(v),
                           (Grey(v) << 24) | (Blue(v) << 16) | (Green(v) << 8) | Red(v));
        // The expected packets are all passed through these gamma mappings, so the record must be
        // in the store before any command is sent.
        ConsoleCalibrations()->Store(record);
        io = std::make_unique<TIOCARD>();  // takes the status block
        matrix = QvtMatrix();
        settings = PlainSettings();
        // Every case starts from 3 reversals per second, which the timing cases expect as frame
        // counts of 34 and 33.
        settings.reversalRate = 3;
        colours = ColourVector(matrix, settings);
    }

    // Pattern commands that reached the console since the last look.
    std::vector<Words> Sent() {
        std::vector<Words> out;
        const auto& packets = console.peer.Packets();
        for (; seen < packets.size(); ++seen)
            if (SplitHeader(packets[seen][0]).command == kCmdColourTable) out.push_back(packets[seen]);
        return out;
    }

    FakeClock clock;
    LoopbackConsole console;
    std::unique_ptr<TIOCARD> io;
    TCOLORMATRIX matrix;
    TPatternSettings settings;
    TColourVector colours;
    size_t seen = 0;
};

}  // namespace

// The console reports serial 0x10000 + kSerial, and the card must read back kSerial itself.
TEST_F(QvtCommandsTest, EmulatorReportsTheGeneratorInSlotZero) {
    EXPECT_EQ(io->GetStimulatorType(0), kHardwarePattern);
    EXPECT_EQ(io->GetDeviceVersion(0), 205);
    EXPECT_EQ(io->GetDeviceCode(0), 2);
    EXPECT_EQ(io->GetStimulatorSerial(0), kSerial);
    EXPECT_EQ(io->GetStimulatorType(1), 1);
}

// Every command the pattern stimulator sends, word for word as the console
// receives it.
TEST_F(QvtCommandsTest, CommandWordsOnTheConsole) {
    const uint32_t q35 = 35;  // 1 degree at 500 mm with a 250 um pitch
    // A case pairs a label with a step to run and the exact packets that step must put on the
    // console.
    struct Case {
        const char* what;
        std::function<void(TQvtGenerator&, TPatternSettings&)> run;
        std::vector<Words> packets;
    } cases[] = {
        {"timing, reversal 3/s, trigger phase 0 %",
         [](TQvtGenerator& g, TPatternSettings& s) { g.SendTiming(s); },
         {Packet(136, {3, 314 & 0xFF, 1})}},
        {"timing, onset/offset, trigger at offset only, phase +50 %",
         [](TQvtGenerator& g, TPatternSettings& s) {
             s.presentation = kOnsetOffset;
             s.onset = 45;
             s.offset = 55;
             s.triggerPhase = 50;
             s.options.SetOptionBits(kOptionNoOnsetTrigger | kOptionOffsetTrigger, true);
             g.SendTiming(s);
         },
         {Packet(136, {2, 627 & 0xFF, 2})}},
        {"background of a patch: the mean colour, grey corrected",
         [this](TQvtGenerator& g, TPatternSettings& s) {
             s.options.SetOptionBits(kOptionPatch, true);
             g.SendBackground(s, ColourVector(matrix, s), matrix);
         },
         // Peak at 50 and 0 cd/m2 on a 166 cd/m2 monitor: mean 25, level round(255 * 25/166.01 + 0.4) = 39.
         {Packet(132, Join({{0}, Corrected(39, 39, 39), Corrected(0, 0, 0)}))}},
        {"background off",
         [this](TQvtGenerator& g, TPatternSettings& s) {
             s.options.SetOptionBits(kOptionPatch | kOptionBackgroundOff, true);
             g.SendBackground(s, ColourVector(matrix, s), matrix);
         },
         {Packet(132, Join({{0}, Corrected(0, 0, 0), Corrected(0, 0, 0)}))}},
        {"fixation at a build: red in every quarter",
         [this](TQvtGenerator& g, TPatternSettings& s) { g.SendFixation(s, matrix, kPitch, true, 0); },
         {Packet(135, Join({{15}, Corrected(255, 0, 0), Corrected(255, 0, 0), Corrected(255, 0, 0),
                            Corrected(255, 0, 0)}))}},
        {"progress step to 30 %: the second quarter grey",
         [this](TQvtGenerator& g, TPatternSettings& s) { g.SendFixation(s, matrix, kPitch, false, 30); },
         {Packet(7, Join({{15}, Corrected(255, 0, 0), Corrected(128, 128, 128), Corrected(255, 0, 0),
                          Corrected(255, 0, 0)}))}},
        {"black fixation: levels as they are",
         [this](TQvtGenerator& g, TPatternSettings& s) {
             s.fixationX = s.fixationY = QStringLiteral("-6");
             g.SendFixation(s, matrix, kPitch, true, 0);
         },
         {Packet(71, {15})}},
        {"run command, chequerboard",
         [this](TQvtGenerator& g, TPatternSettings& s) {
             g.SendTiming(s);
             g.BuildPattern(s, ColourVector(matrix, s), matrix, kPitch);
             // Throwing away the earlier traffic leaves only the run command to compare.
             Sent();  // the timing and the colour table
             g.SendRunCommand();
         },
         {Packet(1, {q35, q35, 254, 0, 0, 254, 34, 0, 254, 254, 0, 33, 0, 0})}},
        {"run command, bars at 0 degrees, 50 % contrast",
         [this](TQvtGenerator& g, TPatternSettings& s) {
             s.type = kBars;
             s.contrast = 50;
             g.BuildPattern(s, ColourVector(matrix, s), matrix, kPitch);
             Sent();
             g.SendRunCommand();
         },
         {Packet(1, {q35, q35, 191, 191, 63, 63, 0, 63, 63, 191, 191, 0, 0, 0})}},
        {"run command, sine grating of 1 cycle per degree",
         [this](TQvtGenerator& g, TPatternSettings& s) {
             s.type = kSineGrating;
             g.BuildPattern(s, ColourVector(matrix, s), matrix, kPitch);
             Sent();
             g.SendRunCommand();
         },
         {Packet(2, {0, 0, 1, 7, 0, 0, 0, 1, 7, 4, 0, 0, 0, 0})}},
        {"stop", [](TQvtGenerator& g, TPatternSettings&) { g.Stop(); }, {Packet(13, {})}},
    };
    // A fresh generator and a copy of the settings per case keep state, such as remembered
    // colours, from leaking between cases; the Sent call before the run discards what the previous
    // case left.
    for (Case& c : cases) {
        TQvtGenerator generator(*io);
        TPatternSettings s = settings;
        Sent();
        c.run(generator, s);
        EXPECT_EQ(Sent(), c.packets) << c.what;
    }

    // The colour table: entry 0 black, then 50 cd/m2 * (k - 1) / 254 in even steps.
    TQvtGenerator generator(*io);
    // Returns 0 when every entry is within the monitor's range; the bright test below shows the
    // non-zero case.
    EXPECT_EQ(generator.SendColourTable(colours, matrix), 0);
    const std::vector<Words> table = Sent();
    // 64 blocks of four entries cover all 256 entries, and word 3 of each block is its first
    // index, so the last block starts at 252.
    ASSERT_EQ(table.size(), 64u);
    // level(4) = 255 * 50 / 166.01 * 3 / 254 ≈ 0.91, which rounds to 1; levels 1 and 2 round to 0
    // and level 3 (≈ 0.60) to 1, matching block 0.
    auto level = [](int k) { return static_cast<uint32_t>(std::nearbyint(255 * 50.0 / 166.01 * (k - 1) / 254)); };
    EXPECT_EQ(table[0], Packet(137, Join({{0}, Corrected(0, 0, 0), Corrected(0, 0, 0), Corrected(0, 0, 0),
                                          Corrected(1, 1, 1)})));
    EXPECT_EQ(level(4), 1u);
    EXPECT_EQ(table[1], Packet(137, Join({{4}, Corrected(level(4), level(4), level(4)),
                                          Corrected(level(5), level(5), level(5)),
                                          Corrected(level(6), level(6), level(6)),
                                          Corrected(level(7), level(7), level(7))})));
    EXPECT_EQ(table[63][3], 252u);

    // Console codes 14 and 15 carry two words.
    const int32_t two[2] = {7, 9};
    // Two loads through the card, one with code 14 and one with 0x3F; Packet's mask turns the
    // second into command 15.
    io->LoadColourTable(14, two);
    io->LoadColourTable(0x3F, two);
    EXPECT_EQ(Sent(), (std::vector<Words>{Packet(14, {7, 9}), Packet(15, {7, 9})}));
}

// Words 6 and 11 hold the frame counts of the two phases. Zero and negative rates give 0, and slow
// rates are held at 255: 0.5 per second gives 200, so 0.25 would give 400 and is clamped.
TEST_F(QvtCommandsTest, TimingFrameCounts) {
    struct Case {
        double rate;
        int32_t a, b;
    } cases[] = {{2, 50, 50}, {3, 34, 33}, {0.5, 200, 200}, {0.25, 255, 255}, {0, 0, 0}, {-3, 0, 0}, {1e-300, 255, 255}};
    for (const Case& c : cases) {
        TQvtGenerator g(*io);
        TPatternSettings s = settings;
        s.reversalRate = c.rate;
        g.SendTiming(s);
        EXPECT_EQ(g.Words()[6], c.a) << c.rate;
        EXPECT_EQ(g.Words()[11], c.b) << c.rate;
    }
    TQvtGenerator g(*io);
    TPatternSettings s = settings;
    s.presentation = kOnsetOffset;
    s.onset = 45;
    // A negative offset gives a second phase of 0 frames.
    s.offset = -10;
    g.SendTiming(s);
    EXPECT_EQ(g.Words()[6], 4);  // round(4.5) to even
    EXPECT_EQ(g.Words()[11], 0);
}

TEST_F(QvtCommandsTest, SizesContrastsAndTheFixationWord) {
    // 127 comes back unchanged, while 128 and 500 give 154 and 208.
    EXPECT_EQ(QvtSizeCode(500), 208);
    EXPECT_EQ(QvtSizeCode(127), 127);
    EXPECT_EQ(QvtSizeCode(128), 154);

    TQvtGenerator g(*io);
    TPatternSettings s = settings;
    s.contrast = 0;
    g.BuildPattern(s, colours, matrix, kPitch);
    // At zero contrast every level word of both phases is the mid level 127.
    for (int i : {2, 3, 4, 5, 7, 8, 9, 10}) EXPECT_EQ(g.Words()[static_cast<size_t>(i)], 127) << i;

    // No size: the uniform fallback, still code 1.
    s.spatialSize = 0;
    s.contrast = 100;
    g.BuildPattern(s, colours, matrix, kPitch);
    EXPECT_EQ(g.Code(), kQvtRun);
    EXPECT_EQ(g.Words()[0], 1);
    EXPECT_EQ(g.Words()[2], 255);
    EXPECT_EQ(g.Words()[7], 1);

    // A grating without a frequency falls back and keeps the code; onset/offset
    // shows a uniform offset phase.
    g.BuildPattern([&] { TPatternSettings t = settings; t.type = kSineGrating; return t; }(), colours, matrix, kPitch);
    EXPECT_EQ(g.Code(), kQvtGratingRun);
    s.type = kChequerboard;
    s.spatialSize = 1;
    g.BuildPattern(s, colours, matrix, kPitch);
    s.type = kSineGrating;
    s.spatialSize = 0;
    s.presentation = kOnsetOffset;
    g.BuildPattern(s, colours, matrix, kPitch);
    // With no size, a grating in onset/offset falls back to code 1 and reports no error, even
    // after a chequerboard build.
    EXPECT_EQ(g.Code(), kQvtRun);
    EXPECT_EQ(g.ErrorFlag(), 0);
    // Words 7 to 10 at 128 are the uniform offset phase.
    for (int i : {7, 8, 9, 10}) EXPECT_EQ(g.Words()[static_cast<size_t>(i)], 128);

    // The fixation word: a cross of 0.5 degrees is 17 pixels, (17 + 3) div 5 = 4 units.
    TQvtGenerator f(*io);
    TPatternSettings fix = settings;
    fix.options.SetOptionBits(kOptionFixation, true);
    f.SendBackground(fix, colours, matrix);
    f.SendFixation(fix, matrix, kPitch, true, 0);
    // The cross adds 64 over the square, as the square case below shows; 128 is present while the
    // fixation switch is on.
    EXPECT_EQ(f.Words()[13], 128 + 64 + 4);
    // A mark of 64 units or more is held at 63 units.
    for (double size : {9.0, 40.0}) {
        fix.fixationSize = size;
        f.SendFixation(fix, matrix, kPitch, true, 0);
        EXPECT_EQ(f.Words()[13], 128 + 64 + 63) << size;
    }
    fix.fixationShape = kFixSquare;
    f.SendFixation(fix, matrix, kPitch, true, 0);
    EXPECT_EQ(f.Words()[13], 128 + 63);
    // The background clears it; without the fixation switch it stays clear.
    fix.options.SetOptionBits(kOptionFixation, false);
    // With the switch off, the background clears word 13 and the next fixation leaves it clear.
    f.SendBackground(fix, colours, matrix);
    f.SendFixation(fix, matrix, kPitch, true, 0);
    EXPECT_EQ(f.Words()[13], 0);
}

// The stage advances at most one quarter per call, and only when the percent has reached it: 80 %
// climbs to 3 over three calls and then stops until 100 %. Going back to 0 resets the stage and
// sends.
TEST_F(QvtCommandsTest, ProgressClockMovesOneStagePerCall) {
    TQvtGenerator g(*io);
    g.SendFixation(settings, matrix, kPitch, true, 0);
    Sent();
    struct Step {
        int percent;
        int stage;
        bool sent;
    } steps[] = {{10, 0, false}, {80, 1, true}, {80, 2, true}, {80, 3, true}, {80, 3, false},
                 {100, 4, true}, {100, 4, false}, {0, 0, true}, {30, 1, true}};
    for (const Step& st : steps) {
        g.SendFixation(settings, matrix, kPitch, false, st.percent);
        EXPECT_EQ(g.ProgressStage(), st.stage) << st.percent;
        EXPECT_EQ(Sent().size(), st.sent ? 1u : 0u) << st.percent;
    }
    // All four quarters grey at the end, each an equal triple.
    g.SendFixation(settings, matrix, kPitch, false, 0);
    for (int p : {25, 50, 75, 100}) g.SendFixation(settings, matrix, kPitch, false, p);
    const std::vector<Words> last = Sent();
    EXPECT_EQ(last.back(), Packet(7, Join({{15}, Corrected(128, 128, 128), Corrected(128, 128, 128),
                                           Corrected(128, 128, 128), Corrected(128, 128, 128)})));
}

TEST_F(QvtCommandsTest, BuildStartHoldAndStop) {
    TQvtGenerator g(*io);
    // The write count shows that a whole build goes to the console in a single link transfer.
    const int writes = console.link->Writes();
    g.Build(1, settings, colours, matrix, kPitch);
    // One transfer: timing, background, fixation, 64 table blocks, run command.
    EXPECT_EQ(console.link->Writes(), writes + 1);
    std::vector<Words> sent = Sent();
    // Timing, background and fixation, 64 table blocks and the run command make 1 + 1 + 1 + 64 + 1
    // = 68.
    ASSERT_EQ(sent.size(), 68u);
    EXPECT_EQ(sent[0][2], 136u);
    EXPECT_EQ(sent[1][2], 132u);
    EXPECT_EQ(sent[2][2], 135u);
    EXPECT_EQ(sent[3][2], 137u);
    // Mode 1: prepared but still.
    EXPECT_EQ(sent.back(), Packet(1, {35, 35, 254, 0, 0, 254, 0, 0, 254, 254, 0, 0, 0, 0}));
    EXPECT_EQ(g.SavedFrames(0), 34);

    g.Start();
    EXPECT_EQ(Sent(), (std::vector<Words>{Packet(1, {35, 35, 254, 0, 0, 254, 34, 0, 254, 254, 0, 33, 0, 0})}));
    // Unchanged colours: no table again.
    g.Build(0, settings, colours, matrix, kPitch);
    // Timing, background, fixation and run command, with no table blocks.
    EXPECT_EQ(Sent().size(), 4u);
    g.Hold();
    EXPECT_EQ(Sent(), (std::vector<Words>{Packet(1, {35, 35, 254, 0, 0, 254, 0, 0, 254, 254, 0, 0, 0, 0})}));
    // The hold forgot the colours: the table goes again.
    g.Build(0, settings, colours, matrix, kPitch);
    EXPECT_EQ(Sent().size(), 68u);
    // After a grating the chequerboard sends its table again.
    TPatternSettings grating = settings;
    grating.type = kSineGrating;
    g.Build(0, grating, colours, matrix, kPitch);
    // A grating of q = 7 needs (7 + 6) / 4 = 3 table commands on top of the four fixed ones.
    EXPECT_EQ(Sent().size(), 4u + (7 + 6) / 4);
    g.Build(0, settings, colours, matrix, kPitch);
    EXPECT_EQ(Sent().size(), 68u);
    g.Stop();
    EXPECT_EQ(Sent(), (std::vector<Words>{Packet(13, {})}));
    // The console kept each command's payload.
    const auto& kept = console.peer.Emulator().patternCommands;
    const auto& packets = console.peer.Packets();
    // The emulator keeps one payload per colour-table-command packet, without the header word.
    EXPECT_EQ(kept.size(), static_cast<size_t>(std::count_if(packets.begin(), packets.end(), [](const Words& p) {
                  return SplitHeader(p[0]).command == kCmdColourTable;
              })));
    const Words stop = Packet(13, {});
    EXPECT_EQ(kept.back(), Words(stop.begin() + 1, stop.end()));
}

TEST_F(QvtCommandsTest, ColoursTheMonitorCannotMake) {
    TQvtGenerator g(*io);
    TPatternSettings s = settings;
    s.luminance = 500;  // far above the 166 cd/m2 the monitor gives
    const TColourVector bright = ColourVector(matrix, s);
    // Entry k is 500 * (k - 1) / 254 cd/m2: entry 86 is the first above 166.
    EXPECT_EQ(g.SendColourTable(bright, matrix), 86);
    // Blocks 0 to 20 hold entries 0 to 83; block 21, which holds entry 86, is not sent.
    EXPECT_EQ(Sent().size(), 21u);  // blocks 0 to 20
    g.BuildPattern(s, bright, matrix, kPitch);
    // The build records the first out-of-range entry as its error flag.
    EXPECT_EQ(g.ErrorFlag(), 86);
    Sent();

    s.type = kSineGrating;
    // Entry 1 is the mean, 250 cd/m2 here, which is already beyond the monitor, so nothing is
    // sent.
    EXPECT_EQ(g.SendGratingTable(7, 100, bright, matrix), 1);
    EXPECT_TRUE(Sent().empty());
    // Within the monitor's range again: no error.
    g.BuildPattern(settings, colours, matrix, kPitch);
    // The in-range build resets the error flag to 0.
    EXPECT_EQ(g.ErrorFlag(), 0);

    // The grating table: q + 1 entries in (q + 6) div 4 commands, 0, 1 ... 255.
    Sent();
    // q = 7 gives 8 entries in 3 commands, and word 3 of each command is its first index.
    EXPECT_EQ(g.SendGratingTable(7, 100, colours, matrix), 0);
    const std::vector<Words> table = Sent();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0][3], 0u);
    EXPECT_EQ(table[1][3], 1u);
    EXPECT_EQ(table[2][3], 255u);
    EXPECT_EQ(Words(table[0].begin() + 4, table[0].begin() + 7), Corrected(0, 0, 0));  // entry 0 black
    // Entry 1 is the mean (sin 0): 25 cd/m2.
    EXPECT_EQ(Words(table[0].begin() + 7, table[0].begin() + 10), Corrected(38, 38, 38));
    // Entries past q are 0 (which the relay corrects like any level).
    EXPECT_EQ(Words(table[2].begin() + 4, table[2].begin() + 16),
              Join({Corrected(0, 0, 0), Corrected(0, 0, 0), Corrected(0, 0, 0), Corrected(0, 0, 0)}));
}
