/*
 * Checks the service commands of TIOCARD and the EEPROM field reads and writes against
 * ScriptedCard, which records every packet and its wait mode and answers from two maps. Expected
 * packets are compared word for word, so byte order, address offsets, device words and the refusal
 * of values too large for a field are all pinned down. A missing scripted answer stands for a
 * device that never replies and must give 0. The last test opens a USB console over a loopback
 * link instead of a card.
 */
#include "console_test_support.h"

#include "hardware/console_simulation.h"
#include "hardware/eeprom_fields.h"
#include "hardware/io_card.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using Words = std::vector<uint32_t>;

// A card that records every packet and answers the awaited replies from a
// script: EEPROM reads (command 66) by address, the others by command.
class ScriptedCard : public RecordingCard {
public:
    // The base class records the packet and its wait mode before any reply is looked up.
    int Transfer(const uint32_t* packet, int words, int waitMode) override {
        RecordingCard::Transfer(packet, words, waitMode);
        const TCommandHeader h = SplitHeader(packet[0]);
        // Commands that expect no reply get 0 whatever the maps hold.
        if (h.replyLength == 0) return 0;
        uint32_t answer = 0;
        if (h.command == kCmdCommand66) {
            // EEPROM reads are answered by the address in the packet's third word, not by command
            // code.
            const auto it = bytes.find(static_cast<int>(packet[2]));
            // An address missing from the map gets no reply, as a device that stops answering
            // would.
            if (it == bytes.end()) return 0;
            answer = it->second;
        } else {
            const auto it = replies.find(h.command);
            if (it == replies.end()) return 0;
            answer = it->second;
        }
        // The reply holds one value; returning the command code tells the caller that its reply
        // came.
        ReplyBuffer()[1] = 1;
        ReplyBuffer()[2] = answer;
        return h.command;
    }
    // The hardware kind the status block reports for a slot.
    void SetKind(int slot, int kind) { ConsoleParameterTable[12 + slot] = kind; }
    // EEPROM values by address; only their low 8 bits are meant to count.
    std::map<int, uint32_t> bytes;
    // Replies by command code for every command other than EEPROM reads.
    std::map<int, uint32_t> replies;
};

class ServiceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // ConsoleUnit takes the raw card, so the test opens no card through OpenIOCard.
        card = new ScriptedCard();
        ConsoleUnit().card = card;
        ConsoleUnit().cardType = 1;
    }
    void TearDown() override { CloseIOCard(); }
    ScriptedCard* card = nullptr;
    MessageCapture messages;
};

TEST_F(ServiceCommands, EveryServiceCommandGoesOutWordForWord) {
    card->replies = {{kCmdHeadbox, 0x1201}, {kCmdCommand22, 0xBEEF}};
    // The TIOCARD is made before the records are cleared, since making one sends its own status
    // request.
    TIOCARD c;
    card->packets.clear();
    card->modes.clear();
    EXPECT_EQ(c.QueryHeadbox(-1), 1);  // the low byte of the reply
    c.Command16();
    c.SetAdaptationLight(1, 8, 64000);
    // The second word 0x12FF keeps 0x12 as its high byte and only the low byte of 0x1FF.
    EXPECT_EQ(c.Command22(9, 0x12, 0x1FF), 0xBEEF);
    EXPECT_EQ(c.CalibrateADCs(), 0xBEEF);
    c.SetChannelSwitches(2, 1, 0, 0, 1);
    c.SetChannelSwitches(5, 1, 1, 1, 1);  // no such channel: nothing sent
    c.ReadAllEEPROM(1, 0);
    c.ClearErrorCounts();
    // Nine calls give eight packets, since channel 5 sends nothing.
    const std::vector<Words> expected = {
        {0x000D0101, 0xFFFFFFFF},       {0x00100000},
        {0x00120003, 1, 8, 64000},      {0x00160102, 9, 0x12FF},
        {0x00160102, 7, 0},             {0x00160102, 13, (64 + 4) * 256 + (32 + 4)},
        {0x00170002, 1, 128},           {0x001B0001, 1},
    };
    ASSERT_EQ(card->packets, expected);
    // The commands with a reply wait for it; the others do not.
    EXPECT_EQ(card->modes, (std::vector<int>{1, 0, 0, 1, 1, 1, 0, 0}));
}

TEST_F(ServiceCommands, AWaitedReplyThatNeverComesGivesZero) {
    TIOCARD c;
    // With no replies scripted, every awaited reply comes back as 0.
    EXPECT_EQ(c.QueryHeadbox(-1), 0);
    EXPECT_EQ(c.Command22(7, 0, 0), 0);
}

struct ReadCase {
    int slot;
    int kind;
    int index;
    uint32_t device;
    std::vector<int> addresses;  // in the order read
};

TEST_F(ServiceCommands, AFieldIsReadFromItsLastAddressDownWithTheDeviceWordOfItsKindAndSlot) {
    const std::vector<ReadCase> cases = {
        {0, 5, 1, 0, {3, 2}},            // Glintrover serial, connector 1
        {1, 5, 1, 1, {3, 2}},            // the same head on connector 2
        {1, 6, 12, 1, {11, 10}},         // Auravault ADC value
        {1, 7, 0, 0, {1}},               // a Lanternwisp is always device 0
        {5, 4, 1, 0xFFFFFFFF, {3, 2}},   // the Trellix box is device -1
        {0, 3, 4 + 128, 0, {6, 5}},      // bit 7 of the index does not move reads
    };
    for (const ReadCase& c : cases) {
        card->packets.clear();
        card->SetKind(c.slot, c.kind);
        // Every address any case reads is answered, so each read runs to its end.
        card->bytes = {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {10, 0}, {11, 0}};
        // Reads the field with no write; each case expects one packet per address, highest first.
        AccessEEPROMField(c.slot, false, c.index, 0);
        std::vector<Words> expected;
        for (int a : c.addresses) expected.push_back({0x00420102, c.device, static_cast<uint32_t>(a)});
        EXPECT_EQ(card->packets, expected) << "slot " << c.slot << " kind " << c.kind;
    }
}

TEST_F(ServiceCommands, ReadValuesCountLowBytesFirstAddressLowest) {
    card->SetKind(0, 7);
    TIOCARD c;
    // Only the low 8 bits of a reply count.
    card->bytes = {{1, 0x1723}, {2, 0xFFD2}, {3, 0x04}, {14, 123}, {15, 0}, {18, 0x164}};
    // Only the low byte of 0x1723 counts: 0x23.
    EXPECT_EQ(c.ReadEEPROMField(0, 0), 0x23);
    // Field 1 takes addresses 2 and 3, low byte first: 0xD2 + 0x04 × 256 = 1234.
    EXPECT_EQ(c.ReadEEPROMField(0, 1), 1234);
    // 123 at address 14 with 0 above it, read through the field's scale, gives 12.3.
    EXPECT_DOUBLE_EQ(c.ReadEEPROMField(0, 9), 12.3);
    // 0x164 keeps only 0x64 = 100, which at scale 200 gives 0.5.
    EXPECT_DOUBLE_EQ(c.ReadEEPROMField(0, 6), 0.5);
    const auto table = EepromFieldTable(7);
    // The same field values as text: 0x23 shows as a version, V2.3.
    EXPECT_EQ(EepromValueText(table[0], 0x23), QStringLiteral("V2.3"));
    EXPECT_EQ(EepromValueText(table[1], 1234), QStringLiteral("1234"));
    EXPECT_EQ(EepromValueText(table[9], 12.3), QStringLiteral("12.3"));
}

TEST_F(ServiceCommands, ADeviceThatStopsAnsweringReadsZero) {
    card->SetKind(0, 5);
    card->bytes = {{3, 0x12}};  // byte 2 never answers
    TIOCARD c;
    // Address 3 is read first and answers, but address 2 does not, so the whole field reads 0
    // rather than 0x1200.
    EXPECT_EQ(c.ReadEEPROMField(0, 1), 0);
}

TEST_F(ServiceCommands, WritesGoLowByteFirstShiftedAfterEachByteAndPlus128WhenAsked) {
    TIOCARD c;
    card->SetKind(0, 5);
    card->packets.clear();
    c.WriteEEPROMField(0, 1 + 128, 1234);
    // Address 1 + 128 = 129 plus one gives 130; 1234 goes out whole, then 1234 >> 8 = 4 at the
    // next address.
    EXPECT_EQ(card->packets, (std::vector<Words>{{0x00130003, 0, 130, 1234}, {0x00130003, 0, 131, 4}}));
    card->SetKind(0, 7);
    card->packets.clear();
    c.WriteEEPROMField(0, 6 + 128, 0.5);  // scale 200
    // 0.5 × 200 = 100 at address 18 + 128 = 146.
    EXPECT_EQ(card->packets, (std::vector<Words>{{0x00130003, 0, 146, 100}}));
    card->SetKind(1, 6);
    card->packets.clear();
    c.WriteEEPROMField(1, 4, 40000);
    // Slot 1 gives device word 1; with no +128, 40000 goes to 17 and 40000 >> 8 = 156 to 18.
    EXPECT_EQ(card->packets, (std::vector<Words>{{0x00130003, 1, 17, 40000}, {0x00130003, 1, 18, 156}}));
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(ServiceCommands, AValueOutsideTheFieldsBytesIsRefusedWithAMessage) {
    TIOCARD c;
    card->SetKind(0, 5);
    card->packets.clear();
    c.WriteEEPROMField(0, 4 + 128, 300);    // "Dim DAC (255)" would have stored 44
    c.WriteEEPROMField(0, 1 + 128, 65536);  // two bytes of serial number
    // Below the range: a negative value is refused too.
    c.WriteEEPROMField(0, 7 + 128, -1);
    EXPECT_TRUE(card->packets.empty());
    ASSERT_EQ(messages.boxes.size(), 3u);
    EXPECT_EQ(messages.boxes[0].second, QStringLiteral("The value 300 does not fit \"Dim DAC (255)\": it takes 0 to 255"));
    // 65535 is the largest two-byte value and goes out as two packets.
    c.WriteEEPROMField(0, 1 + 128, 65535);
    EXPECT_EQ(card->packets.size(), 2u);
    // A one-byte field at scale 200 tops out at 255 / 200 = 1.275.
    EXPECT_DOUBLE_EQ(EepromValueMaximum(EepromFieldTable(7)[6]), 1.275);
}

TEST_F(ServiceCommands, AKindWithoutATableOrAnIndexOutsideItDoesNothing) {
    TIOCARD c;
    card->SetKind(3, 1);  // the DSP has no EEPROM table
    card->SetKind(0, 5);
    card->packets.clear();
    EXPECT_EQ(c.ReadEEPROMField(3, 0), 0);
    c.WriteEEPROMField(3, 0, 1);
    // Index 13 lies outside the kind 5 table, so reads give 0 and writes send nothing.
    EXPECT_EQ(c.ReadEEPROMField(0, 13), 0);
    c.WriteEEPROMField(0, 13 + 128, 1);
    EXPECT_TRUE(card->packets.empty());
}

TEST(SimulatedConsole, OpensTheUsbConsoleOnItsLinkWhateverTheCardTypeAndIsOffByDefault) {
    EXPECT_FALSE(SimulatedConsole());
    TConsolePeer peer;
    // Any link factory switches the simulation on; the loopback joins the console to peer.
    SetSimulatedConsole([&peer] { return std::make_unique<TLoopbackLink>(peer); });
    OpenIOCard(0, 672, QStringLiteral("TAMRIX.S19"), QString(), QString());
    EXPECT_EQ(ConsoleUnit().cardType, 1);
    ASSERT_NE(dynamic_cast<TUSBCARD*>(IOCardObject()), nullptr);
    TIOCARD c;  // asks the peer for its status
    EXPECT_FALSE(peer.Packets().empty());
    CloseIOCard();
    // Clearing the factory switches the simulation off again for later tests.
    SetSimulatedConsole({});
    EXPECT_FALSE(SimulatedConsole());
}

}  // namespace
