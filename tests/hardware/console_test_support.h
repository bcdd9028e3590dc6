#pragma once

#include "core/date_time.h"
#include "core/message_hook.h"
#include "hardware/console_link.h"
#include "hardware/console_peer.h"
#include "hardware/console_routines.h"
#include "hardware/console_unit.h"
#include "hardware/dsp_card.h"
#include "hardware/loopback_link.h"
#include "hardware/usb_card.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

// One S-record line with its checksum.
inline QByteArray SLine(int type, const std::vector<int>& address, const std::vector<int>& data, int checksumDelta = 0) {
    int count = static_cast<int>(address.size() + data.size() + 1);
    int sum = count;
    QByteArray line = "S" + QByteArray::number(type) + QByteArray::number(count, 16).rightJustified(2, '0');
    for (int b : address) {
        sum += b;
        line += QByteArray::number(b, 16).rightJustified(2, '0');
    }
    for (int b : data) {
        sum += b;
        line += QByteArray::number(b, 16).rightJustified(2, '0');
    }
    line += QByteArray::number(((~sum) + checksumDelta) & 0xFF, 16).rightJustified(2, '0');
    return line.toUpper() + "\r\n";
}

inline QByteArray FirmwareFile(int badLineDelta = 0) {
    return SLine(0, {0x01, 0x00}, {}) + SLine(1, {0x20, 0x00}, {1, 2, 3, 4}) +
           SLine(1, {0x20, 0x04}, {5, 6, 7, 8, 9}, badLineDelta) + SLine(9, {0x30, 0x00}, {}) +
           SLine(1, {0x40, 0x00}, {0xEE});  // after the end record: not read
}

// A millisecond clock that advances by one on every look, so console waits
// end after as many polls as they have milliseconds.
class FakeClock {
public:
    FakeClock() {
        SetTickSource([this] { return now_++; });
    }
    ~FakeClock() { SetTickSource({}); }
    int64_t Now() const { return now_; }

private:
    int64_t now_ = 1000;
};

// Collects the message boxes shown.
class MessageCapture {
public:
    MessageCapture() {
        SetMessageHandler([this](const QString& caption, const QString& text, int flags) {
            boxes.push_back({caption, text});
            lastFlags = flags;
            return 1;
        });
    }
    ~MessageCapture() { SetMessageHandler({}); }
    std::vector<std::pair<QString, QString>> boxes;
    int lastFlags = 0;
};

// A card that records what it is sent and answers nothing; it takes the
// packets as given unless told to read them by their declared length.
class RecordingCard : public TDSPCARD {
public:
    bool ReadsDeclaredLength() const override { return readsDeclared; }
    bool readsDeclared = false;
    int LoadSequence(int, int, const TStimulusStep*) override { return 400; }
    int Transfer(const uint32_t* packet, int words, int waitMode) override {
        packets.emplace_back(packet, packet + words);
        modes.push_back(waitMode);
        return 0;
    }
    bool Initialise(int, const QString&, const QString&) override { return true; }
    bool Reset(int) override { return true; }
    bool Probe() override { return true; }
    void SetBatching(int on) override { batchingCounter += on > 0 ? 1 : (batchingCounter > 0 ? -1 : 0); }
    std::vector<std::vector<uint32_t>> packets;
    std::vector<int> modes;
};

// The USB console on a loopback link to a console peer, installed as the
// process-wide card.
class LoopbackConsole {
public:
    LoopbackConsole() {
        auto link = std::make_unique<TLoopbackLink>(peer);
        this->link = link.get();
        card = new TUSBCARD(std::move(link));
        card->OpenDevice();
        ConsoleUnit().card = card;
        ConsoleUnit().cardType = 1;
    }
    ~LoopbackConsole() {
        CloseIOCard();
    }
    TConsolePeer peer;
    TLoopbackLink* link = nullptr;
    TUSBCARD* card = nullptr;
};

inline std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return out;
}

// A status block whose word i is i + 1000.
inline std::vector<uint32_t> NumberedStatus() {
    std::vector<uint32_t> d(96);
    for (int i = 0; i < 96; ++i) d[static_cast<size_t>(i)] = static_cast<uint32_t>(1000 + i);
    return d;
}
