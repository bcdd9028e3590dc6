/*
 * Drives a card through 16-bit port IO, where offset 0 selects a memory address (data memory when
 * kDataSelect is set), offset 2 moves a word, and offsets 4 and 6 carry commands and status.
 * LoadFirmware parses a text image into data and program memory, starts the card and reads its
 * version. Transfer places a command's payload in data memory from address 256, starts it and
 * collects the reply blocks the card lists. LoadSequence writes stimulus steps into program memory
 * at an address the card reports. Ports() must succeed before In or Out, and cardStarted gates
 * both Transfer and LoadSequence.
 */
#include "hardware/adi_card.h"

#include "core/message_hook.h"
#include "core/rounding.h"
#include "hardware/console_hooks.h"
#include "hardware/console_packets.h"
#include "hardware/console_unit.h"
#include "hardware/console_wait.h"
#include "hardware/srecord_image.h"

#include <QBuffer>
#include <algorithm>

namespace {
// Set on an address to reach data memory; program writes leave it clear.
constexpr int kDataSelect = 0x4000;
constexpr int kMemoryWords = 0x4000;  // 14-bit IDMA addresses
}  // namespace

TADICARD::TADICARD() = default;
TADICARD::~TADICARD() = default;

bool TADICARD::Ports() {
    // The eight ports are opened once and reused by every later call.
    if (!io_) io_ = OpenPortIO(ConsoleUnit().portBase, 8);
    return io_ != nullptr;
}

// The 16-bit read is sign-extended, so 0xFFFF comes back as -1; callers mask with 0xFFFF where
// they need the raw word.
int32_t TADICARD::In(int offset) {
    return static_cast<int16_t>(io_->In16(static_cast<uint16_t>(ConsoleUnit().portBase + offset)));
}

void TADICARD::Out(int offset, int value) {
    io_->Out16(static_cast<uint16_t>(ConsoleUnit().portBase + offset), static_cast<uint16_t>(value));
}

// Writes, then selects address 0 and reads it, then reads the address back; after three mismatched
// read-backs it gives up without reporting.
void TADICARD::DataWrite(int address, int value) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        Out(0, (address & 0x3FFF) | kDataSelect);
        Out(2, value);
        Out(0, kDataSelect);
        In(2);
        Out(0, (address & 0x3FFF) | kDataSelect);
        if ((In(2) & 0xFFFF) == (value & 0xFFFF)) return;
    }
}

// Returns once two reads of the address agree, with a read of address 0 between them; after three
// disagreements it returns the last read.
int TADICARD::DataRead(int address) {
    int32_t value = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Out(0, (address & 0x3FFF) | kDataSelect);
        const int32_t first = In(2);
        Out(0, kDataSelect);
        In(2);
        Out(0, (address & 0x3FFF) | kDataSelect);
        value = In(2);
        if (value == first) break;
    }
    return value;
}

// A 24-bit program word goes out as two 16-bit writes: 0x123456 writes 0x1234 and then 0x3456.
// Nothing is read back.
void TADICARD::ProgramWrite(int address, uint32_t value) {
    Out(0, address & 0x3FFF);
    Out(2, static_cast<int>((value >> 8) & 0xFFFF));
    Out(2, static_cast<int>(value & 0xFFFF));
}

// Pulses port 6 from 0 to 1, then writes 0x6901 and expects 0x69 in the high byte of the reply.
bool TADICARD::Probe() {
    if (!Ports()) return false;
    Out(6, 0);
    WaitMs(100);
    Out(6, 1);
    WaitMs(100);
    In(6);
    Out(6, 0x6901);
    return ((In(6) >> 8) & 0xFF) == 0x69;
}

int TADICARD::LoadFirmware(const QString& file) {
    QByteArray bytes;
    if (!ReadFirmwareFile(file, bytes) || !Probe()) return 0;
    QBuffer f(&bytes);
    f.open(QIODevice::ReadOnly);
    auto nextLine = [&](QByteArray& line) {
        if (f.atEnd()) return false;
        // readLine(258) returns at most 257 characters.
        line = f.readLine(258);
        // A longer line is cut at 257 characters; the rest is skipped.
        if (!line.endsWith('\n') && !f.atEnd()) {
            char c = 0;
            while (f.getChar(&c) && c != '\n') {
            }
        }
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        return true;
    };
    int result = 0;
    int state = 0;
    bool heldBack = false;
    uint32_t word0 = 0;
    QByteArray line;
    while (nextLine(line)) {
        // An escape line with 'i' third resets the state and one with 'o' starts the card; "@D"
        // and "@P" open a data or program block; any other line resets the state.
        if (!line.isEmpty() && line[0] == 27) {
            if (line.size() > 2 && line[2] == 'i') state = 0;
            else if (line.size() > 2 && line[2] == 'o') state = 1;
        } else if (!line.isEmpty() && line[0] == '@') {
            if (line.size() > 1 && line[1] == 'D') state = 2;
            else if (line.size() > 1 && line[1] == 'P') state = 3;
        } else {
            state = 0;
        }
        if (state == 2 || state == 3) {
            QByteArray text;
            // A block is a hex address line, then hex words until a line starting with '#'. A bad
            // address stops loading with result 0, and an unparsable word is skipped without
            // advancing the address.
            if (!nextLine(text)) break;
            bool ok = false;
            int address = static_cast<int>(text.trimmed().toUInt(&ok, 16));
            if (!ok) break;
            while (nextLine(text) && !text.startsWith('#')) {
                const uint32_t v = text.trimmed().toUInt(&ok, 16);
                if (!ok) continue;
                if (state == 2) {
                    DataWrite(address, static_cast<int>(v & 0xFFFF));
                } else if ((address & 0x3FFF) == 0) {
                    heldBack = true;
                    word0 = v & 0xFFFFFF;
                } else {
                    ProgramWrite(address, v & 0xFFFFFF);
                }
                ++address;
            }
        } else if (state == 1) {
            // The card is started by setting word 511 to 0xFFFF and writing word 0. Once word 511
            // reads back as 0, word 510 holds the version.
            DataWrite(511, 0xFFFF);
            if (heldBack) ProgramWrite(0, word0);
            WaitMs(kStartWaitMs);
            if (DataRead(511) == 0) result = DataRead(510);
            break;
        }
    }
    // An image without a start line, or a card that never clears word 511, leaves the card marked
    // as not started.
    ConsoleUnit().cardStarted = result != 0;
    return result;
}

// A version below 1 fails with no message. Otherwise 318 formats as V3.18: 318/100 is 3, 18/10 is
// 1 and 318%10 is 8.
bool TADICARD::Initialise(int, const QString& programFile, const QString&) {
    firmwareFile_ = programFile;
    const int version = LoadFirmware(programFile);
    if (version < 1) return false;
    if (version >= kMinimumVersion) return true;
    ShowMessageBox(QStringLiteral("Tamrix DLL error"),
                   QStringLiteral("The DSP firmware version V%1.%2%3 is incorrect. This software release requires "
                                  "version V3.18")
                       .arg(version / 100)
                       .arg((version % 100) / 10)
                       .arg(version % 10),
                   48);
    return false;
}

bool TADICARD::Reset(int) { return true; }
// The value is only stored here.
void TADICARD::SetBatching(int on) { batchingCounter = on; }

int TADICARD::Transfer(const uint32_t* packet, int words, int) {
    if (!ConsoleUnit().cardStarted || words <= 0 || !packet || !io_) return 0;
    const TCommandHeader h = SplitHeader(packet[0]);
    In(4);
    // Only the low 16 bits of each payload word are written, and never more than the packet holds
    // after its header.
    for (int i = 0; i < h.payloadLength && i + 1 < words; ++i)
        DataWrite(256 + i, static_cast<int>(packet[1 + i] & 0xFFFF));
    Out(4, h.command);
    const bool done = WaitUntil(kCommandTimeoutMs, [&] {
        if (In(6) & 2) return true;
        WaitMs(kPollMs);
        return false;
    });
    // A timeout reloads the firmware, which sets cardStarted again from the new version, and the
    // command reports 0.
    if (!done) {
        LoadFirmware(firmwareFile_);
        ShowMessageBox(QStringLiteral("DSPCARD ERROR"),
                       QStringLiteral("Timout in command %1, IO Card has been reset").arg(h.command), 48);
        return 0;
    }
    In(4);
    if (h.replyLength == 0) return 0;
    // The first reply word must echo the command.
    if (DataRead(256) != h.command) return 0;
    uint32_t* buf = ReplyBuffer();
    // Word 257 gives the block count, and each block's address and length follow in pairs from
    // 258. The loop bound keeps the table inside memory.
    const int blocks = DataRead(257);
    int total = 0;
    for (int b = 0; b < blocks && 259 + 2 * b < kMemoryWords; ++b) {
        const int address = DataRead(258 + 2 * b);
        const int count = DataRead(259 + 2 * b);
        // Every block must lie in data memory and fit the reply buffer.
        if (address < 0 || count < 0 || address + 2 * count > kMemoryWords || total + count > kMaxFrameWords) {
            CountDroppedFrame();
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            const uint32_t high = static_cast<uint32_t>(DataRead(address + 2 * i)) & 0xFFFF;
            const uint32_t low = static_cast<uint32_t>(DataRead(address + 2 * i + 1)) & 0xFFFF;
            // The high and low halves join into one word: 0x1234 and 0x5678 give 0x12345678.
            buf[2 + total + i] = (high << 16) | low;
        }
        total += count;
    }
    buf[0] = static_cast<uint32_t>(h.command);
    // The header keeps the shorter of the expected and received lengths, while DecodeReply gets
    // every word received.
    buf[1] = static_cast<uint32_t>(std::min(h.replyLength, total));
    DecodeReply(h.command, buf + 2, total);
    return h.command;
}

// The card's answer to kCmdStimulusStep is read back out of p: p[0] is the program address and
// p[1] is the number of steps accepted. The accepted count is returned even when fewer steps, or
// none, are written.
int TADICARD::LoadSequence(int first, int count, const TStimulusStep* steps) {
    if (!ConsoleUnit().cardStarted) return 0;
    uint32_t p[3] = {CommandHeader(0, kCmdStimulusStep, 2, 1), static_cast<uint32_t>(first), 0};
    if (SendCommand(3, p, 3, 1) != kCmdStimulusStep) return 0;  // no answer: nothing is written
    const int address = static_cast<int32_t>(p[0]);
    const int accepted = static_cast<int32_t>(p[1]);
    count = std::min(count, accepted);
    if (address > 0 && steps) {
        // The steps must lie in program memory.
        count = std::min(count, (kMemoryWords - address) / 12);
        for (int i = 0; i < count; ++i) {
            const TStimulusStep& s = steps[i];
            int32_t flagA = StepXenonSelector(s, 0);
            int32_t flagB = StepXenonSelector(s, 1);
            int32_t w[12];
            for (int k = 0; k < 4; ++k) {
                // Even levels fill words 0 to 3 and odd levels fill words 5 to 8, each scaled by
                // 65535 and truncated. Word 11 keeps the step flags above the low six bits, with
                // the two selectors ORed in.
                w[k] = static_cast<int32_t>(TruncToward0(s.levels[2 * k] * 65535.0));
                w[5 + k] = static_cast<int32_t>(TruncToward0(s.levels[2 * k + 1] * 65535.0));
            }
            w[4] = ConsoleXenonDrive(0, s.xenonA, 0, flagA);
            w[9] = ConsoleXenonDrive(1, s.xenonB, 0, flagB);
            w[10] = s.duration;
            w[11] = (s.flags & 0xFFC0) | flagA | flagB;
            for (int k = 0; k < 12; ++k)
                ProgramWrite(address + 12 * i + k, (static_cast<uint32_t>(w[k]) << 8) & 0xFFFFFF);
        }
    }
    return accepted;
}
