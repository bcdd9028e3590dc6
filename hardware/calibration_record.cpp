/*
 * Reads and writes little-endian 32-bit integers and IEEE doubles at byte offsets of the
 * fixed-size record, checking each offset against the record's size first, and maps hardware type
 * numbers to their names.
 */
#include "hardware/calibration_record.h"

#include "core/tamrix_error.h"

#include <cstring>

namespace {
void CheckRange(int offset, int width) {
    // A value must end inside the record: with 3157 bytes, Int at offset 3153 reads its last four
    // bytes, while 3154 is refused because 3154 > 3157 - 4.
    if (offset < 0 || offset > kCalibrationRecordSize - width)
        throw ETAMRIXERROR(QStringLiteral("Calibration record offset %1 out of range").arg(offset));
}
}  // namespace

QString HardwareName(int type) {
    static const char* const names[] = {"NONE", "DSP", "ARN7", "QVT", "TRELLIX", "GLINTROVER", "AURAVAULT",
                                        "LANTERNWISP"};
    if (type < 0 || type >= static_cast<int>(std::size(names))) return QString();
    return QString::fromLatin1(names[type]);
}

int32_t TCalibrationRecord::Int(int offset) const {
    CheckRange(offset, 4);
    const uint8_t* p = bytes_.data() + offset;
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

void TCalibrationRecord::SetInt(int offset, int32_t value) {
    CheckRange(offset, 4);
    const auto v = static_cast<uint32_t>(value);
    uint8_t* p = bytes_.data() + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

double TCalibrationRecord::Real(int offset) const {
    CheckRange(offset, 8);
    const uint8_t* p = bytes_.data() + offset;
    uint64_t bits = 0;
    // The loop starts at byte 7, so the last byte ends up highest and the first byte lowest,
    // matching SetReal's low-byte-first order.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    double v;
    // memcpy carries the 64 bits into the double unchanged, with no numeric conversion.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void TCalibrationRecord::SetReal(int offset, double value) {
    CheckRange(offset, 8);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t* p = bytes_.data() + offset;
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
