#pragma once

#include "hardware/calibration_record.h"

#include <QString>

class TMODULELIST;

// Calibration files: one INI section named after the hardware kind
// ("[GLINTROVERHARDWARE]"), one line per key with "|"-separated values and
// the attribute descriptor last.

// The name of a stimulator's calibration file: prefix, serial number and
// ".CAL". The serial number must be a text of decimal digits; anything else
// raises ETAMRIXERROR.
QString CalibrationFileName(const QString& prefix, const QString& serial);

// The lines of the calibration file of a record (section header first).
QStringList CalibrationFileLines(const TCalibrationRecord& record);

// Writes the record as a calibration file, created or replaced (the old file
// stays when the write fails; ETAMRIXERROR then tells why).
void WriteCalibrationFile(const TCalibrationRecord& record, const QString& fileName);

// False, leaving the record as it is, when the file does not exist; else
// parses the section's lines into the record and returns the parse result.
// A file that cannot be read or holds values out of range raises
// ETAMRIXERROR and leaves the record as it is.
bool ReadCalibrationFile(TCalibrationRecord& record, int type, const QString& fileName, const QString& section,
                         int32_t source);

// Fills the record from key lines ("key=value|value|...|descriptor"); true
// when the serial number read is above 0. An empty list gives a record of
// zeros and false. Xenon terms, a flash count, drive level, tube count or
// interline width outside what the program writes, or not a number as it
// writes them ("32 000"), raise ETAMRIXERROR naming the key and leave the
// record as it is (ReadCalibrationFile's message names the file too).
bool ParseCalibration(TCalibrationRecord& record, int type, int32_t source, const TMODULELIST& keys);

// The record as its 3157 bytes and back (ETAMRIXERROR for another size).
QByteArray CalibrationRecordBytes(const TCalibrationRecord& record);
TCalibrationRecord CalibrationRecordFromBytes(const QByteArray& bytes);
