/*
 * Tests the serial port class. The settings cases need no device; they check data-bit clamping,
 * the mapping from COM names to device paths, and failed opens. The fixture cases open COM1 on the
 * near end of a socat pty pair. An InstrumentSim on the far end echoes each byte while echo_ is
 * true, so written bytes come back as input. Each fixture case opens port_ and may start reads,
 * writes and waits. TearDown closes the port before stopping the simulator and the pair, then
 * clears the port map and the message handler so later tests start clean.
 */
#include "hardware/com_port.h"
#include "hardware/com_port_names.h"

#include "core/message_hook.h"
#include "serial_sim.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A port on the near end of a socat pair whose far end echoes every byte.
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetComPortMap sends the name COM1 to the pty. A TComport whose Port is left unset opens
        // COM1, as the second port in APortIsNotShared shows.
        if (!pair_.Start(folder_.Path())) GTEST_SKIP() << "socat is not available";
        SetComPortMap({{QStringLiteral("COM1"), pair_.NearPath()}});
        // The callback checks echo_ on each byte, so a test that sets it false gets no further
        // replies and can feed input only through sim_.Send.
        ASSERT_TRUE(sim_.Start(pair_.FarPath(), [this](uint8_t b) {
            return echo_ ? QByteArray(1, static_cast<char>(b)) : QByteArray();
        }));
    }
    void TearDown() override {
        // The port is closed before its device goes away; Close on a port that is already closed
        // does nothing.
        port_.Close();
        sim_.Stop();
        pair_.Stop();
        SetComPortMap({});
        SetMessageHandler({});
    }
    // Polls until `count` bytes are queued (real time, generous).
    bool WaitForInput(int count) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            if (port_.InputCount() >= count) return true;
            QThread::msleep(1);
        }
        return false;
    }

    TestFolder folder_;
    PtyPair pair_;
    InstrumentSim sim_;
    std::atomic<bool> echo_{true};
    TComport port_;
};

}  // namespace

// Values below 5 become 5 and values above 8 become 8. For example 9 gives 8, 0 gives 5 and 255
// gives 8; 7 is kept.
TEST(ComPortSettings, DataBitsAreClampedToFiveToEight) {
    TComport port;
    EXPECT_EQ(port.DataBits(), 8);
    const struct { int set, stored; } cases[] = {{9, 8}, {4, 5}, {7, 7}, {0, 5}, {255, 8}};
    for (const auto& c : cases) {
        port.SetDataBits(c.set);
        EXPECT_EQ(port.DataBits(), c.stored) << c.set;
    }
}

// COM1-COM4 map to /dev/ttyS0-3 and COM5 upward to /dev/ttyUSB0 upward. An override matches
// regardless of case ("com2" replaces COM2). Names outside the COMn pattern, and COM0, give an
// empty path.
TEST(ComPortSettings, PortNamesMapToDevicesAndOverrides) {
    const ComPortMap overrides{{QStringLiteral("com2"), QStringLiteral("/dev/ttyUSB3")}};
    const struct { const char* name; const char* path; } cases[] = {
        {"COM1", "/dev/ttyS0"},   {"COM4", "/dev/ttyS3"}, {"COM5", "/dev/ttyUSB0"},
        {"COM6", "/dev/ttyUSB1"}, {"COM2", "/dev/ttyUSB3"}, {"COM0", ""},
        {"LPT1", ""},             {"COM1x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComPortDevicePath(QString::fromLatin1(c.name), overrides), QString::fromLatin1(c.path)) << c.name;
    EXPECT_EQ(PortName(ptCOM1), QStringLiteral("COM1"));
    EXPECT_EQ(PortName(ptCOM5), QStringLiteral("COM5"));
}

TEST(ComPortSettings, OpenOfAMissingPortGivesTheErrorNumber) {
    TestFolder folder;
    SetComPortMap({{QStringLiteral("COM3"), folder.File(QStringLiteral("nothing"))}});
    TComport port;
    port.Port = ptCOM3;
    try {
        port.Open();
        FAIL() << "opened a missing port";
    } catch (const EComHandle& e) {
        // The number in the message is the system error code; 2 is the POSIX "no such file or
        // directory".
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to open com port. Last error: 2"));
    }
    EXPECT_FALSE(port.Connected());
    SetComPortMap({});
}

// A regular file fails the serial set-up, and the failed open leaves its contents untouched.
TEST(ComPortSettings, OpenRefusesAFileThatIsNoSerialDevice) {
    TestFolder folder;
    folder.Write(QStringLiteral("plain"), "data");
    SetComPortMap({{QStringLiteral("COM1"), folder.File(QStringLiteral("plain"))}});
    TComport port;
    EXPECT_THROW(port.Open(), EComHandle);
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(folder.Read(QStringLiteral("plain")), QByteArray("data"));
    SetComPortMap({});
}

TEST_F(ComPortTest, OpenSetsUpAndEmptiesEventsAndReadReturnsAtOnce) {
    int opened = 0, closed = 0;
    port_.OnOpen = [&](TComport*) { ++opened; };
    port_.OnClose = [&](TComport*) { ++closed; };
    // A rate missing from the usual table, with mark parity, must still open.
    port_.BaudRate = br14400;  // a rate outside the usual table
    port_.Parity = prMark;
    port_.Open();
    EXPECT_TRUE(port_.Connected());
    EXPECT_EQ(port_.Events, 0u);
    EXPECT_EQ(opened, 1);

    // Nothing queued: the default time-outs return at once with 0 bytes.
    char buffer[8] = {};
    // With the default time-outs and an empty queue, a waiting read returns 0 at once and leaves
    // nothing pending.
    EXPECT_EQ(port_.Read(buffer, 8, true), 0);
    EXPECT_FALSE(port_.PendingOperations());

    EXPECT_EQ(port_.Write("abc", 3, true), 3);
    ASSERT_TRUE(WaitForInput(3));
    EXPECT_EQ(port_.Read(buffer, 8, true), 3);
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("abc"));
    // The modem lines report true on the pty pair.
    EXPECT_TRUE(port_.CTSState());
    EXPECT_TRUE(port_.DSRState());
    EXPECT_TRUE(port_.RLSDState());
    // -2 is what WaitForLastOperation gives when nothing is outstanding.
    EXPECT_EQ(port_.WaitForLastOperation(), -2);

    port_.Close();
    EXPECT_FALSE(port_.Connected());
    EXPECT_EQ(closed, 1);
    // A second Close does not fire OnClose again.
    port_.Close();
    EXPECT_EQ(closed, 1);
}

// Opening a port that another TComport holds throws; once the first is closed, the same port
// opens.
TEST_F(ComPortTest, APortIsNotShared) {
    port_.Open();
    TComport second;
    EXPECT_THROW(second.Open(), EComHandle);
    EXPECT_FALSE(second.Connected());
    port_.Close();
    second.Open();
    EXPECT_TRUE(second.Connected());
}

// A zero interval time-out with a 60 s total keeps a non-waiting read pending (-1) until all 4
// bytes arrive. The wait then returns the byte count, and the buffer holds the data.
TEST_F(ComPortTest, PendingReadCompletesWhenTheBytesArrive) {
    port_.Timeouts.RdIntervalTO = 0;
    port_.Timeouts.RdTotalTOConstant = 60000;
    port_.Open();
    echo_ = false;
    char buffer[4] = {};
    EXPECT_EQ(port_.Read(buffer, 4, false), -1);
    EXPECT_TRUE(port_.PendingOperations());
    sim_.Send("wxyz");
    EXPECT_EQ(port_.WaitForLastOperation(), 4);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("wxyz"));
    EXPECT_FALSE(port_.PendingOperations());
}

TEST_F(ComPortTest, ReadEndsAtTheTotalTimeoutWithWhatCame) {
    // The fast clock stops the 1000 ms total time-out from holding the test in real time; the
    // system clock is restored at the end.
    UseFastClock(8);
    port_.Timeouts.RdIntervalTO = 0;
    port_.Timeouts.RdTotalTOConstant = 1000;
    port_.Open();
    echo_ = false;
    sim_.Send("ab");
    // Both bytes there, however long they took to cross; none comes after.
    ASSERT_TRUE(WaitForInput(2));
    char buffer[4] = {};
    // Only 2 of the 4 asked-for bytes ever arrive, so the read returns those 2 when the total
    // time-out ends.
    EXPECT_EQ(port_.Read(buffer, 4, true), 2);
    EXPECT_EQ(QByteArray(buffer, 2), QByteArray("ab"));
    UseSystemClock();
}

TEST_F(ComPortTest, PurgeInputDropsQueuedBytes) {
    port_.Open();
    port_.Write("12345", 5, true);
    ASSERT_TRUE(WaitForInput(5));
    // Purging drops the 5 echoed bytes; the output queue is already empty after a waiting write.
    port_.PurgeInput();
    EXPECT_EQ(port_.InputCount(), 0);
    EXPECT_EQ(port_.OutputCount(), 0);
}

TEST_F(ComPortTest, CloseWithAPendingReadWarnsCancelsAndCloses) {
    QString caption, text;
    int flags = -1;
    // The handler stands in for the message box and records the caption, text and flags that Close
    // reports.
    SetMessageHandler([&](const QString& c, const QString& t, int f) {
        caption = c;
        text = t;
        flags = f;
        return 1;
    });
    port_.Timeouts.RdIntervalTO = 0;
    port_.Timeouts.RdTotalTOConstant = 60000;
    port_.Open();
    char buffer[4];
    EXPECT_EQ(port_.Read(buffer, 4, false), -1);
    // Close finds the read still outstanding, warns, cancels it, and still closes the port.
    port_.Close();
    EXPECT_EQ(caption, QStringLiteral("COMPORT CLOSE"));
    EXPECT_EQ(text, QStringLiteral("Stack not empty"));
    EXPECT_EQ(flags, 0);
    EXPECT_FALSE(port_.Connected());
    EXPECT_FALSE(port_.PendingOperations());
}

TEST_F(ComPortTest, ADeviceThatGoesAwayGivesTheComError) {
    port_.Timeouts.RdIntervalTO = 0;
    port_.Timeouts.RdTotalTOConstant = 60000;
    port_.Open();
    echo_ = false;
    char buffer[4];
    EXPECT_EQ(port_.Read(buffer, 4, false), -1);
    // Stopping both the simulator and the pair removes the device under the pending read.
    sim_.Stop();
    pair_.Stop();
    // The waiting read ends with the error instead of hanging.
    EXPECT_THROW(port_.WaitForLastOperation(), EComIO);
    // After the failure, a status query and a write each throw their own exception type. Close
    // still succeeds.
    EXPECT_THROW(port_.InputCount(), EComStatus);
    try {
        port_.Write("x", 1, true);
        FAIL() << "wrote to a device that has gone";
    } catch (const EComPort& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Operation failed: "))) << e.what();
    }
    port_.Close();
    EXPECT_FALSE(port_.Connected());
}
