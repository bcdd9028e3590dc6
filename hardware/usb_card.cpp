/*
 * Drives the console over a TConsoleLink byte link as TSTREAMCARD's word stream. Each link status
 * passes through CheckStatus, which on failure reopens and reconfigures the link and throws
 * TFTDIERROR; open_ records whether the link is open. Escape packets, Probe and Initialise build
 * on the purge and word calls, and Initialise ends by downloading firmware and checking the
 * console's first word.
 */
#include "hardware/usb_card.h"

#include "hardware/console_wait.h"
#include "hardware/srecord_image.h"

#include <algorithm>
#include <bit>

// Words go to and come from the link as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the console's words are little-endian");

// Codes not listed give an empty text, so the raised message is then just "USB Error:".
QString ConsoleLinkStatusText(int status) {
    switch (status) {
    case kLinkInvalidHandle: return QStringLiteral("Invalid handle");
    case kLinkDeviceNotFound: return QStringLiteral("Device not found");
    case kLinkDeviceNotOpened: return QStringLiteral("Device not opened");
    case kLinkIoError: return QStringLiteral("IO Error");
    case kLinkInsufficientResources: return QStringLiteral("Insufficient resources");
    case kLinkInvalidParameter: return QStringLiteral("Invalid parameter");
    default: return QString();
    }
}

TUSBCARD::TUSBCARD() : TUSBCARD(CreateConsoleLink()) {}

TUSBCARD::TUSBCARD(std::unique_ptr<TConsoleLink> link) : link_(std::move(link)) {}

TUSBCARD::~TUSBCARD() {
    if (open_) link_->Close();
    open_ = false;
}

void TUSBCARD::CheckStatus(int status) {
    if (status == kLinkOk) return;
    // Reopen and configure the device; failures here do not recover again.
    if (open_) link_->Close();
    open_ = link_->Open() == kLinkOk;
    link_->ResetDevice();
    link_->SetTimeouts(kLinkTimeoutMs, kLinkTimeoutMs);
    link_->SetChars(0, 0, 0, 0);
    throw TFTDIERROR(QStringLiteral("USB Error:") + ConsoleLinkStatusText(status));
}

void TUSBCARD::OpenDevice() {
    if (open_) return;
    const int status = link_->Open();
    if (status == kLinkOk) {
        open_ = true;
        return;
    }
    CheckStatus(status);
}

void TUSBCARD::CloseDevice() {
    if (!open_) return;
    // Cleared before closing so that, if Close fails, CheckStatus does not close the link a second
    // time before reopening it.
    open_ = false;
    CheckStatus(link_->Close());
}

void TUSBCARD::PurgeReceive() {
    CheckStatus(link_->Purge(1));
    // Received words are dropped here, so the reply codes gathered from them are dropped too.
    ClearPending();
}

void TUSBCARD::PurgeTransmit() { CheckStatus(link_->Purge(2)); }

// Sends in pieces of at most kWriteChunkBytes: 20000 words are 80000 bytes, sent as 65500 then
// 14500. A short write ends the loop, and a link error gives 0 instead of propagating.
int TUSBCARD::WriteWords(const uint32_t* words, int count) {
    if (count <= 0 || !words) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    int64_t left = static_cast<int64_t>(count) * 4;
    int last = 0;
    try {
        while (left > 0) {
            const int chunk = static_cast<int>(std::min<int64_t>(left, kWriteChunkBytes));
            int written = 0;
            CheckStatus(link_->Write(bytes, chunk, &written));
            last = written;
            if (written < chunk) break;
            bytes += chunk;
            left -= chunk;
        }
    } catch (const TFTDIERROR&) {
        return 0;
    }
    return last;
}

int TUSBCARD::ReadWords(void* buffer, int count) {
    // count 3 asks for 12 bytes and count -6 for 6 bytes; unlike WriteWords, a link error here
    // propagates.
    const int bytes = count < 0 ? -count : count * 4;
    if (bytes <= 0 || !buffer) return 0;
    int got = 0;
    CheckStatus(link_->Read(buffer, bytes, &got));
    return std::clamp(got, 0, bytes);
}

int TUSBCARD::QueuedBytes() {
    int bytes = 0;
    CheckStatus(link_->QueueStatus(&bytes));
    return std::max(bytes, 0);
}

bool TUSBCARD::Reset(int) {
    ClearPending();
    ForgetUnanswered();
    link_->ResetDevice();
    link_->SetTimeouts(kLinkTimeoutMs, kLinkTimeoutMs);
    link_->SetChars(0, 0, 0, 0);
    PurgeReceive();
    PurgeTransmit();
    return true;
}

void TUSBCARD::Escape(int sub, int command, int replyLength, int payloadLength, uint32_t* payload) {
    // Purging first means the words read back for subs 1, 3 and 5 answer this escape; there
    // `command` counts payload words, and a reply not queued in time leaves the payload unchanged.
    PurgeReceive();
    PurgeTransmit();
    const uint32_t head[2] = {kEscapeMagic, CommandHeader(sub, command, replyLength, payloadLength)};
    WriteWords(head, 2);
    if (sub == 4 && payload && command > 0) {
        WriteWords(payload, command);
    } else if ((sub == 1 || sub == 3 || sub == 5) && payload && command > 0) {
        if (WaitUntil(kLinkTimeoutMs, [&] { return QueuedBytes() >= command * 4; })) ReadWords(payload, command);
    }
}

bool TUSBCARD::Probe() {
    ResetStream();
    Reset(0);
    Escape(14, 0, 0, 0, nullptr);
    Escape(15, 0, 0, 0, nullptr);
    // Any byte arriving after escapes 14 and 15 counts as an answer; it is then purged so it is
    // not taken as a reply.
    if (WaitUntil(kLinkTimeoutMs, [&] { return QueuedBytes() > 0; })) {
        PurgeReceive();
        return true;
    }
    CloseDevice();
    return false;
}

bool TUSBCARD::Initialise(int portValue, const QString& programFile, const QString& bootFile) {
    OpenDevice();
    if (!Probe()) return false;
    if (portValue != 0) return true;
    DownloadFile(bootFile, true);
    DownloadFile(programFile, false);
    WaitMs(250);
    bool ok = false;
    // Needs 8 bytes queued after the 250 ms wait; only the first word is checked, with every bit
    // of the mask set, and the rest is purged.
    if (QueuedBytes() >= 8) {
        uint32_t word = 0;
        if (ReadWords(&word, 1) == 4) ok = (word & 0x1234FFu) == 0x1234FFu;
    }
    PurgeReceive();
    return ok;
}

void TUSBCARD::DownloadFile(const QString& file, bool boot) {
    const TSRecordImage image = ReadSRecordImage(file, boot);
    if (!image.complete) return;
    WriteWords(image.words.data(), static_cast<int>(image.words.size()));
    if (!boot) WaitMs(300);
}
