/*
 * Tests opening the console I/O card. Firmware S-record files are parsed into download images, the
 * console peer's firmware handling is checked, and OpenIOCard is run over several links. Those are
 * the real USB link, a TLoopbackLink to an in-process TConsolePeer, and a TSocketLink to a peer in
 * a forked process. If the console cannot be brought up, OpenIOCard shows one message and falls
 * back to the demonstration card. The fixture points the program folder at a temporary folder for
 * firmware files. UseLoopback installs a link factory that connects each new link to the fixture's
 * peer. TearDown closes the card before removing the factory and the folder.
 */
#include "console_test_support.h"

#include "core/program_folder.h"
#include "hardware/fake_card.h"
#include "hardware/io_card.h"
#include "hardware/socket_link.h"
#include "hardware/srecord_image.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Words = std::vector<uint32_t>;

class ConsoleOpen : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(folder.Path()); }
    void TearDown() override {
        CloseIOCard();
        SetConsoleLinkFactory({});
        SetProgramFolder(QString());
    }
    void UseLoopback() {
        SetConsoleLinkFactory([this] {
            auto link = std::make_unique<TLoopbackLink>(peer);
            // The raw pointer lets tests reach the link after the card has taken ownership of it.
            this->link = link.get();
            return link;
        });
    }
    TestFolder folder;
    FakeClock clock;
    MessageCapture messages;
    TConsolePeer peer;
    TLoopbackLink* link = nullptr;
};

// In program form, each data record becomes a word count, its address, 0x0100 and its bytes packed
// little-endian, with a short tail zero-padded (09 becomes 0x09). A 0, start address, 0 entry ends
// the image. Boot form is one block: data words + 1 first, so 3 data words give 4, then the start
// address, 0 and every data word.
TEST_F(ConsoleOpen, FirmwareImagesInBothForms) {
    folder.Write("FW.S", FirmwareFile());
    const TSRecordImage program = ReadSRecordImage(folder.File("FW.S"), false);
    EXPECT_TRUE(program.complete);
    EXPECT_EQ(program.words, (Words{1, 0x2000, 0x0100, 0x04030201, 2, 0x2004, 0x0100, 0x08070605, 0x09, 0, 0x3000, 0}));
    const TSRecordImage boot = ReadSRecordImage(folder.File("FW.S"), true);
    EXPECT_EQ(boot.words, (Words{4, 0x3000, 0, 0x04030201, 0x08070605, 0x09}));
    // A missing file yields an empty image instead of an exception.
    EXPECT_TRUE(ReadSRecordImage(folder.File("MISSING.S"), true).words.empty());

    // A data record without data adds nothing: the image never ends early.
    folder.Write("EMPTY1.S", SLine(0, {0x01, 0x00}, {}) + SLine(1, {0x20, 0x00}, {1, 2, 3, 4}) +
                                 SLine(1, {0x20, 0x04}, {}) + SLine(1, {0x20, 0x08}, {5}) + SLine(9, {0x30, 0x00}, {}));
    // The empty record at 0x2004 produces no entry at all, so its zero count cannot be read as the
    // end marker.
    EXPECT_EQ(ReadSRecordImage(folder.File("EMPTY1.S"), false).words,
              (Words{1, 0x2000, 0x0100, 0x04030201, 1, 0x2008, 0x0100, 0x05, 0, 0x3000, 0}));
    EXPECT_EQ(ReadSRecordImage(folder.File("EMPTY1.S"), true).words, (Words{3, 0x3000, 0, 0x04030201, 0x05}));
}

// The console peer counts a firmware image's words as unsigned: a count
// with the top bit set is a long image, not a short one.
TEST_F(ConsoleOpen, PeerTakesHugeFirmwareCountsAsCounts) {
    // In this case 0x80000001 means 2^31 data words, so the three words sent after it are still
    // boot data. The boot image then holds 6 words and no program is loaded.
    peer.SetAwaitFirmware(true);
    std::vector<uint8_t> out;
    auto send = [&](const Words& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
        peer.Receive(bytes.data(), bytes.size(), out);
    };
    send({TUSBCARD::kEscapeMagic, CommandHeader(15, 0, 0, 0)});  // the probe
    send({0x80000001u, 0x1000, 0});                               // boot: 2^31 data words follow
    send({0, 0x3000, 0});                                        // still boot data, no program end
    EXPECT_FALSE(peer.FirmwareLoaded());
    EXPECT_EQ(peer.BootImage().size(), 6u);
}

TEST_F(ConsoleOpen, BadRecordNamesTheFileAndLine) {
    folder.Write("BAD.S", FirmwareFile(1));
    try {
        ReadSRecordImage(folder.File("BAD.S"), false);
        FAIL() << "no error";
    } catch (const TFTDIERROR& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SRecord checksum is incorrect in file %1 on line 3").arg(folder.File("BAD.S")));
    }
    // Each of these malformed lines must throw and not be skipped.
    for (const QByteArray& junk : {QByteArray("S1"), QByteArray("S107200001020304"), QByteArray("S1FF2000"),
                                   QByteArray("SZ0320001C"), QByteArray("hello")}) {
        folder.Write("JUNK.S", junk);
        EXPECT_THROW(ReadSRecordImage(folder.File("JUNK.S"), true), TFTDIERROR) << junk.constData();
    }
}

TEST_F(ConsoleOpen, UsbConsoleWithoutDeviceFallsBackToTheDemonstrationCard) {
    // The real USB link: no console is attached here.
    OpenIOCard(1, 0, "PROGRAM.S", "FILTER.DAT", "BOOT.S");
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].first, QString());
    EXPECT_EQ(messages.boxes[0].second, QStringLiteral("USB DSP did not initialise correctly, disabling USB interface"));
    EXPECT_EQ(messages.lastFlags, 48);
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
    EXPECT_NE(dynamic_cast<TFAKECARD*>(IOCardObject()), nullptr);
    TIOCARD io;
    EXPECT_EQ(io.CheckHeadbox(1), 1);
    // The filter file name is kept even after the fallback.
    EXPECT_EQ(ConsoleUnit().filterFileName, QStringLiteral("FILTER.DAT"));
}

TEST_F(ConsoleOpen, ConsoleThatDoesNotAnswerTheProbeIsClosed) {
    UseLoopback();
    // This factory replaces the one UseLoopback set. The deaf link carries the probe to the peer
    // but no answer back, so the probe is retried (at least 2 escapes) before the card gives up.
    SetConsoleLinkFactory([this] {
        auto l = std::make_unique<TLoopbackLink>(peer);
        l->SetDeaf(true);
        link = l.get();
        return l;
    });
    OpenIOCard(1, 1, QString(), QString(), QString());
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
    EXPECT_EQ(messages.boxes.size(), 1u);
    EXPECT_GE(peer.Escapes(), 2);
}

TEST_F(ConsoleOpen, RunningConsoleIsUsedWithoutDownload) {
    UseLoopback();
    // A peer that is not waiting for firmware is taken as already running, so no boot image is
    // sent even though file names are given.
    OpenIOCard(1, 1, "PROGRAM.S", QString(), "BOOT.S");
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(IOCardParam(3, 0, 0), 1);
    EXPECT_NE(dynamic_cast<TUSBCARD*>(IOCardObject()), nullptr);
    EXPECT_EQ(peer.Escapes(), 2);
    EXPECT_TRUE(peer.BootImage().empty());

    // Configuration, status and data end to end.
    TIOCARD io;
    EXPECT_EQ(io.GetStimulatorType(0), 1);
    io.SetAmplifierScaling(0, 1, 2, 3, 4, 1.0, 2.0);
    io.SetupAcquisition(1000, 1000, 10, 90, 0, 0, 0, 0, 1, 0);
    io.ResetAcquisition(1);
    EXPECT_EQ(peer.Emulator().consoleRate, 1000u);
    EXPECT_EQ(peer.Emulator().preTrigger, 10u);
    // After 250 samples are generated, a data request and a drain of its replies put the count
    // into the parameter table.
    peer.Emulator().Generate(250);
    IOCardObject()->RequestData();
    dynamic_cast<TUSBCARD*>(IOCardObject())->DrainReplies();
    EXPECT_EQ(IOCardObject()->ConsoleParameterTable[kPSamples], 250);
    EXPECT_EQ(IOCardObject()->ConsoleParameterTable[kPPreTrigger], 10);
}

TEST_F(ConsoleOpen, FirmwareIsDownloadedFromTheProgramFolderOnly) {
    folder.Write("PROGRAM.S", FirmwareFile());
    // The lower-case "boot.s" satisfies the name "BOOT.S", so lookup in the folder ignores case.
    // Its single data word gives boot words {2, 0x1000, 0, 0xDDCCBBAA}.
    folder.Write("boot.s", SLine(0, {0, 0}, {}) + SLine(1, {0x10, 0x00}, {0xAA, 0xBB, 0xCC, 0xDD}) +
                               SLine(9, {0x10, 0x00}, {}));
    UseLoopback();
    peer.SetAwaitFirmware(true);
    // Folders in the names are not followed; the names are found in the program folder.
    OpenIOCard(1, 0, "C:\\TAMRIX\\PROGRAM.S", QString(), "/elsewhere/BOOT.S");
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(IOCardParam(3, 0, 0), 1);
    EXPECT_TRUE(peer.FirmwareLoaded());
    EXPECT_EQ(peer.BootImage(), (Words{2, 0x1000, 0, 0xDDCCBBAA}));
    EXPECT_EQ(peer.ProgramImage(),
              (Words{1, 0x2000, 0x0100, 0x04030201, 2, 0x2004, 0x0100, 0x08070605, 0x09, 0, 0x3000, 0}));
    TIOCARD io;
    EXPECT_EQ(io.CheckHeadbox(0), 1);
}

TEST_F(ConsoleOpen, BrokenFirmwareFileFallsBack) {
    // FirmwareFile(3) holds a broken record; the failed download falls back the same way as a
    // missing device.
    folder.Write("PROGRAM.S", FirmwareFile(3));
    UseLoopback();
    peer.SetAwaitFirmware(true);
    OpenIOCard(1, 0, "PROGRAM.S", QString(), "BOOT.S");
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].second, QStringLiteral("USB DSP did not initialise correctly, disabling USB interface"));
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
}

TEST_F(ConsoleOpen, ConsolePeerInAnotherProcessOverASocketPair) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child keeps sv[1], serves the peer until its end of the stream closes, then exits. _exit
    // skips the test framework's exit handlers in the child.
    if (child == 0) {
        ::close(sv[0]);
        TConsolePeer remote(7);
        remote.Emulator().Generate(123);
        ServeConsolePeer(sv[1], remote);
        _exit(0);
    }
    ::close(sv[1]);
    // The fake tick source would not advance for a peer in another process, so real time is used.
    SetTickSource({});  // real time: the peer answers from its own process
    SetConsoleLinkFactory([&] { return std::make_unique<TSocketLink>(sv[0]); });
    OpenIOCard(1, 1, QString(), QString(), QString());
    EXPECT_EQ(IOCardParam(3, 0, 0), 1);
    {
        TIOCARD io;
        EXPECT_EQ(io.GetStimulatorType(1), 1);
        EXPECT_EQ(IOCardParam(15, 0, 0), 1234);
        EXPECT_EQ(io.CheckHeadbox(-2), 0);
        EXPECT_EQ(io.CheckHeadbox(1), 1);
        TStimulusStep step{};
        step.duration = 9;
        EXPECT_EQ(io.LoadStimulusSequence(0, 1, &step), 400);
        auto* card = dynamic_cast<TUSBCARD*>(IOCardObject());
        card->RequestData();
        QElapsedTimer waited;
        waited.start();
        // Replies come back asynchronously from the child, so the test polls every 1 ms for up to
        // 10 s until none is pending.
        while (!card->PendingReplies().empty() && waited.elapsed() < 10000) {
            usleep(1000);
            card->DrainReplies();
        }
        EXPECT_TRUE(card->PendingReplies().empty()) << "the data reply did not come within 10 s";
        EXPECT_EQ(card->ConsoleParameterTable[kPSamples], 123);
    }
    // Closing the card closes sv[0]; the child then sees end of stream and exits, which waitpid
    // confirms.
    CloseIOCard();  // closes our end: the peer sees the end of the stream
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(messages.boxes.empty());
}

}  // namespace
