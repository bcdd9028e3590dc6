/*
 * Keeps the console's list of calibration records, fills built-in defaults, and turns flash
 * strengths into 16-bit xenon drive levels through a dome record's polynomial fits.
 * OpenCalibrationStore creates the list and installs the xenon drive and pattern gamma callbacks.
 * CloseCalibrationStore frees the list, so ConsoleCalibrations is null before opening and after
 * closing. Without a list, XenonDrive falls back to an empty list, and IOCardCalibration returns
 * defaults and stores nothing.
 */
#include "hardware/calibration_store.h"

#include "core/message_hook.h"
#include "hardware/console_hooks.h"
#include "hardware/console_packets.h"
#include "hardware/console_routines.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace CO = CalibrationOffset;

// An exact serial returns at once. Otherwise the last serial-0 record of the type is used: with
// records (type 6, serial 0) and (type 6, serial 12), Find(6, 12) is 1 and Find(6, 7) is 0.
int TMATRICES::Find(int type, int32_t serial) const {
    int zero = -1;
    for (int i = 0; i < Count(); ++i) {
        const TCalibrationRecord& r = records_[static_cast<size_t>(i)];
        if (r.Type() != type) continue;
        if (r.Serial() == serial) return i;
        if (r.Serial() == 0) zero = i;
    }
    return zero;
}

double LightRatio(int32_t b, int32_t c) {
    if (b == c || c == 0) return 1.0;
    double ratio = static_cast<double>(b) / static_cast<double>(c);
    // Worked values against a reference of 100: 120 stays 1.2, 140 becomes 1.25, 60 becomes 0.75,
    // and 250, 40 or a negative reading gives 1.
    if (ratio < 0.5 || ratio > 2)
        ratio = 1;
    else if (ratio < 0.75)
        ratio = 0.75;
    else if (ratio > 1.25)
        ratio = 1.25;
    return ratio;
}

int TMATRICES::Store(const TCalibrationRecord& record) {
    int i = Find(record.Type(), record.Serial());
    // Find may return a serial-0 fallback record, and the serial check keeps that record from
    // being overwritten. A record with a new serial is appended instead.
    if (i >= 0 && records_[static_cast<size_t>(i)].Serial() == record.Serial()) {
        records_[static_cast<size_t>(i)] = record;
    } else {
        records_.push_back(record);
        i = Count() - 1;
    }
    TCalibrationRecord& r = records_[static_cast<size_t>(i)];
    // Only slots 0 to 3 are recomputed, and slot 4's ratio stays as stored.
    for (int s = 0; s < 4; ++s)
        r.SetReal(CO::LightRatio + 8 * s,
                  LightRatio(r.Int(CO::LightReading + 4 * s), r.Int(CO::ReferenceReading + 4 * s)));
    return i;
}

void DefaultCalibration(TCalibrationRecord& r, int type, int32_t serial) {
    r.Clear();
    r.SetInt(CO::Source, 0);
    r.SetSerial(serial);
    r.SetByte(CO::Type, static_cast<uint8_t>(type));
    if (type == kHardwarePattern) {
        // Only the pattern stimulator's own fields are set; all other bytes stay 0.
        const double x[] = {0.64, 0.29, 0.15}, y[] = {0.35, 0.6, 0.065};
        const double lum[] = {35.61, 113.8, 16.6, 163.9};
        for (int s = 0; s < 3; ++s) {
            r.SetMatrix(CO::MatrixB, CO::MatrixX, s, x[s]);
            r.SetMatrix(CO::MatrixB, CO::MatrixY, s, y[s]);
        }
        for (int s = 0; s < 4; ++s) r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, s, lum[s]);
        // Multiplying by 0x01010101 repeats the byte in all four bytes, so entry 2 is 0x02020202.
        for (uint32_t v = 0; v < 256; ++v) r.SetWord(CO::Gamma + 4 * static_cast<int>(v), v * 0x01010101u);
        r.SetInt(CO::CalibrationWidth, 403);
        return;
    }
    r.SetInt(CO::PowerLimits, 10);
    r.SetInt(CO::LightFlashes, 10);
    r.SetInt(CO::Intensity, 64000);
    for (int s = 0; s < 5; ++s) r.SetReal(CO::LightRatio + 8 * s, 1.0);
    struct Block {
        int offset;
        double x[3], y[3], scotopic[3], photopic[3];
    };
    const Block blocks[] = {
        {CO::MatrixB, {0.719, 0.108, 0.143}, {0.281, 0.647, 0.039}, {98, 24124, 26475}, {1717, 7700, 1742}},
        {CO::MatrixD, {0.719, 0.18, 0.126}, {0.281, 0.744, 0.072}, {1.75, 124.75, 153.37}, {12.163, 58.013, 12.55}},
        {CO::MatrixL, {0.719, 0.18, 0.126}, {0.281, 0.744, 0.072}, {1.025, 1.7, 3.55}, {0.0725, 0.5275, 0.33}},
    };
    for (const Block& b : blocks)
        for (int s = 0; s < 3; ++s) {
            r.SetMatrix(b.offset, CO::MatrixX, s, b.x[s]);
            r.SetMatrix(b.offset, CO::MatrixY, s, b.y[s]);
            r.SetMatrix(b.offset, CO::MatrixScotopic, s, b.scotopic[s]);
            r.SetMatrix(b.offset, CO::MatrixPhotopic, s, b.photopic[s]);
        }
    if (type == kHardwareAuravault) {
        r.SetReal(CO::XenonBPhotopic + CO::XenonFactor, 3000);
        r.SetInt(CO::TubesInstalled, 2);
    }
}

namespace {
bool InRange(const TCalibrationRecord& r, int block, int range, double q) {
    return range >= 0 && range <= 2 && r.XenonMin(block, range) <= q && q <= r.XenonMax(block, range);
}

double Polynomial(const TCalibrationRecord& r, int block, int range, double q) {
    // The term count is clamped to 0..11. A count of 0 or 1 gives coefficient 0 alone, and 3 terms
    // give c0 + c1·q + c2·q².
    const int terms = std::clamp<int32_t>(r.XenonTerms(block, range), 0, CO::XenonMaxTerms);
    double y = r.XenonCoefficient(block, range, 0);
    double power = 1;
    for (int i = 1; i < terms; ++i) {
        power *= q;
        y += r.XenonCoefficient(block, range, i) * power;
    }
    return y;
}

int32_t ClampDrive(double v) {
    // The comparison is false for a NaN as well as for 0 or a negative number, so these all give
    // 0.
    if (!(v > 0)) return 0;  // also not a number
    if (v > 65535) return 65535;
    return static_cast<int32_t>(std::nearbyint(v));
}
}  // namespace

int32_t XenonDriveFor(const TMATRICES& store, int32_t serial, double x, int32_t t, int32_t& flags) {
    const double plain = x * 65535;
    // A zero strength clears all flags and drives nothing.
    if (x == 0) {
        flags = 0;
        return 0;
    }
    if (XenonDriveIsPlain(flags)) {
        flags &= 0x7F;
        return ClampDrive(std::nearbyint(plain));
    }
    const int j = store.Find(kHardwareAuravault, serial);
    if (j < 0) {
        ShowMessageBox(QStringLiteral("Error"),
                       QStringLiteral("No xenon matrix found for Auravault serial no.") + QString::number(serial), 48);
        flags &= 0x7F;
        return ClampDrive(std::nearbyint(plain));
    }
    const TCalibrationRecord& r = store.Record(j);
    // Durations from 3 to 499 try the bright fits first, and every other duration tries the dim
    // fits first.
    const bool brightPreferred = t >= 3 && t <= 499;
    int B = CO::XenonBPhotopic, D = CO::XenonDPhotopic;
    // A negative strength selects the scotopic blocks, and its magnitude is used from here on.
    if (x < 0) {
        B = CO::XenonBScotopic;
        D = CO::XenonDScotopic;
        x = -x;
    }
    // q is scaled by the bright block's factor even when a dim fit is used.
    const double q = x * r.XenonFactor(B);
    int range = -1;
    bool bright;
    if (brightPreferred) {
        bright = true;
        if (InRange(r, B, 0, q))
            range = 0;
        else if (InRange(r, B, 1, q))
            range = 1;
        else if ((q > r.XenonMax(D, 1) && q <= r.XenonMin(B, 0)) || q > r.XenonMax(D, 2))
            range = 2;
        if (range < 0) {
            bright = false;
            // The fallback picks range 2 even when q lies outside it. The InRange check below then
            // leaves y at 0, so the drive is 0.
            range = InRange(r, D, 0, q) ? 0 : InRange(r, D, 1, q) ? 1 : 2;
        }
    } else {
        bright = false;
        if (InRange(r, D, 0, q))
            range = 0;
        else if (InRange(r, D, 1, q))
            range = 1;
        else if (q < r.XenonMax(D, 2) && q < r.XenonMin(B, 0))
            range = 2;
        if (range < 0) {
            bright = true;
            range = InRange(r, B, 0, q) ? 0 : InRange(r, B, 1, q) ? 1 : 2;
        }
    }
    double y = 0;
    if (bright) {
        // Flag bit 0x80 forces bright range 2.
        if (flags & 0x80) range = 2;
        if (InRange(r, B, range, q)) y = Polynomial(r, B, range, q);
        // The range code keeps bit 0x20 and adds 5 to 7 for bright ranges 0 to 2, or 1 to 3 for
        // dim ranges. For example, bright range 1 with flags 0x20 gives 0x26. A dim q outside its
        // range leaves the flags unchanged.
        flags = (flags & 0x20) + 5 + range;
    } else if (InRange(r, D, range, q)) {
        y = Polynomial(r, D, range, q);
        flags = (flags & 0x20) + 1 + range;
    }
    flags &= 0x7F;
    return ClampDrive(std::nearbyint(y));
}

namespace {
std::unique_ptr<TMATRICES>& StoreHolder() {
    static std::unique_ptr<TMATRICES> store;
    return store;
}

// Only the low 16 bits of the slot's parameter are kept as the serial.
int32_t SlotSerial(int slot) { return IOCardParam(9, slot, 0) & 0xFFFF; }
}  // namespace

TMATRICES* ConsoleCalibrations() { return StoreHolder().get(); }

void OpenCalibrationStore() {
    StoreHolder() = std::make_unique<TMATRICES>();
    SetXenonDriveFunction(
        [](int stimulator, double strength, int32_t duration, int32_t& flags) {
            return XenonDrive(stimulator, strength, duration, flags);
        });
    SetPatternGammaFunction([](int serial, int index, uint32_t& word) {
        const TMATRICES* store = ConsoleCalibrations();
        // With no list, or an index outside 0..255, the function returns false and `word` is left
        // untouched.
        if (!store || index < 0 || index > 255) return false;
        const int j = store->Find(kHardwarePattern, serial);
        if (j < 0) return false;
        word = store->Record(j).GammaEntry(index);
        return true;
    });
}

void CloseCalibrationStore() { StoreHolder().reset(); }

int32_t XenonDrive(int stimulator, double strength, int32_t duration, int32_t& flags) {
    // With no list open, this empty list makes Find fail, so XenonDriveFor shows its message and
    // returns the plain drive.
    static const TMATRICES empty;
    const TMATRICES* store = ConsoleCalibrations();
    return XenonDriveFor(store ? *store : empty, SlotSerial(stimulator), strength, duration, flags);
}

bool IOCardCalibration(int index, int operation, TCalibrationRecord& record) {
    if (operation == 0) {
        const int type = IOCardParam(8, index, 0) & 0xFF;
        const int32_t serial = SlotSerial(index);
        const TMATRICES* store = ConsoleCalibrations();
        const int j = store ? store->Find(type, serial) : -1;
        if (j >= 0) {
            record = store->Record(j);
            return true;
        }
        // A slot without a stored record gets a default built with the slot's own type and serial.
        DefaultCalibration(record, type, serial);
        return false;
    }
    if (operation == 1) {
        // Storing reports true even when no list is open and nothing is kept.
        if (TMATRICES* store = ConsoleCalibrations()) store->Store(record);
        return true;
    }
    return true;
}
