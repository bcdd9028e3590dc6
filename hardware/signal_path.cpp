/*
 * Turns the console's data blocks into filtered, decimated sweeps cut at the trigger. GetSweep
 * checks the last block's header and resets the acquisition state when a block carries a start
 * bit. ProcessBlock then filters each raw channel ring in place and decimates it, and the marker
 * ring, into the decimated rings. GetSweep next moves the search position past the start skip,
 * past dead times or up to a trigger, and copies decimated samples from the trigger into the
 * caller's buffers. Ring positions live in the card's table, while filter states, skip and
 * dead-time counters and the sweep counter stay in the object between calls.
 */
#include "hardware/signal_path.h"

#include "core/tamrix_error.h"
#include "hardware/signal_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int32_t N = kSignalRingLength;

// Indices into the console parameter table (card.table).
enum : int {
    PState = 99,
    PSamples = 100,
    PBlockStart = 101,
    PWritePos = 102,
    PDecimateRead = 103,
    PDecimatedWrite = 104,
    PSearch = 105,
    PPreTrigger = 106,
    PChannels = 108,
    PFirstDelay = 109,
    PTrialDelay = 110,
    PConsoleRate = 112,
    PRecordingRate = 113,
    PChannelWord2 = 120,
};

bool InRing(int32_t v) { return v >= 0 && v < N; }

// Header values of the last data block that the path indexes with.
void CheckBlockHeader(const int32_t* P) {
    const auto bad = [](const char* what, int32_t v) {
        throw ETAMRIXERROR(QStringLiteral("Data block refused: %1 %2 is out of range").arg(QLatin1String(what)).arg(v));
    };
    // Sample counts may equal N (one whole ring), while the pre-trigger length and every position
    // from PBlockStart through PSearch must lie in 0..N-1, because they index the rings directly;
    // the first bad value throws, so only that one is named.
    if (P[PSamples] < 0 || P[PSamples] > N) bad("sample count", P[PSamples]);
    if (P[PChannels] < 0 || P[PChannels] > kSignalChannels) bad("channel count", P[PChannels]);
    if (!InRing(P[PPreTrigger])) bad("pre-trigger length", P[PPreTrigger]);
    for (int i = PBlockStart; i <= PSearch; ++i)
        if (!InRing(P[i])) bad("ring position", P[i]);
}
}  // namespace

// Assigning a default-constructed path clears every channel filter and counter and sets
// firstBlock_ back to true.
void TSignalPath::Reset() { *this = TSignalPath(); }

void TSignalPath::SetChannelFilter(int channel, const TFILTERS& filters, int32_t rate, int32_t mains,
                                   bool bandWanted, bool notchWanted, double highCut, double lowCut) {
    if (channel < 0 || channel >= kSignalChannels) return;
    const TFilterMatch m = filters.Match(rate, mains, lowCut, highCut, notchWanted, bandWanted);
    TChannelFilter& c = channels_[channel];
    c.bandIndex = m.bandIndex;
    c.notchIndex = m.notchIndex;
    c.timeConstant = m.timeConstant;
    // Band filtering is only switched on when it changes something: with rate 1000, lowCut 0 and
    // highCut 1000 it stays off, while lowCut 1 or highCut 500 turns it on.
    c.bandEnabled = bandWanted && (lowCut != 0 || static_cast<double>(rate) != highCut);
    c.baselineEnabled = m.timeConstant > 0;
    c.notchEnabled = notchWanted;
}

void TSignalPath::ProcessBlock(TSignalPathCard& card, const TFILTERS& filters, int32_t factor) {
    int32_t* P = card.table;
    const int32_t samples = P[PSamples];
    const int32_t start = P[PBlockStart];
    // Samples waiting for decimation are the positions from the decimation read position to the
    // block start, wrapped, plus the new block: read 7990, start 10 and 50 samples give 10 - 7990
    // + 8000 + 50 = 70.
    int32_t n = P[PBlockStart] - P[PDecimateRead];
    if (n < 0) n += N;
    n += samples;
    const auto& list = filters.Filters();
    // An index outside the loaded filter list yields null, which leaves that stage off.
    const auto filterOf = [&](int index) -> const TFilterRecord* {
        return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)] : nullptr;
    };
    TChannelStages stages[kSignalChannels];
    const int channels = std::clamp(P[PChannels], 0, kSignalChannels);
    for (int c = 0; c < channels; ++c) {
        TChannelFilter& ch = channels_[c];
        TChannelStages& s = stages[c];
        s.ring = card.rings[c];
        if (ch.baselineEnabled) {
            s.baseline = &ch.baseline;
            s.timeConstant = ch.timeConstant;
        }
        // The assignment inside the condition picks the filter; its state is attached only when
        // the filter exists.
        if (ch.notchEnabled && (s.notch = filterOf(ch.notchIndex))) s.notchState = &ch.notchState;
        if (ch.bandEnabled && (s.band = filterOf(ch.bandIndex))) s.bandState = &ch.bandState;
    }
    // firstBlock_ is true only for the first block after construction, Reset or an acquisition
    // start, and is cleared once the block is done.
    FilterChannelBlock(stages, channels, start, samples, firstBlock_);
    for (int c = 0; c < channels; ++c) {
        // Each channel works on copies of the table positions, so every channel decimates the same
        // span; only the marker pass below moves the table's positions.
        int32_t read = P[PDecimateRead], write = P[PDecimatedWrite], available = n;
        DecimateRing(card.rings[c], card.rings[5 + c], read, write, available, factor);
    }
    int32_t available = n;
    DecimateMarkerRing(card.rings[10], card.rings[11], P[PDecimateRead], P[PDecimatedWrite], available, factor);
    firstBlock_ = false;
    P[PSamples] = 0;  // the block is consumed
}

int32_t TSignalPath::GetSweep(int mode, TSweepRecord& sw, TSignalPathCard& card, const TFILTERS& filters) {
    int32_t* P = card.table;
    int32_t& tp = *card.triggerPosition;
    sw.added = 0;
    sw.complete = 0;
    sw.restarted = 0;
    sw.deadTimeLeft = 0;

    // Before the first data block there are no rates to decimate with.
    if (P[PConsoleRate] <= 0 || P[PRecordingRate] <= 0) {
        sw.flags = 0;
        sw.valid = 0;
        sw.counter = sweepCounter_;
        return 0;
    }
    try {
        CheckBlockHeader(P);
    } catch (const ETAMRIXERROR&) {
        // The block's sample count is zeroed before rethrowing, so a later call does not process
        // the refused block.
        P[PSamples] = 0;
        sw.flags = 0;
        sw.valid = 0;
        sw.counter = sweepCounter_;
        throw;
    }

    // After an acquisition start, a block without the start bit is one of
    // the acquisition before (sent before the console took the start): its
    // samples and its state are not this acquisition's. Until the start
    // comes nothing is waiting, filling or done.
    if (card.awaitingStart && *card.awaitingStart) {
        // Neither of the start bits 0x90 set: the block is dropped and the counter is reported as
        // 0.
        if (!(P[PState] & 0x90)) {
            P[PSamples] = 0;
            sw.flags = 0;
            sw.valid = 0;
            sw.counter = 0;
            return 0;
        }
        *card.awaitingStart = false;
    }

    // Integer ratio, at least 1: console 1000 and recording 250 give 4; a recording rate above the
    // console rate gives 1.
    const int32_t factor = std::max(P[PConsoleRate] / P[PRecordingRate], 1);

    // Start of acquisition.
    if (P[PState] & 0x90) {
        // This also zeroes the sample count, so the block that carries the start is not filtered
        // or decimated.
        for (int i = PSamples; i <= PSearch; ++i) P[i] = 0;
        firstBlock_ = true;
        tp = -1;
        deadTime1_ = P[PFirstDelay];
        deadTimeReload_ = P[PTrialDelay];
        preTrigger_ = P[PPreTrigger];
        // Counted in decimated samples: with factor 4 and pre-trigger 50, 300 / 4 + 50 = 125.
        startSkip_ = 300 / factor + P[PPreTrigger];
        if (P[PState] & 0x10) deadTime2_ = 0;
        insideDeadTime_ = false;
        sweepCounter_ = 0;
    }

    if (P[PSamples] > 0) ProcessBlock(card, filters, factor);

    for (int c = 0; c < kSignalChannels; ++c) {
        sw.channelWords[c] = P[PChannelWord2 + c];
        sw.channelFlags[c] = card.channelFlags ? card.channelFlags[c] : 0;
    }
    sw.valid = 1;

    if (sw.position >= sw.length || sw.position < 0) sw.position = 0;
    if (mode == 2) {
        sw.position = 0;
        mode = 1;
    }
    // Mode 1 at position 0 drops any trigger already found, so a fresh search begins.
    if (mode == 1 && sw.position == 0) tp = -1;
    if (mode == 0) {
        // 0x7FFF has low bits set, so a search starting at the search position stops there at
        // once; both dead times are cleared.
        card.rings[11][P[PSearch]] = 0x7FFF;
        deadTime1_ = 0;
        deadTime2_ = 0;
    }
    if (tp >= N) tp = -1;

    int32_t span;
    // The marker ring is only searched when no skip, second dead time or trigger is pending; the
    // search returns the positions before the trigger, so the span stops at the trigger.
    if (startSkip_ > 0 || deadTime2_ > 0 || tp >= 0)
        span = RingSpan(P[PSearch], P[PDecimatedWrite]);
    else
        span = SearchTrigger(card.rings[11], P[PSearch], P[PDecimatedWrite], preTrigger_, tp);

    // A span of 40 with skip 125 leaves 85 to skip; a span of 200 is cut to 125 and ends the skip.
    if (startSkip_ > 0) {
        sw.valid = 0;
        if (span < startSkip_) {
            startSkip_ -= span;
        } else {
            span = startSkip_;
            startSkip_ = 0;
        }
    }
    int64_t deadLeft = 0;
    // Consumes the span from a dead-time counter; if the counter ends inside the span, the span is
    // cut there and the sweep is ended and reported complete. deadLeft is the remaining count in
    // undecimated samples.
    const auto runDeadTime = [&](int32_t& count, bool marksInside) {
        sw.valid = 0;
        if (marksInside) insideDeadTime_ = true;
        if (span < count) {
            count -= span;
        } else {
            span = count;
            count = 0;
            tp = -1;
            sw.position = 0;
            insideDeadTime_ = false;
            sw.complete = 1;
        }
        deadLeft = static_cast<int64_t>(count) * factor;
    };
    if (deadTime1_ > 0) runDeadTime(deadTime1_, true);
    // Both dead times can run in one call; the second sees the span already cut by the first.
    if (deadTime2_ > 0) runDeadTime(deadTime2_, false);
    // In milliseconds; counts and rates come from the console, so the
    // product is formed where it cannot overflow.
    const double ms = deadLeft <= INT64_MAX / 1000 ? static_cast<double>(deadLeft * 1000 / P[PConsoleRate])
                                                   : std::trunc(static_cast<double>(deadLeft) * 1000.0 / P[PConsoleRate]);
    // Clamped before the cast because converting an out-of-range double to int32_t is undefined;
    // deadLeft 500 at console rate 1000 gives 500 ms.
    sw.deadTimeLeft = static_cast<int32_t>(std::clamp(ms, -2147483648.0, 2147483647.0));

    P[PSearch] = IncWrap(P[PSearch], span);
    // Taken after the dead-time handling, which can set the position back to 0.
    const bool beganAtZero = sw.position == 0;

    const int32_t need = sw.length - sw.position;
    if (tp >= 0 && need > 0) {
        const int32_t available = std::min(RingSpan(tp, P[PDecimatedWrite]), need);
        // A sweep waits for more than 10 samples before it starts, unless
        // fewer make it whole.
        if (available > 10 || sw.position > 0 || (available > 0 && available == need)) {
            sw.added = available;
            // Samples up to the ring's end come first, then the rest wraps to 0: tp 7990 with 30
            // available copies 10 from 7990 and 20 from 0.
            const int32_t first = std::min(available, N - tp);
            for (int c = 0; c < kSignalChannels; ++c) {
                int32_t* out = sw.buffers[c];
                if (!out) continue;
                const int32_t* ring = card.rings[5 + c];
                std::memcpy(out + sw.position, ring + tp, sizeof(int32_t) * static_cast<size_t>(first));
                if (available > first)
                    std::memcpy(out + sw.position + first, ring, sizeof(int32_t) * static_cast<size_t>(available - first));
                // Only at position 0, where available is always positive, so the mean covers
                // exactly the samples just copied to out[0..available).
                if (beganAtZero) {
                    int64_t sum = 0;
                    for (int32_t i = 0; i < available; ++i) sum += out[i];
                    sw.means[c] = static_cast<int32_t>(sum / available);
                }
            }
            if (sw.position + available < sw.length) {
                tp = IncWrap(tp, available);
            } else {
                ++sweepCounter_;
                sw.complete = 1;
                // A sweep that overlapped the first dead time is reported as not valid.
                if (insideDeadTime_) {
                    sw.valid = 0;
                    insideDeadTime_ = false;
                }
                // With state bit 0x40 the console is told to restart and the positions and sample
                // count are zeroed; otherwise the search resumes just after the sweep's last
                // sample.
                if (P[PState] & 0x40) {
                    if (card.restart) card.restart();
                    for (int i = PSamples; i <= PSearch; ++i) P[i] = 0;
                    sw.restarted = 1;
                    sw.valid = 0;
                    startSkip_ = preTrigger_ + 300;
                } else {
                    P[PSearch] = IncWrap(tp, available);
                }
                // The second dead time is reloaded only when the first has run out.
                if (deadTime1_ == 0) deadTime2_ = deadTimeReload_;
                tp = -1;
            }
            sw.position += available;
        }
    }

    uint32_t flags = 0;
    // Flags 2, 4 and 8 appear only together with flag 1, and at most one of them is set, in that
    // order of precedence.
    if (P[PState] & 0x04) {
        flags = 1;
        if (P[PState] & 0x08)
            flags |= 8;
        else if (tp >= 0)
            flags |= 4;
        else if (deadTime2_ == 0 && startSkip_ == 0)
            flags |= 2;
    }
    if (beganAtZero) flags |= 16;
    if (P[PState] & 0x20) flags |= 32;
    sw.flags = flags;
    sw.counter = sweepCounter_;
    return sw.added;
}
