#pragma once

#include "core/tamrix_error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// The word image of a console firmware file in S-record text form.
// Program form: per type-1 record [word count, address, type-0 address, its
// data words], closed by [0, type-9 address, 0]. Boot form: [data words + 1,
// type-9 address, 0] and then the data words of all type-1 records. Data
// bytes go four at a time into little-endian words (a short last group is
// padded with zeros). A type-1 record without data bytes adds nothing.
struct TSRecordImage {
    std::vector<uint32_t> words;
    bool complete = false;  // the type-9 record was reached
};

// A console's firmware or boot file that is there but cannot be read as
// one: something that is not a file (a pipe, a device, a folder), or a file
// larger than any firmware. Its message names the file and says what it is.
class EFirmwareFileError : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};

// The bytes of a console's firmware or boot file, read by both consoles;
// false when nothing is there (nothing is sent). Raises EFirmwareFileError
// for what cannot be read as one.
bool ReadFirmwareFile(const QString& file, QByteArray& bytes);

// Reads the file; a missing file gives an empty, incomplete image. A line
// whose checksum is wrong (or that is not a well-formed record) raises
// TFTDIERROR "SRecord checksum is incorrect in file <name> on line <n>".
TSRecordImage ReadSRecordImage(const QString& file, bool boot);
