/*
 * Provides the console link over libftdi1 and the factory that hands links out. CreateConsoleLink
 * uses the factory installed with SetConsoleLinkFactory and otherwise builds a TFtdiLink from the
 * stored USB identity; both are function-local statics, created on first use. A TFtdiLink owns one
 * ftdi context from a successful Open until Close. Read, QueueStatus and Purge share the
 * read-ahead buffer ahead_: ReadAhead appends whatever libftdi returns and Read takes bytes from
 * its front. Every device call returns kLinkInvalidHandle until Open succeeds.
 */
#include "hardware/ftdi_link.h"

#include "hardware/console_wait.h"

#include <ftdi.h>

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace {
ConsoleLinkFactory& Factory() {
    static ConsoleLinkFactory f;
    return f;
}
TConsoleUsbIdentity& Identity() {
    static TConsoleUsbIdentity identity;
    return identity;
}
constexpr int kReadChunk = 4096;
}  // namespace

void SetConsoleLinkFactory(ConsoleLinkFactory factory) { Factory() = std::move(factory); }

// An empty factory, the default, falls back to the FTDI link with the identity in place at this
// call, so SetConsoleUsbIdentity must come before it.
std::unique_ptr<TConsoleLink> CreateConsoleLink() {
    if (Factory()) return Factory()();
    return std::make_unique<TFtdiLink>(Identity());
}

void SetConsoleUsbIdentity(const TConsoleUsbIdentity& identity) { Identity() = identity; }
TConsoleUsbIdentity ConsoleUsbIdentity() { return Identity(); }

TFtdiLink::TFtdiLink(const TConsoleUsbIdentity& identity) : identity_(identity) {}

TFtdiLink::~TFtdiLink() { Close(); }

int TFtdiLink::Open() {
    // Opening an open link succeeds without touching the device, and bytes already buffered stay.
    if (ftdi_) return kLinkOk;
    ftdi_context* ctx = ftdi_new();
    if (!ctx) return kLinkInsufficientResources;
    ftdi_device_list* list = nullptr;
    const int found = ftdi_usb_find_all(ctx, &list, identity_.vendor, identity_.product);
    // A negative result (an error) and zero devices both report the device as not found.
    if (found <= 0) {
        ftdi_list_free(&list);
        ftdi_free(ctx);
        return kLinkDeviceNotFound;
    }
    libusb_device* chosen = nullptr;
    int candidates = 0;
    const QByteArray wanted = identity_.description.toLatin1();
    for (ftdi_device_list* d = list; d; d = d->next) {
        char description[128] = {};
        // With no description every device of the id is a candidate; with one, a device whose
        // strings cannot be read or whose description differs is skipped.
        if (!wanted.isEmpty()) {
            if (ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, description, sizeof description, nullptr, 0) < 0)
                continue;
            if (wanted != QByteArray(description)) continue;
        }
        ++candidates;
        if (!chosen) chosen = d->dev;
    }
    // Without a description only a single adapter of this id can be the console.
    if (!chosen || candidates != 1) {
        ftdi_list_free(&list);
        ftdi_free(ctx);
        return kLinkDeviceNotFound;
    }
    const int rc = ftdi_usb_open_dev(ctx, chosen);
    ftdi_list_free(&list);
    if (rc < 0) {
        ftdi_free(ctx);
        return kLinkDeviceNotOpened;
    }
    // Timeouts given to SetTimeouts before Open are applied here; the latency timer's result is
    // not checked.
    ftdi_set_latency_timer(ctx, kLatencyMs);
    ctx->usb_read_timeout = readTimeoutMs_;
    ctx->usb_write_timeout = writeTimeoutMs_;
    ftdi_ = ctx;
    ahead_.clear();
    return kLinkOk;
}

int TFtdiLink::Close() {
    if (!ftdi_) return kLinkOk;
    ftdi_usb_close(ftdi_);
    ftdi_free(ftdi_);
    ftdi_ = nullptr;
    ahead_.clear();
    return kLinkOk;
}

int TFtdiLink::ReadAhead() {
    if (!ftdi_) return kLinkInvalidHandle;
    uint8_t chunk[kReadChunk];
    // A result of 0 (nothing arrived) appends nothing and still counts as success.
    const int n = ftdi_read_data(ftdi_, chunk, sizeof chunk);
    if (n < 0) return kLinkIoError;
    ahead_.insert(ahead_.end(), chunk, chunk + n);
    return kLinkOk;
}

int TFtdiLink::Read(void* buffer, int bytes, int* got) {
    *got = 0;
    if (!ftdi_) return kLinkInvalidHandle;
    int status = kLinkOk;
    // The wait ends as soon as ahead_ holds the requested count or a read fails; a failing read's
    // status is what Read returns.
    WaitUntil(readTimeoutMs_, [&] {
        if (static_cast<int>(ahead_.size()) >= bytes) return true;
        status = ReadAhead();
        return status != kLinkOk || static_cast<int>(ahead_.size()) >= bytes;
    });
    // Whatever is buffered, up to the request, is handed over even when the wait ended short:
    // asking for 10 with 4 buffered gives *got 4 and kLinkOk, so callers must check got.
    const int n = std::min<int>(bytes, static_cast<int>(ahead_.size()));
    std::memcpy(buffer, ahead_.data(), static_cast<size_t>(n));
    ahead_.erase(ahead_.begin(), ahead_.begin() + n);
    *got = n;
    return status;
}

int TFtdiLink::Write(const void* data, int bytes, int* written) {
    *written = 0;
    if (!ftdi_) return kLinkInvalidHandle;
    // A short write gives kLinkOk with the smaller count in *written.
    const int n = ftdi_write_data(ftdi_, static_cast<const unsigned char*>(data), bytes);
    if (n < 0) return kLinkIoError;
    *written = n;
    return kLinkOk;
}

int TFtdiLink::ResetDevice() {
    if (!ftdi_) return kLinkInvalidHandle;
    return ftdi_usb_reset(ftdi_) < 0 ? kLinkIoError : kLinkOk;
}

int TFtdiLink::Purge(int mask) {
    if (!ftdi_) return kLinkInvalidHandle;
    // Bit 1 empties the local buffer and the receive side, bit 2 the transmit side; a failed
    // receive flush returns before the transmit flush is tried.
    if (mask & 1) {
        ahead_.clear();
        if (ftdi_tciflush(ftdi_) < 0) return kLinkIoError;
    }
    if (mask & 2) {
        if (ftdi_tcoflush(ftdi_) < 0) return kLinkIoError;
    }
    return kLinkOk;
}

int TFtdiLink::SetTimeouts(int readMs, int writeMs) {
    // The values are kept even without an open device, so the next Open applies them.
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
    if (!ftdi_) return kLinkInvalidHandle;
    ftdi_->usb_read_timeout = readMs;
    ftdi_->usb_write_timeout = writeMs;
    return kLinkOk;
}

int TFtdiLink::SetChars(int eventChar, int eventEnable, int errorChar, int errorEnable) {
    if (!ftdi_) return kLinkInvalidHandle;
    if (ftdi_set_event_char(ftdi_, static_cast<unsigned char>(eventChar), static_cast<unsigned char>(eventEnable)) < 0 ||
        ftdi_set_error_char(ftdi_, static_cast<unsigned char>(errorChar), static_cast<unsigned char>(errorEnable)) < 0)
        return kLinkIoError;
    return kLinkOk;
}

int TFtdiLink::QueueStatus(int* bytes) {
    *bytes = 0;
    if (!ftdi_) return kLinkInvalidHandle;
    // One chunk is read first, so the count covers the bytes already buffered plus what this read
    // brought; after a read error the buffered count is still reported.
    const int status = ReadAhead();
    *bytes = static_cast<int>(ahead_.size());
    return status;
}
