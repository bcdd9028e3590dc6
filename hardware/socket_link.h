#pragma once

#include "hardware/console_link.h"
#include "hardware/console_peer.h"

// A console link over a connected stream socket (one end of a socket pair):
// the host's end of a console peer that runs in another process.
class TSocketLink : public TConsoleLink {
public:
    explicit TSocketLink(int fd) : fd_(fd) {}
    ~TSocketLink() override;

    int Open() override;
    int Close() override;
    int Read(void* buffer, int bytes, int* got) override;
    int Write(const void* data, int bytes, int* written) override;
    int ResetDevice() override;
    int Purge(int mask) override;
    int SetTimeouts(int readMs, int writeMs) override;
    int SetChars(int eventChar, int eventEnable, int errorChar, int errorEnable) override;
    int QueueStatus(int* bytes) override;

private:
    int fd_;
    bool open_ = false;
    int readTimeoutMs_ = 500;
};

// Serves a console peer on a socket until the other end closes it.
void ServeConsolePeer(int fd, TConsolePeer& peer);
