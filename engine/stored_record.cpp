/*
 * Implements the shared record constructor and the field helpers: runs of integers read, kept,
 * skipped or written as zeros in stream order, the packing of adaptation times, and the range
 * check that turns a bad stored value into an ETAMRIXERROR naming the record type.
 */
#include "engine/stored_record.h"

#include "core/record_stream.h"
#include "core/tamrix_error.h"

#include <algorithm>

TTESTMODELRECORD::TTESTMODELRECORD(int32_t type, int32_t version, intptr_t owner) : TRECORDCLASS(owner) {
    SetRecordType(type);
    SetVersion(version);
    SetStoredVersion(version);
}

void ReadIntegers(TRECORDSTREAM& stream, int32_t* values, int n) {
    for (int i = 0; i < n; ++i) values[i] = stream.ReadInteger();
}

void WriteIntegers(TRECORDSTREAM& stream, const int32_t* values, int n) {
    for (int i = 0; i < n; ++i) StreamWriteInteger(stream, values[i]);
}

void SkipIntegers(TRECORDSTREAM& stream, int n) {
    for (int i = 0; i < n; ++i) stream.ReadInteger();
}

void WriteZeros(TRECORDSTREAM& stream, int n) {
    for (int i = 0; i < n; ++i) StreamWriteInteger(stream, 0);
}

int32_t PackAdaptationTime(int32_t seconds) {
    if (seconds <= 0) return 0;
    const int32_t minutes = std::min(seconds / 60, 127);
    // Past 127 minutes the seconds part is what lies beyond 127:00, capped at 59; e.g. 8000 s
    // gives 127 + 128 * 59 = 7679, which unpacks to 7679 s.
    const int32_t rest = minutes == 127 ? std::min(seconds - 127 * 60, 59) : seconds % 60;
    return minutes + 128 * rest;
}

// The low 7 bits hold the minutes and the rest the seconds: 643 gives 3 * 60 + 5 = 185.
int32_t UnpackAdaptationTime(int32_t packed) { return (packed & 127) * 60 + packed / 128; }

void CheckStoredRange(int32_t value, int32_t first, int32_t last, const char* what, int recordType) {
    if (value >= first && value <= last) return;
    throw ETAMRIXERROR(QStringLiteral("Error: %1 %2 in a record of type %3 lies outside %4 to %5, "
                                      "stream/file may be corrupted")
                           .arg(QLatin1String(what))
                           .arg(value)
                           .arg(recordType)
                           .arg(first)
                           .arg(last));
}
