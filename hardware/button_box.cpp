/*
 * Drives two serial button boxes over the TComport byte stream. TMWX builds one-letter commands in
 * MWXCommand, with numeric arguments sent as three decimal digits by Digits, and reads a one-byte
 * reply; MWXGetInfo caches values in info_, and MWXSetInfo clears a cached value so that the next
 * get asks the box again. Open checks that an MWX box answers before it is used. TMWY only sends
 * tone bytes and turns key-mask bytes into press and release codes, keeping the previous mask
 * between calls.
 */
#include "hardware/button_box.h"

#include "core/date_time.h"
#include "core/win1252.h"

#include <cstdlib>

int NearestIndex(const int* table, int size, int value) {
    // The search starts from index 0 and replaces it only on a strictly smaller difference. A size
    // of 1 or less returns 0 without comparing anything.
    int best = 0;
    for (int i = 1; i < size; ++i) {
        if (std::abs(table[i] - value) < std::abs(table[best] - value)) best = i;
    }
    return best;
}

namespace {
// The three decimal digits of a byte, hundreds first.
void Digits(int value, uint8_t* out) {
    // Only the low byte is sent, so 5 gives "005" and 300 gives "044".
    value &= 0xFF;
    out[0] = static_cast<uint8_t>('0' + value / 100);
    out[1] = static_cast<uint8_t>('0' + value / 10 % 10);
    out[2] = static_cast<uint8_t>('0' + value % 10);
}
}  // namespace

// ---- MWX --------------------------------------------------------------------

int TMWX::MWXCommand(char letter, const uint8_t* arguments, bool convert, bool wait, int n) {
    if (!Connected()) return -1;
    if (n < 0) n = 0;
    // Purging before sending keeps a stale byte from being taken as this command's reply.
    if (wait) PurgeInput();
    QByteArray bytes;
    bytes.reserve(n + 2);
    bytes += letter;
    for (int i = 0; i < n; ++i) {
        uint8_t b = arguments[i];
        if (convert && b == 0xB0) b = 0xF8;       // degree sign
        else if (convert && b == 0xB2) b = 0xFD;  // superscript two
        bytes += static_cast<char>(b);
    }
    // The closing 0 is always added, so ShowText's own trailing 0 goes out as a second 0 byte.
    bytes += '\0';
    Write(bytes.constData(), static_cast<int>(bytes.size()), true);
    if (!wait) return -1;
    // The reply must arrive within 1000 TickCount units; otherwise EMeter is thrown rather than
    // returning a value.
    const int64_t deadline = TickCount() + 1000;
    while (InputCount() < 1) {
        if (TickCount() > deadline) throw EMeter(QStringLiteral("MWX not responding to command"));
        Idle(1);
    }
    uint8_t reply = 0;
    if (Read(&reply, 1, true) != 1) throw EMeter(QStringLiteral("MWX not responding to command"));
    return reply;
}

int TMWX::MWXReadInfo(int index) {
    uint8_t digits[3];
    Digits(index, digits);
    return MWXCommand('I', digits, false, true, 3);
}

int TMWX::MWXGetInfo(int kind) {
    if (kind == 4) return MWXCommand('H', nullptr, false, true, 0);
    if (kind < 0 || kind > 3) return 0;
    // A value of 0 marks "not cached", so a box that really reports 0 is asked again on every
    // call.
    if (info_[kind] != 0) return info_[kind];
    int value = 0;
    switch (kind) {
        case 0: value = MWXReadInfo(5); break;
        case 1: {
            const int high = MWXReadInfo(3);
            // The serial number is byte 3 as the high byte and byte 2 as the low byte, for example
            // 1 and 44 give 300.
            value = (high << 8) | MWXReadInfo(2);
            break;
        }
        case 2: value = MWXReadInfo(0); break;
        case 3: value = MWXCommand('K', nullptr, false, true, 0); break;
        default: break;
    }
    info_[kind] = value;
    return value;
}

int TMWX::MWXWriteInfo(int index, int value) {
    uint8_t digits[6];
    Digits(index, digits);
    Digits(value, digits + 3);
    return MWXCommand('J', digits, false, true, 6);
}

void TMWX::MWXSetInfo(int kind, int value) {
    switch (kind) {
        case 0: MWXWriteInfo(5, value); break;
        case 1:
            // MWXSetInfo writes the serial low byte first, and then the high byte, mirroring
            // MWXGetInfo.
            MWXWriteInfo(2, value & 0xFF);
            MWXWriteInfo(3, (value >> 8) & 0xFF);
            break;
        case 2: MWXWriteInfo(0, value); break;
        default: return;
    }
    // Clearing the cache forces the next MWXGetInfo call to read the value back from the box.
    info_[kind] = 0;
}

bool TMWX::MWXGetOption(int option) {
    if (option < 0 || option > 2) return false;
    const int bits = MWXReadInfo(4);
    // bits is -1 when the port is closed, and that reads as false.
    return bits >= 0 && ((bits >> option) & 1);
}

void TMWX::MWXSetOption(int option, bool on) {
    if (option == 3) {
        const uint8_t state = on ? '1' : '0';
        MWXCommand('B', &state, false, false, 1);
        return;
    }
    if (option < 0 || option > 2) return;
    int bits = MWXReadInfo(4);
    if (bits < 0) return;  // the port is closed
    if (on)
        bits |= 1 << option;
    else
        bits &= ~(1 << option);
    // Read-modify-write: for example, bits 5 with option 1 turned on becomes 7, and the whole byte
    // is written back.
    MWXWriteInfo(4, bits);
}

void TMWX::Pause(int64_t ms) {
    const int64_t until = TickCount() + ms;
    while (TickCount() < until) Idle(1);
}

void TMWX::Open() {
    TComport::Open();
    if (!Connected()) return;
    // The pause comes before the zero byte and the identity queries; the identity is then read as
    // version, type and serial, each cached in info_.
    Pause(250);
    const char zero = 0;
    Write(&zero, 1, true);
    const int version = MWXGetInfo(3);
    const int type = MWXGetInfo(2);
    const int serial = MWXGetInfo(1);
    // Any identity value of 0 or less closes the port before throwing, so a wrong device is not
    // left open.
    if (version <= 0 || type <= 0 || serial <= 0) {
        Close();
        throw EMeter(QStringLiteral("MWX not detected/correctly setup on this COM port"));
    }
    MWXCommand('L', nullptr, false, false, 0);
    Pause(250);
}

int TMWX::ReadKey() {
    if (InputCount() <= 0) return 0;
    uint8_t key = 0;
    if (Read(&key, 1, true) != 1) key = 0;
    // Only one byte is taken per call; the rest of the input is dropped.
    PurgeInput();
    return key;
}

void TMWX::Beep(int mode, int duration, int frequency) {
    // Example: duration 60 lies 10 from 50 and 15 from 75, so it gives index 4; frequency 450 ties
    // between 500 and 400 and keeps index 3.
    if (mode == 0) mode = 3;
    const uint8_t digits[3] = {static_cast<uint8_t>('0' + mode),
                               static_cast<uint8_t>('0' + NearestIndex(kDurations, 8, duration)),
                               static_cast<uint8_t>('0' + NearestIndex(kTones, 10, frequency))};
    MWXCommand('G', digits, false, false, 3);
}

void TMWX::ClearText() { MWXCommand('D', nullptr, false, false, 0); }

void TMWX::ShowText(int line, const QString& text) {
    if (line < 0) {
        ClearText();
        return;
    }
    // The display has two lines; the letters after "F" are other commands.
    if (line > 1) return;
    QByteArray arguments = ToWin1252(text);
    arguments += '\0';
    MWXCommand(static_cast<char>('E' + line), reinterpret_cast<const uint8_t*>(arguments.constData()), true, false,
               static_cast<int>(arguments.size()));
}

// ---- MWY --------------------------------------------------------------------

void TMWY::Open() {
    TComport::Open();
    // With -1, the first mask read only sets the baseline and reports no key.
    lastMask_ = -1;
    const uint8_t all = 255;
    Write(&all, 1, true);
}

int TMWY::ReadKey() {
    if (InputCount() <= 0) return 0;
    uint8_t mask = 0;
    if (Read(&mask, 1, true) != 1) return 0;
    PurgeInput();
    int key = 0;
    if (lastMask_ >= 0) {
        for (int bit = 0; bit < 6; ++bit) {
            const int now = (mask >> bit) & 1;
            if (now != ((lastMask_ >> bit) & 1)) {
                // Only the lowest changed bit of bits 0 to 5 is reported; a press gives bit+1 and
                // a release gives bit+129. For example, bit 2 gives 3 on press and 131 on release.
                // Other bits that changed in the same byte are absorbed, because lastMask_ takes
                // the whole mask.
                key = now ? bit + 1 : bit + 129;
                break;
            }
        }
    }
    lastMask_ = mask;
    return key;
}

void TMWY::Beep(int /*mode*/, int duration, int frequency) {
    // The byte is 0x80, plus the duration index 0..3 in bits 4 and 5, plus the tone index 0..15 in
    // bits 0 to 3. For example, 300 ms ties 200/400 and keeps index 1, and 1000 Hz gives index 1,
    // so the byte is 0x91.
    const uint8_t tone = static_cast<uint8_t>(0x80 | (NearestIndex(kDurations, 4, duration) << 4) |
                                              NearestIndex(kTones, 16, frequency));
    Write(&tone, 1, true);
}

void TMWY::ShowText(int /*line*/, const QString& /*text*/) {}
