/*
 * Checks the TIOCARD facade word by word against a RecordingCard, which stores each packet sent
 * together with a mode. A packet's first word carries the command number in its upper 16 bits and
 * a payload length in its low bits; 0x000A000E is command 10 with 14 payload words. Cards flagged
 * readsDeclared get short packets zero-padded to the declared length. Other tests feed a status
 * block into the card and read the decoded values back through IOCardParam and the TIOCARD
 * getters. They also check index limits, the batching counter and the reset of the acquisition
 * bookkeeping. Creating a TIOCARD sends a status request, so tests clear the record before each
 * check.
 */
#include "console_test_support.h"

#include "hardware/console_hooks.h"
#include "hardware/io_card.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Words = std::vector<uint32_t>;

class FacadePackets : public ::testing::Test {
protected:
    void SetUp() override {
        // The facade sends through whatever card ConsoleUnit holds, so each test installs a fresh
        // recorder there.
        card = new RecordingCard();
        ConsoleUnit().card = card;
        ConsoleUnit().cardType = 1;
    }
    void TearDown() override {
        CloseIOCard();
        // The Xenon and gamma hooks are process-wide and would leak into later tests.
        SetXenonDriveFunction({});
        SetPatternGammaFunction({});
    }
    RecordingCard* card = nullptr;
};

// A name for failure output, the call to make, the exact words expected and the mode the card must
// receive.
struct PacketCase {
    const char* name;
    std::function<void(TIOCARD&)> send;
    Words expected;
    int mode;
};

TEST_F(FacadePackets, EveryCommandGoesOutWordForWord) {
    // SetFlash asks this hook for the drive value. Its result 1234 lands in the packet, and its
    // flag bit 2 combines with the given 128 to give 130.
    SetXenonDriveFunction([](int stimulator, double strength, int32_t duration, int32_t& flags) {
        EXPECT_EQ(stimulator, 1);
        EXPECT_DOUBLE_EQ(strength, 2.0);
        EXPECT_EQ(duration, 5);
        flags |= 2;
        return 1234;
    });
    // Narrow arguments keep their low byte (0x101 to 1, 0x1FF to 0xFF). Levels scale by 65535 and
    // round half to even, so 0.5 gives 32767.5, which becomes 32768. In the acquisition set-up
    // each wide value is followed by its bits above 16: 0x23456 then 2, and -1 then 0xFFFF.
    // Amplifier gains are scaled by 10 and rounded half to even: 12.5 becomes 12 and 65536.5
    // becomes 65536.
    const std::vector<PacketCase> cases = {
        {"command 1", [](TIOCARD& c) { c.Command1(2, 3, 4, 0x101, 0x1FF, 1); },
         {0x00010006, 2, 3, 4, 0x01, 0xFF, 1}, 0},
        {"command 2", [](TIOCARD& c) { c.Command2(0x102, 0xFFFF, 0); }, {0x00020003, 2, 0xFFFF, 0}, 0},
        {"lock", [](TIOCARD& c) { c.SetLock(0x1FF); }, {0x00030001, 0xFF}, 0},
        {"background: 1.2 clamps to 65535, -0.5 to 0, 0.5 rounds to even",
         [](TIOCARD& c) { c.SetBackgroundLevels(1, true, 0.5, 1.2, -0.5, 1.0); },
         {0x00040006, 1, 1, 32768, 65535, 0, 65535}, 0},
        {"flash", [](TIOCARD& c) { c.SetFlash(1, true, 0, 0.25, 0.5, 1, 2.0, 10, 15, 3, 4, 5, 128, 0x102); },
         {0x0005000E, 1, 1, 0, 16384, 32768, 65535, 1234, 10, 15, 5, 3, 4, 2, 130}, 0},
        {"monitor input", [](TIOCARD& c) { c.Command6(1); }, {0x00060001, 1}, 0},
        {"input trigger", [](TIOCARD& c) { c.Command7(1, 2, 3, 4, 5); }, {0x00070005, 1, 2, 3, 4, 5}, 0},
        {"command 8", [](TIOCARD& c) { c.Command8(0x105, 7); }, {0x00080002, 5, 7}, 0},
        {"command 8 high", [](TIOCARD& c) { c.Command8High(1, 7); }, {0x00080002, 1, 0x8007}, 0},
        {"sound", [](TIOCARD& c) { c.Command9(0, 72); }, {0x00090002, 0, 72}, 0},
        {"acquisition set-up",
         [](TIOCARD& c) { c.SetupAcquisition(2000, 1000, 0x12345, 0x23456, 4, 0x30001, -1, 15, 50, 3); },
         {0x000A000E, 2000, 0x23456, 0x2, 0x12345, 0x1, 4, 0x30001, 0x3, 0xFFFFFFFF, 0xFFFF, 50, 15, 3, 1000}, 0},
        {"voltage reading", [](TIOCARD& c) { c.SetVoltageReading(4095); }, {0x000B0001, 4095}, 0},
        {"reset acquisition", [](TIOCARD& c) { c.ResetAcquisition(1); }, {0x000C0001, 1}, 0},
        {"head box", [](TIOCARD& c) { c.CheckHeadbox(-2); }, {0x000D0101, 0xFFFFFFFE}, 1},
        {"channel off", [](TIOCARD& c) { c.Command14(3, 0x101); }, {0x000E0002, 3, 1}, 0},
        {"mains", [](TIOCARD& c) { c.SetMainsFrequency(50); }, {0x00110001, 50}, 0},
        {"impedance", [](TIOCARD& c) { c.SetImpedanceMode(true); }, {0x00140001, 1}, 0},
        {"camera", [](TIOCARD& c) { c.Command24(3); }, {0x00180001, 3}, 0},
        {"command 25", [](TIOCARD& c) { c.Command25(0x101, 1); }, {0x00190002, 1, 1}, 0},
        {"command 26", [](TIOCARD& c) { c.Command26(0, 5); }, {0x001A0002, 0, 5}, 0},
        {"amplifier scaling: halves to even",
         [](TIOCARD& c) { c.SetAmplifierScaling(2, 10, 20, 30, 40, 1.25, 6553.65); },
         {0x001C0009, 2, 10, 20, 30, 40, 12, 0, 65536, 1}, 0},
        {"trigger output", [](TIOCARD& c) { c.SetTriggerOutput(1024); }, {0x001F0001, 1024}, 0},
        {"command 32", [](TIOCARD& c) { c.Command32(3); }, {0x00200001, 3}, 0},
        {"LEDs narrow spread", [](TIOCARD& c) { c.Command37(1000, 20, true); },
         {0x0025000B, 6, 2, 0, 0, 296, 140, 128, 140, 296, 0, 0}, 0},
        {"LEDs wide spread", [](TIOCARD& c) { c.Command37(1000, 40, true); },
         {0x0025000B, 8, 0, 217, 97, 79, 72, 70, 72, 79, 97, 217}, 0},
        {"LEDs wide outer pair", [](TIOCARD& c) { c.Command37(7, 40, false); },
         {0x0025000B, 8, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3}, 0},
        {"LEDs narrow outer pair", [](TIOCARD& c) { c.Command37(9, 30, false); },
         {0x0025000B, 6, 2, 0, 0, 4, 0, 0, 0, 4, 0, 0}, 0},
        {"status without waiting", [](TIOCARD& c) { c.RequestStatus(false); }, {0x00406000}, 2},
        {"status with waiting", [](TIOCARD& c) { c.RequestStatus(true); }, {0x00406000}, 1},
    };
    // The constructor's status request is the one packet already recorded.
    TIOCARD io;  // its creation requests the status
    ASSERT_EQ(card->packets.size(), 1u);
    for (const PacketCase& c : cases) {
        card->packets.clear();
        card->modes.clear();
        c.send(io);
        ASSERT_EQ(card->packets.size(), 1u) << c.name;
        EXPECT_EQ(card->packets[0], c.expected) << c.name;
        // Head box and a waiting status request go with mode 1, status without waiting with mode
        // 2, and every other command with mode 0.
        EXPECT_EQ(card->modes[0], c.mode) << c.name;
    }
    EXPECT_EQ(ConsoleUnit().mainsFrequency, 50);
}

TEST_F(FacadePackets, FixationLedsAlwaysAddUpToTheTotal) {
    // Words 2-10 hold the LED levels. With spread on they sum to the total. Without it only an
    // outer pair is lit, each side taking total/2, so 7 gives 3+3 and 9 gives 4+4.
    for (int total : {0, 1, 7, 999, 1000, 12345})
        for (int layout : {20, 40})
            for (bool spread : {false, true}) {
                const auto w = FixationLedWords(total, layout, spread);
                int64_t sum = 0;
                for (int i = 2; i < 11; ++i) sum += static_cast<int32_t>(w[i]);
                EXPECT_EQ(sum, spread ? total : 2 * (total / 2)) << total << " " << layout;
            }
}

// The header 0x00270012 declares 18 payload words, but 16 are sent, making 17 in all. A card that
// reads the declared length gets 19 words.
TEST_F(FacadePackets, ColourTableIsSeventeenWordsPaddedOnlyForCardsThatReadTheDeclaredLength) {
    TIOCARD io;
    card->packets.clear();
    io.LoadColourTable(6, nullptr);
    Words expected(17, 0);
    expected[0] = 0x00270012;
    expected[1] = 1;
    expected[2] = 6;
    ASSERT_EQ(card->packets.size(), 1u);
    EXPECT_EQ(card->packets[0], expected);
    // The ISA and demonstration cards take the payload by its declared length.
    card->readsDeclared = true;
    io.LoadColourTable(6, nullptr);
    expected.resize(19, 0);
    EXPECT_EQ(card->packets.back(), expected);
    card->readsDeclared = false;

    // Bit 6 set: no correction; entries keep their low byte; bits 6-7 of the mode kept.
    card->packets.clear();
    const int32_t entries[7] = {0x101, 2, 3, 4, 5, 6, 0x7FF};
    io.LoadColourTable(0xC4, entries);
    expected = Words(17, 0);
    expected[0] = 0x00270012;
    expected[1] = 8;
    expected[2] = 0xC4;
    const Words low = {1, 2, 3, 4, 5, 6, 0xFF};
    std::copy(low.begin(), low.end(), expected.begin() + 3);
    EXPECT_EQ(card->packets[0], expected);
}

TEST_F(FacadePackets, ColourTableGammaCorrection) {
    // Only the low byte is used as the stimulator serial, so 0x10077 is looked up as 0x77.
    card->ConsoleParameterTable[24] = 0x10077;  // device slot 0 serial
    int askedSerial = -1;
    SetPatternGammaFunction([&](int serial, int index, uint32_t& word) {
        askedSerial = serial;
        word = 0xA0000000u | (static_cast<uint32_t>(index) << 16) | (static_cast<uint32_t>(index + 1) << 8) |
               static_cast<uint32_t>(index + 2);
        return true;
    });
    TIOCARD io;
    card->packets.clear();
    const int32_t entries[7] = {9, 5, 5, 5, 10, 20, 30};
    io.LoadColourTable(4, entries);
    ASSERT_EQ(card->packets.size(), 1u);
    const Words& p = card->packets[0];
    EXPECT_EQ(askedSerial, 0x77);
    EXPECT_EQ(p[3], 9u);  // entry 0 is not corrected
    EXPECT_EQ(Words(p.begin() + 4, p.begin() + 7), (Words{0xA0, 0xA0, 0xA0}));
    // Each of an unequal triple takes its own byte of its gamma word.
    EXPECT_EQ(Words(p.begin() + 7, p.begin() + 10), (Words{12, 21, 30}));

    // Without a calibration record nothing changes.
    SetPatternGammaFunction([](int, int, uint32_t&) { return false; });
    card->packets.clear();
    io.LoadColourTable(4, entries);
    EXPECT_EQ(Words(card->packets[0].begin() + 3, card->packets[0].begin() + 10), (Words{9, 5, 5, 5, 10, 20, 30}));
}

// The header declares 5 payload words but only 1 is given; a readsDeclared card gets 4 zero words
// added, 6 in all.
TEST_F(FacadePackets, ShortPacketsArePaddedOnlyForCardsThatReadTheDeclaredLength) {
    uint32_t p[2] = {CommandHeader(0, 7, 0, 5), 11};
    IOCardCommand(2, p, 0);
    card->readsDeclared = true;
    IOCardCommand(2, p, 0);
    ASSERT_EQ(card->packets.size(), 2u);
    EXPECT_EQ(card->packets[0], (Words{0x00070005, 11}));
    EXPECT_EQ(card->packets[1], (Words{0x00070005, 11, 0, 0, 0, 0}));
}

TEST_F(FacadePackets, ConsoleParametersCheckTheirIndex) {
    TIOCARD io;
    // 7 is stored as 5 while 3 is kept, and setting parameters 10 and 11 leaves parameter 9 alone.
    io.SetConsoleParam(9, 7);
    EXPECT_EQ(io.GetParam(9), 5);
    io.SetConsoleParam(9, 3);
    EXPECT_EQ(io.GetParam(9), 3);
    io.SetConsoleParam(10, 1);
    io.SetConsoleParam(11, 1);
    EXPECT_EQ(io.GetParam(9), 3);
    EXPECT_EQ(io.GetParam(10), 1);  // card type
    io.SetConsoleParam(8, 0x300);
    EXPECT_EQ(io.GetParam(8), 0x300);
    ConsoleUnit().portBase = 672;

    // Filling the table with 7 shows that an out-of-range index returns 0 instead of reading the
    // table.
    for (int i = 0; i < kConsoleParameterCount; ++i) card->ConsoleParameterTable[i] = 7;
    for (int number : {4, 5, 18, 19, 20, 21}) {
        EXPECT_EQ(IOCardParam(number, 5, 0), 0) << number;
        EXPECT_EQ(IOCardParam(number, -3, 0), 0) << number;
        EXPECT_EQ(IOCardParam(number, 1 << 30, 0), 0) << number;
    }
    EXPECT_EQ(IOCardParam(6, 6, 0), 0);
    EXPECT_EQ(IOCardParam(8, 6, 0), 0);
    // 0x105 is cut to index 5, a valid slot, while 6 is past the six device slots.
    EXPECT_EQ(IOCardParam(8, 0x105, 0), 7);  // the index is taken as a byte
    EXPECT_EQ(IOCardParam(14, 3, 0), 0);
    EXPECT_EQ(IOCardParam(23, 2, 0), 0);
    EXPECT_EQ(IOCardParam(99, 0, 0), 0);
    EXPECT_FALSE(io.GetStimulatorFlag(0, 23));
    EXPECT_EQ(io.GetIndexedParam(0, 22), 0);
    EXPECT_EQ(io.GetStimulatorParam(0, 24), 0);
}

TEST_F(FacadePackets, BatchingParameterCountsUpAndDown) {
    TIOCARD io;
    // Parameter 22 counts calls up on true and down on false, never below zero: two trues and
    // three falses leave 0. Parameter 21 does not touch the count.
    io.SetParam(22, true);
    io.SetParam(22, true);
    EXPECT_EQ(IOCardParam(7, 0, 0), 2);
    io.SetParam(22, false);
    io.SetParam(22, false);
    io.SetParam(22, false);
    EXPECT_EQ(IOCardParam(7, 0, 0), 0);
    io.SetParam(21, true);
    EXPECT_EQ(IOCardParam(7, 0, 0), 0);
}

TEST_F(FacadePackets, StatusBlockLandsInTheParameters) {
    // Decoding the 96-word block spreads it over the table. Each device slot takes four
    // consecutive values (1000 + 4s), and each channel takes seven (1040 + 7c).
    const Words d = NumberedStatus();
    ASSERT_TRUE(card->DecodeReply(kCmdStatus, d.data(), 96));
    TIOCARD io;
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(IOCardParam(8, s, 0), 1000 + 4 * s);
        EXPECT_EQ(io.GetDeviceVersion(s), 1001 + 4 * s);
        EXPECT_EQ(io.GetDeviceCode(s), 1002 + 4 * s);
        EXPECT_EQ(io.GetStimulatorSerial(s), 1003 + 4 * s);
    }
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(io.GetIndexedParam(c, 19), 1040 + 7 * c);
        EXPECT_EQ(io.GetIndexedParam(c, 20), 1041 + 7 * c);
        EXPECT_EQ(io.GetIndexedParam(c, 29), 1042 + 7 * c);
        EXPECT_EQ(io.GetIndexedParam(c, 30), 1043 + 7 * c);
        EXPECT_EQ(io.GetIndexedParam(c, 27), 1044 + 7 * c);
        EXPECT_EQ(io.GetIndexedParam(c, 28), 1045 + 7 * c);
        EXPECT_EQ(card->ConsoleParameterTable[67 + c], 1046 + 7 * c);
    }
    const int firstHalf[4] = {1075, 1076, 1077, 1078};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(IOCardParam(14 + k, 0, 0), firstHalf[k]);
        EXPECT_EQ(IOCardParam(14 + k, 1, 0), firstHalf[k] + 4);
        // Index 2 combines both halves, second << 16 plus first; for k = 0 that is (1079 << 16) +
        // 1075.
        EXPECT_EQ(IOCardParam(14 + k, 2, 0), ((firstHalf[k] + 4) << 16) + firstHalf[k]);
    }
    EXPECT_EQ(io.GetParam(18), 1083);
    EXPECT_EQ(io.GetParam(17), 1084);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(io.GetIndexedParam(i, 21), 1085 + i);
    EXPECT_EQ(IOCardParam(4, -1, 0), 1091);
    EXPECT_EQ(IOCardParam(4, -2, 0), 1092);
    EXPECT_EQ(io.GetParam(31), 1093);
    EXPECT_EQ(io.GetIndexedParam(0, 31), 1094);
    EXPECT_EQ(io.GetIndexedParam(1, 31), 1095);
    EXPECT_EQ(io.GetParam(36), 1078);
    EXPECT_TRUE(io.GetStimulatorFlag(1, 24));
    EXPECT_EQ(io.GetStimulatorParam(0, 25), 1076);
    EXPECT_EQ(io.GetStimulatorParam(1, 26), 1081);
}

TEST_F(FacadePackets, ResetAcquisitionClearsTheRingBookkeeping) {
    // Entries 99 and 106 sit just outside the range the reset clears; they stay 55 while 100-105
    // become 0 and the trigger position becomes -1.
    for (int i = 99; i <= 106; ++i) card->ConsoleParameterTable[i] = 55;
    ConsoleUnit().triggerPosition = 17;
    TIOCARD io;
    io.ResetAcquisition(1);
    EXPECT_EQ(card->ConsoleParameterTable[99], 55);
    for (int i = 100; i <= 105; ++i) EXPECT_EQ(card->ConsoleParameterTable[i], 0) << i;
    EXPECT_EQ(card->ConsoleParameterTable[106], 55);
    EXPECT_EQ(ConsoleUnit().triggerPosition, -1);
}

}  // namespace
