#pragma once

#include "hardware/console_packets.h"

#include <QString>
#include <bitset>
#include <cstdint>
#include <vector>

// Sizes of the console card's buffers.
constexpr int kMaxConsoleChannels = 5;
constexpr int kRingLength = 8000;         // positions 0..7999 of every ring
constexpr int kRingCount = 12;            // 0-4 raw, 5-9 decimated, 10 raw markers, 11 decimated markers
constexpr int kReplyBufferWords = 16385;  // code, length, then the frame's words
constexpr int kMaxFrameWords = kReplyBufferWords - 2;
constexpr int kConsoleParameterCount = 135;
constexpr int kStatusBlockWords = 96;
constexpr int kDataHeaderWords = 11;
constexpr int kDataChannelWords = 6;

// Entries of the console parameter table kept by the data block and the
// signal path's ring bookkeeping.
enum ConsoleTableEntry : int {
    kPState = 99,
    kPSamples = 100,
    kPBlockStart = 101,
    kPWritePos = 102,
    kPDecimateRaw = 103,
    kPDecimatedWrite = 104,
    kPTriggerSearch = 105,
    kPPreTrigger = 106,
    kPPostTrigger = 107,
    kPChannels = 108,
    kPFirstDelay = 109,
    kPTrialDelay = 110,
    kPTrials = 111,
    kPConsoleRate = 112,
    kPRecordingRate = 113,
    kPChannelWord4 = 114,
    kPChannelWord2 = 120,
    kPMultiplier = 125,
    kPDivisor = 130,
};

// The console card: carries command packets to the console and turns its
// replies into the console parameter table and the sample and marker rings.
// Exactly one card exists at a time; its descendants are the stream cards
// (USB console), the ISA card and the demonstration card.
class TDSPCARD {
public:
    TDSPCARD();
    virtual ~TDSPCARD();
    TDSPCARD(const TDSPCARD&) = delete;
    TDSPCARD& operator=(const TDSPCARD&) = delete;

    // The card's operations.
    virtual int LoadSequence(int first, int count, const TStimulusStep* steps) = 0;
    // Sends `words` words of `packet`; returns the reply code received (0 none).
    // `waitMode`: 0 as the command asks (a command with a reply waits for
    // it), 1 wait for the reply, 2 ask without waiting (not again while a
    // request of the code is on its way or left unanswered), 3 ask without
    // waiting, also while a request of the code is left unanswered. A reply
    // not waited for is taken in by a later transfer. Only stream cards tell
    // the modes apart.
    virtual int Transfer(const uint32_t* packet, int words, int waitMode) = 0;
    virtual bool Initialise(int portValue, const QString& programFile, const QString& bootFile) = 0;
    virtual bool Reset(int argument) = 0;
    virtual bool Probe() = 0;
    virtual void SetBatching(int on) = 0;
    virtual int RequestData();
    virtual void Escape(int sub, int command, int replyLength, int payloadLength, uint32_t* payload);

    // Whether the card takes a packet's payload by the length its header
    // declares (the ISA card and the demonstration card do): such a card gets
    // exactly that many payload words, missing ones as zeros. A stream card
    // sends the words as the caller gives them.
    virtual bool ReadsDeclaredLength() const { return true; }

    // Common send path of every card. `sentWords` words of `packet` are given
    // by the caller and go out as given, or with the declared payload length
    // on a card that reads by it (see above). When the awaited reply
    // arrives its data words are copied over the packet from word 0, at most
    // `capacity` words. Returns the card's transfer result.
    int SendCommand(int sentWords, uint32_t* packet, int capacity, int waitMode);

    // Stores a status block (code 64) or a data block (code 65) of `count`
    // data words. A block whose lengths or counts do not fit the table, the
    // rings or the words given is dropped (counted in DroppedFrames) and
    // changes nothing; returns whether it was stored.
    bool DecodeReply(int code, const uint32_t* data, int count);

    int32_t* Ring(int ring) { return &rings_[static_cast<size_t>(ring) * (kRingLength + 1)]; }
    const int32_t* Ring(int ring) const { return &rings_[static_cast<size_t>(ring) * (kRingLength + 1)]; }
    uint32_t* ReplyBuffer() { return replyBuffer_.data(); }
    int DroppedFrames() const { return droppedFrames_; }

    // Commands whose awaited reply did not come. A command stays unanswered
    // until a reply of its code comes or the card is reset; the console
    // layer tells the operator once per command that goes unanswered.
    bool Unanswered(int code) const { return code >= 0 && code < 256 && unanswered_.test(static_cast<size_t>(code)); }
    // The code of a command left unanswered since the last call (0 none).
    int TakeUnansweredReport();

    int32_t channelCount = kMaxConsoleChannels;
    int32_t maxChannelCount = kMaxConsoleChannels;
    int32_t fiveVoltReading = 0;
    int32_t compensatedFiveVoltReading = 0;
    int32_t ConsoleParameterTable[kConsoleParameterCount] = {};
    uint8_t channelFlags[kMaxConsoleChannels] = {};
    int32_t remainingCount = 0;
    int32_t frameState = 0;
    int32_t batchingCounter = 0;

protected:
    void CountDroppedFrame() { ++droppedFrames_; }
    void NoteUnanswered(int code);
    void NoteAnswered(int code);
    void ForgetUnanswered();
    // Reply length word of the reply buffer: how many data words a waiting
    // caller gets back.
    int32_t ReplyLengthWord() const { return static_cast<int32_t>(replyBuffer_[1]); }

private:
    void DecodeStatus(const uint32_t* d);
    void DecodeData(const uint32_t* d, int channels, int samples);

    std::vector<int32_t> rings_;
    std::vector<uint32_t> replyBuffer_;
    int droppedFrames_ = 0;
    std::bitset<256> unanswered_;
    int unansweredReport_ = 0;
};
