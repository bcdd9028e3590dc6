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
// stays when the write fails; ETAMRIXERROR then tells why, "Unable to write
// the calibration file ..."). A record whose file the reader would refuse
// (ParseCalibration: a value outside its bounds) is not written.
void WriteCalibrationFile(const TCalibrationRecord& record, const QString& fileName);

// The lines of a section of a calibration file; none when the file does
// not exist or lacks the section. The file is read as another program may
// have written it (TIniFile's foreign text: a byte-order mark of UTF-8 or
// UTF-16 read past, UTF-8 read as such, lines ending in CR alone), so that
// a value is quoted as it was written. A file that cannot be read raises
// ETAMRIXERROR, and so does something at the name that is not a file (a
// pipe, a device, a folder, links in a loop), which is not opened, and text
// the reader does not read (UTF-32, UTF-16 without its mark), each said for
// what it is.
QStringList CalibrationFileSection(const QString& fileName, const QString& section);

// False, leaving the record as it is, when the file does not exist; else
// parses the section's lines into the record and returns the parse result.
// A file that cannot be read or holds values out of range raises
// ETAMRIXERROR and leaves the record as it is.
bool ReadCalibrationFile(TCalibrationRecord& record, int type, const QString& fileName, const QString& section,
                         int32_t source);

// The sections that may hold a head's calibration in its file, in the order
// they are tried: the hardware name and "HARDWARE", then the hardware name
// and "1HARDWARE" ("[AURAVAULTHARDWARE]", "[AURAVAULT1HARDWARE]").
QStringList HeadCalibrationSections(int type);

// What ReadHeadCalibrationFile found.
struct THeadCalibrationFile {
    // A section gave a serial number above 0; the record holds it.
    bool read = false;
    // The section read; without one, the first of the sections the file
    // holds (none giving a serial number above 0); empty when it holds none.
    QString section;
};

// Reads a head's calibration from its file by one rule for the hardware's
// start and Huecraft's "Load": the first of HeadCalibrationSections that
// gives a serial number above 0, the file read once. The record changes
// only when one is read. A missing file reads nothing; a file that cannot
// be read, or a value of a section tried that is refused, raises
// ETAMRIXERROR naming the file.
THeadCalibrationFile ReadHeadCalibrationFile(TCalibrationRecord& record, int type, const QString& fileName,
                                             int32_t source);

// Fills the record from key lines ("key=value|value|...|descriptor"); true
// when the serial number read is above 0. An empty list gives a record of
// zeros and false. A missing key or value reads as the key's default. Every
// value is read as written (TCalibrationValues); one that is not a number as
// written ("32 000", "2 571.1", "12.5 cd.s/m2"), or outside the key's
// bounds (CalibrationValueRule: xenon terms, a flash count, drive level,
// power limit, tube count or interline width outside what the program
// writes, light below 0 or beyond any head's, a chromaticity outside 0 to
// 1), a written LED luminance of 0 beside LEDs of its ring that give light
// (LedLuminanceRefusal), a CIE y written as 0 for a red, green or blue LED
// that gives light (ChromaticityYRefusal) or a xenon range whose Min is
// above its Max,
// raise ETAMRIXERROR naming the key and the value and leave the record as
// it is (ReadCalibrationFile's message names the file too).
bool ParseCalibration(TCalibrationRecord& record, int type, int32_t source, const TMODULELIST& keys);

// The record as its 3157 bytes and back (ETAMRIXERROR for another size).
QByteArray CalibrationRecordBytes(const TCalibrationRecord& record);
TCalibrationRecord CalibrationRecordFromBytes(const QByteArray& bytes);
