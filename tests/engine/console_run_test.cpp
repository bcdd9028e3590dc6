// The run loop against the console layer itself: the console peer on the
// loopback link for the packets of a step's set-up, and the demonstration
// card through the real signal path for a whole run.

#include "run_fixture.h"

#include "hardware/console_signal.h"
#include "hardware/console_unit.h"
#include "hardware/fake_card.h"
#include "hardware/loopback_link.h"
#include "hardware/usb_card.h"
#include "stimulators/trigger/ext_trig_modules.h"

#include <QFile>

#include <vector>

namespace {

using Words = std::vector<uint32_t>;

// The payload words of every packet of a command the peer received.
std::vector<Words> PacketsOf(const TConsolePeer& peer, int command) {
    std::vector<Words> found;
    for (const Words& packet : peer.Packets())
        if (!packet.empty() && SplitHeader(packet[0]).command == command) found.emplace_back(packet.begin() + 1, packet.end());
    return found;
}

class ConsoleRunTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        context.SetConsoleFactory([] { return std::make_unique<TIOCardPort>(); });
    }
    void TearDown() override {
        CloseIOCard();
        RunTest::TearDown();
    }

    // The USB console on a loopback link to the peer.
    void OpenPeer() {
        auto link = std::make_unique<TLoopbackLink>(peer);
        this->link = link.get();
        auto* card = new TUSBCARD(std::move(link));
        card->OpenDevice();
        ConsoleUnit().card = card;
        ConsoleUnit().cardType = 1;
        OpenSignalPath(QString());
    }

    QByteArray RecordOnTheDemonstrationCard();

    TConsolePeer peer;
    TLoopbackLink* link = nullptr;
};

}  // namespace

TEST_F(ConsoleRunTest, StepAndChannelSetUpAsTheConsoleReceivesThem) {
    OpenPeer();
    auto test = MakeTest(1, 8);
    TSTEPCLASS* step = test->GetStep(0);
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:2000:80:20:4:100:8:50:15:0:0:0:0"));
    TCHANCLASS* second = step->GetChannel(1);
    second->VirtualWord = 0x130;
    second->SetFlag(cfVirtual, true);
    second->SetFlag(cfGrounded, true);
    boxHost.integers[10] = 2;
    const size_t before = peer.Packets().size();
    const int writes = link->Writes();

    test->SelectStep(-2);

    // Acquisition: 2000 Hz, 40 points before and 160 after the trigger,
    // manual rejection, 200 and 100 points of delay, 8 trials, 1.5 ms.
    const std::vector<Words> setup = PacketsOf(peer, kCmdSetupAcquisition);
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0], (Words{2000, 160, 0, 40, 0, 4, 200, 0, 100, 0, 8, 15, 2, 2000}));
    EXPECT_EQ(PacketsOf(peer, kCmdHeadbox), (std::vector<Words>{{0}}));
    EXPECT_EQ(PacketsOf(peer, kCmdVirtualChannel), (std::vector<Words>{{0, 0, 0, 0, 0, 0}, {1, 0, 3, 1, 1, 0}}));
    EXPECT_EQ(PacketsOf(peer, kCmdChannelOff), (std::vector<Words>{{0, 0}, {1, 1}}));
    EXPECT_EQ(peer.Emulator().channels[1].virtualWord, 0u);
    EXPECT_TRUE(peer.Emulator().channels[1].off);
    std::vector<int> order;
    for (size_t k = before; k < peer.Packets().size(); ++k) order.push_back(SplitHeader(peer.Packets()[k][0]).command);
    EXPECT_EQ(order, (std::vector<int>{kCmdSetupAcquisition, kCmdHeadbox, kCmdVirtualChannel, kCmdChannelOff,
                                       kCmdVirtualChannel, kCmdChannelOff}));
    // The selection's commands are batched: what was collected leaves before
    // the head-box check, which waits for its answer; the channel set-up
    // after it leaves in one write.
    EXPECT_EQ(link->Writes() - writes, 3);
}

TEST_F(ConsoleRunTest, AConsoleBlockOfTooManyChannelsNeverReachesTheSweep) {
    OpenPeer();
    auto test = MakeTest(1, 3);
    test->SelectStep(-2);
    test->Preview();
    auto tick = [&] {
        peer.Emulator().Generate(100);
        test->PollAcquisition();
        return test->Sweep.added;
    };
    int32_t added = 0;
    for (int k = 0; k < 6; ++k) added += tick();
    EXPECT_GT(added, 0);  // the free-running display takes samples
    peer.InjectFault(TConsolePeer::kTooManyChannels, 3);
    tick();  // the block already on its way
    for (int c = 0; c < kAcquisitionChannels; ++c) std::fill_n(test->Sweep.buffers[c], 200, -7);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(tick(), 0);
    for (int c = 0; c < kAcquisitionChannels; ++c) EXPECT_EQ(test->Sweep.buffers[c][0], -7);
    EXPECT_EQ(test->RunState, 1);
    added = 0;
    for (int k = 0; k < 6; ++k) added += tick();
    EXPECT_GT(added, 0);  // and goes on after them
}

// A whole run of one step on one channel on the demonstration card: the
// stimulator places a trigger before each sweep, the operator rejects the
// second of four sweeps by hand, and the run ends after three trials. The
// test is saved with its trials (mode 3); the file's bytes are returned.
QByteArray ConsoleRunTest::RecordOnTheDemonstrationCard() {
    OpenIOCard(-1, 0, QString(), QString(), QString());
    TFAKECARD& card = *dynamic_cast<TFAKECARD*>(IOCardObject());
    TIOCARD().SetAmplifierScaling(0, 1, 2, 3, 4, 1.0, 2.0);  // as the hardware module does at start
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, 1);
    stimulus.placeTriggers = true;
    notified.clear();

    auto test = MakeTest(1, 3);
    TSTEPCLASS* step = test->GetStep(0);
    step->AcquisitionFlags = afManualRejection;  // no baseline removal either
    step->GetChannel(0)->FilterDisabled = true;
    test->SelectStep(-2);
    stimulus.log.clear();
    dialogs.rejections = {1, 7, 1, 1};

    EXPECT_TRUE(test->Start());
    int ticks = 0;
    while (!(notified.value(notified.size() - 1) & 2) && ticks < 100) {
        card.TimerEvent();
        card.Timer().stop();
        test->RunTimer();
        ++ticks;
    }
    EXPECT_LT(ticks, 100);
    test->Stop();

    EXPECT_EQ(stimulus.log.filter(QStringLiteral("Execute")),
              (QStringList{"Execute 6 1 {0,0,0}", "Execute 2 1 {0,0,3}", "Execute 3 1 {0,1,3}", "Execute 3 1 {0,1,3}",
                           "Execute 3 1 {0,2,3}", "Execute 7 1 {0,1,1}", "Execute 5 1 {0,0,0}",
                           "Execute 5 1 {0,0,0}"}));
    const TCHANCLASS& channel = *test->GetStep(0)->GetChannel(0);
    EXPECT_EQ(channel.ResultCount(), 1);
    if (channel.ResultCount() == 1) {
        const TRESULTCLASS& result = *channel.GetResult(0);
        EXPECT_EQ(result.TrialCount(), 3);
        EXPECT_EQ(result.TrialsRejected, 1);
        EXPECT_EQ(result.ValidPoints, 100);
    }
    folder.Write(QStringLiteral("run.tmx"), QByteArray());
    test->SaveToFile(folder.File(QStringLiteral("run.tmx")), 3);
    test.reset();
    CloseIOCard();
    return folder.Read(QStringLiteral("run.tmx"));
}

TEST_F(ConsoleRunTest, OneStepRunOnTheDemonstrationCard) {
    const QByteArray bytes = RecordOnTheDemonstrationCard();

    // The stored result holds the rounded average of its three stored trials.
    auto stored = std::make_unique<TTESTCLASS>(context, record, tmLoadOnly);
    folder.Write(QStringLiteral("back.tmx"), bytes);
    stored->LoadFromFile(folder.File(QStringLiteral("back.tmx")), 3);
    const TRESULTCLASS& result = *stored->GetStep(0)->GetChannel(0)->GetResult(0);
    ASSERT_EQ(result.TrialCount(), 3);
    EXPECT_EQ(result.TrialsRejected, 1);
    EXPECT_EQ(result.TrialsInResult, 3);
    bool varies = false;
    for (int i = 0; i < 100; ++i) {
        int64_t sum = 0;
        for (int t = 0; t < 3; ++t) sum += result.GetTrial(t)->GetData().Samples()[i];
        ASSERT_EQ(result.GetData().Samples()[i], (sum + 1) / 3) << i;
        varies = varies || result.GetData().Samples()[i] != result.GetData().Samples()[0];
    }
    EXPECT_TRUE(varies);

    // The same run again writes the same bytes, kept as the golden file.
    EXPECT_EQ(RecordOnTheDemonstrationCard(), bytes);
    const QString golden = SourceFolder() + QStringLiteral("/tests/engine/data/demo_run_mode3.tmx");
    if (qEnvironmentVariableIntValue("TAMRIX_WRITE_GOLDEN") == 1) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QFile in(golden);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_TRUE(in.readAll() == bytes);
}

// 20 s of run on the demonstration card with the trigger-output module at
// 10 + 490 ms: the module's pulse train paces the trials. Every trigger the
// card sent (but one too close to the end to fill its sweep) gives one
// accepted trial, and each trial holds the recorded samples from its own
// trigger on. Card events come every 100 ms and polls every 10 ms of the
// injected clock.
TEST_F(ConsoleRunTest, TrialsFollowTheStimulatorsTriggers) {
    RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), &ExtOutTrigEntry);
    RegisterModuleEntry(QStringLiteral("HARDWARE"), [](intptr_t, int32_t command, intptr_t, intptr_t) {
        return command == -1 ? 0x40 : command == CmdInitialise ? 1 : 0;  // the console is ready
    });
    registry->Reload();
    int64_t now = 5000;
    SetTickSource([&now] { return now; });
    OpenIOCard(-1, 0, QString(), QString(), QString());
    TFAKECARD& card = *dynamic_cast<TFAKECARD*>(IOCardObject());
    TIOCARD().SetAmplifierScaling(0, 1, 2, 3, 4, 1.0, 2.0);
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, 1);
    auto test = MakeTest(1, 100);
    SetUpPlainRecording(*test->GetStep(0), 100, QStringLiteral("EXTOUTTRIG:256:10:490:0:0:0:0:0"));
    test->SelectStep(-2);
    ASSERT_TRUE(test->Start());

    // What the card generated (its markers) and what the signal path made
    // of it (channel 0 and the markers at the recording rate), sample by
    // sample from the start of the acquisition.
    TConsoleEmulator& emulator = card.Emulator();
    std::vector<int32_t> sent, recorded, marks;
    int generated = emulator.writePos, processed = 0;
    for (int event = 0; event < 200; ++event) {
        card.TimerEvent();
        card.Timer().stop();
        for (; generated != emulator.writePos; generated = (generated + 1) % kRingLength)
            sent.push_back(emulator.markerRing[static_cast<size_t>(generated)]);
        for (int poll = 0; poll < 10; ++poll) {
            now += 10;
            test->RunTimer();
            const int written = card.ConsoleParameterTable[kPDecimatedWrite];
            for (; processed != written; processed = (processed + 1) % kRingLength) {
                recorded.push_back(card.Ring(5)[processed]);
                marks.push_back(card.Ring(11)[processed]);
            }
        }
    }
    ASSERT_EQ(test->RunState, 2);

    std::vector<int> triggers;
    for (size_t i = 0; i < sent.size(); ++i)
        if (sent[i] == 0x7FFF) triggers.push_back(static_cast<int>(i));
    ASSERT_GE(triggers.size(), 38u);  // two a second
    for (size_t k = 1; k < triggers.size(); ++k) EXPECT_EQ(triggers[k] - triggers[k - 1], 500) << k;
    std::vector<int> starts;
    for (size_t i = 0; i + 100 <= marks.size(); ++i)
        if (marks[i] & 0xFFFF) starts.push_back(static_cast<int>(i));

    const TRESULTCLASS* result = test->GetRunResult(0, 0);
    ASSERT_NE(result, nullptr);
    const int expected = static_cast<int>(triggers.size()) - (triggers.back() + 100 > static_cast<int>(sent.size()));
    EXPECT_EQ(result->TrialCount(), expected);
    EXPECT_EQ(result->TrialsRejected, 0);
    ASSERT_EQ(static_cast<int>(starts.size()), result->TrialCount());
    for (int t = 0; t < result->TrialCount(); ++t) {
        const int32_t* samples = result->GetTrial(t)->GetData().Samples();
        const std::vector<int32_t> own(recorded.begin() + starts[static_cast<size_t>(t)],
                                       recorded.begin() + starts[static_cast<size_t>(t)] + 100);
        EXPECT_EQ(std::vector<int32_t>(samples, samples + 100), own) << "trial " << t;
    }
    test->Stop();
}
