#pragma once

#include "hardware/console_link.h"
#include "hardware/console_peer.h"

#include <vector>

// A console link in memory: what the host writes goes straight to a console
// peer, whose replies wait in the receive queue. The queue can be revealed a
// few bytes per look (frames split at any byte), and the link can be told to
// fail.
class TLoopbackLink : public TConsoleLink {
public:
    explicit TLoopbackLink(TConsolePeer& peer) : peer_(peer) {}

    int Open() override;
    int Close() override;
    int Read(void* buffer, int bytes, int* got) override;
    int Write(const void* data, int bytes, int* written) override;
    int ResetDevice() override;
    int Purge(int mask) override;
    int SetTimeouts(int readMs, int writeMs) override;
    int SetChars(int eventChar, int eventEnable, int errorChar, int errorEnable) override;
    int QueueStatus(int* bytes) override;

    // Each look at the queue reveals at most this many more bytes (0: all).
    void SetRevealStep(int bytes) { revealStep_ = bytes; }
    // Bytes put straight into the receive queue.
    void Inject(const std::vector<uint8_t>& bytes);
    // The status the next open returns, and one that the next read, write
    // or queue look returns.
    void SetOpenStatus(int status) { openStatus_ = status; }
    void FailNext(int status) { failNext_ = status; }
    // Hold the peer's replies back (a console that reads but does not talk).
    void SetDeaf(bool on) { deaf_ = on; }

    // Every byte the host has written, in order.
    const std::vector<uint8_t>& Written() const { return written_; }
    int Opens() const { return opens_; }
    int Resets() const { return resets_; }
    int Writes() const { return writes_; }
    bool IsOpen() const { return open_; }
    size_t Queued() const { return rx_.size(); }

private:
    int TakeFailure();

    TConsolePeer& peer_;
    std::vector<uint8_t> rx_;
    std::vector<uint8_t> written_;
    size_t visible_ = 0;
    int revealStep_ = 0;
    int openStatus_ = kLinkOk;
    int failNext_ = kLinkOk;
    bool deaf_ = false;
    bool open_ = false;
    int opens_ = 0;
    int resets_ = 0;
    int writes_ = 0;
};
