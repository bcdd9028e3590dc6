#pragma once

#include <QString>
#include <functional>
#include <memory>

// The byte link to the USB console, in the shape of the USB interface
// driver: every call returns a status (0 success). The console program uses
// the libftdi1 link; tests put a loopback or a socket pair in its place.
enum ConsoleLinkStatus : int {
    kLinkOk = 0,
    kLinkInvalidHandle = 1,
    kLinkDeviceNotFound = 2,
    kLinkDeviceNotOpened = 3,
    kLinkIoError = 4,
    kLinkInsufficientResources = 5,
    kLinkInvalidParameter = 6,
};

class TConsoleLink {
public:
    virtual ~TConsoleLink() = default;
    virtual int Open() = 0;
    virtual int Close() = 0;
    // Reads `bytes` bytes, waiting up to the read time-out; `got` says how
    // many came.
    virtual int Read(void* buffer, int bytes, int* got) = 0;
    virtual int Write(const void* data, int bytes, int* written) = 0;
    virtual int ResetDevice() = 0;
    // Mask 1 clears the receive side, 2 the transmit side.
    virtual int Purge(int mask) = 0;
    virtual int SetTimeouts(int readMs, int writeMs) = 0;
    virtual int SetChars(int eventChar, int eventEnable, int errorChar, int errorEnable) = 0;
    virtual int QueueStatus(int* bytes) = 0;
};

using ConsoleLinkFactory = std::function<std::unique_ptr<TConsoleLink>()>;
// The link the USB console is opened on; an empty factory gives the libftdi1
// link.
void SetConsoleLinkFactory(ConsoleLinkFactory factory);
std::unique_ptr<TConsoleLink> CreateConsoleLink();

// How the console is told from other USB serial adapters: vendor and product
// id and, when not empty, the product description.
struct TConsoleUsbIdentity {
    int vendor = 0x0403;
    int product = 0x6001;
    QString description;
};
void SetConsoleUsbIdentity(const TConsoleUsbIdentity& identity);
TConsoleUsbIdentity ConsoleUsbIdentity();
