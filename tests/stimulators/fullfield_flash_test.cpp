/*
 * Checks how full-field pulses and waveforms are planned and sent to the emulated console. Each
 * test builds a settings list with Settings, calls PreparePulse, PrepareWaveform or one of the
 * senders on the fixture's state, and then checks the returned TFlashPlan, the packets the
 * loopback peer recorded, or the labels and indicator colours the RecordingDisplay kept. Step
 * packets are picked out with Packets(29, mark), where mark is the peer's packet count just before
 * the call, so packets from Initialise and earlier calls are not counted.
 */
#include "fullfield_fixture.h"

#include "core/module_list.h"

#include <initializer_list>

namespace {

using Words = std::vector<uint32_t>;

// A full-field settings list: format 263, "0" elsewhere, Peak colours.
TMODULELIST Settings(std::initializer_list<std::pair<int, const char*>> values) {
    // Every one of the 25 entries starts as "0", so a test names only the indices it changes;
    // later pairs in values overwrite these defaults.
    TMODULELIST s;
    for (int i = 0; i < 25; ++i) s.SetString(i, "0");
    s.SetString(0, "263");
    s.SetString(3, "Peak");
    s.SetString(5, "Peak");
    for (const auto& v : values) s.SetString(v.first, v.second);
    return s;
}

// Truncates toward zero and then reinterprets as unsigned, so negative levels come out as
// two's-complement words; -0.25 gives -16383, sent as 0xFFFFC001.
uint32_t Level(double v) { return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(v * 65535.0))); }

// The step packet these tests expect: the step index, then the same level in eight slots around
// two zero words, ending with 1.
Words StepPacket(uint32_t position, double level) {
    const uint32_t l = Level(level);
    return {0x001D000B, position, l, l, l, l, 0, l, l, l, l, 0, 1};
}

using FullFieldFlash = FullFieldTest;

TEST_F(FullFieldFlash, PulseTiming) {
    Initialise();
    struct Case {
        const char* name;
        TMODULELIST settings;
        int32_t onTime, period;
    };
    // Index 1 is the frequency in Hz and index 7 the on time in ms. The period is 1000 / frequency
    // truncated (3 Hz gives 333), but never shorter than the on time. With index 15 set to 1 the
    // period equals the on time.
    const std::vector<Case> cases = {
        {"no frequency, no on time: one frame", Settings({}), 4, 4},
        {"3 Hz", Settings({{1, "3"}, {7, "4"}}), 4, 333},
        {"0.5 Hz", Settings({{1, "0.5"}, {7, "4"}}), 4, 2000},
        {"period at least the on time", Settings({{1, "5"}, {7, "300"}}), 300, 300},
        {"single flash: period = on time", Settings({{1, "5"}, {7, "20"}, {15, "1"}}), 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFlashPlan plan;
        EXPECT_EQ(state.PreparePulse(0, 0xC, c.settings, plan, 1, 0, 0), 1);
        EXPECT_EQ(plan.onTime, c.onTime);
        EXPECT_EQ(plan.period, c.period);
    }
}

TEST_F(FullFieldFlash, ShortPulseKeepsTheEnergy) {
    Initialise();
    // 1 cd.s/m2 is 250 cd/m2 in a 4 ms frame, 500 cd/m2 in a 2 ms pulse.
    TFlashPlan plan;
    // The last argument, 250, is the flash luminance for a 4 ms frame. A 2 ms on time doubles it
    // to 500 cd/m2, so the red level is 500 / kBrightRed on the bright range.
    state.PreparePulse(0, 0xC, Settings({{1, "10"}, {3, "Red"}, {7, "2"}, {15, "0"}}), plan, 1, 0, 250);
    EXPECT_EQ(plan.flashRange[0], kRangeBright);
    EXPECT_NEAR(plan.flash[0][0], 500 / kBrightRed, 1e-12);
    EXPECT_EQ(plan.period, 100);
    EXPECT_EQ(plan.cycles, 0);
}

TEST_F(FullFieldFlash, WaveformStepsOnThePeer) {
    Initialise();
    // 40 Hz square at 50 %: 25 steps, 12 up and 13 down.
    const size_t mark = PacketCount();
    TFlashPlan plan;
    // Index 11 is the frequency, 12 the shape (0 is square), 13 the time constant and 14 the
    // contrast in percent. A return of 0 means every step fitted on the console and nothing is
    // streamed.
    EXPECT_EQ(state.PrepareWaveform(0, 0xC, Settings({{5, "Red"}, {11, "40"}, {12, "0"}, {14, "50"}}), plan, 4), 0);
    EXPECT_EQ(plan.period, 25);
    EXPECT_EQ(plan.onTime, 12);
    const auto steps = Packets(29, mark);
    ASSERT_EQ(steps.size(), 25u);
    // At 50 % contrast the square swings ±0.25, half the ±0.5 it has at 100 %.
    for (uint32_t i = 0; i < 25; ++i) EXPECT_EQ(steps[i], StepPacket(i, i < 12 ? 0.25 : -0.25)) << i;
    EXPECT_FALSE(state.Streaming());
    // The flash is the modulation's amplitude on the background's colour.
    EXPECT_EQ(plan.backgroundRange[0], kRangeDim);
    EXPECT_NEAR(plan.background[0][0], 4 / kDimRed, 1e-12);
    EXPECT_NEAR(plan.flash[0][0], 2 / kDimRed, 1e-12);

    struct Shape {
        const char* name;
        const char* hz;
        int shape;
        const char* tc;
        // Steps are checked at 100 % contrast, so each value is the full ±0.5 swing of that shape.
        std::vector<std::pair<uint32_t, double>> levels;  // step, value at 100 %
        size_t count;
    };
    const std::vector<Shape> shapes = {
        {"1 Hz: 400 steps, ramp up", "1", 1, "0", {{0, -0.5}, {200, 0}, {399, 0.5 * (2.0 * 399 / 400 - 1)}}, 400},
        {"ramp down", "10", 2, "0", {{0, 0.5}, {50, 0}}, 100},
        {"sine", "10", 3, "0", {{25, 0.5}, {75, -0.5}}, 100},
        {"time constant 0: exponential jumps", "10", 4, "0", {{0, -0.5}, {1, 0}, {99, 0}}, 100},
        {"inverse exponential, 2 ms", "10", 5, "2.34", {{0, 0}, {1, -0.5 / 2.34 / 0.8547}}, 100},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const size_t from = PacketCount();
        state.PrepareWaveform(0, 0xC, Settings({{11, s.hz}, {12, QByteArray::number(s.shape).constData()},
                                                {13, s.tc}, {14, "100"}}),
                              plan, 4);
        const auto p = Packets(29, from);
        ASSERT_EQ(p.size(), s.count);
        // Word 2 is the first level slot of the step packet.
        for (const auto& [step, value] : s.levels) EXPECT_EQ(p[step][2], Level(value)) << step;
    }
}

TEST_F(FullFieldFlash, LongWaveformIsStreamedWithItsSourceWord) {
    state.model = kModelLanternwisp;
    Initialise();
    const size_t mark = PacketCount();
    TFlashPlan plan;
    // 2 Hz: 500 steps, more than the console holds.
    EXPECT_EQ(state.PrepareWaveform(0, 0xC,
                                    Settings({{5, "Background"}, {11, "2"}, {14, "100"}, {22, "5"}, {23, "Stimulus"}}),
                                    plan, 4),
              1);
    const auto p = Packets(29, mark);
    // Only 400 of the 500 steps reach the peer at first. The rest wait in Steps(), and NextStep()
    // points at step 400.
    ASSERT_EQ(p.size(), 400u);
    EXPECT_EQ(p.back()[1], 399u);
    EXPECT_EQ(Emulator().RejectedSteps(), 0);
    ASSERT_TRUE(state.Streaming());
    ASSERT_EQ(state.Steps().size(), 500u);
    // Only the first and last steps' flags are checked here: 0xA000 on the first, 0x2000 on the
    // last.
    EXPECT_EQ(static_cast<uint32_t>(state.Steps()[0].flags), 0xA000u);
    EXPECT_EQ(state.Steps()[499].flags, 0x2000);
    EXPECT_EQ(state.NextStep(), 400);
    EXPECT_EQ(plan.period, 500);
    // Lanternwisp never fails the power check.
    EXPECT_EQ(display.paints.back(), 0xFF00u);
}

TEST_F(FullFieldFlash, SendersOnThePeer) {
    Initialise();
    const size_t mark = PacketCount();
    state.SendBackgroundLevels(2, kRangeDim, 0.25, 0.5, 0.75, 1.0);
    state.SendFlashLevels(0, {0.5, 0, 0, 1, 0}, kRangeBright, 1, true, 2, 5, 100, 4);
    state.SendRunCommand(2, 3);
    state.SendStopCommand(1, 2);
    state.SendFixation(0, 0x30, 0x1FF);
    state.SendFixation(2, 0x2, 7);
    std::vector<Words> sent;
    // Status packets are left out, so only the packets the senders themselves produce are
    // compared.
    for (size_t i = mark; i < console.peer.Packets().size(); ++i)
        if (SplitHeader(console.peer.Packets()[i][0]).command != kCmdStatus) sent.push_back(console.peer.Packets()[i]);
    // Background levels are rounded to 65535ths: 0.5 becomes 32768 and 0.75 becomes 49151. In this
    // packet they appear in the reverse of their argument order. The stop packet differs from the
    // run packet by 0x8000 added to its second word.
    const std::vector<Words> expected = {
        {0x00040006, 2, 1, 65535, 49151, 32768, 16384},
        {0x0005000E, 0, 0, 32768, 0, 0, 65535, 0, 4, 100, 0, 5, 2, 1, 0},
        {0x00080002, 2, 3},
        {0x00080002, 1, 0x8002},
        {0x00020003, 0, 5, 0xFF},
        {0x00020003, 2, 2, 7},
    };
    EXPECT_EQ(sent, expected);

    // Output 2 sets the background labels of both heads. Those labels use a 0..64000 scale, not
    // the packet's 0..65535.
    for (int head = 0; head < 2; ++head) {
        EXPECT_EQ(display.Label(head, TFullFieldLabel::BackgroundRange), "Dim");
        EXPECT_EQ(display.Label(head, TFullFieldLabel::BackgroundRed), "64000");
        EXPECT_EQ(display.Label(head, TFullFieldLabel::BackgroundGreen), "48000");
        EXPECT_EQ(display.Label(head, TFullFieldLabel::BackgroundAmber), "16000");
    }
    EXPECT_EQ(display.Label(0, TFullFieldLabel::FlashRange), "Bri");
    EXPECT_EQ(display.Label(0, TFullFieldLabel::FlashRed), "32000");
    EXPECT_EQ(display.Label(0, TFullFieldLabel::FlashXenon), "0");
    // The flash went to output 0 only, so head 2's flash range label was never written.
    EXPECT_EQ(display.Label(1, TFullFieldLabel::FlashRange), "");
}

}  // namespace
