/*
 * Feeds hand-built reply blocks to RecordingCard::DecodeReply and checks what lands in its
 * parameter table, channel flags and sample rings. DataBlock lays out one data reply in words,
 * with a per-channel multiplier and divisor to test scaling. Good blocks must wrap around the ring
 * and scale samples toward zero; malformed ones must be dropped whole, counted, and leave every
 * stored value unchanged.
 */
#include "console_test_support.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<uint32_t>;

struct ChannelSpec {
    // The defaults, 1 and 1, leave samples unscaled.
    int32_t multiplier = 1;
    int32_t divisor = 1;
};

// A data block: n channels of m samples (channel c, sample s = 100 c + s - 10),
// markers 7000 + s.
Words DataBlock(int n, int m, const std::vector<ChannelSpec>& spec = {}) {
    // Eleven header words: channel count, sample count, state, five trigger and trial values, two
    // rates and a 0; a block holds 11 + n × (6 + m) + m words, e.g. 83 for 2 channels of 20.
    Words d = {static_cast<uint32_t>(n), static_cast<uint32_t>(m), 0x26, 11, 12, 13, 14, 15, 2000, 1000, 0};
    for (int c = 0; c < n; ++c) {
        const ChannelSpec cs = c < static_cast<int>(spec.size()) ? spec[static_cast<size_t>(c)] : ChannelSpec{};
        // Six words per channel: multiplier, divisor, two words later read back at kPChannelWord2
        // and kPChannelWord4, a flag that alternates 0 and 1, and a 0.
        d.insert(d.end(), {static_cast<uint32_t>(cs.multiplier), static_cast<uint32_t>(cs.divisor),
                           static_cast<uint32_t>(500 + c), static_cast<uint32_t>(c & 1), static_cast<uint32_t>(600 + c), 0});
        for (int s = 0; s < m; ++s) d.push_back(static_cast<uint32_t>(100 * c + s - 10));
    }
    for (int s = 0; s < m; ++s) d.push_back(static_cast<uint32_t>(7000 + s));
    return d;
}

class DataBlocks : public ::testing::Test {
protected:
    RecordingCard card;
};

TEST_F(DataBlocks, BlockIsStoredAndWrapsAtTheRingEnd) {
    // 7990 puts 20 samples across the ring end.
    card.ConsoleParameterTable[kPWritePos] = 7990;
    const Words d = DataBlock(2, 20);
    ASSERT_TRUE(card.DecodeReply(kCmdData, d.data(), static_cast<int>(d.size())));
    const int32_t* P = card.ConsoleParameterTable;
    EXPECT_EQ(P[kPBlockStart], 7990);
    // 7990 + 20 leaves the write position at 10, so the ring holds 8000 samples.
    EXPECT_EQ(P[kPWritePos], 10);
    EXPECT_EQ(P[kPChannels], 2);
    EXPECT_EQ(P[kPSamples], 20);
    EXPECT_EQ(P[kPState], 0x26);
    EXPECT_EQ(P[kPPostTrigger], 11);
    EXPECT_EQ(P[kPPreTrigger], 12);
    EXPECT_EQ(P[kPFirstDelay], 13);
    EXPECT_EQ(P[kPTrialDelay], 14);
    EXPECT_EQ(P[kPTrials], 15);
    EXPECT_EQ(P[kPConsoleRate], 2000);
    EXPECT_EQ(P[kPRecordingRate], 1000);
    EXPECT_EQ(P[kPChannelWord2 + 1], 501);
    EXPECT_EQ(P[kPChannelWord4 + 1], 601);
    // The flag word of each channel goes to channelFlags: 0 for channel 0, 1 for channel 1.
    EXPECT_EQ(card.channelFlags[0], 0);
    EXPECT_EQ(card.channelFlags[1], 1);
    for (int s = 0; s < 20; ++s) {
        const int p = (7990 + s) % kRingLength;
        EXPECT_EQ(card.Ring(0)[p], s - 10);
        EXPECT_EQ(card.Ring(1)[p], 100 + s - 10);
        EXPECT_EQ(card.Ring(10)[p], 7000 + s);
    }
    // The new write position itself is not written.
    EXPECT_EQ(card.Ring(0)[10], 0);
}

TEST_F(DataBlocks, SamplesAreScaledTowardZero) {
    Words d = DataBlock(2, 10, {{3, 2}, {-7, 0}});
    ASSERT_TRUE(card.DecodeReply(kCmdData, d.data(), static_cast<int>(d.size())));
    EXPECT_EQ(card.Ring(0)[5], -7);  // -5 x 3 / 2
    // Sample 0 is -10, and -10 × 3 / 2 gives exactly -15.
    EXPECT_EQ(card.Ring(0)[0], -15);
    // A divisor of 0 is stored as 1, so channel 1 is only multiplied by -7.
    EXPECT_EQ(card.ConsoleParameterTable[kPDivisor + 1], 1);
    EXPECT_EQ(card.Ring(1)[3], (100 + 3 - 10) * -7);
}

TEST_F(DataBlocks, MalformedBlocksChangeNothing) {
    card.ConsoleParameterTable[kPWritePos] = 100;
    struct Case {
        const char* name;
        Words block;
    };
    Words tooMany = DataBlock(5, 4);
    // Raises a five-channel block's count to six, past the five channels a block may hold.
    tooMany[0] = 6;
    Words tooLong = DataBlock(1, 4);
    // One sample more than the ring holds.
    tooLong[1] = 8001;
    Words negative = DataBlock(1, 4);
    // 0xFFFFFFFF read as a signed count is -1.
    negative[1] = 0xFFFFFFFF;
    Words huge = DataBlock(1, 4);
    // A channel count that is negative as a signed 32-bit value.
    huge[0] = 0x80000000u;
    Words cut = DataBlock(3, 50);
    // A 3-channel, 50-sample block without its last marker word.
    cut.pop_back();
    const std::vector<Case> cases = {{"six channels", tooMany}, {"8001 samples", tooLong},
                                     {"negative count", negative}, {"huge channel count", huge},
                                     {"one word short", cut},     {"header only", Words(5, 1)}};
    // Each dropped block must add exactly one to the dropped count.
    int dropped = 0;
    for (const Case& c : cases) {
        EXPECT_FALSE(card.DecodeReply(kCmdData, c.block.data(), static_cast<int>(c.block.size()))) << c.name;
        EXPECT_EQ(card.DroppedFrames(), ++dropped) << c.name;
        EXPECT_EQ(card.ConsoleParameterTable[kPWritePos], 100) << c.name;
        EXPECT_EQ(card.ConsoleParameterTable[kPSamples], 0) << c.name;
        EXPECT_EQ(card.Ring(0)[100], 0) << c.name;
    }
    // A status reply needs 96 values; one fewer is refused and table entry 12 stays 0.
    const Words shortStatus(95, 3);
    EXPECT_FALSE(card.DecodeReply(kCmdStatus, shortStatus.data(), 95));
    EXPECT_EQ(card.ConsoleParameterTable[12], 0);
}

TEST_F(DataBlocks, FullBlockOfFiveChannelsFits) {
    const Words d = DataBlock(5, 8000);
    ASSERT_TRUE(card.DecodeReply(kCmdData, d.data(), static_cast<int>(d.size())));
    // 5 channels of 8000 samples fill the ring exactly, so the write position comes back round to
    // 0.
    EXPECT_EQ(card.ConsoleParameterTable[kPWritePos], 0);
    EXPECT_EQ(card.Ring(4)[7999], 400 + 7999 - 10);
}

}  // namespace
