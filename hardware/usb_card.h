#pragma once

#include "core/tamrix_error.h"
#include "hardware/console_link.h"
#include "hardware/stream_card.h"

#include <memory>

// Error of the USB link to the console; carries the text.
class TFTDIERROR : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};

// The USB console: the word stream over the console link, with the link's
// error recovery, the escape packets, the probe and the firmware download.
class TUSBCARD : public TSTREAMCARD {
public:
    TUSBCARD();
    explicit TUSBCARD(std::unique_ptr<TConsoleLink> link);
    ~TUSBCARD() override;

    bool Initialise(int portValue, const QString& programFile, const QString& bootFile) override;
    bool Reset(int argument) override;
    bool Probe() override;
    void Escape(int sub, int command, int replyLength, int payloadLength, uint32_t* payload) override;

    int WriteWords(const uint32_t* words, int count) override;
    int ReadWords(void* buffer, int count) override;
    int QueuedBytes() override;

    void OpenDevice();
    void CloseDevice();
    bool IsOpen() const { return open_; }
    // Passes status 0; otherwise reopens and configures the device and
    // raises TFTDIERROR "USB Error:" + the status text.
    void CheckStatus(int status);
    void PurgeReceive();
    void PurgeTransmit();
    // Sends an S-record file in boot form (one piece) or program form (a
    // record per data line).
    void DownloadFile(const QString& file, bool boot);

    TConsoleLink& Link() { return *link_; }

    static constexpr int kWriteChunkBytes = 65500;
    static constexpr int kLinkTimeoutMs = 500;
    static constexpr uint32_t kEscapeMagic = 0x24584353u;  // "SCX$"

private:
    std::unique_ptr<TConsoleLink> link_;
    bool open_ = false;
};

// Status texts of the link.
QString ConsoleLinkStatusText(int status);
