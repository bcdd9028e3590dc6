#pragma once

#include "hardware/dsp_card.h"

#include <vector>

// Start word of a reply frame: 0x001234 in the upper 24 bits, the reply code
// in the low byte; the frame's last word is the trailer.
constexpr uint32_t kFrameStartMask = 0xFFFFFF00u;
constexpr uint32_t kFrameStart = 0x00123400u;
constexpr uint32_t kFrameTrailer = 0x00345678u;
constexpr int kBatchWords = 16384;

// A console reached as a stream of 32-bit words: replies come as frames
// (start word, length word L, L words ending with the trailer), assembled
// across polls; commands may be batched into one write.
class TSTREAMCARD : public TDSPCARD {
public:
    TSTREAMCARD();

    int LoadSequence(int first, int count, const TStimulusStep* steps) override;
    int Transfer(const uint32_t* packet, int words, int waitMode) override;
    bool Reset(int argument) override;
    void SetBatching(int on) override;
    // The console's firmware takes each packet as the program sends it.
    bool ReadsDeclaredLength() const override { return false; }

    // The word stream. ReadWords takes `count` words, or -count bytes when
    // count is negative; both return the bytes moved.
    virtual int WriteWords(const uint32_t* words, int count) = 0;
    virtual int ReadWords(void* buffer, int count) = 0;
    virtual int QueuedBytes() = 0;

    // Assembles frames from the queued words; returns the code of the last
    // frame completed and taken (0 when none). When `awaited` is nonzero the
    // poll stops as soon as a frame of that code has been taken, so a reply
    // that arrives together with others is not passed over.
    int PollReply(int awaited = 0);
    void DrainReplies();
    void FlushBatch();
    // Clears the pending replies, the frame being assembled and the batch.
    void ResetStream();

    const std::vector<int>& PendingReplies() const { return pending_; }
    int BatchedWords() const { return static_cast<int>(batch_.size()); }
    int DiscardedWords() const { return discardedWords_; }

protected:
    void ClearPending() { pending_.clear(); }

private:
    bool IsPending(int code) const;
    void RemovePending(int code);
    void CompleteFrame(int& result, bool& stop, int awaited);

    std::vector<int> pending_;
    std::vector<uint32_t> batch_;
    int discardedWords_ = 0;
};
