#include "../hardware/console_test_support.h"

#include "core/date_time.h"
#include "hardware/button_box.h"
#include "hardware/calibration_store.h"
#include "hardware/console_simulation.h"
#include "hardware/io_card.h"
#include "hardware/photometer.h"
#include "simulators/light_meter_view.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {

// The tick clock, moved only by the test.
class ManualClock {
public:
    ManualClock() { SetTickSource([this] { return now; }); }
    ~ManualClock() { SetTickSource({}); }
    int64_t now = 50000;
};

// The USB console on a link to a simulated station, installed as the
// program's card.
class StationTest : public ::testing::Test {
protected:
    void Open(int slot0Kind = 5) {
        station = std::make_unique<TSimulatedStation>(slot0Kind);
        // As OpenIOCard does: the calibration store converts xenon levels.
        OpenCalibrationStore();
        auto* card = new TUSBCARD(station->CreateLink());
        card->OpenDevice();
        ConsoleUnit().card = card;
        ConsoleUnit().cardType = 1;
        console = std::make_unique<TIOCARD>();
    }
    void TearDown() override {
        console.reset();
        CloseIOCard();
    }
    std::vector<int> Kinds() {
        std::vector<int> kinds;
        for (int slot = 0; slot < 6; ++slot) kinds.push_back(console->GetStimulatorType(slot));
        return kinds;
    }

    ManualClock clock;
    std::unique_ptr<TSimulatedStation> station;
    std::unique_ptr<TIOCARD> console;
};

TEST_F(StationTest, DefaultStationCarriesItsDevicesAndSlotZeroOnRequest) {
    Open();
    EXPECT_EQ(Kinds(), (std::vector<int>{5, 6, 0, 1, 2, 4}));
    EXPECT_EQ(console->GetDeviceVersion(3), 318);
    EXPECT_EQ(console->GetDeviceVersion(0), 230);
    EXPECT_EQ(console->GetStimulatorSerial(0), TSimulatedStation::DefaultSerial(5));
    EXPECT_EQ(console->GetDeviceCode(5), TSimulatedStation::DefaultCode(4));
    TearDown();
    Open(7);
    EXPECT_EQ(console->GetStimulatorType(0), 7);
    TearDown();
    Open(3);
    EXPECT_EQ(console->GetStimulatorType(0), 3);
}

TEST_F(StationTest, DevicesComeAndGo) {
    Open();
    station->Unplug(1);
    station->Unplug(5);
    EXPECT_EQ(Kinds(), (std::vector<int>{5, 0, 0, 1, 2, 0}));
    EXPECT_EQ(console->GetStimulatorSerial(1), 0);
    station->Plug(1, 5, 777);
    EXPECT_EQ(console->GetStimulatorType(1), 5);
    EXPECT_EQ(console->GetStimulatorSerial(1), 777);
}

TEST_F(StationTest, EepromImagesAnswerReadsAndWritesOfTheirOwnDevice) {
    Open();
    // Device words: 0 connector 1, 1 the Auravault on connector 2, -1 the Trellix box.
    EXPECT_EQ(console->ReadEEPROMField(0, 1), TSimulatedStation::DefaultSerial(5));
    EXPECT_EQ(console->ReadEEPROMField(1, 1), TSimulatedStation::DefaultSerial(6));
    EXPECT_EQ(console->ReadEEPROMField(5, 1), TSimulatedStation::DefaultSerial(4));
    EXPECT_EQ(console->ReadEEPROMField(0, 0), 0x23);

    // A write at address + 128 lands at the address, one byte a word.
    console->WriteEEPROMField(0, 1 + 128, 1234);
    EXPECT_EQ(station->Eeprom(0)->At(2), 210);
    EXPECT_EQ(station->Eeprom(0)->At(3), 4);
    EXPECT_EQ(console->ReadEEPROMField(0, 1), 1234);
    console->WriteEEPROMField(1, 4, 513);
    EXPECT_EQ(console->ReadEEPROMField(1, 4), 513);
    EXPECT_EQ(station->Eeprom(0)->Writes(), 2);

    // The console takes a device's identity again on a full read.
    EXPECT_EQ(console->GetStimulatorSerial(0), TSimulatedStation::DefaultSerial(5));
    console->ReadAllEEPROM(0, 0);
    EXPECT_EQ(station->ReadAllRequests(), 1);
    console->RequestStatus(true);
    EXPECT_EQ(console->GetStimulatorSerial(0), 1234);
}

TEST_F(StationTest, AnEepromReadOfADeviceNotThereGetsNoReply) {
    Open();
    station->Unplug(0);
    std::vector<uint32_t> reply;
    const uint32_t read[3] = {CommandHeader(0, kCmdCommand66, 1, 2), 0, 1};
    EXPECT_EQ(station->Emulator().Handle(read, 3, reply), 0);
    EXPECT_TRUE(reply.empty());
}

TEST_F(StationTest, AFlashRunCountsDownEachPeriodAndLeavesTheSensorCount) {
    Open();
    const THeadLightModel model = station->Head(0).model;
    console->SetBackgroundLevels(0, false, 0, 0, 0, 0);
    console->SetFlash(0, false, 0, 1.0, 0, 0, 0, 4, 100, 10, 0, 3, 0, 1);
    console->Command8(0, 2);
    console->RequestStatus(true);
    EXPECT_TRUE(console->GetStimulatorFlag(0, 24));
    EXPECT_FALSE(console->GetStimulatorFlag(1, 24));
    EXPECT_EQ(console->GetStimulatorParam(0, 26), 10);
    const int perFlash = static_cast<int>(model.darkCount + model.ledCounts[lrBright][1]);
    clock.now += 350;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetStimulatorParam(0, 26), 7);
    EXPECT_EQ(console->GetStimulatorParam(0, 25), 4 * perFlash);
    clock.now += 650;
    console->RequestStatus(true);
    EXPECT_FALSE(console->GetStimulatorFlag(0, 24));
    EXPECT_EQ(console->GetStimulatorParam(0, 26), 0);
    EXPECT_EQ(console->GetStimulatorParam(0, 25), 10 * perFlash);
    // A stop keeps the reading.
    console->Command8High(0, 255);
    console->RequestStatus(true);
    EXPECT_EQ(console->GetStimulatorParam(0, 25), 10 * perFlash);
}

TEST_F(StationTest, BothHeadsRunTogetherAndReportPackedCounts) {
    Open();
    station->Head(0).model.darkCount = 7;
    station->Head(1).model.darkCount = 9;
    console->SetFlash(2, false, 0, 0, 0, 0, 0, 4, 96, 10, 0, 1, 0, 1);  // all levels 0: the dark count
    console->Command8(2, 2);
    clock.now += 960;
    console->RequestStatus(true);
    EXPECT_FALSE(console->GetStimulatorFlag(2, 24));
    EXPECT_EQ(console->GetStimulatorParam(2, 25), 70 + (90 << 16));
    // A dim flash reads the dim ring; command 25 moves it to the low range.
    console->Command25(0, 1);
    console->SetFlash(0, true, 1.0, 0, 0, 0, 0, 4, 10, 1, 0, 1, 0, 1);
    console->Command8(0, 2);
    clock.now += 10;
    console->RequestStatus(true);
    const THeadLightModel& m = station->Head(0).model;
    EXPECT_EQ(console->GetStimulatorParam(0, 25), static_cast<int>(std::nearbyint(7 + m.ledCounts[lrLow][0])));
}

TEST_F(StationTest, SteadyLevelsFollowCommandFourWithCommandEightCodeOne) {
    Open();
    TSimulatedHead& head = station->Head(1);
    console->SetBackgroundLevels(1, true, 0, 0.5, 0, 0);
    EXPECT_FALSE(head.BackgroundOn());
    console->Command8(1, 1);
    ASSERT_TRUE(head.BackgroundOn());
    EXPECT_EQ(head.BackgroundRange(), lrDim);
    EXPECT_NEAR(head.SteadyLuminanceNow(), 0.5 * head.model.ledLuminance[lrDim][1], 1e-3);
    console->Command8High(2, 255);
    EXPECT_FALSE(head.BackgroundOn());
    EXPECT_EQ(head.SteadyLuminanceNow(), 0.0);
}

TEST_F(StationTest, ContinuousRunStaysUpUntilStopped) {
    Open();
    console->SetFlash(0, false, 1, 0, 0, 0, 0, 4, 20, 0, 0, 0, 0, 1);
    console->Command8(0, 3);
    clock.now += 5000;
    console->RequestStatus(true);
    EXPECT_TRUE(console->GetStimulatorFlag(0, 24));
    EXPECT_EQ(console->GetStimulatorParam(0, 26), 0);
    console->Command8High(0, 3);
    console->RequestStatus(true);
    EXPECT_FALSE(console->GetStimulatorFlag(0, 24));
}

TEST_F(StationTest, ImpedanceSamplesComeEveryHundredMillisecondsOfImpedanceMode) {
    Open();
    TSimulatedAmplifier& amp = station->Amplifier();
    amp.electrodeOhms[2] = {5000, 10000};
    // Calibrated for channel 2: its offsets and gains are its own circuit.
    console->SetAmplifierScaling(2, amp.zeroCount[2][0], amp.tenKCount[2][0], amp.zeroCount[2][1],
                                 amp.tenKCount[2][1], 1068, 1068);
    // Out of impedance mode the counter stands.
    clock.now += 1000;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetParam(31), 0);
    console->SetImpedanceMode(true);
    clock.now += 99;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetParam(31), 0);
    clock.now += 1;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetParam(31), 1);
    const int32_t half = (amp.zeroCount[2][0] + amp.tenKCount[2][0] + 1) / 2;
    EXPECT_EQ(console->GetIndexedParam(2, 27), half);
    EXPECT_EQ(console->GetIndexedParam(2, 28), amp.tenKCount[2][1]);
    EXPECT_NEAR(console->GetIndexedParam(2, 29), 5000, 3);
    EXPECT_EQ(console->GetIndexedParam(2, 30), 10000);
    // Uncalibrated channels (offset = gain) report 0 ohms.
    EXPECT_EQ(console->GetIndexedParam(0, 29), 0);

    // A new impedance shows with the next sample only.
    amp.electrodeOhms[2][1] = 0;
    clock.now += 50;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetIndexedParam(2, 30), 10000);
    clock.now += 250;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetParam(31), 4);
    EXPECT_EQ(console->GetIndexedParam(2, 30), 0);
    // Mode off keeps the counter; a console that stops sampling holds it.
    console->SetImpedanceMode(false);
    clock.now += 500;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetParam(31), 4);
    console->SetImpedanceMode(true);
    amp.sampling = false;
    clock.now += 500;
    console->RequestStatus(true);
    EXPECT_EQ(console->GetParam(31), 4);
    EXPECT_EQ(amp.mainsHz, 0);
    console->SetMainsFrequency(60);
    EXPECT_EQ(amp.mainsHz, 60);
}

TEST_F(StationTest, ServiceReadingsAndCommandTwentyTwo) {
    Open();
    TSimulatedAmplifier& amp = station->Amplifier();
    amp.adcOffset = {5, -3, 0, 0, 7};
    amp.auxAdc = {4095, 100};
    amp.counters = {1, 2, 3, 4, 5, 6};
    // Command 22 answers with its value; the test DACs take their values
    // at sub-command 18.
    EXPECT_EQ(console->Command22(9, -4, 0), -1024);
    console->RequestStatus(true);
    EXPECT_EQ(console->GetIndexedParam(1, 20), 0);
    EXPECT_EQ(console->Command22(18, 0, 0), 0);
    console->RequestStatus(true);
    EXPECT_EQ(console->GetIndexedParam(1, 20), -1024);
    EXPECT_EQ(console->GetIndexedParam(1, 19), -1027);
    EXPECT_EQ(console->GetIndexedParam(4, 19), 7);
    // Calibrating the ADCs takes their offsets away.
    console->CalibrateADCs();
    console->RequestStatus(true);
    EXPECT_EQ(console->GetIndexedParam(4, 19), 0);
    EXPECT_EQ(amp.adcCalibrations, 1);
    console->SetChannelSwitches(3, 1, 0, 0, 1);
    EXPECT_EQ(amp.switchWords[3], (64 + 8) * 256 + 32 + 8);

    EXPECT_EQ(console->GetIndexedParam(-1, 19), 4095);
    EXPECT_EQ(console->GetIndexedParam(-2, 19), 100);
    std::vector<int> counters;
    for (int i = 0; i < 6; ++i) counters.push_back(console->GetIndexedParam(i, 21));
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    console->ClearErrorCounts();
    console->RequestStatus(true);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(console->GetIndexedParam(i, 21), 0) << i;

    // The head box query answers whether the high-gain box is there.
    EXPECT_EQ(console->QueryHeadbox(-1), 0);
    amp.highGainHeadBox = true;
    EXPECT_EQ(console->QueryHeadbox(-1), 1);

    // A step's check asks for the box its test records with (0 the normal
    // one, 1 the high-gain one) and hears whether that one is there; -2
    // switches detection off.
    struct Case {
        bool highGain;
        int32_t asked;
        int answer;
    } const cases[] = {{false, 0, 1}, {false, 1, 0}, {false, -2, 0}, {true, 0, 0}, {true, 1, 1}, {true, -2, 0}};
    for (const Case& c : cases) {
        amp.highGainHeadBox = c.highGain;
        EXPECT_EQ(console->CheckHeadbox(c.asked), c.answer) << "high gain " << c.highGain << ", asked " << c.asked;
    }
}

TEST_F(StationTest, HeadsKeepTheirLedsLightsSoundAndLock) {
    Open();
    TSimulatedHead::Outputs& first = station->Head(0).outputs;
    TSimulatedHead::Outputs& second = station->Head(1).outputs;
    console->Command2(2, 5, 50);
    console->Command2(1, 511, 255);
    EXPECT_EQ(first.ledBits, 5u);
    EXPECT_EQ(first.ledIntensity, 50);
    EXPECT_EQ(second.ledBits, 511u);
    console->SetAdaptationLight(1, 8, 64000);
    EXPECT_EQ(second.adaptationBits, 8u);
    EXPECT_EQ(second.adaptationLevel, 64000);
    EXPECT_EQ(first.adaptationLevel, 0);
    console->Command9(0, 0x77);
    EXPECT_EQ(first.sound, 0x77);
    EXPECT_EQ(first.sounds, 1);

    // The EOG cycle runs from command 8 mode 4 or 12 until a stop.
    console->Command37(2000, 60, false);
    EXPECT_EQ(station->EogCycleSteps().size(), 11u);
    console->Command8(1, 12);
    EXPECT_TRUE(second.eogCycle);
    EXPECT_TRUE(second.eogBuzzer);
    console->Command8High(1, 4);
    EXPECT_FALSE(second.eogCycle);

    // The lock toggles; the status word carries the Auravault's bits.
    second.statusBits = 0x0C;
    console->SetLock(1);
    console->RequestStatus(true);
    EXPECT_EQ(console->GetIndexedParam(1, 31), 0x0D);
    EXPECT_EQ(console->GetIndexedParam(0, 31), 0);
    console->Command24(3);
    EXPECT_EQ(station->CameraWord(), 3);
}

TEST(StationOption, ReadsTheSimulateWordAndItsDevice) {
    struct Case {
        QStringList arguments;
        bool on;
        int kind;
    };
    const std::vector<Case> cases = {
        {{"quellbox"}, false, 5},
        {{"quellbox", "CONFIGURE", "--simulate"}, true, 5},
        {{"quellbox", "--simulate=lanternwisp"}, true, 7},
        {{"quellbox", "--SIMULATE=QVT"}, true, 3},
        {{"huecraft", "--simulate=Auravault"}, true, 6},
        {{"huecraft", "--simulate", "--simulate=none", "CONFIGURE"}, true, 0},  // as scripts/run.sh passes it
        {{"--simulate"}, false, 5},  // the program path is not an option
    };
    for (const Case& c : cases) {
        const TSimulateOption o = ParseSimulateOption(c.arguments);
        EXPECT_EQ(o.on, c.on) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(o.slot0Kind, c.kind) << c.arguments.join(' ').toStdString();
    }
}

TEST(StationOption, NoneLeavesTheFirstConnectorEmpty) {
    ManualClock clock;
    auto run = StartSimulatedStation({"huecraft", "--simulate", "--simulate=NONE"});
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Station().Kind(0), 0);
    EXPECT_EQ(run->Station().Kind(1), 6);
    OpenIOCard(1, 0, QString(), QString(), QString());
    TIOCARD console;
    EXPECT_EQ(console.GetStimulatorType(0), 0);
    EXPECT_EQ(console.GetStimulatorType(3), 1);
    CloseIOCard();
}

TEST(StationOption, TheRunIsTheConsoleThatOpensUntilItEnds) {
    ManualClock clock;
    {
        auto run = StartSimulatedStation({"quellbox", "--simulate=qvt"});
        ASSERT_NE(run, nullptr);
        OpenIOCard(2, 0, QString(), QString(), QString());  // the demonstration card's type
        TIOCARD console;
        EXPECT_EQ(console.GetStimulatorType(0), 3);
        CloseIOCard();
    }
    EXPECT_FALSE(SimulatedConsole());
    EXPECT_EQ(StartSimulatedStation({"quellbox"}), nullptr);
}

// The IL1700 looking at the dome on connector 0, on a clock that steps with
// every look and stands still while the meter's answer waits to be read.
class MeterTest : public StationTest {
protected:
    void SetUp() override {
        Open(slot0Kind);
        SetTickSource([this] {
            if (!station->ServePhotometer(clock.now) && !station->PhotometerBusy()) clock.now += 20;
            return clock.now;
        });
        ASSERT_TRUE(station->AttachPhotometer(QStringLiteral("COM4")));
        meter.Port = ptCOM4;
        meter.Open();
    }
    void TearDown() override {
        meter.Close();
        SetTickSource([this] { return clock.now; });
        StationTest::TearDown();
    }
    double Read() {
        QString text;
        meter.GetReading(text);
        return text.toDouble();
    }
    TIL1700METER meter;
    int slot0Kind = 6;
};

TEST_F(MeterTest, ReadsTheSteadyLightThroughItsSetUp) {
    const THeadLightModel& m = station->Head(0).model;
    meter.AutoZero();
    EXPECT_DOUBLE_EQ(Read(), m.meterDark[msPhotopic]);
    // The dim ring's low range, half the blue drive.
    console->Command25(0, 1);
    console->SetBackgroundLevels(0, true, 0, 0, 0.5, 0);
    console->Command8(0, 1);
    // The head reaches the nearest of its 64000 steps: exactly half.
    const double level = 0.5;
    for (int setup : {msPhotopic, msScotopic, msNoFilter}) {
        station->SetUpMeter(setup);
        const double expected = m.meterDark[setup] + level * m.ledLuminance[lrLow][2] * m.meterResponse[setup][lsBlue];
        EXPECT_NEAR(Read(), expected, expected * 5e-4) << setup;
    }
    // The operator held back keeps the meter as it was.
    station->meterSetupHeldBack = true;
    station->SetUpMeter(msPhotopic);
    EXPECT_EQ(station->MeterSetup(), msNoFilter);
    // The adaptometer's blue bright light.
    console->SetBackgroundLevels(0, true, 0, 0, 0, 0);
    console->Command8(0, 1);
    console->SetAdaptationLight(0, 8, 64000);
    const double blue = m.meterDark[msNoFilter] + m.adaptometerLuminance[3] * m.meterResponse[msNoFilter][lsBlueAdaptometer];
    EXPECT_NEAR(Read(), blue, blue * 5e-4);
    console->SetAdaptationLight(0, 8, 0);
    EXPECT_DOUBLE_EQ(Read(), m.meterDark[msNoFilter]);
}

TEST_F(MeterTest, IntegratesTheFlashesFiredSinceItsLastZero) {
    const THeadLightModel& m = station->Head(0).model;
    // Three flashes of the bright ring's HI-ADC mode at drive 30000.
    console->SetFlash(0, false, 0, 0, 0, 0, 30000.0 / 64000, 4, 1000, 3, 0, 0, 2 + 4 + 0x20, 1);
    console->Command8(0, 2);
    clock.now += 5000;
    meter.AutoZero();
    EXPECT_DOUBLE_EQ(Read(), m.meterDark[msPhotopic]);  // flashes before the zero do not count
    console->Command8(0, 2);
    clock.now += 5000;
    // The drive word 30720 reaches step 30000 again.
    const double drive = 30000;
    const double flash = XenonEnergy(m.xenonCubic[0][1], drive);
    EXPECT_NEAR(XenonCount(m.xenonCubic[0][1], flash), drive, 1e-6);
    const double expected = m.meterDark[msPhotopic] + 3 * flash;
    EXPECT_NEAR(Read(), expected, expected * 5e-4);
    // The dim ring's code gives the dim curve, seen through the scotopic filter.
    station->SetUpMeter(msScotopic);
    meter.AutoZero();
    console->SetFlash(0, false, 0, 0, 0, 0, 1.0, 4, 1000, 1, 0, 0, 1 + 0x20, 1);
    console->Command8(0, 2);
    clock.now += 2000;
    const double dim = m.meterDark[msScotopic] + XenonEnergy(m.xenonCubic[1][0], 64000) * m.meterResponse[msScotopic][lsXenon];
    EXPECT_NEAR(Read(), dim, dim * 5e-4);
}

// With the QVT pattern generator on the connector the meter is held at the
// centre of its monitor: it reads the fixation square in the colour the
// generator was last sent there.
class MonitorMeterTest : public MeterTest {
protected:
    MonitorMeterTest() { slot0Kind = 3; }
};

TEST_F(MonitorMeterTest, ReadsTheColourOfTheFixationSquare) {
    const TSimulatedMonitor& m = station->Monitor();
    meter.AutoZero();
    EXPECT_NEAR(Read(), m.black, 1e-6);
    const double half = 128.0 / 255;
    const struct {
        int32_t r, g, b;
        double expected;
    } cases[] = {
        {255, 0, 0, m.black + m.maximum[0]},
        {0, 255, 0, m.black + m.maximum[1]},
        {0, 0, 255, m.black + m.maximum[2]},
        {128, 128, 128, m.black + m.maximum[0] * std::pow(half, m.gamma[0]) + m.maximum[1] * std::pow(half, m.gamma[1]) +
                            m.maximum[2] * std::pow(half, m.gamma[2])},
        {0, 0, 0, m.black},
    };
    for (const auto& c : cases) {
        // The fixation command with its levels as they are (no gamma tables).
        const int32_t entries[13] = {255, c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b};
        console->LoadColourTable(64 + 7, entries);
        EXPECT_NEAR(Read(), c.expected, c.expected * 5e-4) << c.r << " " << c.g << " " << c.b;
    }
    // Another pattern command leaves the square as it was.
    const int32_t run[14] = {100, 100, 2, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 168};
    console->LoadColourTable(1, run);
    EXPECT_NEAR(Read(), m.black, 1e-6);
}

// On the system clock the meter is answered while its owner processes
// events, as a program does in the photometer's abort check.
TEST(StationInstruments, ThePhotometerAnswersWhileTheProgramProcessesEvents) {
    TSimulatedStation station(5);
    ASSERT_TRUE(station.AttachPhotometer(QStringLiteral("COM3")));
    TIL1700METER meter;
    meter.Port = ptCOM3;
    meter.OnAbortCheck = [](TIL1700METER*) { QCoreApplication::processEvents(); };
    meter.Open();
    QString text;
    meter.GetReading(text);
    EXPECT_EQ(text, QStringLiteral("2.100e-05"));
    EXPECT_EQ(station.MeterSetup(), msPhotopic);
}

TEST(StationInstruments, TheButtonBoxAnswersOnItsSerialPort) {
    TSimulatedStation station;
    if (!station.AttachButtonBox({QStringLiteral("COM3")})) GTEST_SKIP() << "socat is not available";
    TMWX box;
    box.Port = ptCOM3;
    box.Open();
    EXPECT_TRUE(box.Connected());
    EXPECT_EQ(box.MWXGetInfo(1), 0x1234);
    // Lines, beeps and keys of the box.
    box.ShowText(0, QStringLiteral("Line one"));
    box.ShowText(1, QStringLiteral("Two"));
    box.Beep(3, 50, 1000);
    EXPECT_EQ(box.MWXGetInfo(4), 0x42);  // answered after the commands before it
    {
        std::lock_guard<std::mutex> lock(station.ButtonBox().mutex);
        EXPECT_EQ(station.ButtonBox().lines[0], QByteArray("Line one"));
        EXPECT_EQ(station.ButtonBox().lines[1], QByteArray("Two"));
        EXPECT_EQ(station.ButtonBox().beeps, QList<QByteArray>{"341"});
    }
    box.ClearText();
    box.MWXGetInfo(4);
    {
        std::lock_guard<std::mutex> lock(station.ButtonBox().mutex);
        EXPECT_TRUE(station.ButtonBox().lines[0].isEmpty());
    }
    station.PressButtonBoxKey(14);
    QElapsedTimer timer;
    timer.start();
    int key = 0;
    while (key == 0 && timer.elapsed() < 3000) key = box.ReadKey();
    EXPECT_EQ(key, 14);
}

// The IL1700 in front of the heads: flashes add their energy to its
// integral, steady light shows while lit and is held once the levels go
// off, a zero starts the integral again; the detector head chooses the
// vision mode.
TEST(StationInstruments, TheLightMeterReadsTheHeadsThroughTheLightModel) {
    int64_t now = 100000;
    TSimulatedStation station;
    // The meter answers before the clock moves on.
    SetTickSource([&] {
        if (!station.ServePhotometer(now) && !station.PhotometerBusy()) now += 5;
        return now;
    });
    if (!station.AttachLightMeter(QStringLiteral("COM2"))) {
        SetTickSource({});
        GTEST_SKIP() << "no pseudo-terminal";
    }
    auto* card = new TUSBCARD(station.CreateLink());
    card->OpenDevice();
    ConsoleUnit().card = card;
    ConsoleUnit().cardType = 1;
    OpenCalibrationStore();
    TIOCARD io;
    TIL1700METER meter;
    meter.Port = ptCOM2;
    meter.Open();
    ASSERT_TRUE(meter.Connected());
    auto read = [&meter] {
        QString text;
        meter.GetReading(text);
        return text.toDouble();
    };
    meter.AutoZero();
    EXPECT_EQ(read(), 0);

    // Ten dim green flashes of the dome at half drive.
    const TSimulatedHead& dome = station.Head(1);
    io.SetFlash(1, true, 0, 0.5, 0, 0, 0, 4, 100, 10, 0, 1, 0, 1);
    io.Command8(1, 2);
    now += 2000;
    io.RequestStatus(true);
    // 32768 of 65535 is 32000 steps of 64000; the photopic filter sees
    // green as it is.
    const double flash = dome.model.ledLuminance[lrDim][1] * 0.5 * 0.004;
    EXPECT_EQ(dome.model.meterResponse[msPhotopic][lsGreen], 1);
    EXPECT_NEAR(read(), 10 * flash, 1e-9);

    // The bright blue LED lit, then put out: its luminance stays shown.
    io.SetBackgroundLevels(1, false, 0, 0, 1, 0);
    io.Command8(1, 1);
    const double blue = dome.model.ledLuminance[lrBright][2] * dome.model.meterResponse[msPhotopic][lsBlue];
    EXPECT_NEAR(read(), 10 * flash + blue, 1e-7);
    io.SetBackgroundLevels(1, false, 0, 0, 0, 0);
    io.Command8(1, 1);
    EXPECT_NEAR(read(), 10 * flash + blue, 1e-7);

    // The scotopic head: a bright LO-ADC tube flash at a quarter drive gives
    // the energy whose drive the known curve names.
    meter.AutoZero();
    EXPECT_EQ(read(), 0);
    station.MeterView().visionMode = 1;
    io.SetFlash(1, false, 0, 0, 0, 0, 0.25, 4, 1000, 1, 0, 1, 0x25, 1);
    io.Command8(1, 2);
    now += 3000;
    io.RequestStatus(true);
    const double energy = read();
    const double seen = dome.model.meterResponse[msScotopic][lsXenon];
    EXPECT_NEAR(XenonCount(dome.model.xenonCubic[0][0], energy / seen), 16000, 1e-6);

    // What the display shows when told (the meter asks twice).
    station.MeterView().injected = {"1.2x3!", "1.2x3!"};
    EXPECT_THROW(read(), EMeter);
    meter.Close();
    CloseIOCard();
    SetTickSource({});
}

}  // namespace

// The station's converters run on the tick clock: a data request brings
// the samples of the time since the last one at the console rate, and a
// pulse at the trigger input (the pattern card's photodiode) becomes a
// trigger mark where the trigger mode takes an input (the pattern
// stimulator's 1), not where the console makes its own (a flash train's 2).
TEST_F(StationTest, DataRequestsBringTheSamplesOfTheirTimeAndInputTriggersInAnInputMode) {
    struct Block {
        uint32_t samples = 0;
        std::vector<int32_t> marks;  // positions of trigger marks
    };
    for (const uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        TSimulatedStation sim;
        TConsoleEmulator& e = sim.Emulator();
        std::vector<uint32_t> reply;
        const auto send = [&](std::vector<uint32_t> packet) { return e.Handle(packet.data(), int(packet.size()), reply); };
        const auto data = [&] {
            Block b;
            EXPECT_EQ(send({CommandHeader(0, kCmdData, 1, 0)}), kCmdData);
            b.samples = reply.at(1);
            const size_t n = reply.at(0);
            const size_t marks = kDataHeaderWords + n * (kDataChannelWords + b.samples);
            for (size_t i = 0; i < b.samples; ++i)
                if (reply.at(marks + i) == 0x7FFFu) b.marks.push_back(int32_t(i));
            return b;
        };
        std::vector<uint32_t> setup(15, 0);
        setup[0] = CommandHeader(0, kCmdSetupAcquisition, 0, 14);
        setup[1] = 2000;  // console rate (Hz)
        send(setup);
        send({CommandHeader(0, kCmdTriggerOutput, 0, 1), mode});
        send({CommandHeader(0, kCmdResetAcquisition, 0, 1), 1});
        clock.now += 100;
        EXPECT_EQ(data().samples, 200u);
        // A pulse that comes as the next samples are asked for is marked on
        // the first position converted after it.
        clock.now += 50;
        sim.InputTrigger(0);
        const Block before = data();
        EXPECT_EQ(before.samples, 100u);
        EXPECT_TRUE(before.marks.empty());
        clock.now += 50;
        const Block after = data();
        EXPECT_EQ(after.samples, 100u);
        EXPECT_EQ(after.marks, mode == 1 ? std::vector<int32_t>{0} : std::vector<int32_t>{});
        EXPECT_EQ(sim.InputTriggers(), mode == 1 ? 1 : 0);
        // Nothing asked for a long while: no more than a burst at once.
        clock.now += 60000;
        EXPECT_EQ(data().samples, uint32_t(TSimulatedStation::kMaxBurst));
        EXPECT_EQ(data().samples, 0u);
    }
}

namespace {

// The station's console driven by packets as the program sends them, with
// the samples of channel 0 (uV) and the trigger marks of every data
// request kept in one record.
class PacketConsole {
public:
    explicit PacketConsole(TSimulatedStation& sim) : e_(sim.Emulator()) {}
    int Send(std::vector<uint32_t> packet) { return e_.Handle(packet.data(), int(packet.size()), reply_); }
    // The acquisition at 1000 Hz with channel 0 scaled at the shipped ADC
    // scaling, the trigger mode given, started.
    void Start(uint32_t triggerMode) {
        std::vector<uint32_t> setup(15, 0);
        setup[0] = CommandHeader(0, kCmdSetupAcquisition, 0, 14);
        setup[1] = 1000;
        Send(setup);
        Send({CommandHeader(0, kCmdAmplifierScaling, 0, 9), 0, 1, 1, 1, 1, 10680, 0, 10680, 0});
        Send({CommandHeader(0, kCmdTriggerOutput, 0, 1), triggerMode});
        Acquire(true);
    }
    // The acquisition reset that starts (or stops) it.
    void Acquire(bool on) { Send({CommandHeader(0, kCmdResetAcquisition, 0, 1), on ? 1u : 0u}); }
    // Head 0's background lit at `level` of its full drive.
    void LightHead(double level) {
        const uint32_t word = uint32_t(level * 65535);
        Send({CommandHeader(0, kCmdBackground, 0, 6), 0, 0, word, word, word, word});
        Send({CommandHeader(0, kCmdCommand8, 0, 2), 0, 1});
    }
    void Data() {
        ASSERT_EQ(Send({CommandHeader(0, kCmdData, 1, 0)}), kCmdData);
        const size_t n = reply_.at(0), m = reply_.at(1);
        ASSERT_GE(n, 1u);
        EXPECT_EQ(reply_.at(kDataHeaderWords + 1), TConsoleEmulator::kDemoDivisor * 20);
        for (size_t i = 0; i < m; ++i) {
            if (reply_.at(kDataHeaderWords + n * (kDataChannelWords + m) + i) == 0x7FFFu)
                marks.push_back(static_cast<int>(samples.size()));
            samples.push_back(static_cast<int32_t>(reply_.at(kDataHeaderWords + kDataChannelWords + i)) /
                              double(TSimulatedPatient::kCountsPerMicrovolt));
        }
    }
    // The average of the `length` samples from each mark on.
    std::vector<double> Average(int length) const {
        std::vector<double> sum(size_t(length), 0.0);
        int n = 0;
        for (int mark : marks) {
            if (mark + length > int(samples.size())) continue;
            for (int i = 0; i < length; ++i) sum[size_t(i)] += samples[size_t(mark + i)];
            ++n;
        }
        for (double& s : sum) s /= std::max(n, 1);
        return sum;
    }
    std::vector<double> samples;
    std::vector<int> marks;

private:
    TConsoleEmulator& e_;
    std::vector<uint32_t> reply_;
};

// The standing potential (uV per degree) every 100 ms of the tick clock
// over `ms`, the console asked for its data each time.
std::vector<double> FollowEyes(PacketConsole& console, ManualClock& clock, TSimulatedStation& sim, int64_t ms) {
    std::vector<double> seen;
    for (int64_t t = 0; t < ms; t += 100) {
        clock.now += 100;
        console.Data();
        seen.push_back(sim.Patient().MicrovoltsPerDegree());
    }
    return seen;
}

double RootMeanSquare(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum / double(std::max<size_t>(v.size(), 1)));
}

}  // namespace

// What the electrodes bring: after each stimulus the console marks, a
// response locked to it (a VEP after a reversal at the trigger input, an ERG
// after each flash, its size from the flash's energy), in noise locked to
// nothing. Averaging the trials keeps the response and shrinks the noise by
// about the root of their number; with no stimulus nothing is marked and
// nothing comes.
TEST_F(StationTest, ChannelsCarryAResponseLockedToEachStimulusThatAveragingKeeps) {
    constexpr int kTrials = 16;
    struct Case {
        const char* name;
        uint32_t mode;
        TSimulatedPatient::Stimulus kind;
        int extremeMs;  // P100, b-wave
    } cases[] = {{"pattern", 1, TSimulatedPatient::Stimulus::Pattern, 100},
                 {"flash", 2, TSimulatedPatient::Stimulus::Flash, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedStation sim;
        PacketConsole console(sim);
        console.Start(c.mode);
        clock.now += 1000;
        console.Data();
        // No stimulus: a second of noise without a mark.
        EXPECT_TRUE(console.marks.empty());
        EXPECT_NEAR(RootMeanSquare(console.samples), TSimulatedPatient::kNoiseMicrovolts, 0.5);
        double energy = 0;
        if (c.mode == 2) {
            // A train of flashes of the head, 500 ms apart.
            std::vector<uint32_t> flash(15, 0);
            flash[0] = CommandHeader(0, kCmdFlash, 0, 14);
            flash[3] = flash[4] = flash[5] = flash[6] = 0x8000;  // half drive
            flash[8] = 4;                                        // on time (ms)
            flash[9] = 500;                                      // period (ms)
            flash[11] = kTrials;
            console.Send(flash);
            console.Send({CommandHeader(0, kCmdCommand8, 0, 2), 0, 3});
            energy = sim.Head(0).FlashPhotopicEnergy();
            EXPECT_GT(energy, 0.1);
        }
        for (int k = 0; k < kTrials * 5; ++k) {
            if (c.mode == 1 && k % 5 == 0) sim.InputTrigger(0);
            clock.now += 100;
            console.Data();
        }
        ASSERT_EQ(console.marks.size(), size_t(kTrials));
        const std::vector<double> average = console.Average(300);
        std::vector<double> residual, single;
        for (int i = 0; i < 300; ++i) {
            const double model = TSimulatedPatient::Response(c.kind, i, 0, energy);
            residual.push_back(average[size_t(i)] - model);
            single.push_back(console.samples[size_t(console.marks[0] + i)] - model);
        }
        // The response stands out of the noise, as the model has it.
        const double extreme = TSimulatedPatient::Response(c.kind, c.extremeMs, 0, energy);
        EXPECT_GT(std::abs(extreme), 3 * TSimulatedPatient::kNoiseMicrovolts);
        EXPECT_NEAR(average[size_t(c.extremeMs)], extreme, 3.0);
        EXPECT_NEAR(RootMeanSquare(single), TSimulatedPatient::kNoiseMicrovolts, 0.6);
        EXPECT_LT(RootMeanSquare(residual), RootMeanSquare(single) / 2.5);
    }
}

// The eyes follow the EOG LEDs' swing: half a cycle on the left LED, half on
// the right, each reached by a saccade after its LED lights, so the swing's
// EOG is the LEDs' 30 degrees times the standing potential per degree. That
// potential falls in the dark of head 0 to a dark trough and rises in its
// light to a light peak (time-shortened), an Arden ratio of a normal eye.
TEST_F(StationTest, TheEogFollowsTheLedsSwingAndTheLightOfTheHead) {
    TSimulatedStation sim;
    PacketConsole console(sim);
    console.Start(2);
    // Command 37 of a 1 s cycle on the five-LED bar: 500 ms on the outer
    // left LED, 500 ms on the outer right one.
    console.Send({CommandHeader(0, kCmdFixationLeds, 0, 11), 6, 2, 0, 0, 500, 0, 0, 0, 500, 0, 0});
    console.Send({CommandHeader(0, kCmdCommand8, 0, 2), 0, 5});
    for (int k = 0; k < 60; ++k) {
        clock.now += 100;
        console.Data();
    }
    ASSERT_GE(console.marks.size(), 5u);
    // The first cycle starts from the centre, where the eyes fixated.
    console.marks.erase(console.marks.begin());
    const std::vector<double> cycle = console.Average(1000);
    const double perDegree = sim.Patient().MicrovoltsPerDegree();
    // Before the saccade the eyes are still right from the cycle before;
    // after it on the left, then right again.
    EXPECT_NEAR(cycle[100] - cycle[400], 30 * perDegree, 4.0);
    EXPECT_NEAR(cycle[900] - cycle[400], 30 * perDegree, 4.0);
    EXPECT_NEAR(sim.EogLedDegrees(100), -15.0, 1e-9);
    EXPECT_NEAR(sim.EogLedDegrees(600), 15.0, 1e-9);

    // Room light so far; then the head's background lit dark, then bright.
    const double roomLight = sim.Patient().MicrovoltsPerDegree();
    console.LightHead(0);
    EXPECT_EQ(sim.Head(0).SteadyLuminanceNow(), 0.0);
    const std::vector<double> dark = FollowEyes(console, clock, sim, 16 * TSimulatedPatient::kEyeMinuteMs);
    console.LightHead(1);
    EXPECT_GT(sim.Head(0).SteadyLuminanceNow(), 50.0);
    const std::vector<double> lit = FollowEyes(console, clock, sim, 16 * TSimulatedPatient::kEyeMinuteMs);
    const auto trough = std::min_element(dark.begin(), dark.end());
    const auto peak = std::max_element(lit.begin(), lit.end());
    // The trough and the peak come some eye-minutes into their phase, not
    // at its ends.
    EXPECT_LT(*trough, roomLight * 0.8);
    EXPECT_GT(trough - dark.begin(), 20);
    EXPECT_LT(trough - dark.begin(), int(dark.size()) - 20);
    EXPECT_GT(peak - lit.begin(), 20);
    EXPECT_LT(peak - lit.begin(), int(lit.size()) - 20);
    EXPECT_LT(lit.back(), *peak);
    const double arden = *peak / *trough;
    EXPECT_GT(arden, 1.8);
    EXPECT_LT(arden, 2.5);
}

// The eyes are in the light of head 0 only while the console acquires:
// before the acquisition starts and once it stops they are in the room's
// light, however dark the head and however long.
TEST_F(StationTest, TheEyesAreInTheRoomsLightWhileTheConsoleDoesNotAcquire) {
    TSimulatedStation sim;
    PacketConsole console(sim);
    console.Start(2);
    console.Acquire(false);
    const double roomLight = sim.Patient().MicrovoltsPerDegree();
    console.LightHead(0);
    const std::vector<double> before = FollowEyes(console, clock, sim, 30 * TSimulatedPatient::kEyeMinuteMs);
    EXPECT_GT(*std::min_element(before.begin(), before.end()), roomLight * 0.98);
    console.Acquire(true);
    const std::vector<double> dark = FollowEyes(console, clock, sim, 8 * TSimulatedPatient::kEyeMinuteMs);
    EXPECT_LT(dark.back(), roomLight * 0.8);
    console.Acquire(false);
    const std::vector<double> after = FollowEyes(console, clock, sim, 90 * TSimulatedPatient::kEyeMinuteMs);
    EXPECT_NEAR(after.back(), roomLight, roomLight * 0.02);
}
