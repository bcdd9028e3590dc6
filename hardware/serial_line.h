#pragma once

#include <cstdint>

// Line settings of an open serial device, applied in one go. Kept apart
// from the port component because it speaks the kernel's own terminal
// interface, which allows any baud rate (14400 and 56000 included).
struct SerialLineSettings {
    uint32_t baudRate = 9600;
    int dataBits = 8;       // 5..8
    int parity = 0;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 0;       // 0 one, 1 one and a half, 2 two
    bool ctsFlow = false;   // output waits for CTS (hardware handshake)
    bool xonXoffOut = false;
    bool xonXoffIn = false;
    int dtr = 0;            // 0 off, 1 on, 2 handshake (held on)
    int rts = 0;            // 0 off, 1 on, 2 handshake, 3 toggle (held on)
};

// Raw binary line: no echo, no translation, reads return what has arrived.
// Returns 0, or the error number of the failing call.
int ApplySerialLine(int fd, const SerialLineSettings& settings);
