#pragma once

#include <QString>
#include <array>
#include <cstdint>

// Offsets of the calibration record, a packed little-endian block of
// kCalibrationRecordSize bytes; reals are IEEE doubles. Colour slots are
// 0 red, 1 green, 2 blue, 3 amber, 4 not used.
namespace CalibrationOffset {
constexpr int Source = 0;  // 0 built-in default, 1 hardware configuration, 2 calibration file
constexpr int Serial = 4;
constexpr int Type = 8;  // byte
constexpr int Date = 9;
constexpr int PowerLimits = 17;
constexpr int S2000PhotopicBright = 21;  // 4 reals
constexpr int S2000PhotopicDim = 53;     // 4 reals
constexpr int PhotopicBrightCounts = 85;
constexpr int PhotopicDimCounts = 89;
constexpr int PhotopicBrightValues = 93;  // 4 reals
constexpr int PhotopicDimValues = 125;    // 4 reals
constexpr int ScotopicBrightCounts = 157;
constexpr int ScotopicDimCounts = 161;
constexpr int LightFlashes = 165;
constexpr int Intensity = 169;
constexpr int LightReading = 173;      // 5 x signed 32
constexpr int ReferenceReading = 193;  // 5 x signed 32
constexpr int LightRatio = 213;        // 5 reals
constexpr int DarkAdaptometerBright = 253;  // 2 reals
constexpr int DarkAdaptometerDim = 269;     // 2 reals
constexpr int CameraParameters = 285;       // 8 x signed 32
constexpr int MatrixL = 317;
constexpr int MatrixD = 477;
constexpr int MatrixB = 637;
constexpr int XenonBPhotopic = 797;
constexpr int XenonBScotopic = 1129;
constexpr int XenonDPhotopic = 1461;
constexpr int XenonDScotopic = 1793;
constexpr int TubesInstalled = 2125;
// Pattern stimulator (type 3).
constexpr int CalibrationWidth = 2129;
constexpr int Gamma = 2133;  // 256 x unsigned 32

// Within a colour matrix block (160 bytes): 5 reals each.
constexpr int MatrixX = 0;
constexpr int MatrixY = 40;
constexpr int MatrixScotopic = 80;
constexpr int MatrixPhotopic = 120;
constexpr int MatrixBlockSize = 160;

// Within a xenon block (332 bytes).
constexpr int XenonFactor = 0;       // luminance factor
constexpr int XenonPolynomial = 8;   // 3 ranges x 11 reals, coefficient 0 first
constexpr int XenonRange = 272;      // 3 x (minimum, maximum)
constexpr int XenonTerms = 320;      // 3 x signed 32
constexpr int XenonBlockSize = 332;
constexpr int XenonMaxTerms = 11;
}  // namespace CalibrationOffset

constexpr int kCalibrationRecordSize = 3157;

// Hardware types of the device slots.
enum : int {
    kHardwareNone = 0,
    kHardwarePattern = 3,
    kHardwareGlintrover = 5,
    kHardwareAuravault = 6,
};
// "NONE", "DSP", "ARN7", "QVT", "TRELLIX", "GLINTROVER", "AURAVAULT",
// "LANTERNWISP"; empty for other types.
QString HardwareName(int type);

// One stimulator's calibration record. Values are read and written at
// explicit offsets, low byte first.
class TCalibrationRecord {
public:
    TCalibrationRecord() { bytes_.fill(0); }

    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }
    void Clear() { bytes_.fill(0); }
    bool operator==(const TCalibrationRecord& o) const { return bytes_ == o.bytes_; }

    int32_t Int(int offset) const;
    void SetInt(int offset, int32_t v);
    uint32_t Word(int offset) const { return static_cast<uint32_t>(Int(offset)); }
    void SetWord(int offset, uint32_t v) { SetInt(offset, static_cast<int32_t>(v)); }
    double Real(int offset) const;
    void SetReal(int offset, double v);
    uint8_t Byte(int offset) const { return bytes_.at(static_cast<size_t>(offset)); }
    void SetByte(int offset, uint8_t v) { bytes_.at(static_cast<size_t>(offset)) = v; }

    int32_t Source() const { return Int(CalibrationOffset::Source); }
    int32_t Serial() const { return Int(CalibrationOffset::Serial); }
    int Type() const { return Byte(CalibrationOffset::Type); }
    void SetSerial(int32_t v) { SetInt(CalibrationOffset::Serial, v); }

    // Matrix values: block offset (MatrixL/D/B), field (MatrixX ...), slot.
    double Matrix(int block, int field, int slot) const { return Real(block + field + 8 * slot); }
    void SetMatrix(int block, int field, int slot, double v) { SetReal(block + field + 8 * slot, v); }
    // Xenon values: block offset, range 0..2.
    double XenonFactor(int block) const { return Real(block + CalibrationOffset::XenonFactor); }
    double XenonCoefficient(int block, int range, int i) const {
        return Real(block + CalibrationOffset::XenonPolynomial + 8 * (11 * range + i));
    }
    void SetXenonCoefficient(int block, int range, int i, double v) {
        SetReal(block + CalibrationOffset::XenonPolynomial + 8 * (11 * range + i), v);
    }
    double XenonMin(int block, int range) const { return Real(block + CalibrationOffset::XenonRange + 16 * range); }
    double XenonMax(int block, int range) const {
        return Real(block + CalibrationOffset::XenonRange + 16 * range + 8);
    }
    int32_t XenonTerms(int block, int range) const { return Int(block + CalibrationOffset::XenonTerms + 4 * range); }
    uint32_t GammaEntry(int v) const { return Word(CalibrationOffset::Gamma + 4 * v); }

private:
    std::array<uint8_t, kCalibrationRecordSize> bytes_;
};
