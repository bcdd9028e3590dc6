/*
 * Holds the send and decode path that every console card shares. SendCommand updates the console
 * unit's acquisition and mains state and, for cards that read by declared length, pads or trims
 * the packet to that length. It then calls the descendant's Transfer and copies an awaited reply
 * back over the caller's packet. DecodeReply checks a status or data block against the table, ring
 * and word counts before DecodeStatus or DecodeData writes ConsoleParameterTable, channelFlags and
 * the rings. The rings sit in one flat vector kRingLength + 1 words apart. A bitset of unanswered
 * command codes, kept through the protected Note helpers, feeds a one-shot report.
 */
#include "hardware/dsp_card.h"

#include "hardware/console_unit.h"

#include <algorithm>

// A function-local static: one shared unit is created on first use, so every caller in any order
// sees the same state.
TConsoleUnit& ConsoleUnit() {
    static TConsoleUnit unit;
    return unit;
}

// Twelve zeroed rings of kRingLength + 1 words each, plus the zeroed reply buffer whose first two
// words are the code and length.
TDSPCARD::TDSPCARD()
    : rings_(static_cast<size_t>(kRingCount) * (kRingLength + 1), 0), replyBuffer_(kReplyBufferWords, 0) {}

TDSPCARD::~TDSPCARD() = default;

// The one-word packet declares a reply length of 1 and no payload. Wait mode 2 returns without
// waiting, so the data block is taken in by a later transfer. The call always reports 1.
int TDSPCARD::RequestData() {
    uint32_t packet[1] = {CommandHeader(0, kCmdData, 1, 0)};
    SendCommand(1, packet, 1, 2);
    return 1;
}

// By default an escape does nothing, so SendCommand copies back the payload it built unchanged.
void TDSPCARD::Escape(int, int, int, int, uint32_t*) {}

// Codes outside 1..255 are ignored, and a code already marked is not reported again, so each
// command is told once until it is answered or forgotten.
void TDSPCARD::NoteUnanswered(int code) {
    if (code <= 0 || code >= 256 || unanswered_.test(static_cast<size_t>(code))) return;
    unanswered_.set(static_cast<size_t>(code));
    unansweredReport_ = code;
}

// A reply clears the mark, so a later failure of the same command is reported anew.
void TDSPCARD::NoteAnswered(int code) {
    if (code > 0 && code < 256) unanswered_.reset(static_cast<size_t>(code));
}

void TDSPCARD::ForgetUnanswered() {
    unanswered_.reset();
    unansweredReport_ = 0;
}

// Read and clear: a second call with no new failure in between returns 0.
int TDSPCARD::TakeUnansweredReport() {
    const int code = unansweredReport_;
    unansweredReport_ = 0;
    return code;
}

int TDSPCARD::SendCommand(int sentWords, uint32_t* packet, int capacity, int waitMode) {
    if (!packet || sentWords < 1) return 0;
    const TCommandHeader h = SplitHeader(packet[0]);
    if (h.escape != 0) {
        // The escape works on a payload of its own size; only what fits the
        // caller's packet is copied back.
        const size_t size = static_cast<size_t>(std::max(h.command, h.payloadLength));
        std::vector<uint32_t> payload(size, 0);
        // For example, a header whose command field is 3 and payload length is 5 gives a 5-word
        // payload; with sentWords 3, only words 1 and 2 are copied in and the rest stay zero.
        const int given = std::min<int>(sentWords - 1, static_cast<int>(size));
        std::copy(packet + 1, packet + 1 + given, payload.begin());
        Escape(h.escape, h.command, h.replyLength, h.payloadLength, payload.data());
        const int back = std::min<int>(capacity - 1, static_cast<int>(size));
        if (back > 0) std::copy(payload.begin(), payload.begin() + back, packet + 1);
        // Escapes never reach Transfer, so they report no reply code.
        return 0;
    }
    // The reset zeroes table entries 100..105, from the sample count to the trigger search,
    // including the write position, so the next data block fills the rings from position 0.
    if (h.command == kCmdResetAcquisition) {
        for (int i = kPSamples; i <= kPTriggerSearch; ++i) ConsoleParameterTable[i] = 0;
        ConsoleUnit().triggerPosition = -1;
        // Until the console's block with the start bit comes, what the table
        // tells is of the acquisition before (see the signal path).
        ConsoleUnit().awaitingStart = sentWords > 1 && packet[1] != 0;
    }
    // The mains frequency is recorded as sent, before the transfer, whether or not the console
    // answers.
    if (h.command == kCmdMainsFrequency && sentWords > 1) ConsoleUnit().mainsFrequency = static_cast<int32_t>(packet[1]);

    int result = 0;
    // For example, a header declaring 4 payload words with sentWords 2 goes out as 5 words, the
    // last three zero; with sentWords 7, only the first 5 go.
    if (ReadsDeclaredLength()) {
        std::vector<uint32_t> out(static_cast<size_t>(1 + h.payloadLength), 0);
        const int given = std::min<int>(sentWords, static_cast<int>(out.size()));
        std::copy(packet, packet + given, out.begin());
        result = Transfer(out.data(), static_cast<int>(out.size()), waitMode);
    } else {
        result = Transfer(packet, sentWords, waitMode);
    }
    // The count comes from the reply buffer's length word, clamped to 0..min(capacity,
    // kMaxFrameWords), and copying skips the code and length words at the buffer's start.
    if (result != 0 && h.replyLength > 0) {
        const int words = std::clamp<int>(ReplyLengthWord(), 0, std::min(capacity, kMaxFrameWords));
        std::copy(replyBuffer_.begin() + 2, replyBuffer_.begin() + 2 + words, packet);
    }
    return result;
}

bool TDSPCARD::DecodeReply(int code, const uint32_t* data, int count) {
    if (code == kCmdStatus) {
        if (!data || count < kStatusBlockWords) {
            CountDroppedFrame();
            return false;
        }
        DecodeStatus(data);
        return true;
    }
    if (code == kCmdData) {
        if (!data || count < kDataHeaderWords) {
            CountDroppedFrame();
            return false;
        }
        // The counts are read as signed, so a huge unsigned word is refused as negative, and the
        // size check runs in 64 bits. For example, 2 channels of 100 samples need 11 + 2*(6+100) +
        // 100 = 323 words, the last 100 being the marker words.
        const int64_t n = static_cast<int32_t>(data[0]);
        const int64_t m = static_cast<int32_t>(data[1]);
        if (n < 0 || n > kMaxConsoleChannels || m < 0 || m > kRingLength ||
            kDataHeaderWords + n * (kDataChannelWords + m) + m > count) {
            CountDroppedFrame();
            return false;
        }
        DecodeData(data, static_cast<int>(n), static_cast<int>(m));
        return true;
    }
    // Any other code is accepted without touching the table or rings.
    return true;  // other replies are only counted as received
}

// The 96 status words go to fixed table slots. In the first group, slot s sends words 4s..4s+3 to
// entries 12+s, 18+s, 30+s and 24+s.
void TDSPCARD::DecodeStatus(const uint32_t* d) {
    int32_t* P = ConsoleParameterTable;
    auto s32 = [&](int i) { return static_cast<int32_t>(d[i]); };
    for (int s = 0; s < 6; ++s) {
        P[12 + s] = s32(4 * s);
        P[18 + s] = s32(4 * s + 1);
        P[30 + s] = s32(4 * s + 2);
        P[24 + s] = s32(4 * s + 3);
    }
    for (int c = 0; c < kMaxConsoleChannels; ++c) {
        // Channel c's seven words start at 40 + 7c, so channel 4 uses words 68..74, just before
        // the two four-word groups at 75..82.
        const int b = 40 + 7 * c;
        P[0 + c] = s32(b);
        P[6 + c] = s32(b + 1);
        P[54 + c] = s32(b + 2);
        P[60 + c] = s32(b + 3);
        P[42 + c] = s32(b + 4);
        P[48 + c] = s32(b + 5);
        P[67 + c] = s32(b + 6);
    }
    for (int h = 0; h < 2; ++h) {
        P[73 + h] = s32(75 + 4 * h);
        P[76 + h] = s32(76 + 4 * h);
        P[79 + h] = s32(77 + 4 * h);
        P[82 + h] = s32(78 + 4 * h);
    }
    // Each pair is joined into base+2, with the low 16 bits from base and the high 16 bits from
    // base+1; for example, 0x1234 and 0x0005 give 0x00051234.
    for (int base : {73, 76, 79, 82}) {
        const uint32_t combined = ((static_cast<uint32_t>(P[base + 1]) & 0xFFFFu) << 16) +
                                  (static_cast<uint32_t>(P[base]) & 0xFFFFu);
        P[base + 2] = static_cast<int32_t>(combined);
    }
    P[86] = s32(83);
    P[85] = s32(84);
    for (int i = 0; i < 6; ++i) P[36 + i] = s32(85 + i);
    // The two 5 V readings are kept in fields of the card, not in the table.
    compensatedFiveVoltReading = s32(91);
    fiveVoltReading = s32(92);
    P[66] = s32(93);
    P[97] = s32(94);
    P[98] = s32(95);
}

void TDSPCARD::DecodeData(const uint32_t* d, int n, int m) {
    int32_t* P = ConsoleParameterTable;
    auto s32 = [&](int i) { return static_cast<int32_t>(d[i]); };
    P[kPChannels] = n;
    P[kPSamples] = m;
    P[kPState] = s32(2);
    P[kPPostTrigger] = s32(3);
    P[kPPreTrigger] = s32(4);
    for (int i = 0; i < 5; ++i) P[kPFirstDelay + i] = s32(5 + i);

    // An out-of-range write position starts again at 0, so indexing stays inside the ring.
    if (P[kPWritePos] < 0 || P[kPWritePos] >= kRingLength) P[kPWritePos] = 0;
    const int start = P[kPWritePos];
    P[kPBlockStart] = start;
    const uint32_t* w = d + kDataHeaderWords;
    for (int c = 0; c < n; ++c) {
        const int64_t multiplier = static_cast<int32_t>(w[0]);
        int32_t divisor = static_cast<int32_t>(w[1]);
        // A zero divisor is taken as 1 so the scaling cannot divide by zero; the stored divisor is
        // the corrected one.
        if (divisor == 0) divisor = 1;
        P[kPMultiplier + c] = static_cast<int32_t>(multiplier);
        P[kPDivisor + c] = divisor;
        P[kPChannelWord2 + c] = static_cast<int32_t>(w[2]);
        channelFlags[c] = w[3] != 0 ? 1 : 0;
        P[kPChannelWord4 + c] = static_cast<int32_t>(w[4]);
        w += kDataChannelWords;
        int32_t* ring = Ring(c);
        int p = start;
        for (int s = 0; s < m; ++s) {
            // Scaling is done in 64 bits, and only the low 32 bits are stored; for example, sample
            // 1000 with multiplier 3 and divisor 2 stores 1500.
            const int64_t value = static_cast<int64_t>(static_cast<int32_t>(w[s])) * multiplier / divisor;
            ring[p] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
            p = p + 1 == kRingLength ? 0 : p + 1;
        }
        w += m;
    }
    // Ring 10 gets the marker word of each sample position, at the same positions as the channel
    // rings.
    int32_t* markers = Ring(10);
    int p = start;
    for (int s = 0; s < m; ++s) {
        markers[p] = static_cast<int32_t>(w[s]);
        p = p + 1 == kRingLength ? 0 : p + 1;
    }
    // The next block continues where this one ended: start 7950 with 100 samples writes 7950..7999
    // and 0..49 and leaves the write position at 50. Because m is at most kRingLength, one
    // subtraction is enough.
    int next = start + m;
    if (next >= kRingLength) next -= kRingLength;
    P[kPWritePos] = next;
}
