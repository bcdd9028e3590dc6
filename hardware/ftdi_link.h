#pragma once

#include "hardware/console_link.h"

#include <vector>

struct ftdi_context;

// The console link over libftdi1. The console is found by its USB vendor and
// product id and, when one is configured, its product description; when
// none is configured exactly one matching device must be present, so another
// USB serial adapter is never taken for the console. libftdi1 has no queue
// count, so received bytes are read ahead into a buffer of our own and the
// queued count is that buffer's size.
class TFtdiLink : public TConsoleLink {
public:
    explicit TFtdiLink(const TConsoleUsbIdentity& identity);
    ~TFtdiLink() override;

    int Open() override;
    int Close() override;
    int Read(void* buffer, int bytes, int* got) override;
    int Write(const void* data, int bytes, int* written) override;
    int ResetDevice() override;
    int Purge(int mask) override;
    int SetTimeouts(int readMs, int writeMs) override;
    int SetChars(int eventChar, int eventEnable, int errorChar, int errorEnable) override;
    int QueueStatus(int* bytes) override;

    static constexpr int kLatencyMs = 2;

private:
    int ReadAhead();

    TConsoleUsbIdentity identity_;
    ftdi_context* ftdi_ = nullptr;
    std::vector<uint8_t> ahead_;
    int readTimeoutMs_ = 500;
    int writeTimeoutMs_ = 500;
};
