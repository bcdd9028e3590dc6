#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <mutex>

// The answers of the simulated serial instruments, one byte in at a time
// (they serve the far end of a socat pair through InstrumentSim). Their
// fields may be changed from the program's thread while the instrument's
// thread answers: lock `mutex` for that.

// An MWX button box: commands end with a 0 byte; "I" with three digits
// answers a byte of the information block, "J" with three digits of the
// byte's number and three of its value writes it and answers the value, "K"
// the software version, "H" 0x42. "E" and "F" with their text show it on
// display line 0 and 1, "D" clears both, "G" with three digits beeps, "B"
// with "1" or "0" switches the backlight. Keys go to the port unasked (see
// the station's PressButtonBoxKey).
struct MwxSim {
    std::mutex mutex;
    // Byte 0 the model, 2 and 3 the serial number (low first), 4 the key
    // options (bit 0 interrupt, 1 beep, 2 trigger), 5 the contrast.
    uint8_t info[8] = {7, 0, 0x34, 0x12, 0, 9, 0, 0};  // model 7, serial 0x1234, contrast 9
    uint8_t version = 3;
    bool silent = false;
    QByteArray command;
    QByteArray lines[2];
    bool backlight = false;
    // The three digits of every beep: count, duration index, tone index.
    QList<QByteArray> beeps;

    QByteArray Answer(uint8_t b);
};

// An IL1700 photometer: its identity, the readings taken in turn (the last
// one repeats), zero and factor commands answered with "!". A meter that
// looks at something gets its readings from `reading` instead (the text
// without its end mark) and tells `zeroed` of every zero command. The hooks
// run under the mutex and must not touch the object.
struct Il1700Sim {
    std::mutex mutex;
    QByteArray identity = "BRENMORIC IL1700!";
    QList<QByteArray> readings{"1.000-3!"};
    QByteArray response1 = "OK!";
    bool silent = false;
    std::function<QByteArray()> reading;
    std::function<void()> zeroed;

    QByteArray Answer(uint8_t b);
};

// A reading as the IL1700 sends it: four significant digits and the
// exponent without its letter ("1.234-05", "-2.500+01").
QByteArray Il1700ReadingText(double value);
