/*
 * Exercises the ISA card path of the I/O card code against IsaModel, an in-memory model of the
 * card's four 16-bit ports and its data and program memories, handed out through the port I/O
 * factory. Each fixture test opens the card with a small firmware file and lets the model answer
 * commands through its onCommand hook. It then checks the model's memories, the values read back,
 * the message boxes shown and the kind of object IOCardObject reports. A model exists only once
 * OpenIOCard asks the factory for ports, so the fixture's version must be set before opening.
 */
#include "console_test_support.h"

#include "core/program_folder.h"
#include "hardware/adi_card.h"
#include "hardware/fake_card.h"
#include "hardware/io_card.h"
#include "platform/port_io.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The ISA card's registers and memories as its firmware would keep them:
// IDMA address (+0, bit 14 data memory), IDMA data (+2, auto-increment),
// command (+4) and status/control (+6, bit 1 command done).
class IsaModel : public TPortIO {
public:
    explicit IsaModel(int base) : base_(base) {}

    // Reads decode the port by its offset from base_; any offset other than 0, 2, 4 or 6 reads
    // 0xFFFF.
    uint16_t In16(uint16_t port) override {
        switch (port - base_) {
        case 0: return static_cast<uint16_t>(address_);
        // Data reads go through the 14-bit mask, so the address wraps within the 0x4000 words;
        // with the data bit clear, program memory cannot be read back and 0 is returned.
        case 2: return data_ ? dm[address_++ & 0x3FFF] : 0;
        case 4:
            // Reading the command word clears the done flag, so a host that polls status after
            // reading sees bit 1 clear until the next command completes.
            done_ = false;
            return command_;
        // Only the high byte of the last control write comes back; bit 1 carries the done flag and
        // the other low bits read as 0.
        case 6: return static_cast<uint16_t>((control_ & 0xFF00) | (done_ ? 2 : 0));
        default: return 0xFFFF;
        }
    }

    void Out16(uint16_t port, uint16_t value) override {
        switch (port - base_) {
        case 0:
            // Bit 14 of the address word selects data memory; clearing half_ means a new address
            // always restarts a program-memory word pair.
            address_ = value & 0x3FFF;
            data_ = (value & 0x4000) != 0;
            half_ = false;
            break;
        case 2:
            if (data_) {
                dm[address_++ & 0x3FFF] = value;
            } else if (!half_) {
                // Program-memory words take two writes: the first holds the top 16 bits of the
                // 24-bit word.
                high_ = value;
                half_ = true;
            } else {
                const int a = address_++ & 0x3FFF;
                // The second write adds its low byte only, e.g. writes 0x1234 then 0x56 store
                // 0x123456.
                pm[a] = (static_cast<uint32_t>(high_) << 8) | (value & 0xFF);
                half_ = false;
                // Finishing the word at address 0 starts the processor, which is why the loader
                // must write pm[0] last; FirmwareIsLoadedAndStarted expects exactly one start.
                if (a == 0) Start();
            }
            break;
        case 4:
            command_ = value;
            // A silent model never runs the handler or sets done_, so the host waits for a
            // completion that never comes.
            if (silent) break;
            // The handler runs before done_ is set, so the reply is already in data memory when
            // the host sees the command finish.
            if (onCommand) onCommand(value, *this);
            done_ = true;
            break;
        case 6: control_ = value; break;
        default: break;
        }
    }

    // Puts a reply of 32-bit values in one block at 0x1000.
    void Reply(int code, const std::vector<uint32_t>& values) {
        // The reply header sits in dm[256..259]: the command code, 1, the block address 0x1000 and
        // the count of 32-bit values.
        dm[256] = static_cast<uint16_t>(code);
        dm[257] = 1;
        dm[258] = 0x1000;
        dm[259] = static_cast<uint16_t>(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            // Each value takes two data words, high half first: 70000 is stored as 0x0001 then
            // 0x1170.
            dm[0x1000 + 2 * i] = static_cast<uint16_t>(values[i] >> 16);
            dm[0x1000 + 2 * i + 1] = static_cast<uint16_t>(values[i]);
        }
    }

    void Start() {
        // Counts every start so a test can tell a reload (starts of 2 or more) from the first
        // load.
        ++starts;
        dm[511] = 0;
        // The host reads the firmware version from here after start; OldFirmwareIsRefused sets 317
        // and expects a refusal.
        dm[510] = static_cast<uint16_t>(version);
    }

    std::vector<uint16_t> dm = std::vector<uint16_t>(0x4000, 0);
    std::vector<uint32_t> pm = std::vector<uint32_t>(0x4000, 0);
    // Called on each command write unless silent; tests may replace it to script odd replies.
    std::function<void(int, IsaModel&)> onCommand;
    bool silent = false;
    int version = 318;
    int starts = 0;

private:
    int base_;
    int address_ = 0;
    bool data_ = false;
    bool half_ = false;
    uint16_t high_ = 0;
    uint16_t command_ = 0;
    uint16_t control_ = 0;
    bool done_ = false;
};

// FirmwareIsLoadedAndStarted expects this text to leave 0x1234 and 0xABCD at data words 0x100 and
// 0x101 and 0x123456 and 0x654321 at program words 0 and 1.
const char kFirmware[] =
    "\x1b" "Ai\r\n"
    "@DA\r\n0100\r\n1234\r\nABCD\r\n#\r\n"
    "@PA\r\n0000\r\n123456\r\n654321\r\n#\r\n"
    "\x1b" "Ao\r\n";

class IsaCard : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(folder.Path());
        folder.Write("DSP.TXT", kFirmware);
        // The factory only checks that the card asks for 8 ports at 672 and builds a fresh model
        // for each request.
        SetPortIOFactory([this](int base, int count) -> std::unique_ptr<TPortIO> {
            EXPECT_EQ(base, 672);
            EXPECT_EQ(count, 8);
            auto m = std::make_unique<IsaModel>(base);
            // The fixture's version is copied at creation, so a test must change it before
            // OpenIOCard.
            m->version = version;
            m->onCommand = [](int code, IsaModel& model) {
                // A status command answers 96 values, 70000 upwards, which the status reads below
                // index into.
                if (code == kCmdStatus) {
                    std::vector<uint32_t> d(96);
                    for (int i = 0; i < 96; ++i) d[static_cast<size_t>(i)] = static_cast<uint32_t>(70000 + i);
                    model.Reply(code, d);
                } else if (code == kCmdHeadbox) {
                    // dm[256] is tested before Reply overwrites it with the code, so the answer is
                    // 1 only if 1 was there when the command arrived.
                    model.Reply(code, {model.dm[256] == 1 ? 1u : 0u});
                } else if (code == kCmdStimulusStep) {
                    model.Reply(code, {0x200, 1});
                } else {
                    // Any other command only echoes its code, with no block count or values
                    // changed.
                    model.dm[256] = static_cast<uint16_t>(code);
                }
            };
            // The card keeps ownership of the model; the fixture keeps a raw pointer that is only
            // valid until CloseIOCard.
            model = m.get();
            return m;
        });
    }
    void TearDown() override {
        // The card is closed first, while the factory and program folder it was opened with are
        // still set.
        CloseIOCard();
        SetPortIOFactory({});
        SetProgramFolder(QString());
    }
    TestFolder folder;
    FakeClock clock;
    MessageCapture messages;
    IsaModel* model = nullptr;
    int version = 318;
};

TEST_F(IsaCard, FirmwareIsLoadedAndStarted) {
    OpenIOCard(0, 0, "DSP.TXT", QString(), QString());
    EXPECT_TRUE(messages.boxes.empty());
    ASSERT_NE(dynamic_cast<TADICARD*>(IOCardObject()), nullptr);
    // IOCardParam(3, 0, 0) reads 0 after a good load and -1 after every fallback in this file.
    EXPECT_EQ(IOCardParam(3, 0, 0), 0);
    EXPECT_EQ(model->dm[0x100], 0x1234);
    EXPECT_EQ(model->dm[0x101], 0xABCD);
    EXPECT_EQ(model->pm[1], 0x654321u);
    EXPECT_EQ(model->pm[0], 0x123456u);  // written last: it starts the processor
    EXPECT_EQ(model->starts, 1);
}

TEST_F(IsaCard, CommandsAndReplies) {
    OpenIOCard(0, 0, "DSP.TXT", QString(), QString());
    TIOCARD io;  // status through the reply blocks
    EXPECT_EQ(IOCardParam(8, 0, 0), 70000);
    // Index -2 with 4 reads 70092, value 92 of the status reply.
    EXPECT_EQ(IOCardParam(4, -2, 0), 70092);
    EXPECT_EQ(io.CheckHeadbox(1), 1);
    EXPECT_EQ(io.CheckHeadbox(0), 0);

    TStimulusStep steps[2] = {};
    steps[0].levels[0] = 0.5;
    steps[0].duration = 40;
    steps[0].flags = 0x1C5;
    // The stimulus reply {0x200, 1} gives the program address and the count of steps the console
    // takes, so only the first of two steps is written.
    EXPECT_EQ(io.LoadStimulusSequence(4, 2, steps), 1);  // the console takes one step at 0x200
    // Program words are 24 bits with the 16-bit value in the top bits: level 0.5 becomes 32767,
    // stored as 0x7FFF00.
    EXPECT_EQ(model->pm[0x200], (32767u << 8) & 0xFFFFFF);
    EXPECT_EQ(model->pm[0x200 + 10], 40u << 8);
    // Strength 0 gives drive 0 and clears the range bits of both heads.
    EXPECT_EQ(model->pm[0x200 + 4], 0u);
    // Only the bits of the flags above bit 5 are kept: 0x1C5 becomes 0x1C0, then shifted up 8.
    EXPECT_EQ(model->pm[0x200 + 11], (0x1C5u & 0xFFC0u) << 8);
    EXPECT_EQ(model->pm[0x200 + 12], 0u);
}

TEST_F(IsaCard, SilentFirmwareIsReloadedWithABox) {
    OpenIOCard(0, 0, "DSP.TXT", QString(), QString());
    // From here no command completes, so the next command times out and the card reloads its
    // firmware.
    model->silent = true;
    TIOCARD io;
    io.Command6(1);
    ASSERT_GE(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes.back().first, QStringLiteral("DSPCARD ERROR"));
    EXPECT_EQ(messages.boxes.back().second, QStringLiteral("Timout in command 6, IO Card has been reset"));
    // At least two starts on this model show that the firmware was written again.
    EXPECT_GE(model->starts, 2);
}

TEST_F(IsaCard, HostileReplyBlocksAreDropped) {
    OpenIOCard(0, 0, "DSP.TXT", QString(), QString());
    model->onCommand = [](int code, IsaModel& m) {
        m.dm[256] = static_cast<uint16_t>(code);
        m.dm[257] = 3;
        // A block at 0x3FF0 of 0x7FFF values would run far past the 0x4000 data words.
        m.dm[258] = 0x3FF0;
        m.dm[259] = 0x7FFF;  // beyond data memory and the reply buffer
    };
    uint32_t p[1] = {CommandHeader(0, kCmdStatus, 96, 0)};
    // The reply is refused as a whole: no command code is returned and the caller's packet is left
    // as it was.
    EXPECT_EQ(IOCardTransfer(1, p, 1), 0);
    EXPECT_EQ(IOCardObject()->DroppedFrames(), 1);
    EXPECT_EQ(p[0], CommandHeader(0, kCmdStatus, 96, 0));
}

TEST_F(IsaCard, OldFirmwareIsRefused) {
    // Set before opening, since the version is copied into the model when it is created.
    version = 317;
    OpenIOCard(0, 0, "DSP.TXT", QString(), QString());
    ASSERT_EQ(messages.boxes.size(), 2u);
    EXPECT_EQ(messages.boxes[0].first, QStringLiteral("Tamrix DLL error"));
    EXPECT_EQ(messages.boxes[0].second,
              QStringLiteral("The DSP firmware version V3.17 is incorrect. This software release requires version V3.18"));
    EXPECT_EQ(messages.boxes[1].second, QStringLiteral("ADI DSP did not initialise correctly, disabling DSP interface"));
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
    EXPECT_NE(dynamic_cast<TFAKECARD*>(IOCardObject()), nullptr);
}

TEST_F(IsaCard, MissingCardOrFileFallsBack) {
    OpenIOCard(0, 0, "NOFILE.TXT", QString(), QString());
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
    // A factory that gives no ports stands for a missing card; each of the two failed opens adds
    // one box.
    SetPortIOFactory([](int, int) { return std::unique_ptr<TPortIO>(); });
    OpenIOCard(0, 0, "DSP.TXT", QString(), QString());
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
    EXPECT_EQ(messages.boxes.size(), 2u);
}

}  // namespace

namespace {

TEST(PortIO, SystemPortsStayOffUntilSwitchedOn) {
    // With no factory, system port access is off: OpenPortIO gives null and OpenIOCard falls back
    // after a single box.
    SetPortIOFactory({});
    EXPECT_FALSE(PortIOEnabled());
    EXPECT_EQ(OpenPortIO(672, 8), nullptr);
    MessageCapture messages;
    OpenIOCard(0, 0, "DSP.TXT", QString(), QString());
    EXPECT_EQ(IOCardParam(3, 0, 0), -1);
    EXPECT_EQ(messages.boxes.size(), 1u);
    CloseIOCard();
}

}  // namespace
