/*
 * Builds and serves the byte image that a plug-in device's firmware returns to the console.
 * ForDevice fills identity bytes and per-kind constants through Set and SetWord, which store words
 * little-endian and use at(), so an address outside 0..127 throws. Read and Write accept 0..255
 * and fold the upper half onto the lower. Read fails while answering is false; Write ignores that
 * flag and counts each accepted write.
 */
#include "simulators/device_eeprom.h"

TDeviceEeprom TDeviceEeprom::ForDevice(int kind, int serial, int code, int majorVersion, int minorVersion) {
    TDeviceEeprom e;
    e.Set(0, static_cast<uint8_t>(code));
    // Each part keeps only its low 4 bits, major in the high nibble: 2.3 becomes 0x23.
    e.Set(1, static_cast<uint8_t>((majorVersion & 15) << 4 | (minorVersion & 15)));
    // The serial is cut to 16 bits, low byte at 2 and high byte at 3.
    e.SetWord(2, static_cast<uint16_t>(serial));
    switch (kind) {
    case 5:  // Glintrover: light count, DACs, fixation
        e.SetWord(6, 1500);
        e.Set(16, 255);
        e.Set(13, 127);
        e.Set(19, 200);
        e.Set(10, 180);
        e.Set(11, 180);
        e.Set(12, 180);
        e.Set(9, 1);
        break;
    case 6:  // Auravault: unlock byte, LED and light intensities, bits
        e.Set(16, 0x5A);
        // Six words at 17, 19, ..., 27; the last ends at byte 28.
        for (int a = 17; a <= 27; a += 2) e.SetWord(a, 40000);
        e.SetWord(29, 0x01FF);
        e.Set(31, 3);
        e.SetWord(10, 2048);
        break;
    case 7:  // Lanternwisp: diopter light and calibration constants
        e.Set(19, 100);
        e.Set(9, 10);
        e.Set(18, 100);  // 0.5 at scale 200
        e.SetWord(10, 8000);
        e.SetWord(12, 4000);
        e.SetWord(14, 1200);  // 120.0 cd/m2
        e.SetWord(16, 600);   // 60.0 cd/m2
        break;
    case 3:  // QVT: pixel clock and frame frequency
        e.Set(4, 108);
        e.SetWord(5, 10000);  // 100.00 Hz
        break;
    default: break;
    }
    return e;
}

void TDeviceEeprom::SetWord(int address, uint16_t value) {
    Set(address, static_cast<uint8_t>(value & 0xFF));
    Set(address + 1, static_cast<uint8_t>(value >> 8));
}

bool TDeviceEeprom::Read(int address, uint8_t& byte) const {
    if (!answering || address < 0 || address >= 2 * kBytes) return false;
    // Example: address 200 reads byte 72.
    byte = bytes_[static_cast<size_t>(address % kBytes)];
    return true;
}

bool TDeviceEeprom::Write(int address, uint32_t word) {
    if (address < 0 || address >= 2 * kBytes) return false;
    bytes_[static_cast<size_t>(address % kBytes)] = static_cast<uint8_t>(word & 0xFF);
    ++writes_;
    return true;
}
