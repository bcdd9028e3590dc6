#include "fullfield_fixture.h"

#include <cmath>

namespace {

uint32_t Level(double v) { return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(v * 65535.0))); }

class FullFieldStream : public FullFieldTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        FullFieldTest::SetUp();
        Initialise();
        state.SetDelimiterChoice(1);
    }
    // A sequence of 1 ms steps whose head 1 red level names the step.
    int LoadSequence(int steps) {
        folder.Write("SEQ.COL", "BLOCK,REPEAT$,0,UNTIL$," + QByteArray::number(steps - 1) +
                                    ",INC$,1,RED$,%0/2000,MS$,1\r\n");
        return state.LoadUserFile(0, folder.File("SEQ.COL"), true, 0, "0", "0", "Peak", "0", "0", "0", "0");
    }
    TestFolder folder;
};

// Every step reaches the console once per loop, in order, while the
// console plays its buffer; each refill goes out in one transfer.
TEST_P(FullFieldStream, LongSequencePlaysInALoop) {
    const int total = GetParam();
    const size_t mark = PacketCount();
    ASSERT_EQ(LoadSequence(total), total);
    // The first upload fills the console's buffer and no further.
    const auto first = Packets(29, mark);
    ASSERT_EQ(first.size(), 400u);
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(first[i][1], i);
    ASSERT_TRUE(state.Streaming());
    EXPECT_EQ(state.ConsoleCapacity(), 400);

    Emulator().logPlayback = true;
    state.SendRunCommand(0, 3);
    state.StartStreaming();
    EXPECT_TRUE(state.StreamTimer().isActive());
    EXPECT_EQ(state.StreamTimer().interval(), 100);
    int refills = 0;
    for (int tick = 0; tick < 40; ++tick) {
        clock.now += 100;
        const int writes = console.link->Writes();
        const size_t bytes = console.link->Written().size();
        const size_t packets = PacketCount();
        state.StreamSequence();
        const size_t uploaded = Packets(29, packets).size();
        if (uploaded == 0) {
            EXPECT_EQ(console.link->Writes() - writes, 1) << tick;  // the status request only
            continue;
        }
        ++refills;
        EXPECT_EQ(uploaded, 200u) << tick;
        EXPECT_EQ(console.link->Writes() - writes, 2) << tick;  // the status request and one batch
        EXPECT_EQ(console.link->Written().size() - bytes, 4 + 200 * 13 * 4u) << tick;
    }
    Emulator().AdvanceSequence(clock.now);
    EXPECT_EQ(Emulator().RejectedSteps(), 0);
    EXPECT_EQ(refills, 19);  // every 200 ms from 300 ms on

    const auto& played = Emulator().playback;
    ASSERT_GE(played.size(), 4000u);
    ASSERT_GE(played.size(), static_cast<size_t>(2 * total));
    for (size_t k = 0; k < played.size(); ++k)
        ASSERT_EQ(played[k][0], Level(static_cast<double>(k % total) / 2000)) << "played step " << k;

    state.StopStreaming();
    EXPECT_FALSE(state.StreamTimer().isActive());
    EXPECT_FALSE(state.Streaming());
    EXPECT_TRUE(state.Steps().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, FullFieldStream, ::testing::Values(1000, 1100));

TEST_F(FullFieldTest, ShortSequenceIsNotStreamed) {
    Initialise();
    state.SetDelimiterChoice(1);
    TestFolder folder;
    folder.Write("S.COL", "BLOCK,REPEAT$,1,UNTIL$,400,INC$,1,MS$,1\n");
    EXPECT_EQ(state.LoadUserFile(2, folder.File("S.COL"), true, 0, "0", "0", "Peak", "0", "0", "0", "0"), 400);
    EXPECT_FALSE(state.Streaming());
    EXPECT_TRUE(state.Steps().empty());
    state.StartStreaming();
    EXPECT_FALSE(state.StreamTimer().isActive());
    const size_t mark = PacketCount();
    state.StreamSequence();
    EXPECT_EQ(PacketCount(), mark);  // nothing to refill, not even a status request
}

}  // namespace
