/*
 * Implements the console link interface over a connected socket descriptor owned by the object and
 * closed in its destructor. Open and Close only toggle a flag that every other call checks. Read
 * polls the socket until the requested bytes arrive or WaitUntil gives up. Write loops until all
 * bytes are written, and Purge and QueueStatus use FIONREAD. ServeConsolePeer runs the other end:
 * it hands each chunk it reads to the peer and writes back the peer's output.
 */
#include "hardware/socket_link.h"

#include "hardware/console_wait.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

TSocketLink::~TSocketLink() {
    if (fd_ >= 0) ::close(fd_);
}

int TSocketLink::Open() {
    // Fails only for a negative descriptor; the link can be opened again after Close.
    if (fd_ < 0) return kLinkDeviceNotFound;
    open_ = true;
    return kLinkOk;
}

int TSocketLink::Close() {
    open_ = false;
    return kLinkOk;
}

int TSocketLink::Read(void* buffer, int bytes, int* got) {
    *got = 0;
    if (!open_) return kLinkInvalidHandle;
    auto* p = static_cast<uint8_t*>(buffer);
    int status = kLinkOk;
    // status stays kLinkOk when the wait ends without the lambda succeeding, so a short read is
    // visible only through *got.
    WaitUntil(readTimeoutMs_, [&] {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, 1) <= 0) return false;
        const ssize_t n = ::read(fd_, p + *got, static_cast<size_t>(bytes - *got));
        // A read of 0 means the other end closed; that, and any error except EINTR, ends the wait
        // with kLinkIoError.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) return false;
            status = kLinkIoError;
            return true;
        }
        *got += static_cast<int>(n);
        return *got >= bytes;
    });
    return status;
}

int TSocketLink::Write(const void* data, int bytes, int* written) {
    *written = 0;
    if (!open_) return kLinkInvalidHandle;
    const auto* p = static_cast<const uint8_t*>(data);
    while (*written < bytes) {
        const ssize_t n = ::write(fd_, p + *written, static_cast<size_t>(bytes - *written));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 counts as an error, so the loop cannot spin without progress.
        if (n <= 0) return kLinkIoError;
        *written += static_cast<int>(n);
    }
    return kLinkOk;
}

int TSocketLink::ResetDevice() { return open_ ? kLinkOk : kLinkInvalidHandle; }

int TSocketLink::Purge(int mask) {
    if (!open_) return kLinkInvalidHandle;
    // Only mask bit 1 drains incoming bytes; FIONREAD is asked again because more may have arrived
    // during the read.
    if (mask & 1) {
        int queued = 0;
        while (ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) {
            std::vector<uint8_t> junk(static_cast<size_t>(queued));
            if (::read(fd_, junk.data(), junk.size()) <= 0) break;
        }
    }
    return kLinkOk;
}

// The write timeout is ignored; the read timeout is stored even while closed.
int TSocketLink::SetTimeouts(int readMs, int) {
    readTimeoutMs_ = readMs;
    return open_ ? kLinkOk : kLinkInvalidHandle;
}

int TSocketLink::SetChars(int, int, int, int) { return open_ ? kLinkOk : kLinkInvalidHandle; }

int TSocketLink::QueueStatus(int* bytes) {
    *bytes = 0;
    if (!open_) return kLinkInvalidHandle;
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0) return kLinkIoError;
    *bytes = queued;
    return kLinkOk;
}

void ServeConsolePeer(int fd, TConsolePeer& peer) {
    std::vector<uint8_t> in(65536), out;
    for (;;) {
        const ssize_t n = ::read(fd, in.data(), in.size());
        if (n < 0 && errno == EINTR) continue;
        // Ends on end of file or error without closing the descriptor.
        if (n <= 0) return;
        out.clear();
        // Chunk boundaries follow the socket reads, not any frame boundary of the peer's protocol.
        peer.Receive(in.data(), static_cast<size_t>(n), out);
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            done += static_cast<size_t>(w);
        }
    }
}
