#pragma once

#include "core/record_class.h"

#include <QString>
#include <cstdint>

// The rows of the patient database as records: protocols, tests, subjects,
// diagnoses, normal values and report documents. Their numbered fields are
// the contract between the database, the test engine, the main screen and
// transfer files.
//
// In a record stream a database record is a header of its type followed by
// its fields as one text list. WriteToStream writes the header only; the
// writer then adds the fields with StreamWriteTextList. ReadFromStream reads
// both, and leaves exactly the fields read (a reused record keeps nothing of
// the one before); on a damaged record it raises and the record stays as it
// was.
//
// Record numbers hold site * 2^20 + sequence and are shown as "site-sequence".
// Temporary file slots: 1 protocol data, 2 whole-test data, 3 report file.

enum : int {
    kProtocolDataSlot = 1,
    kTestDataSlot = 2,
    kReportFileSlot = 3,
};

// "site-sequence" of a record number.
QString RecordNumberText(int32_t recordNumber);

class TDATABASERECORD : public TRECORDCLASS {
public:
    static constexpr int32_t kType = 32;
    static constexpr int32_t kVersion = 1;

    // Fields 0 = 0, 5 = now, 12 = "0".
    explicit TDATABASERECORD(intptr_t owner = 0);

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;

protected:
    // A database record without the protocol defaults.
    struct NoDefaults {};
    TDATABASERECORD(intptr_t owner, NoDefaults);

    // Description helpers: three lines (label, value, units) per item.
    static void AddItem(TMODULELIST& lines, const QString& label, const QString& value,
                        const QString& units = QString());
    void AddText(TMODULELIST& lines, int field, const char* label, const char* units = nullptr) const;
    void AddInteger(TMODULELIST& lines, int field, const char* label) const;
    void AddRecordNumber(TMODULELIST& lines, int field, const char* label) const;
    void AddDate(TMODULELIST& lines, int field, const char* label) const;
    void AddDateTime(TMODULELIST& lines, int field, const char* label) const;
    void AddBoolean(TMODULELIST& lines, int field, const char* label) const;
    void AddHex(TMODULELIST& lines, int field, const char* label) const;
    void AddBit(TMODULELIST& lines, int field, int32_t bit, const char* label) const;
};

class TPROTOCOLRECORD : public TDATABASERECORD {
public:
    enum Field : int {
        RecordNumber = 0,
        MethodModule = 1,
        StimulatorModule = 2,
        Description = 3,
        CreationDate = 5,
        CompatibilityNumber = 6,
        Flags = 7,  // bit 1 zipped
        Category = 8,
        Deleted = 9,
        TotalChannels = 11,
        IsModified = 12,
        ModificationDate = 13,
    };
    explicit TPROTOCOLRECORD(intptr_t owner = 0);
    void Describe(TMODULELIST& lines) const override;
};

class TTESTRECORD : public TPROTOCOLRECORD {
public:
    static constexpr int32_t kType = 64;
    static constexpr int32_t kVersion = 1;
    enum Field : int {
        TestRecordNumber = 17,
        SubjectRecordNumber = 18,
        TestDate = 19,
        Technician = 20,
        Comment = 21,
        TestFlags = 22,  // bit 1 zipped, bit 2 raw data present
        LastUpdated = 23,
        FromNormal = 24,
        TestDeleted = 25,
    };
    // The protocol defaults, then 17 = 0, 22 = 0.
    explicit TTESTRECORD(intptr_t owner = 0);
    void Describe(TMODULELIST& lines) const override;
};

class TSUBJECTRECORD : public TDATABASERECORD {
public:
    static constexpr int32_t kType = 48;
    static constexpr int32_t kVersion = 1;
    enum Field : int {
        RecordNumber = 0,
        FamilyName = 1,
        FirstName = 2,
        DateOfBirth = 3,
        HospitalCode = 4,
        Initials = 5,
        Title = 6,
        Street = 7,
        Town = 8,
        State = 9,
        ZipCode = 10,
        Country = 11,
        Telephone = 12,
        Sex = 13,
        ReferringDoctor = 14,
        OSAcuity = 15,
        ODAcuity = 16,
        Comment = 17,
        AliasNumber = 18,
        EnteredDate = 19,
        EthnicOrigin = 20,
        Category = 21,
        IsNormal = 22,
        EyeColor = 23,
        OSRefraction = 24,
        ODRefraction = 25,
        Flags = 26,
        LastUpdated = 27,
        Deleted = 28,
        UserField1 = 29,
        UserField2 = 30,
        UserField3 = 31,
    };
    explicit TSUBJECTRECORD(intptr_t owner = 0);
    void Describe(TMODULELIST& lines) const override;
};

class TDIAGNOSISRECORD : public TDATABASERECORD {
public:
    static constexpr int32_t kType = 80;
    static constexpr int32_t kVersion = 1;
    enum Field : int {
        SubjectRecordNumber = 0,
        RecordNumber = 1,
        Coding = 2,
        DiagnosisDate = 3,
        Doctor = 4,
        LastUpdated = 5,
        Deleted = 6,
    };
    explicit TDIAGNOSISRECORD(intptr_t owner = 0);
    void Describe(TMODULELIST& lines) const override;
};

class TNORMALRECORD : public TDATABASERECORD {
public:
    static constexpr int32_t kType = 96;
    static constexpr int32_t kVersion = 1;
    enum Field : int {
        RecordNumber = 0,
        TestRecordNumber = 1,
        SubjectRecordNumber = 2,
        Name = 3,
        MethodModule = 4,
        StimulatorModule = 5,
        StimulusModuleData = 6,
        Sex = 7,
        Age = 8,
        AgeRange = 9,
        TotalInAverage = 10,
        EthnicOrigin = 11,
        ElectrodeType = 12,
        PupilSize = 13,
        PupilRange = 14,
        AmplitudeMean = 15,
        AmplitudeDeviation = 16,
        TimeMean = 17,
        TimeDeviation = 18,
        Flags = 19,
        EnteredDate = 20,
        Comment = 21,
        LastUpdated = 22,
        Deleted = 23,
    };
    explicit TNORMALRECORD(intptr_t owner = 0);
    void Describe(TMODULELIST& lines) const override;
};

// Shares the type code 96 with the normal record: readers tell the two apart
// by where they stand in a stream.
class TREPORTRECORD : public TDATABASERECORD {
public:
    static constexpr int32_t kType = 96;
    static constexpr int32_t kVersion = 1;
    enum Field : int {
        RecordNumber = 0,
        SubjectRecordNumber = 1,
        CreationDate = 2,
        ReportingDoctor = 3,
        Description = 4,
        ProgramName = 5,
        Flags = 6,  // bit 1 zipped
        LastUpdated = 7,
        Deleted = 8,
    };
    explicit TREPORTRECORD(intptr_t owner = 0);
    void Describe(TMODULELIST& lines) const override;
};
