/*
 * Runs the demonstration card. Each command goes to the in-memory emulator, and an awaited reply
 * is put into the reply buffer and decoded as a console's would be. A timer makes the emulator
 * generate samples; it starts slow and moves to the run interval once an acquisition set-up
 * command passes through Transfer.
 */
#include "hardware/fake_card.h"

#include <algorithm>

TFAKECARD::TFAKECARD() {
    timer_.setInterval(kInitialIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { TimerEvent(); });
    timer_.start();
}

TFAKECARD::~TFAKECARD() { timer_.stop(); }

int TFAKECARD::LoadSequence(int, int, const TStimulusStep*) { return 400; }

bool TFAKECARD::Initialise(int, const QString&, const QString&) { return true; }
bool TFAKECARD::Reset(int) { return true; }
bool TFAKECARD::Probe() { return true; }
void TFAKECARD::SetBatching(int) {}

void TFAKECARD::TimerEvent() {
    // The timer is stopped while generating and then restarted, so the next interval is counted
    // from the end of this generation.
    timer_.stop();
    emulator_.Generate(kPositionsPerEvent);
    timer_.start();
}

int TFAKECARD::Transfer(const uint32_t* packet, int words, int) {
    if (!packet || words < 1) return 0;
    const TCommandHeader h = SplitHeader(packet[0]);
    const int code = emulator_.Handle(packet, words, reply_);
    if (h.command == kCmdSetupAcquisition) {
        timer_.stop();
        timer_.setInterval(kRunIntervalMs);
        timer_.start();
    }
    // Only a reply of the sent command's own code is stored; otherwise 0 tells SendCommand that no
    // reply came.
    if (h.replyLength == 0 || code != h.command) return 0;
    uint32_t* buf = ReplyBuffer();
    buf[0] = static_cast<uint32_t>(code);
    const int kept = std::min<int>(static_cast<int>(reply_.size()), kMaxFrameWords);
    // The length word is capped at the header's reply length and the frame limit, so a waiting
    // caller gets at most what it asked for.
    buf[1] = static_cast<uint32_t>(std::min(h.replyLength, kept));
    std::copy(reply_.begin(), reply_.begin() + kept, buf + 2);
    DecodeReply(code, reply_.data(), static_cast<int>(reply_.size()));
    return code;
}
