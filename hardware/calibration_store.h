#pragma once

#include "hardware/calibration_record.h"

#include <cstdint>
#include <vector>

// The calibration records of the stimulator heads, in the order stored.
class TMATRICES {
public:
    int Count() const { return static_cast<int>(records_.size()); }
    const TCalibrationRecord& Record(int i) const { return records_.at(static_cast<size_t>(i)); }

    // Index of the record with this type and serial; else of the last
    // record of this type whose serial is 0; else -1.
    int Find(int type, int32_t serial) const;
    // Overwrites the record of the same type and serial, or appends a copy;
    // then computes the light ratios of the stored record. Returns its index.
    int Store(const TCalibrationRecord& record);

private:
    std::vector<TCalibrationRecord> records_;
};

// The light ratio of a reading against its reference: 1 when they are equal
// or there is no reference; else their quotient, limited as the flash
// correction allows.
double LightRatio(int32_t reading, int32_t reference);

// The built-in calibration of a stimulator head without a record.
void DefaultCalibration(TCalibrationRecord& record, int type, int32_t serial);

// The 16-bit xenon drive of a flash strength for the dome stimulator with
// this serial number, using its record in `store` (see the console's flash
// command). `flags` carries the range code in and out.
int32_t XenonDriveFor(const TMATRICES& store, int32_t serial, double strength, int32_t duration, int32_t& flags);

// The console unit's calibration list: created when the console is opened,
// freed when it is closed. Null between.
TMATRICES* ConsoleCalibrations();
void OpenCalibrationStore();
void CloseCalibrationStore();

// The console routines over the list. `XenonDrive` takes the serial of the
// stimulator's device slot from the last status block.
int32_t XenonDrive(int stimulator, double strength, int32_t duration, int32_t& flags);
// Operation 0: the record of device slot `index` (false and the built-in
// default when none is stored); 1: stores a copy; others: nothing. True
// except for a missing record.
bool IOCardCalibration(int index, int operation, TCalibrationRecord& record);
