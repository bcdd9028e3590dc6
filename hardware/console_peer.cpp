/*
 * Plays the console's side of a byte link. Receive assembles little-endian words from byte chunks
 * of any size, and HandleWord feeds them to a state machine that separates ordinary command
 * packets, escape packets and a firmware download. Finished command packets are recorded and
 * passed to the emulator, and Reply frames the emulator's answer. Queued faults alter one reply
 * each, first in first out. Silence throws away whatever a Receive call appended, but parsing and
 * recording carry on.
 */
#include "hardware/console_peer.h"

#include "hardware/stream_card.h"
#include "hardware/usb_card.h"

namespace {

// Payload words that follow a command header on the link. The firmware knows
// the two packets whose header declares another length than the program
// sends: the colour table (18 declared, 16 sent) and the stimulus step (11
// declared, 12 sent).
uint32_t SentPayloadWords(uint32_t header) {
    const TCommandHeader h = SplitHeader(header);
    // Only these exact declared lengths are adjusted; any other length in these commands is read
    // as declared.
    if (h.command == kCmdColourTable && h.payloadLength == 18) return 16;
    if (h.command == kCmdStimulusStep && h.payloadLength == 11) return 12;
    return static_cast<uint32_t>(h.payloadLength);
}

}  // namespace

TConsolePeer::TConsolePeer(uint32_t seed) : emulator_(seed) {}

void TConsolePeer::InjectFault(Fault fault, int count) {
    // Appends `count` copies to the back of the queue, so a count of zero or less queues nothing.
    for (int i = 0; i < count; ++i) faults_.push_back(fault);
}

// The length word counts the words plus the trailer, so three words give [start|code, 4, w0, w1,
// w2, trailer]; only the low byte of `code` reaches the start word.
std::vector<uint32_t> TConsolePeer::Frame(int code, const std::vector<uint32_t>& words) {
    std::vector<uint32_t> f;
    f.reserve(words.size() + 3);
    f.push_back(kFrameStart | (static_cast<uint32_t>(code) & 0xFF));
    f.push_back(static_cast<uint32_t>(words.size() + 1));
    f.insert(f.end(), words.begin(), words.end());
    f.push_back(kFrameTrailer);
    return f;
}

// Four bytes per word, least significant first: the order Receive reads back.
void TConsolePeer::Put(const std::vector<uint32_t>& words, std::vector<uint8_t>& out) {
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
}

void TConsolePeer::SendFrame(int code, const std::vector<uint32_t>& words, std::vector<uint8_t>& out) const {
    Put(Frame(code, words), out);
}

// `words` is a copy, so the faults never touch reply_.
void TConsolePeer::Reply(int code, std::vector<uint32_t> words, std::vector<uint8_t>& out) {
    Fault fault = kNoFault;
    // One fault is taken per reply, even a reply the fault then drops.
    if (!faults_.empty()) {
        fault = faults_.front();
        faults_.pop_front();
    }
    switch (fault) {
    case kNoReply: return;
    case kTooManyChannels:
        // These two faults overwrite reply words 0 and 1 whatever the reply code is.
        if (!words.empty()) words[0] = 6;
        break;
    case kTooManySamples:
        if (words.size() > 1) words[1] = 8001;
        break;
    // A shorter reply is padded with zeros up to 10 words.
    case kShortStatus: words.resize(10); break;
    default: break;
    }
    std::vector<uint32_t> frame = Frame(code, words);
    // These faults act on the finished frame, so apart from kOverlongLength the length word still
    // matches the words sent.
    if (fault == kWrongTrailer) frame.back() = 0x00345679;
    if (fault == kOverlongLength) frame[1] = 20000;
    if (fault == kGarbageBefore) frame.insert(frame.begin(), {0xDEADBEEFu, 0u, kFrameTrailer, 0x00123500u});
    Put(frame, out);
    if (fault == kTwoFrames) {
        std::vector<uint32_t> status;
        // The extra status frame comes straight from the emulator, so it is not in Packets and
        // consumes no fault.
        emulator_.Handle(std::vector<uint32_t>{CommandHeader(0, kCmdStatus, 96, 0)}.data(), 1, status);
        SendFrame(kCmdStatus, status, out);
    }
}

void TConsolePeer::Receive(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    const size_t before = out.size();
    partial_.insert(partial_.end(), data, data + size);
    size_t used = 0;
    // A trailing 1 to 3 bytes stay in partial_, so a word may arrive split across calls.
    while (partial_.size() - used >= 4) {
        const uint32_t w = static_cast<uint32_t>(partial_[used]) | (static_cast<uint32_t>(partial_[used + 1]) << 8) |
                           (static_cast<uint32_t>(partial_[used + 2]) << 16) |
                           (static_cast<uint32_t>(partial_[used + 3]) << 24);
        used += 4;
        HandleWord(w, out);
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(used));
    // Truncating to the size on entry keeps bytes that were already in `out` and drops only this
    // call's replies, probe answers and ready words.
    if (silent_) out.resize(before);
}

void TConsolePeer::HandleWord(uint32_t word, std::vector<uint8_t>& out) {
    // Only kCommand and kPayload break out of the switch to the completion check below; every
    // other state returns, so only ordinary command packets are recorded and answered.
    switch (state_) {
    case kCommand:
        if (word == TUSBCARD::kEscapeMagic) {
            state_ = kEscapeHeader;
            return;
        }
        current_ = {word};
        // With a declared length of 0 the packet is complete at once and is handled below in the
        // same call.
        expected_ = SentPayloadWords(word);
        state_ = kPayload;
        break;
    case kPayload:
        current_.push_back(word);
        --expected_;
        break;
    case kEscapeHeader: {
        const TCommandHeader h = SplitHeader(word);
        // Every escape header is counted, whether or not payload follows.
        ++escapes_;
        current_ = {word};
        // For escape 4 the command field gives the number of payload words, which are skipped
        // without being recorded.
        if (h.escape == 4 && h.command > 0) {
            expected_ = static_cast<uint32_t>(h.command);
            state_ = kEscapePayload;
            return;
        }
        state_ = kCommand;
        if (h.escape == 15) {
            // The probe: the console makes itself heard.
            Put({kFrameStart | 0xFFu, 0u}, out);
            // From here the next words are read as a boot header, not as commands.
            if (awaitFirmware_ && !firmwareLoaded_) state_ = kBootHeader;
        }
        return;
    }
    case kEscapePayload:
        if (--expected_ == 0) state_ = kCommand;
        return;
    case kBootHeader:
        current_.push_back(word);
        if (current_.size() == 4) {  // the escape header word, then [n + 1, start, 0]
            boot_.assign(current_.begin() + 1, current_.end());
            // [n + 1, ...]: n data words follow (none for a count of 0 or 1).
            expected_ = current_[1] > 1 ? current_[1] - 1 : 0;
            state_ = expected_ > 0 ? kBootData : kProgramHeader;
            current_.clear();
        }
        return;
    case kBootData:
        boot_.push_back(word);
        if (--expected_ == 0) state_ = kProgramHeader;
        return;
    // Each program record has a 3-word header whose first word is its data count, then that many
    // words. All of these go to program_, and a count of 0 ends the image, so [2, a, b, d1, d2, 0,
    // x, y] holds one record and the end.
    case kProgramHeader:
        program_.push_back(word);
        current_.push_back(word);
        if (current_.size() == 3) {
            expected_ = current_[0];
            current_.clear();
            if (expected_ == 0) {
                // Once the flag is set, a later probe no longer starts a download.
                firmwareLoaded_ = true;
                state_ = kCommand;
                Put({kFrameStart | 0xFFu, 0u}, out);  // ready
            } else {
                state_ = kProgramData;
            }
        }
        return;
    case kProgramData:
        program_.push_back(word);
        if (--expected_ == 0) state_ = kProgramHeader;
        return;
    }
    if (state_ == kPayload && expected_ == 0) {
        state_ = kCommand;
        packets_.push_back(current_);
        // reply_ is reused as the emulator's output for every packet; a reply code of 0 sends
        // nothing and leaves the fault queue as it is.
        const int code = emulator_.Handle(current_.data(), static_cast<int>(current_.size()), reply_);
        if (code != 0) Reply(code, reply_, out);
    }
}
