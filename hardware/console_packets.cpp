/*
 * Packs and unpacks command header words and builds the values that console commands carry:
 * levels, split 32-bit values, fixation LED timings, colour table sizes and the xenon range
 * selectors of a stimulus step.
 */
#include "hardware/console_packets.h"

#include "core/rounding.h"

uint32_t CommandHeader(int escape, int command, int replyLength, int payloadLength) {
    // The escape fills the top byte unmasked, and the other fields are masked to a byte each:
    // escape 1, command 10, reply 0 and payload 14 give 0x010A000E.
    return (static_cast<uint32_t>(escape) << 24) + ((static_cast<uint32_t>(command) << 16) & 0xFF0000u) +
           ((static_cast<uint32_t>(replyLength) << 8) & 0xFF00u) + (static_cast<uint32_t>(payloadLength) & 0xFFu);
}

TCommandHeader SplitHeader(uint32_t header) {
    TCommandHeader h;
    h.escape = static_cast<int>(header >> 24);
    h.command = static_cast<int>((header >> 16) & 0xFF);
    h.replyLength = static_cast<int>((header >> 8) & 0xFF);
    h.payloadLength = static_cast<int>(header & 0xFF);
    return h;
}

uint32_t LevelWord(double level) {
    if (!(level > 0)) level = 0;  // below 0 (and not a number) becomes 0
    if (level > 1) level = 1;
    // Level 0.5 gives 32767.5, which rounds half to even to 32768.
    return static_cast<uint32_t>(RoundHalfEven(level * 65535.0));
}

void PutSplit(uint32_t* words, int32_t value) {
    words[0] = static_cast<uint32_t>(value);
    words[1] = static_cast<uint32_t>(value) >> 16;
}

std::array<uint32_t, 11> FixationLedWords(int32_t total, int32_t layout, bool spread) {
    std::array<uint32_t, 11> w{};
    // LED words w3..w11 live at indexes 2..10.
    int32_t led[9] = {};
    const bool wide = layout > 30;
    if (wide) {
        w[0] = 8;
        w[1] = 0;
    } else {
        w[0] = 6;
        w[1] = 2;
    }
    const int64_t t = total;
    if (!spread) {
        const int32_t half = total / 2;
        if (wide) {
            led[0] = half;
            led[8] = half;
        } else {
            led[2] = half;
            led[6] = half;
        }
    } else if (!wide) {
        static const int kShare[4] = {296, 140, 128, 140};
        int32_t sum = 0;
        for (int i = 0; i < 4; ++i) {
            // Shares are per mille and truncate, so the last LED takes the remainder and the words
            // add up to the total: a total of 1000 gives 296, 140, 128, 140 and 296.
            led[2 + i] = static_cast<int32_t>(t * kShare[i] / 1000);
            sum += led[2 + i];
        }
        led[6] = total - sum;
    } else {
        static const int kShare[8] = {217, 97, 79, 72, 70, 72, 79, 97};
        int32_t sum = 0;
        for (int i = 0; i < 8; ++i) {
            led[i] = static_cast<int32_t>(t * kShare[i] / 1000);
            sum += led[i];
        }
        led[8] = total - sum;
    }
    for (int i = 0; i < 9; ++i) w[2 + i] = static_cast<uint32_t>(led[i]);
    return w;
}

int ColourTableEntryCount(int mode) {
    static const int kCount[16] = {0, 14, 14, 14, 7, 13, 0, 13, 3, 13, 3, 2, 11, 0, 2, 2};
    // Only the low four bits of mode count, so mode 17 gives 14.
    return kCount[mode & 15];
}

namespace {
// A step whose stimulators select their xenon ranges differently: A's
// selector at bit 16, B's at bit 20.
constexpr int kOwnSelectorA = 16;
constexpr int kOwnSelectorB = 20;
constexpr int32_t kOwnSelectors = (7 << kOwnSelectorA) | (7 << kOwnSelectorB);
}  // namespace

int32_t XenonRangeSelector(int32_t flags) { return flags & 7; }

// A selector has three bits, so through StepXenonIsPlain only selector 0 reads as not plain.
bool XenonDriveIsPlain(int32_t rangeCode) { return (rangeCode & 0x1F) != 0; }

bool StepXenonIsPlain(int32_t flags) { return XenonDriveIsPlain(XenonRangeSelector(flags)); }

int32_t StepXenonSelector(const TStimulusStep& step, int stimulator) {
    if (!(step.flags & kOwnSelectors)) return XenonRangeSelector(step.flags);
    return (step.flags >> (stimulator ? kOwnSelectorB : kOwnSelectorA)) & 7;
}

void SetStepXenonSelectors(TStimulusStep& step, int32_t flagsA, int32_t flagsB) {
    const int32_t a = XenonRangeSelector(flagsA), b = XenonRangeSelector(flagsB);
    step.flags = (step.flags & ~(kOwnSelectors | 7)) | a | b;
    // Own selectors are written only when the ranges differ. The low bits then hold both selectors
    // ORed together: selectors 1 and 2 give 3.
    if (a != b) step.flags |= (a << kOwnSelectorA) | (b << kOwnSelectorB);
}
