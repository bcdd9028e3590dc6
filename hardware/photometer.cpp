/*
 * Drivers for two serial light meters built on TComport. The first sends single-letter commands,
 * reads text up to a '!' or '?' end mark, checks an identity string on open and parses readings
 * whose exponent comes without its letter; its Aborted polls OnAbortCheck and is consulted on
 * every wait, and it throws EMeter when the meter misbehaves. The second reads binary replies,
 * loads five constants K0 to K4 from the meter on open, and turns a three-byte count into a
 * reading with them.
 */
#include "hardware/photometer.h"

#include "core/date_time.h"
#include "core/number_text.h"
#include "core/win1252.h"

#include <cmath>

// ---- IL1700 ---------------------------------------------------------------

bool TIL1700METER::Aborted() {
    // The callback runs first so it can set Abort before the flag is read.
    if (OnAbortCheck) OnAbortCheck(this);
    return Abort;
}

void TIL1700METER::WaitAborted(int64_t ms) {
    const int64_t until = TickCount() + ms;
    // Idles a millisecond per pass and checks Aborted each time, so an abort cuts the wait short.
    while (TickCount() < until) {
        if (Aborted()) return;
        Idle(1);
    }
}

void TIL1700METER::Command(char letter, bool settle, QString& text) {
    text.clear();
    if (!Connected()) return;
    PurgeInput();
    // The auto-zero command 'A' gets four seconds; every other command gets one.
    const int64_t deadline = TickCount() + (letter == 'A' ? 4000 : 1000);
    Write(&letter, 1, true);
    while (!Aborted()) {
        bool gotByte = false;
        if (InputCount() > 0) {
            char byte = 0;
            if (Read(&byte, 1, true) == 1) {
                // The end mark ends the reply and is not added to the text.
                if (byte == '!' || byte == '?') break;
                text += FromWin1252(&byte, 1);
                gotByte = true;
            }
        }
        // The deadline is checked even after a byte arrives, so a meter that keeps talking past it
        // still times out, and the port is closed before the throw.
        if (TickCount() > deadline) {
            Close();
            throw EMeter(QStringLiteral("Il1700 meter not responding to command"));
        }
        // Idling only when nothing came lets a burst of bytes be read without pauses.
        if (!gotByte) Idle(1);
    }
    // An abort during the command skips the settling second.
    if (settle && !Abort) WaitAborted(1000);
}

void TIL1700METER::Open() {
    ZeroThreshold = 0.1;
    TComport::Open();
    if (!Connected()) return;
    QString identity;
    Command('2', false, identity);
    if (!identity.contains(QLatin1String("BRENMORIC"))) {
        Close();
        throw EMeter(QStringLiteral("Il1700 meter not detected on this COM port"));
    }
}

void TIL1700METER::GetReading(QString& reading) {
    static const QString allowed = QStringLiteral("+-.0123456789Fe");
    QString text;
    bool valid = false;
    // A reply that is not a valid reading is asked for once more, and no more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Command('0', false, text);
        // A reading holds digits (or the factor display's letter): an end
        // mark with nothing before it is no reading at all.
        valid = false;
        for (QChar c : text) {
            if (!allowed.contains(c)) {
                valid = false;
                break;
            }
            // Any character outside allowed makes the text invalid; otherwise it needs at least
            // one digit or F, so "-." alone fails.
            if (c.isDigit() || c == QLatin1Char('F')) valid = true;
        }
        if (valid || Abort) break;
    }
    // An aborted reading is handed back raw, with no exponent fix and no checks.
    if (Abort) {
        reading = text;
        return;
    }
    // The meter sends the exponent without its letter: 1.23-4 is 1.23e-4.
    if (!text.contains(QLatin1Char('e'))) {
        QString withExponent;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // 1.23-4 becomes 1.23e-4 and -1.2+3 becomes -1.2e+3; a sign in the first position gets
            // no letter, so -5.0 is unchanged.
            if (i > 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'))) withExponent += QLatin1Char('e');
            withExponent += c;
        }
        text = withExponent;
    }
    WaitAborted(500);
    // The checks run only after the half-second pause, so even a rejected reading costs that wait.
    if (!valid) throw EMeter(QStringLiteral("Il1700 meter display returned rubbish data"));
    if (text.contains(QLatin1Char('F'))) throw EMeter(QStringLiteral("Il1700 meter display is set to show Factors not Data"));
    reading = text;
}

void TIL1700METER::GetResponse1(QString& text) { Command('1', false, text); }

void TIL1700METER::AutoZero() {
    // At most five rounds, ending early on abort or once the reading is below ZeroThreshold (0.1
    // after Open); an unparsable reading counts as 0 and so also ends the loop.
    for (int tries = 1;; ++tries) {
        QString reply;
        Command('A', true, reply);
        QString reading;
        GetReading(reading);
        bool ok = false;
        double value = reading.toDouble(&ok);
        if (!ok) value = 0;
        if (tries >= 5 || std::fabs(value) < ZeroThreshold || Aborted()) break;
    }
}

void TIL1700METER::CheckFactors() {
    try {
        QString reply;
        Command('C', true, reply);
    } catch (const std::exception&) {
        throw EMeter(QStringLiteral("Il1700 meter not responding, is the display set to show Factors?"));
    }
}

void TIL1700METER::Rezero() { AutoZero(); }

// ---- Optical meter ----------------------------------------------------------

int64_t TOPTICALMETER::Command(uint8_t byte, int n) {
    // At most four reply bytes are read, which the 64-bit value below always holds.
    if (n < 0) n = 0;
    if (n > 4) n = 4;
    PurgeInput();
    Write(&byte, 1, true);
    const int64_t deadline = TickCount() + (byte == 'C' ? 4000 : 1000);
    // The reply bytes and one closing byte, which the next purge drops.
    bool late = false;
    // Waits for n + 1 bytes: 'C' gets four seconds and every other command one.
    while (InputCount() < n + 1) {
        if (TickCount() > deadline) {
            late = true;
            break;
        }
        Idle(1);
    }
    // answered_ tells the caller whether this reply came in time; a late reply returns 0.
    answered_ = !late;
    int64_t value = 0;
    if (n > 0 && !late) {
        uint8_t reply[4] = {};
        const int got = Read(reply, n, true);
        // Reply bytes are little-endian: 0x10, 0x20, 0x03 give 0x032010.
        for (int i = 0; i < got && i < n; ++i) value |= static_cast<int64_t>(reply[i]) << (8 * i);
    }
    return value;
}

void TOPTICALMETER::Open() {
    // The defaults go in first, so a port that does not open, or a meter that does not answer,
    // leaves them in place.
    K0 = kDefaultK0;
    K1 = kDefaultK1;
    K2 = kDefaultK2;
    K3 = kDefaultK3;
    K4 = kDefaultK4;
    TComport::Open();
    if (!Connected()) return;
    // Each constant comes a byte at a time, the most significant first.
    const uint8_t firstCommand[5] = {0xB3, 0xC3, 0x93, 0xE3, 0xA3};
    int32_t read[5] = {};
    bool allAnswered = true;
    for (int k = 0; k < 5; ++k) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // Each constant takes four command bytes counting down from its table entry, each
            // returning one byte.
            const int64_t byte = Command(static_cast<uint8_t>(firstCommand[k] - i), 1);
            // A single unanswered byte discards all five constants read.
            allAnswered = allAnswered && answered_;
            value = (value << 8) | static_cast<uint32_t>(byte & 0xFF);
        }
        read[k] = static_cast<int32_t>(value);
    }
    // A meter that does not answer keeps the default constants.
    if (allAnswered) {
        K0 = read[0];
        K1 = read[1];
        K2 = read[2];
        K3 = read[3];
        K4 = read[4];
    }
    Command('C', 0);
}

void TOPTICALMETER::GetReading(QString& reading) {
    const int64_t count = Command('L', 3);
    double value = 0;
    // A zero K0 or K3 makes the divisor zero; the reading is then 0, as it is when the meter did
    // not answer.
    const double divisor = static_cast<double>(K3) * static_cast<double>(K0) * 1e-15;
    if (answered_ && divisor != 0) {
        // The count is taken relative to K4 + 524288 and scaled by 524288, so count = K4 + 1048576
        // gives offset 524288 and fraction 1, which is then multiplied by K2 x 1e-6 and divided by
        // K3 x K0 x 1e-15.
        const double offset = static_cast<double>(count) - (static_cast<double>(K4) + 524288.0);
        value = (offset / 524288.0) * (static_cast<double>(K2) * 1e-6) / divisor;
    }
    // The value is formatted with three decimals.
    reading = FormatFixed(value, 3);
}

void TOPTICALMETER::GetResponse1(QString& text) { text.clear(); }

void TOPTICALMETER::AutoZero() {}

// CheckFactors and Rezero both send 'I' with no reply bytes wanted, and AutoZero does nothing on
// this meter.
void TOPTICALMETER::CheckFactors() { Command('I', 0); }

void TOPTICALMETER::Rezero() { Command('I', 0); }
