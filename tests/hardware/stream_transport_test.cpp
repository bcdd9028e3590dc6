/*
 * Tests the byte-stream transport between the USB card and a loopback console peer, driven through
 * a fake clock so waits cost no real time. Commands go out as little-endian words. Replies arrive
 * as framed words that the card assembles from any split of bytes, skipping garbage and dropping
 * frames with a bad trailer, an overlong length or out-of-range data. The tests also cover
 * pending-reply bookkeeping when the console is silent, telling each unanswered command once,
 * batching nested by SetParam(22, …), exact packet words for stimulus and colour uploads, and
 * recovery from link failures.
 */
#include "console_test_support.h"

#include "hardware/io_card.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Words = std::vector<uint32_t>;

class StreamTransport : public ::testing::Test {
protected:
    // The clock and message capture come before the console so they exist when it starts; the
    // three references are bound from the console after it is built.
    FakeClock clock;
    MessageCapture messages;
    LoopbackConsole console;
    TUSBCARD& card = *console.card;
    TConsolePeer& peer = console.peer;
    TLoopbackLink& link = *console.link;
};

TEST_F(StreamTransport, StatusRequestGoesOutAsBytesAndItsFrameIsDecoded) {
    // Constructing TIOCARD sends the status request and waits for its reply, so the peer has one
    // packet before any other call.
    TIOCARD io;  // requests the status and waits
    ASSERT_EQ(peer.Packets().size(), 1u);
    EXPECT_EQ(peer.Packets()[0], Words{0x00406000});
    EXPECT_EQ(io.GetStimulatorType(2), 1);
    EXPECT_EQ(IOCardParam(15, 0, 0), 1234);
    EXPECT_EQ(IOCardParam(14, 1, 0), 3456);
    EXPECT_EQ(IOCardParam(6, 5, 0), 2);  // the peer's status counter, one per status reply
    EXPECT_TRUE(card.PendingReplies().empty());
    EXPECT_EQ(card.DroppedFrames(), 0);
}

TEST_F(StreamTransport, FrameBytesAreLittleEndianWords) {
    // Each word goes out low byte first, e.g. the trailer 0x00345678 as 78 56 34 00; the length
    // word reads 3 for two payload words.
    const Words frame = TConsolePeer::Frame(0x41, {1, 2});
    EXPECT_EQ(WordBytes(frame), (std::vector<uint8_t>{0x41, 0x34, 0x12, 0x00, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                                       0x78, 0x56, 0x34, 0x00}));
    // CommandHeader's last argument lands in the first byte and the command in the third.
    EXPECT_EQ(WordBytes({CommandHeader(0, 10, 0, 14)}), (std::vector<uint8_t>{14, 0, 10, 0}));
}

TEST_F(StreamTransport, CommandBytesOnTheWire) {
    TIOCARD io;
    const size_t before = link.Written().size();
    io.SetupAcquisition(1000, 500, 0x10002, 3, 4, 5, 6, 7, 8, 9);
    io.SetLock(0x1FE);
    const std::vector<uint8_t> wire(link.Written().begin() + static_cast<std::ptrdiff_t>(before), link.Written().end());
    // Header 14, 0, 10, 0 declares 14 payload words for command 10. They are 1000, 3, 0, 0x10002,
    // 1, 4, 5, 0, 6, 0, 8, 7, 9 and lastly 500, so the arguments are reordered and fixed words are
    // inserted. SetLock follows as command 3 with one word, of which only the low byte 0xFE of
    // 0x1FE is on the wire.
    const std::vector<uint8_t> expected = {
        14, 0, 10, 0,  0xE8, 3, 0, 0,  3, 0, 0, 0,  0, 0, 0, 0,  2, 0, 1, 0,  1, 0, 0, 0,  4, 0, 0, 0,
        5, 0, 0, 0,  0, 0, 0, 0,  6, 0, 0, 0,  0, 0, 0, 0,  8, 0, 0, 0,  7, 0, 0, 0,  9, 0, 0, 0,
        0xF4, 1, 0, 0,
        1, 0, 3, 0,  0xFE, 0, 0, 0};
    EXPECT_EQ(wire, expected);
}

TEST_F(StreamTransport, FrameSplitAtEveryByteIsAssembled) {
    const std::vector<uint8_t> bytes = WordBytes(TConsolePeer::Frame(kCmdStatus, NumberedStatus()));
    // Every cut from 0 to the full length. For cut == size the whole frame arrives in the first
    // read and the second inject is empty, so only the first poll returns the code.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        // Word 12 is cleared before each round so the 1000 from the numbered status proves this
        // round's frame was decoded, and frameState 0 shows the assembler back at rest.
        card.ConsoleParameterTable[12] = 0;
        link.Inject(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        const int first = card.PollReply();
        link.Inject(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()));
        const int second = card.PollReply();
        EXPECT_EQ(cut == bytes.size() ? first : second, kCmdStatus) << cut;
        EXPECT_EQ(card.ConsoleParameterTable[12], 1000) << cut;
        EXPECT_EQ(card.frameState, 0) << cut;
    }
}

TEST_F(StreamTransport, RepliesTricklingInAFewBytesAtATimeArrive) {
    for (int step : {1, 3, 5, 7}) {
        // Each step reveals that many bytes per read, and a fresh TIOCARD per step repeats the
        // status exchange at that pace.
        link.SetRevealStep(step);
        TIOCARD io;
        EXPECT_EQ(io.CheckHeadbox(1), 1) << step;
        EXPECT_EQ(io.GetStimulatorType(0), 1) << step;
    }
}

TEST_F(StreamTransport, GarbageBeforeTheStartWordIsSkipped) {
    peer.InjectFault(TConsolePeer::kGarbageBefore);
    TIOCARD io;
    EXPECT_EQ(io.GetDeviceVersion(0), 0);
    EXPECT_EQ(IOCardParam(8, 0, 0), 1);
    EXPECT_GE(card.DiscardedWords(), 3);
}

TEST_F(StreamTransport, WrongTrailerIsNotTakenAsTheReply) {
    TIOCARD io;
    peer.InjectFault(TConsolePeer::kWrongTrailer);
    // The dropped frame leaves no pending reply.
    EXPECT_EQ(io.CheckHeadbox(1), 0);  // the reply had a bad trailer: the wait ran out
    EXPECT_EQ(card.DroppedFrames(), 1);
    EXPECT_TRUE(card.PendingReplies().empty());

    peer.InjectFault(TConsolePeer::kWrongTrailer);
    uint32_t p[1] = {CommandHeader(0, kCmdStatus, 96, 0)};
    card.ConsoleParameterTable[12] = -5;
    // A transfer whose reply has a bad trailer returns 0 and changes neither the table nor the
    // caller's packet.
    EXPECT_EQ(IOCardTransfer(1, p, 1), 0);
    EXPECT_EQ(card.ConsoleParameterTable[12], -5);
    EXPECT_EQ(p[0], CommandHeader(0, kCmdStatus, 96, 0));  // packet unchanged
}

TEST_F(StreamTransport, MissingReplyTimesOut) {
    TIOCARD io;
    peer.InjectFault(TConsolePeer::kNoReply);
    EXPECT_EQ(io.CheckHeadbox(1), 0);
    EXPECT_EQ(card.PendingReplies(), std::vector<int>{kCmdHeadbox});
    // The fault covers one reply, so the next head-box check is answered.
    EXPECT_EQ(io.CheckHeadbox(1), 1);
}

TEST_F(StreamTransport, OverlongFrameIsDroppedAndTheNextOneTaken) {
    peer.InjectFault(TConsolePeer::kOverlongLength);
    TIOCARD io;
    // The constructor's status reply is the overlong frame, so word 8 stays 0 until a later status
    // request is answered.
    EXPECT_EQ(card.DroppedFrames(), 1);
    EXPECT_EQ(IOCardParam(8, 0, 0), 0);
    EXPECT_EQ(io.CheckHeadbox(0), 1);
    io.RequestStatus(true);
    EXPECT_EQ(IOCardParam(8, 0, 0), 1);
}

TEST_F(StreamTransport, DataBlocksBeyondTheLimitsAreDropped) {
    TIOCARD io;
    peer.Emulator().Generate(50);
    for (auto fault : {TConsolePeer::kTooManyChannels, TConsolePeer::kTooManySamples, TConsolePeer::kShortStatus}) {
        peer.InjectFault(fault);
        const int dropped = card.DroppedFrames();
        if (fault == TConsolePeer::kShortStatus) {
            card.ConsoleParameterTable[12] = -5;
            io.RequestStatus(true);
            EXPECT_EQ(card.ConsoleParameterTable[12], -5);
        } else {
            card.RequestData();
            card.DrainReplies();
            // A dropped data block writes nothing: the write position stays 0.
            EXPECT_EQ(card.ConsoleParameterTable[kPWritePos], 0);
        }
        EXPECT_EQ(card.DroppedFrames(), dropped + 1) << fault;
    }
    peer.Emulator().Generate(30);
    card.RequestData();
    card.DrainReplies();
    // Only the 30 samples of the accepted block count; the 50 generated before the faults don't
    // show in the sample count.
    EXPECT_EQ(card.ConsoleParameterTable[kPSamples], 30);
    EXPECT_EQ(card.ConsoleParameterTable[kPWritePos], 30);
}

TEST_F(StreamTransport, SilentConsoleTimesOutAndBlocksOnlyItsOwnCode) {
    link.SetDeaf(true);
    const int64_t before = clock.Now();
    TIOCARD io;
    // The wait runs on the fake clock for at least kReplyWaitMs.
    EXPECT_GE(clock.Now() - before, kReplyWaitMs);
    EXPECT_EQ(card.PendingReplies(), std::vector<int>{kCmdStatus});
    EXPECT_EQ(io.CheckHeadbox(1), 0);  // no answer: head box absent

    const size_t sent = peer.Packets().size();
    io.RequestStatus(false);  // still outstanding: not sent again
    EXPECT_EQ(peer.Packets().size(), sent);
    // Two data requests send one packet: a request still awaiting its reply is not repeated.
    card.RequestData();
    card.RequestData();
    EXPECT_EQ(peer.Packets().size(), sent + 1);

    // Asked again on purpose, without a wait: a console that answers again
    // answers this one, taken in by the next request.
    const int64_t asked = clock.Now();
    io.RepeatStatusRequest();
    EXPECT_LT(clock.Now() - asked, 10);  // no wait
    EXPECT_EQ(peer.Packets().size(), sent + 2);
    // Pending replies keep their order, with the status request the console did not answer at the
    // end.
    EXPECT_EQ(card.PendingReplies(), (std::vector<int>{kCmdHeadbox, kCmdData, kCmdStatus}));
    EXPECT_FALSE(io.StatusAnswered());
    link.SetDeaf(false);
    io.RepeatStatusRequest();
    EXPECT_EQ(peer.Packets().size(), sent + 3);
    card.DrainReplies();
    EXPECT_TRUE(io.StatusAnswered());
    // Only the status reply came; the head-box and data requests sent while deaf stay pending.
    EXPECT_EQ(card.PendingReplies(), (std::vector<int>{kCmdHeadbox, kCmdData}));
    link.SetDeaf(true);

    io.ResetCard(0);
    // A reset clears every pending reply, so the next status request is sent again.
    EXPECT_TRUE(card.PendingReplies().empty());
    link.SetDeaf(false);
    io.RequestStatus(false);
    EXPECT_EQ(peer.Packets().size(), sent + 4);
    // Each command left unanswered was told once.
    using Box = std::pair<QString, QString>;
    EXPECT_EQ(messages.boxes, (std::vector<Box>{{"DSPCARD ERROR", "The console did not answer command 64"},
                                                {"DSPCARD ERROR", "The console did not answer command 13"}}));
}

// A command left unanswered is told once: not at its next waits, again only
// after its reply has come or the card has been reset.
TEST_F(StreamTransport, AnUnansweredCommandIsToldOnceUntilAnsweredOrReset) {
    TIOCARD io;
    EXPECT_TRUE(io.StatusAnswered());
    auto told = [this] { return static_cast<int>(messages.boxes.size()); };
    const struct {
        const char* step;
        std::function<void()> action;
        bool answered;
        int boxes;
    } steps[] = {
        {"silent", [&] { link.SetDeaf(true); io.RequestStatus(true); }, false, 1},
        {"silent again", [&] { io.RequestStatus(true); }, false, 1},
        {"answers", [&] { link.SetDeaf(false); io.RequestStatus(true); }, true, 1},
        {"silent after an answer", [&] { link.SetDeaf(true); io.RequestStatus(true); }, false, 2},
        {"reset", [&] { io.ResetCard(0); }, true, 2},
        {"silent after a reset", [&] { io.RequestStatus(true); }, false, 3},
    };
    // Each action runs in order on the same card and link, so every step's expectation depends on
    // the steps before it.
    for (const auto& s : steps) {
        s.action();
        EXPECT_EQ(io.StatusAnswered(), s.answered) << s.step;
        EXPECT_EQ(told(), s.boxes) << s.step;
    }
}

TEST_F(StreamTransport, AwaitedReplyInTheSameReadAsAnotherFrameIsNotMissed) {
    TIOCARD io;
    peer.InjectFault(TConsolePeer::kTwoFrames);  // the head-box reply, then a status frame
    card.ConsoleParameterTable[12] = 0;
    EXPECT_EQ(io.CheckHeadbox(1), 1);
    // The status frame that arrived with the head-box reply is still queued; the next command's
    // drain decodes it.
    io.Command6(0);  // the next command drains the status frame
    EXPECT_EQ(card.ConsoleParameterTable[12], 1);
}

TEST_F(StreamTransport, UnaskedFrameIsDecodedAndTrailingBytesDiscarded) {
    std::vector<uint8_t> bytes = WordBytes(TConsolePeer::Frame(kCmdStatus, NumberedStatus()));
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7});
    link.Inject(bytes);
    EXPECT_EQ(card.PollReply(), kCmdStatus);
    EXPECT_EQ(card.ConsoleParameterTable[12], 1000);
    // The seven bytes after the frame are read and dropped, so nothing stays queued on the link.
    EXPECT_EQ(link.Queued(), 0u);
}

TEST_F(StreamTransport, ReplyIsCopiedOnlyUpToTheCallersPacket) {
    TIOCARD io;
    uint32_t p[3] = {CommandHeader(0, kCmdStatus, 96, 0), 0xAAAA, 0xBBBB};
    // A packet length of 1 limits the copy to p[0]; the following words keep their markers.
    EXPECT_EQ(IOCardTransfer(1, p, 1, 1), kCmdStatus);
    EXPECT_EQ(p[0], 1u);  // device slot 0 type
    EXPECT_EQ(p[1], 0xAAAAu);
    EXPECT_EQ(p[2], 0xBBBBu);
}

TEST_F(StreamTransport, BatchedCommandsGoOutInOneWrite) {
    TIOCARD io;
    const int writes = link.Writes();
    io.SetParam(22, true);
    io.SetParam(22, true);
    // Two nested SetParam(22, true) calls open a batch that only the second SetParam(22, false)
    // flushes, in a single write.
    io.Command32(2);
    io.SetTriggerOutput(1024);
    EXPECT_EQ(link.Writes(), writes);
    io.SetParam(22, false);
    EXPECT_EQ(link.Writes(), writes);
    io.SetParam(22, false);
    EXPECT_EQ(link.Writes(), writes + 1);
    const auto& packets = peer.Packets();
    ASSERT_GE(packets.size(), 2u);
    // 0x00200001 and 0x001F0001 carry command 32 and command 31, each with one payload word.
    EXPECT_EQ(packets[packets.size() - 2], (Words{0x00200001, 2}));
    EXPECT_EQ(packets.back(), (Words{0x001F0001, 1024}));

    // A command awaiting a reply flushes the batch before it.
    io.SetParam(22, true);
    io.Command6(1);
    // The wait for the head-box reply sends the batched Command6 first, leaving nothing batched;
    // the closing SetParam(22, false) balances the open call.
    EXPECT_EQ(io.CheckHeadbox(1), 1);
    EXPECT_EQ(peer.Packets()[peer.Packets().size() - 2], (Words{0x00060001, 1}));
    EXPECT_EQ(card.BatchedWords(), 0);
    io.SetParam(22, false);
}

TEST_F(StreamTransport, StimulusStepsAreUploadedInOneBatch) {
    TStimulusStep steps[2] = {};
    steps[0].levels[0] = 0.5;   // A level 1
    steps[0].levels[1] = 1.0;   // B level 1
    steps[0].levels[6] = 0.25;  // A level 4
    steps[0].levels[7] = 0.1;   // B level 4
    steps[0].duration = 40;
    steps[0].flags = 0xFF;
    steps[1].duration = 7;
    TIOCARD io;
    const int writes = link.Writes();
    // Both steps go out in one write.
    EXPECT_EQ(io.LoadStimulusSequence(3, 2, steps), 400);
    EXPECT_EQ(link.Writes(), writes + 1);
    const auto& packets = peer.Packets();
    ASSERT_GE(packets.size(), 2u);
    // Declared 11 payload words, 12 sent: the packets the console is sent.
    EXPECT_EQ(packets[packets.size() - 2], (Words{0x001D000B, 3, 32767, 0, 0, 16383, 0, 65535, 0, 0, 6553, 0, 40}));
    EXPECT_EQ(packets.back(), (Words{0x001D000B, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
}

TEST_F(StreamTransport, PacketsGoOutWithTheWordsTheCallerGives) {
    TIOCARD io;
    const int32_t entries[3] = {1, 2, 3};
    io.LoadColourTable(8, entries);  // 3 entries; declares 18 payload words, sends 16
    io.Command6(1);
    const auto& packets = peer.Packets();
    ASSERT_GE(packets.size(), 2u);
    // The colour-table packet is the header plus 16 words: 4, 8, the three entries, then zeros.
    Words table(17, 0);
    table[0] = 0x00270012;
    table[1] = 4;
    table[2] = 8;
    table[3] = 1;
    table[4] = 2;
    table[5] = 3;
    EXPECT_EQ(packets[packets.size() - 2], table);
    EXPECT_EQ(packets.back(), (Words{0x00060001, 1}));  // the next packet is read as itself
}

TEST_F(StreamTransport, LinkFailureRaisesAfterReopeningAndShowsTheBox) {
    TIOCARD io;
    const int opens = link.Opens();
    link.FailNext(kLinkIoError);
    try {
        // An IO error on the link reopens it once and then throws, leaving the card open.
        card.QueuedBytes();
        FAIL() << "no error";
    } catch (const TFTDIERROR& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("USB Error:IO Error"));
    }
    EXPECT_EQ(link.Opens(), opens + 1);
    EXPECT_TRUE(card.IsOpen());

    link.FailNext(kLinkDeviceNotOpened);
    io.CheckHeadbox(1);  // the drain before sending meets the failure
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].first, QStringLiteral("DSPCARD ERROR"));
    EXPECT_EQ(messages.boxes[0].second, QStringLiteral("USB Error:Device not opened"));
    // The failure inside a command's drain becomes a message box instead of an exception, with
    // flags 48.
    EXPECT_EQ(messages.lastFlags, 48);

    link.FailNext(kLinkIoError);  // a write failure is swallowed by the write
    const uint32_t word = CommandHeader(0, 6, 0, 0);
    // A failed write returns 0 without a box, and the next head-box check still succeeds.
    EXPECT_EQ(card.WriteWords(&word, 1), 0);
    EXPECT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(io.CheckHeadbox(1), 1);
}

TEST_F(StreamTransport, StatusTextsOfTheLink) {
    const char* texts[] = {"", "Invalid handle", "Device not found", "Device not opened", "IO Error",
                           "Insufficient resources", "Invalid parameter", ""};
    // Each link status code from 0 to 7 maps to the listed text.
    for (int s = 0; s < 8; ++s) EXPECT_EQ(ConsoleLinkStatusText(s), QString::fromLatin1(texts[s])) << s;
}

}  // namespace
