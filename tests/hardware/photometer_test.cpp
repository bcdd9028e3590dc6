/*
 * Checks two serial meter drivers, TIL1700METER and TOPTICALMETER, against simulated meters served
 * on a pseudo-terminal that is mapped to the name COM2. The tick source both serves the simulated
 * meter and moves a fake clock, so every wait in the drivers moves the simulation forward and
 * reaches its time-out in a few calls. Each meter fixture keeps the simulator's state beside the
 * driver, scripts its replies and then checks the parsed readings, the errors thrown, the
 * connection state and the command bytes the meter received.
 */
#include "hardware/com_port_names.h"
#include "hardware/photometer.h"

#include "core/date_time.h"
#include "simulators/instrument_answers.h"
#include "simulators/pty_instrument.h"
#include "support/test_support.h"

#include <QList>
#include <gtest/gtest.h>

#include <mutex>

namespace {

// The meter on COM2: a pseudo-terminal of its own, each test giving the
// simulated meter's answers. The instrument answers at every look at the
// tick clock, which steps with each look (by a millisecond while an answer
// waits to be read): a meter's waits and time-outs take no real time.
class MeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTickSource([this] {
            instrument_.Serve();
            // An idle look moves the clock by 100 ms and a look with an answer waiting only 1 ms,
            // so a read that gets its answer is not cut short by a time-out.
            return now_ += instrument_.Busy() ? 1 : kStepMs;
        });
    }
    void TearDown() override {
        // The instrument is stopped before the port map and the tick source are cleared.
        instrument_.Stop();
        SetComPortMap({});
        SetTickSource({});
    }
    void Serve(TPtyInstrument::Handler handler) {
        // A failed ASSERT here only returns from Serve; the test body still runs but has already
        // failed.
        ASSERT_TRUE(instrument_.Start(std::move(handler)));
        SetComPortMap({{QStringLiteral("COM2"), instrument_.DevicePath()}});
    }

    static constexpr int64_t kStepMs = 100;
    TPtyInstrument instrument_;
    int64_t now_ = 1000000;
};

class Il1700Test : public MeterTest {
protected:
    void StartMeter() {
        Serve([this](uint8_t b) { return state_.Answer(b); });
        meter_.Port = ptCOM2;
        meter_.Open();
    }
    // Counts every occurrence of the byte in all that the meter received, so digits inside longer
    // commands count too.
    int CommandsSent(char letter) const { return static_cast<int>(instrument_.Received().count(letter)); }

    Il1700Sim state_;
    TIL1700METER meter_;
};

}  // namespace

TEST_F(Il1700Test, OpenAsksForTheIdentity) {
    StartMeter();
    EXPECT_TRUE(meter_.Connected());
    // Open sends exactly one byte, the identity request, and nothing else.
    EXPECT_EQ(instrument_.Received(), QByteArray("2"));
    EXPECT_DOUBLE_EQ(meter_.ZeroThreshold, 0.1);
    QString text;
    meter_.GetResponse1(text);
    EXPECT_EQ(text, QStringLiteral("OK"));
}

TEST_F(Il1700Test, AnotherInstrumentIsNotTakenForTheMeter) {
    state_.identity = "MODEM READY!";
    Serve([this](uint8_t b) { return state_.Answer(b); });
    meter_.Port = ptCOM2;
    try {
        meter_.Open();
        // Only reached if Open accepts the wrong identity.
        FAIL() << "accepted another instrument";
    } catch (const EMeter& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Il1700 meter not detected on this COM port"));
    }
    EXPECT_FALSE(meter_.Connected());
}

TEST_F(Il1700Test, ReadingsAreCheckedAndGetTheirExponentLetter) {
    StartMeter();
    const struct {
        QList<QByteArray> replies;
        const char* reading;  // nullptr: an error
        const char* error;
    } cases[] = {
        {{"1.234-05!"}, "1.234e-05", nullptr},
        {{"-1.234-05!"}, "-1.234e-05", nullptr},
        {{"+5.5+02!"}, "+5.5e+02", nullptr},
        {{"2.5e-3!"}, "2.5e-3", nullptr},
        {{"1x2!", "3.0-1!"}, "3.0e-1", nullptr},  // the second attempt is good
        {{"1x2!", "1x2!"}, nullptr, "Il1700 meter display returned rubbish data"},
        // An end mark alone, or a sign without digits, is not a reading of 0.
        {{"!", "!"}, nullptr, "Il1700 meter display returned rubbish data"},
        {{"-!", "-!"}, nullptr, "Il1700 meter display returned rubbish data"},
        {{"!", "2.0-1!"}, "2.0e-1", nullptr},
        {{"1.0F2?"}, nullptr, "Il1700 meter display is set to show Factors not Data"},
    };
    // Each case's replies are taken one per attempt, so two bad replies show that the driver tries
    // twice before throwing.
    for (const auto& c : cases) {
        {
            // The lock guards readings against the simulator's Answer.
            std::lock_guard<std::mutex> lock(state_.mutex);
            state_.readings = c.replies;
        }
        // A sentinel that shows whether a failed read left the caller's string untouched.
        QString reading = QStringLiteral("unchanged");
        try {
            meter_.GetReading(reading);
            EXPECT_NE(c.reading, nullptr) << c.replies.first().constData();
            if (c.reading) {
                EXPECT_EQ(reading, QString::fromLatin1(c.reading));
            }
        } catch (const EMeter& e) {
            EXPECT_EQ(c.reading, nullptr) << c.replies.first().constData();
            if (c.error) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
            }
            EXPECT_EQ(reading, QStringLiteral("unchanged"));
        }
    }
    // A bad reading throws but keeps the port open, unlike a time-out.
    EXPECT_TRUE(meter_.Connected());
}

TEST_F(Il1700Test, SilentMeterTimesOutAndClosesThePort) {
    StartMeter();
    // With no answers at all, the driver waits out its time-out on the fake clock.
    state_.silent = true;
    QString reading;
    try {
        meter_.GetReading(reading);
        FAIL() << "no time-out";
    } catch (const EMeter& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Il1700 meter not responding to command"));
    }
    // A time-out closes the port.
    EXPECT_FALSE(meter_.Connected());
}

TEST_F(Il1700Test, CheckFactorsReportsAMeterThatDoesNotAnswer) {
    StartMeter();
    meter_.CheckFactors();
    // One factor check sends a single 'C'.
    EXPECT_EQ(CommandsSent('C'), 1);
    state_.silent = true;
    try {
        meter_.CheckFactors();
        FAIL() << "no error";
    } catch (const EMeter& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Il1700 meter not responding, is the display set to show Factors?"));
    }
}

TEST_F(Il1700Test, AutoZeroRepeatsUntilTheReadingIsBelowTheThreshold) {
    StartMeter();
    // With the 0.1 threshold read in OpenAsksForTheIdentity, 5.0 and 0.2 are too high and 0.05
    // stops the loop: three rounds, and 9.0 is never read.
    state_.readings = {"5.0+0!", "2.0-1!", "5.0-2!", "9.0+0!"};
    meter_.AutoZero();
    EXPECT_EQ(CommandsSent('A'), 3);
    EXPECT_EQ(CommandsSent('0'), 3);
}

TEST_F(Il1700Test, AutoZeroGivesUpAfterFiveTries) {
    StartMeter();
    state_.readings = {"1.0+0!"};
    meter_.Rezero();
    // One reading that stays at 1.0 makes the driver stop after its fifth zeroing command.
    EXPECT_EQ(CommandsSent('A'), 5);
}

TEST_F(Il1700Test, AbortEndsTheWaitAndKeepsTheTextSoFar) {
    StartMeter();
    state_.response1 = "12";  // no end mark: the meter would time out
    // Ticks are measured from here, after the meter has opened.
    const int64_t start = TickCount();
    meter_.OnAbortCheck = [start](TIL1700METER* m) {
        // About five idle looks of 100 ms pass before the abort flag is set.
        if (TickCount() - start > 400) m->Abort = true;
    };
    QString text;
    meter_.GetResponse1(text);
    // The partial answer is kept and the port stays open, unlike a time-out.
    EXPECT_EQ(text, QStringLiteral("12"));
    EXPECT_TRUE(meter_.Connected());
}

namespace {

// An optical meter: each constant byte command answers one byte and the
// closing byte; "L" answers a 24-bit count.
struct OpticalSim {
    std::mutex mutex;
    int32_t k[5] = {1500000, 900000, 2000000, 1000000, 4096};
    uint32_t count = 0;
    bool silent = false;

    // A silent meter, or any command not matched below, answers nothing.
    QByteArray Answer(uint8_t b) {
        std::lock_guard<std::mutex> lock(mutex);
        if (silent) return {};
        static const uint8_t first[5] = {0xB3, 0xC3, 0x93, 0xE3, 0xA3};
        for (int i = 0; i < 5; ++i) {
            // Each constant has four commands, from first[i] down to first[i] - 3.
            if (b <= first[i] && b >= first[i] - 3) {
                // The shift is 24 for first[i], the top byte, down to 0 for first[i] - 3, the low
                // byte.
                const int shift = 8 * (b - (first[i] - 3));
                return QByteArray(1, static_cast<char>((static_cast<uint32_t>(k[i]) >> shift) & 0xFF)) + '\x06';
            }
        }
        if (b == 'L') {
            QByteArray reply;
            // The 24-bit count goes out low byte first, then the closing byte.
            for (int i = 0; i < 3; ++i) reply += static_cast<char>((count >> (8 * i)) & 0xFF);
            return reply + '\x06';
        }
        if (b == 'C' || b == 'I') return "\x06";
        return {};
    }
};

class OpticalTest : public MeterTest {
protected:
    void StartMeter() {
        Serve([this](uint8_t b) { return state_.Answer(b); });
        meter_.Port = ptCOM2;
        meter_.Open();
    }
    void SetCount(uint32_t c) {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.count = c;
    }
    QString Reading() {
        QString text;
        meter_.GetReading(text);
        return text;
    }
    OpticalSim state_;
    TOPTICALMETER meter_;
};

}  // namespace

TEST_F(OpticalTest, OpenReadsTheFiveConstantsMostSignificantByteFirst) {
    StartMeter();
    EXPECT_EQ(meter_.K0, 1500000);
    EXPECT_EQ(meter_.K1, 900000);
    EXPECT_EQ(meter_.K2, 2000000);
    EXPECT_EQ(meter_.K3, 1000000);
    EXPECT_EQ(meter_.K4, 4096);
    // Each constant's four commands come from its top byte down, the five constants in turn, then
    // a single 'C'.
    const QByteArray expected("\xB3\xB2\xB1\xB0\xC3\xC2\xC1\xC0\x93\x92\x91\x90\xE3\xE2\xE1\xE0\xA3\xA2\xA1\xA0"
                              "C");
    EXPECT_EQ(instrument_.Received(), expected);
}

TEST_F(OpticalTest, ReadingsConvertTheCountWithTheConstants) {
    state_.k[0] = 2000000;
    state_.k[2] = 2500000;
    state_.k[3] = 1255000;
    state_.k[4] = 0;
    StartMeter();
    SetCount(524288);  // c = K4 + 524288
    // A count equal to the zero point with K4 at 0 reads 0.
    EXPECT_EQ(Reading(), QStringLiteral("0.000"));
    SetCount(2 * 524288);  // 1 x 2.5 / 0.00251
    EXPECT_EQ(Reading(), QStringLiteral("996.016"));
    SetCount(0);
    // A count as far below the zero point as the last one was above it gives the same value
    // negated.
    EXPECT_EQ(Reading(), QStringLiteral("-996.016"));
    QString text = QStringLiteral("x");
    // This meter has no text answer; the string is cleared rather than left as it was.
    meter_.GetResponse1(text);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(OpticalTest, FactorsAndRezeroSendI) {
    StartMeter();
    // Only bytes sent after Open are checked.
    instrument_.ClearReceived();
    meter_.AutoZero();
    meter_.CheckFactors();
    meter_.Rezero();
    // Three calls leave two 'I' bytes, so one of them sends nothing.
    EXPECT_EQ(instrument_.Received(), QByteArray("II"));
    EXPECT_TRUE(meter_.Answered());
}

TEST_F(OpticalTest, SilentMeterKeepsItsDefaultsAndReadsZero) {
    state_.silent = true;
    StartMeter();
    EXPECT_TRUE(meter_.Connected());
    // When the meter never answers, Open keeps the class defaults and still counts as connected.
    EXPECT_EQ(meter_.K0, TOPTICALMETER::kDefaultK0);
    EXPECT_EQ(meter_.K1, TOPTICALMETER::kDefaultK1);
    EXPECT_EQ(meter_.K2, TOPTICALMETER::kDefaultK2);
    EXPECT_EQ(meter_.K3, TOPTICALMETER::kDefaultK3);
    EXPECT_EQ(meter_.K4, TOPTICALMETER::kDefaultK4);
    // The default constants with no count from the meter read 0.
    EXPECT_EQ(Reading(), QStringLiteral("0.000"));
}

TEST_F(OpticalTest, ZeroConstantsFromTheMeterDoNotDivideByZero) {
    state_.k[0] = 0;
    StartMeter();
    EXPECT_EQ(meter_.K0, 0);
    SetCount(2 * 524288);
    // A zero K0 from the meter gives 0 rather than a division by zero.
    EXPECT_EQ(Reading(), QStringLiteral("0.000"));
}
