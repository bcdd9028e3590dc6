#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The byte EEPROM of a device that plugs into the console, as its firmware
// answers the console: a read gives the byte at the address; a write keeps
// the low byte of the word written; an address from 128 up lands 128 lower
// (the heads' firmware takes a write there for the byte itself).
class TDeviceEeprom {
public:
    static constexpr int kBytes = 128;

    // An image of a device of `kind`: product code at byte 0, the software
    // version as two nibbles at byte 1, the serial number at bytes 2-3 and
    // the kind's usual set-up constants.
    static TDeviceEeprom ForDevice(int kind, int serial, int code, int majorVersion, int minorVersion);

    // False for an address outside 0..255, and for every address while the
    // memory does not answer.
    bool Read(int address, uint8_t& byte) const;
    // A memory that has stopped answering reads (a faulty device).
    bool answering = true;
    bool Write(int address, uint32_t word);

    uint8_t At(int address) const { return bytes_.at(static_cast<size_t>(address)); }
    void Set(int address, uint8_t byte) { bytes_.at(static_cast<size_t>(address)) = byte; }
    void SetWord(int address, uint16_t value);

    int Serial() const { return bytes_[2] | bytes_[3] << 8; }
    int Code() const { return bytes_[0]; }
    // The version as the console's status reports it (2.3 as 230).
    int StatusVersion() const { return (bytes_[1] >> 4) * 100 + (bytes_[1] & 15) * 10; }

    int Writes() const { return writes_; }

private:
    std::array<uint8_t, kBytes> bytes_{};
    int writes_ = 0;
};
