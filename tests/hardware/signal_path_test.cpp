/*
 * Drives the console signal path end to end: a helper encodes a data block as the console's reply
 * words, the fixture decodes it through a recording card, and IOCardGetSweep turns the card's
 * rings into a sweep record. The tests trace the skip after an acquisition start, trigger search
 * and sweep cutting, filtering, decimation, free run, restart, dead time and malformed headers.
 * The last tests feed thousands of random edge-value blocks and check only the sweep record's
 * bounds. A final test runs the demonstration card through its timer to get free-running sweeps.
 */
#include "console_test_support.h"
#include "core/tamrix_error.h"
#include "hardware/console_signal.h"
#include "hardware/io_card.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace {
// One data block as the console sends it.
struct Block {
    int channels = 1;
    int32_t state = 0x04;
    int32_t pre = 0;
    int32_t firstDelay = 0;
    int32_t trialDelay = 0;
    int32_t consoleRate = 1000;
    int32_t recordingRate = 1000;
    int32_t first = 0;  // samples are first, first + 1, ...
    int count = 100;
    std::vector<int> triggers;  // sample indexes (from `first`) with a marker
};

std::vector<uint32_t> Words(const Block& b) {
    // Eleven header words: channels, sample count, state bits, pre, first and trial delays,
    // console and recording rates, with fixed words between them.
    std::vector<uint32_t> w = {uint32_t(b.channels), uint32_t(b.count), uint32_t(b.state), 0, uint32_t(b.pre),
                               uint32_t(b.firstDelay), uint32_t(b.trialDelay), 1, uint32_t(b.consoleRate),
                               uint32_t(b.recordingRate), 0};
    for (int c = 0; c < b.channels; ++c) {
        // Six words per channel precede its samples; the third, 70 + c, reappears as
        // sweep.channelWords[c].
        for (uint32_t v : {1u, 1u, uint32_t(70 + c), 1u, 0u, 0u}) w.push_back(v);
        // Channel c carries (c + 1) × sample number, so every value in a buffer names its source
        // sample.
        for (int i = 0; i < b.count; ++i) w.push_back(uint32_t((c + 1) * (b.first + i)));
    }
    // One marker word per sample follows all channels; 0x4 marks a trigger.
    for (int i = 0; i < b.count; ++i)
        w.push_back(std::find(b.triggers.begin(), b.triggers.end(), i) != b.triggers.end() ? 0x4u : 0u);
    return w;
}

class SignalPath : public ::testing::Test {
protected:
    SignalPath() {
        // The card goes into the console unit before OpenSignalPath, and an empty file name opens
        // the path without a filter file.
        card = new RecordingCard();
        ConsoleUnit().card = card;
        ConsoleUnit().triggerPosition = -1;
        OpenSignalPath(QString());
        for (int c = 0; c < 5; ++c) {
            // Buffers hold 200 slots prefilled with −1, so slots a sweep never wrote stay visible.
            buffers[c].assign(200, -1);
            sweep.buffers[c] = buffers[c].data();
        }
    }
    ~SignalPath() override { CloseIOCard(); }

    int32_t Deliver(const Block& b, int mode = 1) {
        const auto w = Words(b);
        // Each block is decoded as a reply to command 65 before the sweep is requested; mode 1
        // waits for a trigger, while mode 0 starts at once, as FreeRunStartsAtTheCurrentPosition
        // shows.
        EXPECT_TRUE(card->DecodeReply(65, w.data(), static_cast<int>(w.size())));
        return IOCardGetSweep(mode, sweep);
    }
    int32_t* P() { return card->ConsoleParameterTable; }

    MessageCapture messages;
    RecordingCard* card;
    TSweepRecord sweep;
    std::vector<int32_t> buffers[5];
};
}  // namespace

TEST_F(SignalPath, NoSweepBeforeAnyData) {
    sweep.length = 50;
    EXPECT_EQ(IOCardGetSweep(1, sweep), 0);
    EXPECT_EQ(sweep.complete, 0);
    EXPECT_EQ(sweep.valid, 0);
    // Asking for a sweep with no data still sends one data request to the card.
    EXPECT_EQ(card->packets.size(), 1u);  // the data request went out
}

TEST_F(SignalPath, SkipsAfterTheStartThenCutsTheSweepAtTheTrigger) {
    sweep.length = 50;
    Block start;
    start.state = 0x14;
    start.channels = 2;
    EXPECT_EQ(Deliver(start), 0);  // the block that starts acquisition is dropped
    EXPECT_EQ(ConsoleSignalPath().StartSkip(), 300);
    Block b;
    b.channels = 2;
    for (int k = 0; k < 3; ++k) {
        b.first = 100 * k;
        // {-1} gives the block no trigger, and in block 1 the trigger at sample 150 falls inside
        // the 300-sample skip.
        b.triggers = {k == 1 ? 50 : -1};  // a trigger inside the skip is ignored
        EXPECT_EQ(Deliver(b), 0);
        EXPECT_EQ(sweep.valid, 0);
    }
    EXPECT_EQ(ConsoleSignalPath().StartSkip(), 0);
    b.first = 300;
    b.triggers = {50};
    // The trigger at sample 350 starts the sweep, which takes samples 350 to 399.
    EXPECT_EQ(Deliver(b), 50);
    EXPECT_EQ(sweep.complete, 1);
    EXPECT_EQ(sweep.valid, 1);
    EXPECT_EQ(sweep.counter, 1);
    EXPECT_EQ(sweep.position, 50);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(buffers[0][static_cast<size_t>(i)], 350 + i);
        ASSERT_EQ(buffers[1][static_cast<size_t>(i)], 2 * (350 + i));
    }
    // The values 350 to 399 sum to 18725, and 18725 / 50 = 374.5 is cut toward zero; channel 1
    // doubles each value, giving 37450 / 50 = 749.
    EXPECT_EQ(sweep.means[0], 374);  // 18725 / 50 toward zero
    EXPECT_EQ(sweep.means[1], 749);
    EXPECT_EQ(sweep.channelWords[1], 71);
    EXPECT_EQ(sweep.channelFlags[0], 1);
    EXPECT_EQ(sweep.flags, 1u + 2u + 16u);
}

TEST_F(SignalPath, ANewBlockIsFilteredOnceOnly) {
    TestFolder folder;
    // One tap whose gain is 2, read from the file's section that SetChannelFilter enables as the
    // band filter of channel 0.
    folder.Write("F.INI", "[Double]\r\nLowCut=0\r\nHighCut=100\r\nTaps=1\r\n0=2\r\n");
    OpenSignalPath(folder.File("F.INI"));
    TIOCARD io;
    io.SetChannelFilter(0, 1000, true, false, 100, 0);
    EXPECT_TRUE(ConsoleSignalPath().ChannelFilter(0).bandEnabled);
    sweep.length = 20;
    Block b;
    b.count = 10;
    b.first = 1;
    io.GetSweep(1, sweep);  // before the block: nothing
    Deliver(b);
    const int32_t written = P()[104];
    // Ring slot 3 holds sample 4 (first = 1), doubled once by the filter.
    EXPECT_EQ(card->Ring(0)[3], 8);
    EXPECT_EQ(io.GetSweep(1, sweep), 0);  // no new block
    EXPECT_EQ(card->Ring(0)[3], 8);
    // A call with no new block refilters nothing and leaves the write position, table word 104,
    // where it was.
    EXPECT_EQ(P()[104], written);
}

TEST_F(SignalPath, ShortSweepsCompleteAndLongOnesWaitForElevenSamples) {
    sweep.length = 5;
    Block b;
    b.triggers = {20};
    EXPECT_EQ(Deliver(b), 5);
    EXPECT_EQ(sweep.complete, 1);
    EXPECT_EQ(buffers[0][0], 20);

    sweep.length = 50;
    sweep.position = 0;
    b.first = 100;
    b.triggers = {95};
    // The trigger at sample 195 leaves only five samples in the block, fewer than the eleven a
    // long sweep needs to start, so the call waits with flag 4 set.
    EXPECT_EQ(Deliver(b), 0);  // 5 samples after the trigger are not enough to start
    EXPECT_EQ(sweep.flags & 4u, 4u);  // trigger found, sweep filling
    b.first = 200;
    b.triggers = {};
    EXPECT_EQ(Deliver(b), 50);
    EXPECT_EQ(buffers[0][0], 195);
    EXPECT_EQ(buffers[0][49], 244);
}

TEST_F(SignalPath, DecimationKeepsTheTriggerOfEveryRawSample) {
    sweep.length = 20;
    Block b;
    b.consoleRate = 4000;
    b.triggers = {6};  // inside the second group of four
    EXPECT_EQ(Deliver(b), 20);
    // At 4000 Hz into 1000 Hz the factor is 4. Raw trigger 6 falls in the group 4..7, whose sum 22
    // / 4 gives 5, and the next group 8..11 gives 38 / 4 = 9.
    EXPECT_EQ(buffers[0][0], 5);  // (4 + 5 + 6 + 7) / 4 toward zero
    EXPECT_EQ(buffers[0][1], 9);
    // 100 raw samples at factor 4 leave 25 decimated samples written.
    EXPECT_EQ(P()[104], 25);
}

TEST_F(SignalPath, FreeRunStartsAtTheCurrentPosition) {
    sweep.length = 30;
    Block b;
    EXPECT_EQ(Deliver(b, 1), 0);  // no trigger anywhere
    b.first = 100;
    EXPECT_EQ(Deliver(b, 0), 30);
    EXPECT_EQ(buffers[0][0], 100);
}

TEST_F(SignalPath, RestartBitSendsTheRestartCommand) {
    sweep.length = 20;
    Block b;
    // 0x44 sets the restart bit 0x40 on top of the 0x04 of an ordinary block.
    b.state = 0x44;
    b.triggers = {10};
    EXPECT_EQ(Deliver(b), 20);
    EXPECT_EQ(sweep.restarted, 1);
    EXPECT_EQ(sweep.valid, 0);
    ASSERT_FALSE(card->packets.empty());
    // The path answers a restart by sending the restart command, zeroing table word 102 and
    // skipping 300 samples again, as after a start.
    EXPECT_EQ(card->packets.back()[0], CommandHeader(0, kCmdRestart, 0, 0));
    EXPECT_EQ(P()[102], 0);
    EXPECT_EQ(ConsoleSignalPath().StartSkip(), 300);
}

// A new acquisition after one that ran: until the console's block with the
// start bit comes, the path reports no wait for a trigger (so no stimulus is
// started too early) and takes no samples of the acquisition before, even a
// block of it that arrives after the start was sent.
TEST_F(SignalPath, ANewAcquisitionWaitsForItsStartBlock) {
    sweep.length = 20;
    Block start;
    start.state = 0x14;
    Deliver(start);
    Block b;
    for (int k = 0; k < 4; ++k) {
        // The first three blocks use up the 300-sample skip, and the fourth has no trigger.
        b.first = 100 * k;
        Deliver(b);
    }
    b.first = 400;
    b.triggers = {10};
    EXPECT_EQ(Deliver(b), 20);
    EXPECT_EQ(sweep.counter, 1);
    EXPECT_TRUE(sweep.flags & 2);

    // Resetting the acquisition here means every flag and the sweep counter must read zero until
    // the next start block.
    TIOCARD().ResetAcquisition(1);
    // No block since the start: nothing waits, nothing is counted.
    EXPECT_EQ(IOCardGetSweep(1, sweep), 0);
    EXPECT_EQ(sweep.flags, 0u);
    EXPECT_EQ(sweep.counter, 0);
    // A late block of the acquisition before, with a trigger: not taken.
    b.first = 500;
    EXPECT_EQ(Deliver(b), 0);
    EXPECT_EQ(sweep.flags, 0u);
    EXPECT_EQ(sweep.valid, 0);
    // The start block: the skip after a start, then the wait.
    EXPECT_EQ(Deliver(start), 0);
    EXPECT_EQ(ConsoleSignalPath().StartSkip(), 300);
    EXPECT_EQ(sweep.counter, 0);
    b.triggers.clear();
    for (int k = 0; k < 4; ++k) {
        b.first = 600 + 100 * k;
        Deliver(b);
    }
    // Still waiting after the skip: flags 1 + 2 + 16 as before the first trigger, with nothing
    // counted.
    EXPECT_EQ(sweep.flags, 1u + 2u + 16u);
    EXPECT_EQ(sweep.counter, 0);
}

TEST_F(SignalPath, DeadTimeHoldsOffTheFirstSweep) {
    sweep.length = 20;
    Block start;
    start.state = 0x14;
    // A first dead time of 350 samples: after the three blocks of 100 that follow, 50 remain,
    // which is 50 ms at 1000 Hz.
    start.firstDelay = 350;
    start.trialDelay = 30;
    Deliver(start);
    Block b;
    b.firstDelay = 350;
    for (int k = 0; k < 3; ++k) {
        b.first = 100 * k;
        Deliver(b);
        EXPECT_EQ(sweep.valid, 0);
    }
    EXPECT_EQ(ConsoleSignalPath().DeadTime1(), 50);
    EXPECT_EQ(sweep.deadTimeLeft, 50);  // ms at 1000 Hz
    b.first = 300;
    Deliver(b);
    // The next block ends the dead time and the sweep completes even though the block has no
    // trigger.
    EXPECT_EQ(sweep.complete, 1);  // the dead time ended
    EXPECT_EQ(ConsoleSignalPath().DeadTime1(), 0);
}

TEST_F(SignalPath, BlockWithOutOfRangeHeaderIsSetAside) {
    sweep.length = 20;
    Block b;
    // pre = 9000 is beyond the ring, so the block is dropped and table word 100 stays 0.
    b.pre = 9000;
    b.state = 0x14;
    EXPECT_EQ(Deliver(b), 0);
    EXPECT_EQ(P()[100], 0);
    TSignalPath path;
    TSignalPathCard view;
    int32_t tp = -1;
    view.table = P();
    // A separate TSignalPath on the same table and twelve rings throws on the header it finds,
    // where the console path above only set the block aside.
    for (int i = 0; i < 12; ++i) view.rings[i] = card->Ring(i);
    view.triggerPosition = &tp;
    EXPECT_THROW(path.GetSweep(1, sweep, view, ConsoleFilters()), ETAMRIXERROR);
}

TEST_F(SignalPath, HostileBlocksNeverWriteOutsideTheBuffers) {
    std::mt19937 gen(11);
    auto pick = [&](std::initializer_list<int32_t> v) {
        return *(v.begin() + std::uniform_int_distribution<size_t>(0, v.size() - 1)(gen));
    };
    for (int c = 0; c < 5; ++c) {
        // 300 slots match the longest sweep length picked below, so any write past the length
        // would leave the buffer.
        buffers[c].assign(300, 0);
        sweep.buffers[c] = buffers[c].data();
    }
    // Seed 11 makes the 3000 blocks repeatable; each draws counts, states, rates, delays, sweep
    // length and position from edge values, including zero, negatives and INT32_MAX.
    for (int k = 0; k < 3000; ++k) {
        Block b;
        b.channels = pick({0, 1, 5});
        b.count = pick({0, 1, 11, 500, 7999});
        b.state = pick({0x04, 0x14, 0x44, 0x84, 0x0C, 0x24, -1});
        b.pre = pick({0, 10, 7999, 8000, -5, INT32_MAX});
        b.firstDelay = pick({0, 30, -7, INT32_MAX});
        b.trialDelay = pick({0, 5, INT32_MAX});
        b.consoleRate = pick({1000, 0, -1000, INT32_MAX, 3});
        b.recordingRate = pick({1000, 1, 0, -3, INT32_MAX});
        b.triggers = {pick({0, 5, 10, 499})};
        sweep.length = pick({1, 5, 11, 250, 300});
        sweep.position = pick({0, 3, 299, -9});
        Deliver(b, pick({0, 1, 2}));
        // Only bounds are checked: the added count stays between zero and the length, and a sweep
        // that added samples ends at or before its length.
        ASSERT_GE(sweep.added, 0);
        ASSERT_LE(sweep.added, sweep.length);
        if (sweep.added > 0) {
            ASSERT_LE(sweep.position, sweep.length);
        }
    }
}

#include "hardware/fake_card.h"

TEST(SignalPathDemo, DemonstrationCardDeliversFreeRunningSweeps) {
    MessageCapture messages;
    // A card number of −1 opens the demonstration card, which generates data on each timer event
    // instead of a console.
    OpenIOCard(-1, 0, QString(), QString(), QString());
    auto* card = dynamic_cast<TFAKECARD*>(IOCardObject());
    ASSERT_NE(card, nullptr);
    TIOCARD io;
    io.SetupAcquisition(2000, 1000, 0, 100, 0, 0, 0, 0, 5, 0);
    io.ResetAcquisition(1);
    std::vector<int32_t> buffer(100, 0);
    TSweepRecord sweep;
    sweep.length = 100;
    sweep.buffers[0] = buffer.data();
    int completed = 0;
    // At most 40 timer events, each followed by a free-running sweep request; the loop stops after
    // two complete, valid sweeps.
    for (int k = 0; k < 40 && completed < 2; ++k) {
        card->TimerEvent();
        io.GetSweep(0, sweep);
        if (sweep.complete && sweep.valid) ++completed;
    }
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(sweep.counter, 2);
    CloseIOCard();
}
