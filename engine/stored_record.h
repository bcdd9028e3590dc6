#pragma once

#include "core/record_class.h"

#include <array>
#include <cstdint>

class TRECORDSTREAM;

// The common ground of the stored test records: type and version, the
// position of a working object in its owner's list, and reading that leaves
// the object untouched when a record turns out to be damaged.
class TTESTMODELRECORD : public TRECORDCLASS {
public:
    // The version of a new object is the class's version; reading replaces it
    // by the version found in the file.
    TTESTMODELRECORD(int32_t type, int32_t version, intptr_t owner);

    // The position in the owner's list (kept equal to it by the owner).
    int32_t Index = 0;

    // The whole flag word at once (reading, copying); marks nothing.
    void SetFlags(int32_t flags) { SetFlagWord(flags); }
    // Takes the other record's version (copying settings between objects).
    void TakeVersion(const TRECORDCLASS& other) { SetStoredVersion(other.StoredVersion()); }

protected:
    // Begins the record (type checked), runs body, which reads every field
    // into locals and commits them only at its end, and clears the modified
    // flag. When anything raises, the version and modified flag are restored
    // and the error goes on to the caller.
    template <typename Body>
    void ReadGuarded(TRECORDSTREAM& stream, int mode, Body&& body) {
        const int32_t version = StoredVersion();
        const bool modified = Modified();
        TRECORDCLASS::ReadFromStream(stream, mode);
        try {
            body();
        } catch (...) {
            SetStoredVersion(version);
            SetModified(modified);
            throw;
        }
    }
};

// ---- field helpers shared by the record readers and writers

// Reserved integers that are kept as read.
void ReadIntegers(TRECORDSTREAM& stream, int32_t* values, int n);
void WriteIntegers(TRECORDSTREAM& stream, const int32_t* values, int n);
template <std::size_t N>
void ReadReserved(TRECORDSTREAM& stream, std::array<int32_t, N>& values) {
    ReadIntegers(stream, values.data(), static_cast<int>(N));
}
template <std::size_t N>
void WriteReserved(TRECORDSTREAM& stream, const std::array<int32_t, N>& values) {
    WriteIntegers(stream, values.data(), static_cast<int>(N));
}
// Reads and drops n integers that are written as 0.
void SkipIntegers(TRECORDSTREAM& stream, int n);
void WriteZeros(TRECORDSTREAM& stream, int n);

// Adaptation times are held in seconds and stored packed as minutes + 128 *
// seconds; minutes stop at 127 (longer times are stored as 127:59) and
// negative times as 0.
int32_t PackAdaptationTime(int32_t seconds);
int32_t UnpackAdaptationTime(int32_t packed);

// Raises ETAMRIXERROR naming the record when value lies outside first..last.
void CheckStoredRange(int32_t value, int32_t first, int32_t last, const char* what, int recordType);
