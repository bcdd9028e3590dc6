/*
 * Describes the EEPROM fields of each hardware kind and reads or writes them one byte at a time
 * through console commands. AccessEEPROMField picks the table by the kind IOCardParam(8, slot, 0)
 * returns and the field by the index without bit 7. It converts between the shown value and the
 * raw bytes with the field's offset and scale. Writing sends one command per byte, from the least
 * significant address up. Reading goes from the most significant address down and stops at the
 * first byte the console does not answer. The helper functions expose the same conversions, so
 * callers can check and show a value before writing it.
 */
#include "hardware/eeprom_fields.h"

#include "core/message_hook.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "hardware/console_packets.h"
#include "hardware/console_routines.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kInt = efInteger;
constexpr int kRO = efReadOnly;
constexpr int kFac = efFactory;
constexpr int kVer = efVersion;

// The three fields every device starts with.
#define TAMRIX_EEPROM_IDENTITY                                \
    {"Software Version", 1, 1, 0, 1, kVer | kRO},             \
    {"Serial Number", 2, 3, 0, 1, kInt | kFac},               \
    {"Product Code", 0, 0, 0, 1, kInt | kFac}

// Each row gives the description, first and last byte address, offset, scale and flags; Light
// Count spans addresses 6..7, so its raw value runs 0..65535.
constexpr REEPROM kGlintrover[] = {
    TAMRIX_EEPROM_IDENTITY,
    {"Light Count", 6, 7, 0, 1, kInt | kRO},
    {"Dim DAC (255)", 16, 16, 0, 1, kInt | kFac},
    {"Low DAC (127)", 13, 13, 0, 1, kInt | kFac},
    {"Adaptation DAC", 19, 19, 0, 1, kInt | kFac},
    {"Fix Left DAC", 10, 10, 0, 1, kInt},
    {"Fix Center DAC", 11, 11, 0, 1, kInt},
    {"Fix Right DAC", 12, 12, 0, 1, kInt},
    {"Fix Enable", 9, 9, 0, 1, kInt},
    {"Status", 4, 4, 0, 1, kInt | kRO},
    {"Mode", 5, 5, 0, 1, kInt | kRO},
};

constexpr REEPROM kAuravault[] = {
    TAMRIX_EEPROM_IDENTITY,
    {"Un-lock Byte", 16, 16, 0, 1, kInt | kFac},
    {"Red Intensity", 17, 18, 0, 1, kInt | kFac},
    {"Green Intensity", 19, 20, 0, 1, kInt | kFac},
    {"Blue Intensity", 21, 22, 0, 1, kInt | kFac},
    {"Amber Intensity", 23, 24, 0, 1, kInt | kFac},
    {"EOG Intensity", 25, 26, 0, 1, kInt | kFac},
    {"Adapatation Intensity", 27, 28, 0, 1, kInt | kFac},
    {"EOG Bits", 29, 30, 0, 1, kInt | kFac},
    {"Dim Bits", 31, 31, 0, 1, kInt | kFac},
    {"ADC Value", 10, 11, 0, 1, kInt | kRO},
};

// Scaled rows divide by their scale on reading: Calibration Intensity stores 0..255 in one byte
// and shows 0 to 1.275 in steps of 0.005.
constexpr REEPROM kLanternwisp[] = {
    TAMRIX_EEPROM_IDENTITY,
    {"Sound", 4, 4, 0, 1, kInt | kRO},
    {"Diopter Light", 19, 19, 0, 1, kInt},
    {"Calibration Flashes", 9, 9, 0, 1, kInt | kFac},
    {"Calibration Intensity (0..1)", 18, 18, 0, 200, efScaled | kFac},
    {"Calibration Stimulus Count", 10, 11, 0, 1, kInt | kFac},
    {"Calibration Background Count", 12, 13, 0, 1, kInt | kFac},
    {"Stimulus Photopic Lum (cd/m\xB2)", 14, 15, 0, 10, efScaled | kFac},
    {"Background Photopic Lum (cd/m\xB2)", 16, 17, 0, 10, efScaled | kFac},
};

constexpr REEPROM kTrellix[] = {TAMRIX_EEPROM_IDENTITY};

// Frame Frequency Hz uses two bytes with scale 100, so a raw 6000 reads as 60.
constexpr REEPROM kQvt[] = {
    TAMRIX_EEPROM_IDENTITY,
    {"Pixel Clock (MHz)", 4, 4, 0, 1, kInt | kFac},
    {"Frame Frequency Hz", 5, 6, 0, 100, efScaled | kFac},
};
#undef TAMRIX_EEPROM_IDENTITY

constexpr int kWarning = 48;

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// One byte of the device's EEPROM; false when the console did not answer.
bool ReadEepromByte(int32_t device, int address, int32_t& byte) {
    // The header asks for a one-word reply and carries two payload words, device and address. The
    // low byte of the answer is the EEPROM byte, and any reply code other than this command's
    // counts as no answer.
    uint32_t p[3] = {CommandHeader(0, kCmdCommand66, 1, 2), U(device), U(address)};
    if (IOCardTransfer(3, p, 1) != kCmdCommand66) return false;
    byte = static_cast<int32_t>(p[0] & 0xFFu);
    return true;
}
}  // namespace

// Any kind not listed gives an empty span, which AccessEEPROMField treats as having no fields.
std::span<const REEPROM> EepromFieldTable(int kind) {
    switch (kind) {
    case 3: return kQvt;
    case 4: return kTrellix;
    case 5: return kGlintrover;
    case 6: return kAuravault;
    case 7: return kLanternwisp;
    default: return {};
    }
}

int32_t EepromDeviceWord(int slot, int kind) {
    // The slot matters only for kinds 5 and 6; the Trellix word is -1 in every slot.
    if ((kind == 5 || kind == 6) && slot == 1) return 1;
    if (kind == 4) return -1;
    return 0;
}

int EepromFieldBytes(const REEPROM& field) { return field.last - field.first + 1; }

// The largest unsigned value of the field's bytes: 255 for one byte, 65535 for two.
int64_t EepromRawMaximum(const REEPROM& field) { return (int64_t{1} << (8 * EepromFieldBytes(field))) - 1; }

// For example, Stimulus Photopic Lum (scale 10, offset 0) written as 12.34 becomes 123.4 and is
// rounded to 123.
int64_t EepromRawValue(const REEPROM& field, double value) {
    const double scaled = (field.flags & efScaled) ? value * field.scale : value;
    // Far outside any field: held where the fit check refuses it.
    const double held = std::clamp(scaled, -1e15, 1e15);
    return RoundHalfEven(held) - field.offset;
}

// The raw maximum plus the offset, divided by the scale when scaled: one byte scaled by 200 gives
// 1.275.
double EepromValueMaximum(const REEPROM& field) {
    const double top = static_cast<double>(EepromRawMaximum(field) + field.offset);
    return (field.flags & efScaled) ? top / field.scale : top;
}

// A raw version 35 shows as V2.3 (35 div 16, 35 mod 16).
QString EepromValueText(const REEPROM& field, double value) {
    if (field.flags & efVersion) {
        const int64_t raw = RoundHalfEven(value);
        return QString::asprintf("V%d.%d", static_cast<int>(raw / 16), static_cast<int>(raw % 16));
    }
    if (field.flags & efInteger) return QString::number(RoundHalfEven(value));
    return FormatGeneral(value);
}

double AccessEEPROMField(int slot, bool write, int index, double value, bool* answered) {
    // The flag starts true, so writes and rejected indexes leave it set; only a failed byte read
    // clears it.
    if (answered) *answered = true;
    const int kind = IOCardParam(8, slot, 0);
    const std::span<const REEPROM> table = EepromFieldTable(kind);
    // Bit 7 is not part of the index: 130 and 2 name the same field, and writing with 130 sends to
    // addresses 128 higher.
    const int field = index & ~128;
    if (field < 0 || field >= static_cast<int>(table.size())) return 0.0;
    const REEPROM& f = table[static_cast<size_t>(field)];
    const int32_t device = EepromDeviceWord(slot, kind);
    if (write) {
        // A NaN or infinite value becomes -1, so the range check rejects it together with negative
        // and oversized raw values.
        const int64_t raw = std::isfinite(value) ? EepromRawValue(f, value) : -1;
        if (raw < 0 || raw > EepromRawMaximum(f)) {
            ShowMessageBox(QString(),
                           QStringLiteral("The value %1 does not fit \"%2\": it takes 0 to %3")
                               .arg(FormatGeneral(value), QString::fromLatin1(f.description),
                                    FormatGeneral(EepromValueMaximum(f))),
                           kWarning);
            return 0.0;
        }
        const int shift = (index & 128) ? 128 : 0;
        int32_t word = static_cast<int32_t>(raw);
        // Each address gets one command with no reply awaited, carrying the value shifted down 8
        // bits more per address: for raw 0x1234, the first address gets low byte 0x34 and the
        // second 0x12.
        for (int address = f.first; address <= f.last; ++address) {
            uint32_t p[4] = {CommandHeader(0, kCmdEepromWrite, 0, 3), U(device), U(address + shift), U(word)};
            IOCardCommand(4, p, 0);
            word >>= 8;
        }
        return 0.0;
    }
    int64_t raw = 0;
    // Going from the top address down lets each byte shift the sum up by 8 bits: 0x12 at the last
    // address and 0x34 at the first give 0x1234.
    for (int address = f.last; address >= f.first; --address) {
        int32_t byte = 0;
        if (!ReadEepromByte(device, address, byte)) {
            if (answered) *answered = false;
            return 0.0;
        }
        // Only the most significant byte carries the sign.
        if ((f.flags & efSigned) && address == f.last) byte = static_cast<int8_t>(byte);
        // A signed top byte 0xFF starts the sum at -1, so bytes 0xFF then 0x00 read as -256.
        raw = raw * 256 + byte;
    }
    // The offset is added back, then the value is divided by the scale for scaled fields,
    // reversing EepromRawValue.
    const double shown = static_cast<double>(raw + f.offset);
    return (f.flags & efScaled) ? shown / f.scale : shown;
}
