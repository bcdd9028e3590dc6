#pragma once

#include <QString>
#include <cstdint>
#include <span>

// One field of a device EEPROM: its bytes first..last (least significant
// byte at the first address), the offset added to the raw value on reading
// and subtracted before writing, the scale of a scaled field and its flags.
struct REEPROM {
    const char* description;
    int first;
    int last;
    int offset;
    int scale;
    int flags;
};

// Flags of a field.
enum TEepromFlag : int {
    efInteger = 1,    // shown as an integer
    efScaled = 2,     // shown value = raw / scale
    efReadOnly = 4,
    efFactory = 8,    // changed only in factory mode
    efSigned = 16,    // the most significant byte is signed on reading
    efVersion = 32,   // shown "V%d.%d" from raw div 16 and raw mod 16
};

// The field table of a hardware kind (3 QVT, 4 Trellix, 5 Glintrover,
// 6 Auravault, 7 Lanternwisp); empty for any other kind.
std::span<const REEPROM> EepromFieldTable(int kind);

// The device word of the EEPROM commands for a device of `kind` in `slot`:
// 1 for the Glintrover and Auravault heads in slot 1, -1 for the Trellix
// box, else 0.
int32_t EepromDeviceWord(int slot, int kind);

// Number of bytes of a field and the largest raw value they hold.
int EepromFieldBytes(const REEPROM& field);
int64_t EepromRawMaximum(const REEPROM& field);
// The raw value that writing `value` stores: value (times the scale of a
// scaled field) rounded, minus the offset.
int64_t EepromRawValue(const REEPROM& field, double value);
// The largest value a field shows or takes.
double EepromValueMaximum(const REEPROM& field);
// A value as the EEPROM pages show it: a version "V%d.%d", an integer, or
// the real number in the shortest general form.
QString EepromValueText(const REEPROM& field, double value);

// Reads or writes one field of the EEPROM of the device in `slot`, chosen by
// the hardware kind the last status block reports there. Bit 7 of `index`
// is taken off before the lookup and, on writing, moves every byte address
// up by 128. A kind without a table or an index outside it reads 0 and
// writes nothing; so does a value whose raw form does not fit the field's
// bytes, which is also told to the operator. A byte the console does not
// answer ends the read with 0 and, when `answered` is given, clears it.
double AccessEEPROMField(int slot, bool write, int index, double value, bool* answered = nullptr);
