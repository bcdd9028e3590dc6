#include "console_test_support.h"

#include "hardware/fake_card.h"
#include "hardware/io_card.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class DemoCard : public ::testing::Test {
protected:
    void SetUp() override { OpenIOCard(-1, 0, QString(), QString(), QString()); }
    void TearDown() override { CloseIOCard(); }
    TFAKECARD& Card() { return *dynamic_cast<TFAKECARD*>(IOCardObject()); }
    TConsoleEmulator& Emu() { return Card().Emulator(); }
    MessageCapture messages;
};

TEST_F(DemoCard, IsTheCardWhenNoHardwareIsConfigured) {
    ASSERT_NE(dynamic_cast<TFAKECARD*>(IOCardObject()), nullptr);
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
    EXPECT_EQ(IOCardParam(1, 0, 0), 1);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(IOCardLoadSequence(0, 5, nullptr), 400);
}

TEST_F(DemoCard, TimerRunsSlowlyUntilTheAcquisitionIsSetUp) {
    EXPECT_TRUE(Card().Timer().isActive());
    EXPECT_EQ(Card().Timer().interval(), 1000);
    Card().TimerEvent();
    EXPECT_EQ(Emu().writePos, 100);
    EXPECT_TRUE(Card().Timer().isActive());
    TIOCARD io;
    io.SetupAcquisition(1000, 1000, 50, 200, 0, 0, 10, 0, 5, 0);
    EXPECT_EQ(Card().Timer().interval(), 100);
    Card().TimerEvent();
    EXPECT_EQ(Emu().writePos, 200);
}

TEST_F(DemoCard, TimerFiresWithoutAnyCommand) {
    // The default interval is a second: wait for the first event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Emu().writePos >= 100; }, 5000));
    EXPECT_EQ(Emu().writePos % 100, 0);
    EXPECT_TRUE(Card().Timer().isActive());
}

TEST_F(DemoCard, StatusReplyHasAllWords) {
    TIOCARD io;
    io.Command14(2, 1);
    io.RequestStatus(true);
    EXPECT_EQ(io.GetStimulatorType(9 - 9), 1);
    EXPECT_EQ(io.GetStimulatorType(5), 1);
    EXPECT_EQ(io.GetDeviceVersion(3), 0);
    EXPECT_EQ(IOCardParam(15, 0, 0), 1234);
    EXPECT_EQ(IOCardParam(14, 1, 0), 3456);
    EXPECT_EQ(IOCardParam(14, 2, 0), 3456 << 16);
    EXPECT_EQ(IOCardParam(6, 3, 0), 1024);
    EXPECT_EQ(IOCardParam(6, 4, 0), 2048);
    const int counter = IOCardParam(6, 5, 0);
    io.RequestStatus(true);
    EXPECT_EQ(IOCardParam(6, 5, 0), counter + 1);
    EXPECT_EQ(IOCardParam(4, -1, 0), 0);
    EXPECT_EQ(IOCardParam(23, 0, 0), 0);
    EXPECT_EQ(IOCardObject()->ConsoleParameterTable[67 + 2], 1);  // channel 2 is off
    for (int c = 0; c < 5; ++c) {
        EXPECT_GE(io.GetIndexedParam(c, 29), 0);
        EXPECT_LT(io.GetIndexedParam(c, 29), 5000);
        EXPECT_LT(io.GetIndexedParam(c, 27), 18000);
    }
}

TEST_F(DemoCard, HeadboxAndChannelCount) {
    TIOCARD io;
    EXPECT_EQ(io.CheckHeadbox(-2), 0);
    EXPECT_EQ(io.CheckHeadbox(0), 1);
    EXPECT_EQ(io.CheckHeadbox(1), 1);
    io.Command32(3);
    EXPECT_EQ(Emu().activeChannels, 3);
    io.Command32(7);
    EXPECT_EQ(Emu().activeChannels, 3);
    io.Command32(0);
    EXPECT_EQ(Emu().activeChannels, 3);
}

TEST_F(DemoCard, SecondChannelRunsAtTwiceTheFrequency) {
    TIOCARD io;
    io.Command32(2);
    std::vector<int> s0, s1;
    for (int k = 0; k < 200; ++k) {
        Emu().Generate(1);
        s0.push_back(Emu().channels[0].sine);
        s1.push_back(Emu().channels[1].sine);
    }
    for (int k = 0; k < 100; ++k) EXPECT_EQ(s1[k], s0[2 * k]) << k;
    EXPECT_EQ(s0[64], static_cast<int>(std::nearbyint(10 * std::sin(6.28318 * 64 / 255))));
}

TEST_F(DemoCard, DataRequestsDeliverTheGeneratedSamples) {
    TIOCARD io;
    io.SetAmplifierScaling(0, 1, 2, 3, 4, 1.0, 2.0);  // channel 0 scaled: multiplier 10 x 65537
    io.SetupAcquisition(2000, 1000, 50, 200, 4, 30, 40, 0, 5, 0);
    io.ResetAcquisition(1);
    Card().TimerEvent();
    TDSPCARD& card = *IOCardObject();
    EXPECT_EQ(card.RequestData(), 1);
    const int32_t* P = card.ConsoleParameterTable;
    EXPECT_EQ(P[kPSamples], 100);
    EXPECT_EQ(P[kPChannels], 1);
    EXPECT_EQ(P[kPState], 1 | 2 | 4 | 16 | 32);
    EXPECT_EQ(P[kPPreTrigger], 50);
    EXPECT_EQ(P[kPPostTrigger], 200);
    EXPECT_EQ(P[kPFirstDelay], 30);
    EXPECT_EQ(P[kPTrialDelay], 40);
    EXPECT_EQ(P[kPTrials], 5);
    EXPECT_EQ(P[kPConsoleRate], 2000);
    EXPECT_EQ(P[kPRecordingRate], 1000);
    EXPECT_EQ(P[kPMultiplier], 10 * 65537);
    EXPECT_EQ(P[kPDivisor], static_cast<int32_t>(TConsoleEmulator::kDemoDivisor));
    for (int p = 0; p < 100; ++p)
        EXPECT_EQ(card.Ring(0)[p],
                  static_cast<int32_t>(int64_t{Emu().channels[0].ring[p]} * 655370 / TConsoleEmulator::kDemoDivisor))
            << p;
    EXPECT_NE(Emu().channels[0].ring[64], 0);

    // Right after another request: nothing new, bit 0 and the start bit clear.
    card.RequestData();
    EXPECT_EQ(P[kPSamples], 0);
    EXPECT_EQ(P[kPState] & 1, 0);
    EXPECT_EQ(P[kPState] & 16, 0);
    EXPECT_EQ(P[kPWritePos], 100);
}

// A fresh station: the hardware start scales every channel with the default
// ADC scaling; a minute of signal stays in tens of microvolts (nV in the
// rings) and its drift does not run away.
TEST_F(DemoCard, SignalStaysInTheRangeOfTheDefaultSettings) {
    TIOCARD io;
    for (int c = 0; c < 5; ++c) io.SetAmplifierScaling(c, 1, 1, 1, 1, 1068, 1068);
    io.Command32(5);
    io.SetupAcquisition(1000, 1000, 0, 1000, 0, 0, 0, 0, 1, 0);
    io.ResetAcquisition(1);
    TDSPCARD& card = *IOCardObject();
    int32_t low = 0, high = 0;
    for (int second = 0; second < 60; ++second) {
        for (int i = 0; i < 10; ++i) Card().TimerEvent();
        card.RequestData();
        const int32_t* P = card.ConsoleParameterTable;
        ASSERT_EQ(P[kPSamples], 1000);
        for (int c = 0; c < 5; ++c)
            for (int k = 0; k < 1000; ++k) {
                const int32_t v = card.Ring(c)[(P[kPBlockStart] + k) % kRingLength];
                low = std::min(low, v);
                high = std::max(high, v);
            }
    }
    EXPECT_LT(high, 50000) << "nV";
    EXPECT_GT(low, -50000) << "nV";
    EXPECT_GT(high - low, 20000) << "a visible signal";
    EXPECT_LE(std::fabs(Emu().drift), TConsoleEmulator::kDriftLimit + 0.01f);
}

TEST_F(DemoCard, StimulusCyclesPlaceTriggerMarkers) {
    TIOCARD io;
    uint32_t flash[15] = {CommandHeader(0, kCmdFlash, 0, 14)};
    flash[5] = 4;   // first word
    flash[6] = 10;
    flash[9] = 10;  // period (ms: positions at 1000 Hz)
    flash[11] = 3;  // cycles
    IOCardCommand(15, flash, 0);
    io.Command8(0, 1);  // start
    io.ResetAcquisition(1);
    Emu().Generate(60);
    std::vector<int> at;
    for (int p = 0; p < 60; ++p)
        if (Emu().markerRing[p] == 0x7FFF) at.push_back(p);
    EXPECT_EQ(at, (std::vector<int>{1, 11, 21}));
    EXPECT_EQ(Emu().stimulusFlags, 0u);
    EXPECT_EQ(Emu().firstWord, 4u);

    // Any 32-bit cycle count counts down as a count (none turns negative).
    flash[11] = 0x80000000u;
    IOCardCommand(15, flash, 0);
    io.Command8(0, 1);
    Emu().Generate(25);
    EXPECT_EQ(Emu().cyclesLeft, 0x7FFFFFFEu);
    EXPECT_NE(Emu().stimulusFlags & 2u, 0u);  // still running
}

// Which codes of command 8 run the flash train of command 5 where the
// console plays its stimulus codes (the simulated station): 2 and 3 start
// it; 1 only lights the background; a stop never starts it, and a stop with
// 2, 3 or 255 ends a running train; the EOG LED codes leave it alone. The
// demonstration card asks for its train on any command 8.
TEST_F(DemoCard, OnlyTheFlashCodesRunTheFlashTrain) {
    const struct {
        std::vector<int32_t> codes;
        int markers;
        bool plays = true;
    } cases[] = {{{0x8002}, 3, false},
                 {{5}, 3, false},
                 {{3}, 3},
                 {{2}, 3},
                 {{1}, 0},
                 {{0x8002}, 0},
                 {{0x8004}, 0},
                 {{5}, 0},
                 {{3, 0x8003}, 0},
                 {{3, 0x8002}, 0},
                 {{3, 0x80FF}, 0},
                 {{3, 0x8004}, 3},
                 {{3, 1}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.codes) + (c.plays ? "" : " on the demonstration card"));
        TIOCARD io;
        Emu().playsStimulusCodes = c.plays;
        io.SetTriggerOutput(2);
        uint32_t flash[15] = {CommandHeader(0, kCmdFlash, 0, 14)};
        flash[9] = 10;  // period (ms)
        flash[11] = 3;  // cycles
        IOCardCommand(15, flash, 0);
        for (const int32_t code : c.codes) io.Command8(0, code);
        io.ResetAcquisition(1);
        const int start = static_cast<int>(Emu().writePos);
        Emu().Generate(40);
        int markers = 0;
        for (int p = start; p < start + 40; ++p)
            if (Emu().markerRing[p % 8000] == 0x7FFF) ++markers;
        EXPECT_EQ(markers, c.markers);
    }
}

// Where the console plays its stimulus codes (the simulated station), the
// EOG LEDs' swing (command 37's step durations, started by command 8
// code 5 as an EOG test runs it, 13 with the buzzer, 4 and 12 as the console
// test program does) triggers the console once each cycle while it takes
// its stimulator's trigger; a stop with code 4 or 255 ends it, and nothing
// triggers before it starts or for a cycle of no time.
TEST_F(DemoCard, TheEogLedCycleTriggersOnceACycle) {
    const struct {
        int32_t total;  // ms of one cycle (command 37)
        std::vector<int32_t> codes;
        uint32_t trigger;  // the trigger output word
        std::vector<int> at;
    } cases[] = {{20, {5}, 2, {0, 20, 40}},
                 {20, {13}, 2, {0, 20, 40}},
                 {20, {4}, 258, {0, 20, 40}},
                 {25, {12}, 2, {0, 24, 48}},  // two half periods of 12 ms
                 {20, {5}, 16, {}},
                 {20, {1}, 2, {}},
                 {20, {5, 0x8004}, 2, {}},
                 {20, {5, 0x80FF}, 2, {}},
                 {20, {5, 0x8003}, 2, {0, 20, 40}},
                 {0, {5}, 2, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " ms, " << testing::PrintToString(c.codes) << ", trigger "
                                        << c.trigger);
        TIOCARD io;
        Emu().playsStimulusCodes = true;
        io.SetTriggerOutput(static_cast<int32_t>(c.trigger));
        io.Command8(0, 0x8004);
        io.Command37(c.total, 30, false);
        for (const int32_t code : c.codes) io.Command8(0, code);
        io.ResetAcquisition(1);
        const int start = static_cast<int>(Emu().writePos);
        Emu().Generate(60);
        std::vector<int> at;
        for (int p = 0; p < 60; ++p)
            if (Emu().markerRing[(start + p) % 8000] == 0x7FFF) at.push_back(p);
        EXPECT_EQ(at, c.at);
    }
}

// The train period (command 5, word 9, ms) in sample positions at the
// console rate (command 10, word 1): any two 32-bit words, the largest
// held to the 31 bits a position count has.
TEST_F(DemoCard, TrainPeriodOfAnyWordsAtAnyRate) {
    const struct {
        uint32_t rate, period;
        int32_t positions;
    } cases[] = {{1000, 10, 10},
                 {2000, 10, 20},
                 {999, 1, 0},
                 {4282392320u, 1, 4282392},
                 {1000, 4294967295u, INT32_MAX},
                 {4282392320u, 4294967295u, INT32_MAX},
                 {4294967295u, 4294967295u, INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " x " << c.period);
        uint32_t setup[15] = {CommandHeader(0, kCmdSetupAcquisition, 0, 14)};
        setup[1] = c.rate;
        IOCardCommand(15, setup, 0);
        ASSERT_EQ(Emu().consoleRate, c.rate);
        uint32_t flash[15] = {CommandHeader(0, kCmdFlash, 0, 14)};
        flash[9] = c.period;
        IOCardCommand(15, flash, 0);
        EXPECT_EQ(Emu().cyclePeriod, c.positions);
    }
}

// The trigger output word carries the code in its low byte, with the enable
// and invert bits above it: the trigger output module's 288 and 800 place
// triggers as code 32 does; other codes do not.
TEST_F(DemoCard, TriggerOutputCodesWithTheirEnableBits) {
    const struct {
        uint32_t output;
        bool triggers;
    } cases[] = {{2, true}, {32, true}, {288, true}, {800, true}, {258, true}, {16, false}, {272, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        TIOCARD io;
        io.SetTriggerOutput(static_cast<int32_t>(c.output));
        uint32_t flash[15] = {CommandHeader(0, kCmdFlash, 0, 14)};
        flash[9] = 10;  // period (ms)
        flash[11] = 2;  // cycles
        IOCardCommand(15, flash, 0);
        io.Command8(0, 1);
        io.ResetAcquisition(1);
        const int start = static_cast<int>(Emu().writePos);
        Emu().Generate(30);
        int markers = 0;
        for (int p = start; p < start + 30; ++p)
            if (Emu().markerRing[p % 8000] == 0x7FFF) ++markers;
        EXPECT_EQ(markers, c.triggers ? 2 : 0);
    }
}

}  // namespace
