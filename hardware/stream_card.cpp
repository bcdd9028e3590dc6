/*
 * Sends command packets to the console and collects framed replies from the link. Transfer first
 * drains waiting replies. It then either batches the packet while batching is switched on, or
 * flushes the batch and writes the packet; codes that expect an answer go into pending_, and wait
 * mode 1 polls for that code's reply until kReplyWaitMs passes. PollReply is a resumable state
 * machine over frameState and remainingCount, so a frame split across polls is continued on the
 * next call. CompleteFrame decodes each finished frame.
 */
#include "hardware/stream_card.h"

#include "core/date_time.h"
#include "core/rounding.h"
#include "hardware/console_hooks.h"
#include "hardware/console_packets.h"

#include <algorithm>

namespace {
// A console that keeps streaming must not hold the caller in one poll for
// ever: one poll looks at the queue this many times at most.
constexpr int kPollRounds = 64;
}  // namespace

TSTREAMCARD::TSTREAMCARD() { batch_.reserve(kBatchWords + 256); }

bool TSTREAMCARD::IsPending(int code) const {
    return std::find(pending_.begin(), pending_.end(), code) != pending_.end();
}

void TSTREAMCARD::RemovePending(int code) {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), code), pending_.end());
}

void TSTREAMCARD::CompleteFrame(int& result, bool& stop, int awaited) {
    uint32_t* buf = ReplyBuffer();
    // Frame layout in the buffer: code, length, length - 1 payload words, then the trailer at
    // buf[length + 1].
    const int code = static_cast<int>(buf[0]);
    const int length = static_cast<int>(buf[1]);
    RemovePending(code);
    NoteAnswered(code);
    frameState = 0;
    remainingCount = 0;
    // A frame with a good trailer that DecodeReply rejects is neither counted as dropped nor
    // returned.
    if (buf[length + 1] == kFrameTrailer && DecodeReply(code, buf + 2, length - 1)) {
        result = code;
        if (awaited != 0 && code == awaited) {
            stop = true;
            return;
        }
    } else if (buf[length + 1] != kFrameTrailer) {
        CountDroppedFrame();
    }
    // Once no reply is pending, whatever is still queued is read out and counted as discarded
    // words.
    if (pending_.empty()) {
        const int queued = QueuedBytes();
        if (queued > 0) {
            std::vector<uint8_t> junk(static_cast<size_t>(queued));
            const int got = ReadWords(junk.data(), -queued);
            discardedWords_ += got / 4;
        }
    }
}

int TSTREAMCARD::PollReply(int awaited) {
    int result = 0;
    uint32_t* buf = ReplyBuffer();
    for (int round = 0; round < kPollRounds; ++round) {
        int n = QueuedBytes() / 4;
        if (n <= 0) break;
        while (n > 0) {
            // State 0 hunts for a start word; every other word is discarded and counted.
            if (frameState == 0) {
                uint32_t word = 0;
                if (ReadWords(&word, 1) != 4) return result;
                --n;
                if ((word & kFrameStartMask) == kFrameStart) {
                    frameState = 1;
                    buf[0] = word & 0xFFu;
                } else {
                    ++discardedWords_;
                }
                continue;
            }
            if (frameState == 1) {
                uint32_t word = 0;
                if (ReadWords(&word, 1) != 4) return result;
                --n;
                const int32_t length = static_cast<int32_t>(word);
                // Length 0 or anything longer than the reply buffer would make the payload read
                // overrun it.
                if (length < 1 || length > kMaxFrameWords) {
                    // No frame is longer than the reply buffer: hunt for the next start word.
                    CountDroppedFrame();
                    frameState = 0;
                    continue;
                }
                buf[1] = word;
                remainingCount = length;
                frameState = 2;
                continue;
            }
            // From state 2 on, frameState is also the next word index in buf, so payload lands at
            // buf[2] onwards.
            const int k = std::min(n, remainingCount);
            const int got = ReadWords(buf + frameState, k) / 4;
            frameState += got;
            remainingCount -= got;
            n -= got;
            if (remainingCount == 0) {
                bool stop = false;
                CompleteFrame(result, stop, awaited);
                if (stop) return result;
                // Rereads the queue size, since a finished frame changes what is queued.
                break;  // look at the queue afresh
            }
            // A short read keeps the frame state, and the next poll continues the frame.
            if (got < k) return result;
        }
    }
    return result;
}

void TSTREAMCARD::DrainReplies() {
    // Stops at the first poll that finishes no decoded frame, or after kPollRounds polls.
    for (int i = 0; i < kPollRounds && PollReply() != 0; ++i) {
    }
}

void TSTREAMCARD::FlushBatch() {
    if (batch_.empty()) return;
    WriteWords(batch_.data(), static_cast<int>(batch_.size()));
    batch_.clear();
}

int TSTREAMCARD::Transfer(const uint32_t* packet, int words, int waitMode) {
    DrainReplies();
    if (!packet || words < 1) return 0;
    const TCommandHeader h = SplitHeader(packet[0]);
    const int code = h.command;
    // Mode 2 sends nothing while the same code still awaits its answer.
    if (waitMode == 2 && IsPending(code)) return 0;
    if (waitMode == 3) {
        // Asked again: a console that answers again answers this request.
        if (IsPending(code)) RemovePending(code);
        waitMode = 2;
    }
    // A command whose header declares a reply is always waited for, even in mode 0.
    if (h.replyLength != 0 && waitMode == 0) waitMode = 1;
    // Only packets that are not waited for are batched; the batch is sent before it would exceed
    // kBatchWords.
    if (batchingCounter > 0 && waitMode == 0) {
        if (static_cast<int>(batch_.size()) + words > kBatchWords) FlushBatch();
        batch_.insert(batch_.end(), packet, packet + words);
        return 0;
    }
    // Flushing first keeps batched packets ahead of this one on the link.
    FlushBatch();
    if (waitMode == 1 || waitMode == 2) pending_.push_back(code);
    WriteWords(packet, words);
    if (waitMode != 1) return 0;
    const int64_t start = TickCount();
    for (;;) {
        // PollReply can finish frames of other codes; only this code's reply ends the wait.
        if (PollReply(code) == code) return code;
        if (TickCount() - start >= kReplyWaitMs) break;
    }
    QueuedBytes();
    NoteUnanswered(code);
    return 0;
}

bool TSTREAMCARD::Reset(int) {
    pending_.clear();
    ForgetUnanswered();
    return true;
}

void TSTREAMCARD::SetBatching(int on) {
    // Calls nest: each 1 needs a 0, and the batch goes out when the count reaches zero, or on any
    // 0 when no batching is active.
    if (on > 0)
        ++batchingCounter;
    else if (batchingCounter > 0)
        --batchingCounter;
    if (batchingCounter == 0) FlushBatch();
}

void TSTREAMCARD::ResetStream() {
    pending_.clear();
    ForgetUnanswered();
    frameState = 0;
    remainingCount = 0;
    batch_.clear();
}

int TSTREAMCARD::LoadSequence(int first, int count, const TStimulusStep* steps) {
    // All steps go out as one batch, flushed by the closing SetBatching(0).
    SetBatching(1);
    for (int i = 0; steps && i < count; ++i) {
        const TStimulusStep& step = steps[i];
        int32_t flagA = StepXenonSelector(step, 0);
        int32_t flagB = StepXenonSelector(step, 1);
        // Declares 11 payload words and sends 12, the duration last: the
        // form the console's firmware is sent.
        uint32_t p[13] = {CommandHeader(0, kCmdStimulusStep, 0, 11)};
        p[1] = static_cast<uint32_t>(first + i);
        for (int k = 0; k < 4; ++k) {
            // Levels are scaled by 65535 and truncated toward zero, so 0.5 gives 32767.
            p[2 + k] = static_cast<uint32_t>(static_cast<int32_t>(TruncToward0(step.levels[2 * k] * 65535.0)));
            p[7 + k] = static_cast<uint32_t>(static_cast<int32_t>(TruncToward0(step.levels[2 * k + 1] * 65535.0)));
        }
        p[6] = static_cast<uint32_t>(ConsoleXenonDrive(0, step.xenonA, 0, flagA));
        p[11] = static_cast<uint32_t>(ConsoleXenonDrive(1, step.xenonB, 0, flagB));
        p[12] = static_cast<uint32_t>(step.duration);
        SendCommand(13, p, 13, 0);
    }
    SetBatching(0);
    return 400;
}
