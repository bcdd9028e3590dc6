#include "hardware/button_box.h"
#include "hardware/com_port_names.h"

#include "serial_sim.h"
#include "simulators/instrument_answers.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>

namespace {

class ButtonBoxTest : public SerialSimTest {
protected:
    ButtonBoxTest() : SerialSimTest("COM3") {}
    // Real-time wait until the box has `count` bytes queued for the port.
    static bool WaitForInput(TComport& port, int count) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            if (port.InputCount() >= count) return true;
            QThread::msleep(1);
        }
        return false;
    }
    // Real-time wait until the far end has received `count` bytes.
    QByteArray ReceivedAtLeast(int count) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000 && sim_.Received().size() < count) QThread::msleep(1);
        return sim_.Received();
    }

};

class MwxTest : public ButtonBoxTest {
protected:
    // What the box is sent as it opens: the wake-up byte, the version, type
    // and serial number asked for, and "L" last, which has no answer.
    static QByteArray Opening() { return QByteArray("\0K\0I000\0I003\0I002\0L\0", 20); }
    // Opens the box and waits until all of its opening has arrived, so that
    // none of it is taken for what the test sends next.
    void StartBox() {
        Serve([this](uint8_t b) { return state_.Answer(b); });
        box_.Port = ptCOM3;
        box_.Open();
        EXPECT_EQ(ReceivedAtLeast(static_cast<int>(Opening().size())), Opening()) << "the opening did not arrive";
    }
    int Info(int index) {
        std::lock_guard<std::mutex> lock(state_.mutex);
        return state_.info[index];
    }
    void SetInfo(int index, uint8_t value) {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.info[index] = value;
    }
    MwxSim state_;
    TMWX box_;
};

}  // namespace

TEST_F(MwxTest, OpenChecksVersionTypeAndSerialAndCachesThem) {
    StartBox();
    EXPECT_TRUE(box_.Connected());
    EXPECT_EQ(sim_.Received(), Opening());
    EXPECT_EQ(box_.MWXGetInfo(3), 3);
    EXPECT_EQ(box_.MWXGetInfo(2), 7);
    EXPECT_EQ(box_.MWXGetInfo(1), 0x1234);
    sim_.ClearReceived();
    EXPECT_EQ(box_.MWXGetInfo(0), 9);
    EXPECT_EQ(box_.MWXGetInfo(0), 9);
    EXPECT_EQ(box_.MWXGetInfo(4), 0x42);
    EXPECT_EQ(box_.MWXGetInfo(9), 0);
    EXPECT_EQ(sim_.Received(), QByteArray("I005\0H\0", 7));
}

TEST_F(MwxTest, ABoxWithoutTypeIsNotAccepted) {
    state_.info[0] = 0;
    Serve([this](uint8_t b) { return state_.Answer(b); });
    box_.Port = ptCOM3;
    try {
        box_.Open();
        FAIL() << "accepted";
    } catch (const EMeter& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("MWX not detected/correctly setup on this COM port"));
    }
    EXPECT_FALSE(box_.Connected());
}

TEST_F(MwxTest, ASilentBoxIsReported) {
    state_.silent = true;
    Serve([this](uint8_t b) { return state_.Answer(b); });
    box_.Port = ptCOM3;
    try {
        box_.Open();
        FAIL() << "accepted";
    } catch (const EMeter& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("MWX not responding to command"));
    }
    // A closed box answers commands with -1.
    box_.Close();
    EXPECT_EQ(box_.MWXCommand('K', nullptr, false, true, 0), -1);
}

TEST_F(MwxTest, BeepsSendTheNearestTableIndices) {
    StartBox();
    const struct { int mode, duration, frequency; const char* bytes; } cases[] = {
        {0, 60, 220, "G348"},  // mode 0 is 3; 60 ms -> 50; 220 Hz -> 222
        {1, 65, 2100, "G150"}, // 65 ms -> 75; above the table -> 2000
        {2, 4, 1, "G209"},     // 4 ms ties 3 and 5: the lower index
        {5, 1000, 750, "G572"},
    };
    for (const auto& c : cases) {
        sim_.ClearReceived();
        box_.Beep(c.mode, c.duration, c.frequency);
        EXPECT_EQ(ReceivedAtLeast(5), QByteArray(c.bytes) + '\0') << c.bytes;
    }
}

TEST_F(MwxTest, TextGoesToLinesZeroAndOneOnly) {
    StartBox();
    const struct { int line; QString text; QByteArray bytes; } cases[] = {
        {1, QStringLiteral("25\u00B0C"), QByteArray("F25\xF8" "C\0\0", 7)},
        {0, QStringLiteral("m\u00B2"), QByteArray("Em\xFD\0\0", 5)},
        {-1, QStringLiteral("ignored"), QByteArray("D\0", 2)},
        {2, QStringLiteral("no such line"), QByteArray()},
        {7, QStringLiteral("no such line"), QByteArray()},
    };
    for (const auto& c : cases) {
        sim_.ClearReceived();
        box_.ShowText(c.line, c.text);
        // A marker command after it shows where the text ended.
        box_.MWXCommand('Z', nullptr, false, false, 0);
        EXPECT_EQ(ReceivedAtLeast(c.bytes.size() + 2), c.bytes + QByteArray("Z\0", 2)) << c.line;
    }
}

TEST_F(MwxTest, InformationBytesAndOptionsAreWrittenThroughTheBox) {
    StartBox();
    sim_.ClearReceived();
    EXPECT_EQ(box_.MWXWriteInfo(261, 300), 300 & 0xFF);  // both taken as bytes
    EXPECT_EQ(sim_.Received(), QByteArray("J005044\0", 8));
    EXPECT_EQ(box_.MWXGetInfo(0), 44);

    // Each kind goes to its own bytes; the cached value is read afresh.
    ASSERT_EQ(box_.MWXGetInfo(1), 0x1234);
    box_.MWXSetInfo(1, 9876);
    box_.MWXSetInfo(0, 63);
    box_.MWXSetInfo(2, 12);
    box_.MWXSetInfo(3, 1);  // nothing
    {
        std::lock_guard<std::mutex> lock(state_.mutex);
        EXPECT_EQ(state_.info[2], 9876 & 0xFF);
        EXPECT_EQ(state_.info[3], 9876 >> 8);
        EXPECT_EQ(state_.info[5], 63);
        EXPECT_EQ(state_.info[0], 12);
    }
    EXPECT_EQ(box_.MWXGetInfo(1), 9876);
    EXPECT_EQ(box_.MWXGetInfo(2), 12);

    // Options 0 to 2 are bits of byte 4, read, changed and written back;
    // option 3 is the backlight, which the box does not report.
    SetInfo(4, 0x08);
    box_.MWXSetOption(1, true);
    box_.MWXSetOption(2, true);
    box_.MWXSetOption(2, false);
    EXPECT_EQ(Info(4), 0x0A);
    EXPECT_FALSE(box_.MWXGetOption(0));
    EXPECT_TRUE(box_.MWXGetOption(1));
    EXPECT_FALSE(box_.MWXGetOption(2));
    sim_.ClearReceived();
    box_.MWXSetOption(3, true);
    EXPECT_FALSE(box_.MWXGetOption(3));
    box_.MWXSetOption(3, false);
    box_.MWXCommand('Z', nullptr, false, false, 0);
    EXPECT_EQ(ReceivedAtLeast(8), QByteArray("B1\0B0\0Z\0", 8));
    {
        std::lock_guard<std::mutex> lock(state_.mutex);
        EXPECT_FALSE(state_.backlight);
    }

    // A closed box reports no option and writes nothing.
    box_.Close();
    EXPECT_FALSE(box_.MWXGetOption(1));
    box_.MWXSetOption(0, true);
    EXPECT_EQ(Info(4), 0x0A);
}

TEST_F(MwxTest, KeysAreReadOneAtATime) {
    StartBox();
    EXPECT_EQ(box_.ReadKey(), 0);
    sim_.Send("\x05");
    ASSERT_TRUE(WaitForInput(box_, 1));
    EXPECT_EQ(box_.ReadKey(), 5);
    EXPECT_EQ(box_.ReadKey(), 0);
}

namespace {

class MwyTest : public ButtonBoxTest {
protected:
    void StartBox() {
        Serve({});
        box_.Port = ptCOM3;
        box_.Open();
    }
    int KeyFor(uint8_t mask) {
        sim_.Send(QByteArray(1, static_cast<char>(mask)));
        if (!WaitForInput(box_, 1)) return -1;
        return box_.ReadKey();
    }
    TMWY box_;
};

}  // namespace

TEST_F(MwyTest, OpenAndBeepsWriteSingleBytes) {
    StartBox();
    EXPECT_EQ(ReceivedAtLeast(1), QByteArray("\xFF"));
    const struct { int duration, frequency; uint8_t byte; } cases[] = {
        {300, 1000, 0x91},  // 300 ms ties 200 and 400: the lower index
        {100, 2000, 0x80},
        {5000, 10, 0xBF},
        {450, 148, 0xAD},
    };
    for (const auto& c : cases) {
        sim_.ClearReceived();
        box_.Beep(1, c.duration, c.frequency);
        EXPECT_EQ(ReceivedAtLeast(1), QByteArray(1, static_cast<char>(c.byte))) << c.duration << " " << c.frequency;
    }
    sim_.ClearReceived();
    box_.ShowText(0, QStringLiteral("nothing"));
    box_.Beep(0, 100, 2000);
    EXPECT_EQ(ReceivedAtLeast(1), QByteArray("\x80"));
}

TEST_F(MwyTest, KeysComeFromChangesOfTheMask) {
    StartBox();
    EXPECT_EQ(box_.ReadKey(), 0);
    EXPECT_EQ(KeyFor(0x00), 0);    // the first mask only sets the start
    EXPECT_EQ(KeyFor(0x04), 3);    // bit 2 pressed
    EXPECT_EQ(KeyFor(0x00), 131);  // bit 2 released
    EXPECT_EQ(KeyFor(0x00), 0);    // no change
    EXPECT_EQ(KeyFor(0x21), 1);    // the lowest changed bit wins
    EXPECT_EQ(KeyFor(0x61), 0);    // bit 6 is not a key
    EXPECT_EQ(KeyFor(0x41), 134);  // bit 5 released
}
