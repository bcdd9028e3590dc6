/*
 * An in-memory console link for exercising the host side. Write records the host's bytes, hands
 * them to the peer and queues its replies unless deaf; Read takes bytes from the front of that
 * queue. QueueStatus reports how much of the queue is visible, growing by revealStep_ per look so
 * a reader sees frames arrive in pieces, while Read and Purge shrink that count along with the
 * queue. A failure set by FailNext is consumed by the next Read, Write or QueueStatus, before the
 * open check.
 */
#include "hardware/loopback_link.h"

#include <algorithm>
#include <cstring>

// Hands back the pending failure once and clears it, so one FailNext fails exactly one call.
int TLoopbackLink::TakeFailure() {
    const int status = failNext_;
    failNext_ = kLinkOk;
    return status;
}

int TLoopbackLink::Open() {
    ++opens_;
    if (openStatus_ != kLinkOk) return openStatus_;
    open_ = true;
    return kLinkOk;
}

int TLoopbackLink::Close() {
    open_ = false;
    return kLinkOk;
}

int TLoopbackLink::Read(void* buffer, int bytes, int* got) {
    *got = 0;
    if (const int f = TakeFailure()) return f;
    if (!open_) return kLinkInvalidHandle;
    // A negative size reads nothing; the read is bounded by what is queued, not by what
    // QueueStatus has revealed.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(bytes, 0)), rx_.size());
    std::memcpy(buffer, rx_.data(), n);
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    // Bytes read leave the visible count too, which never drops below zero.
    visible_ = visible_ > n ? visible_ - n : 0;
    *got = static_cast<int>(n);
    return kLinkOk;
}

int TLoopbackLink::Write(const void* data, int bytes, int* written) {
    *written = 0;
    if (const int f = TakeFailure()) return f;
    if (!open_) return kLinkInvalidHandle;
    ++writes_;
    const auto* bytesIn = static_cast<const uint8_t*>(data);
    written_.insert(written_.end(), bytesIn, bytesIn + bytes);
    std::vector<uint8_t> out;
    peer_.Receive(static_cast<const uint8_t*>(data), static_cast<size_t>(bytes), out);
    // The peer gets the bytes even when deaf; only its reply is dropped.
    if (!deaf_) rx_.insert(rx_.end(), out.begin(), out.end());
    *written = bytes;
    return kLinkOk;
}

// Injected bytes skip the peer and the open check and queue behind any replies already waiting.
void TLoopbackLink::Inject(const std::vector<uint8_t>& bytes) { rx_.insert(rx_.end(), bytes.begin(), bytes.end()); }

int TLoopbackLink::ResetDevice() {
    ++resets_;
    return open_ ? kLinkOk : kLinkInvalidHandle;
}

int TLoopbackLink::Purge(int mask) {
    if (!open_) return kLinkInvalidHandle;
    // Only bit 0 of the mask clears the receive queue; other bits are accepted and ignored.
    if (mask & 1) {
        rx_.clear();
        visible_ = 0;
    }
    return kLinkOk;
}

int TLoopbackLink::SetTimeouts(int, int) { return open_ ? kLinkOk : kLinkInvalidHandle; }
int TLoopbackLink::SetChars(int, int, int, int) { return open_ ? kLinkOk : kLinkInvalidHandle; }

int TLoopbackLink::QueueStatus(int* bytes) {
    *bytes = 0;
    if (const int f = TakeFailure()) return f;
    if (!open_) return kLinkInvalidHandle;
    // With step 2 and 10 bytes queued, successive looks report 2, 4, 6, 8, then 10.
    if (revealStep_ <= 0)
        visible_ = rx_.size();
    else
        visible_ = std::min(rx_.size(), visible_ + static_cast<size_t>(revealStep_));
    *bytes = static_cast<int>(visible_);
    return kLinkOk;
}
