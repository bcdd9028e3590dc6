#pragma once

#include "hardware/console_emulator.h"

#include <cstdint>
#include <deque>
#include <vector>

// A console on the far end of a byte link, for tests and for running the
// program without hardware over a link: it parses command and escape
// packets from the byte stream, answers through the demonstration card's
// command handling, frames its replies (start word, length, words, trailer)
// and can be told to misbehave.
class TConsolePeer {
public:
    enum Fault {
        kNoFault,
        kGarbageBefore,   // garbage words before the start word
        kWrongTrailer,    // the frame's last word is not the trailer
        kOverlongLength,  // a length word beyond the reply buffer
        kTooManyChannels, // a data block announcing 6 channels
        kTooManySamples,  // a data block announcing 8001 samples
        kNoReply,         // the reply is not sent
        kTwoFrames,       // a status frame follows the reply in the same write
        kShortStatus,     // a status frame of 10 words
    };

    explicit TConsolePeer(uint32_t seed = 1);

    // Bytes from the host; replies are appended to `out`.
    void Receive(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

    // The fault applies to the next `count` replies.
    void InjectFault(Fault fault, int count = 1);
    // A console that has stopped answering: it still takes every packet but
    // sends nothing back (no reply, no probe answer) until it is on again.
    void SetSilent(bool on) { silent_ = on; }
    // A frame sent without being asked for.
    void SendFrame(int code, const std::vector<uint32_t>& words, std::vector<uint8_t>& out) const;
    static std::vector<uint32_t> Frame(int code, const std::vector<uint32_t>& words);

    // A console without firmware: after the probe it takes a boot image and
    // a program image and then reports ready.
    void SetAwaitFirmware(bool on) { awaitFirmware_ = on; }

    TConsoleEmulator& Emulator() { return emulator_; }
    // Every command packet received (header and payload words).
    const std::vector<std::vector<uint32_t>>& Packets() const { return packets_; }
    const std::vector<uint32_t>& BootImage() const { return boot_; }
    const std::vector<uint32_t>& ProgramImage() const { return program_; }
    int Escapes() const { return escapes_; }
    bool FirmwareLoaded() const { return firmwareLoaded_; }

private:
    void HandleWord(uint32_t word, std::vector<uint8_t>& out);
    void Reply(int code, std::vector<uint32_t> words, std::vector<uint8_t>& out);
    static void Put(const std::vector<uint32_t>& words, std::vector<uint8_t>& out);

    enum State { kCommand, kPayload, kEscapeHeader, kEscapePayload, kBootHeader, kBootData, kProgramHeader, kProgramData };

    TConsoleEmulator emulator_;
    std::vector<uint8_t> partial_;
    State state_ = kCommand;
    std::vector<uint32_t> current_;
    uint32_t expected_ = 0;  // words still to come of what is being received
    std::vector<std::vector<uint32_t>> packets_;
    std::deque<Fault> faults_;
    bool awaitFirmware_ = false;
    bool silent_ = false;
    bool firmwareLoaded_ = false;
    std::vector<uint32_t> boot_;
    std::vector<uint32_t> program_;
    int escapes_ = 0;
    std::vector<uint32_t> reply_;
};
