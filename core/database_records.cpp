/*
 * Implements the database record classes, which `Describe` turns into label, value and units lines
 * for display. Each constructor sets the record's type code, version and default field values. The
 * protocol defaults come from the delegating `TDATABASERECORD` constructor. Subject, diagnosis,
 * normal and report records skip those defaults through the `NoDefaults` constructor.
 * `ReadFromStream` has the base class read the header and the stream fill the fields; if that
 * throws, it puts back the stored version and modified flag it saved first. Every `Describe` goes
 * through the `Add...` helpers, so each item is always exactly three lines.
 */
#include "core/database_records.h"

#include "core/date_time.h"
#include "core/record_stream.h"

#include <QLocale>

namespace {

// The same "True"/"False" spelling that TextToBool reads back.
QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

QString RecordNumberText(int32_t recordNumber) {
    // The unsigned cast makes the shift logical, so a negative number gives no negative site:
    // 0x00300005 gives "3-5", and -1 gives "4095-1048575".
    const uint32_t n = static_cast<uint32_t>(recordNumber);
    return QStringLiteral("%1-%2").arg(n >> 20).arg(n & 0xFFFFF);
}

// ---------------------------------------------------------------- TDATABASERECORD

TDATABASERECORD::TDATABASERECORD(intptr_t owner) : TDATABASERECORD(owner, NoDefaults{}) {
    // Field 0 is the record number, 5 the creation date and 12 the modified flag, by the protocol
    // record's field numbers.
    SetInteger(0, 0);
    SetDateTime(5, NowDateTime());
    SetString(12, QStringLiteral("0"));
}

// Sets only type, version and the "|" separator. Subclasses that use this constructor set their
// own defaults and avoid the protocol ones.
TDATABASERECORD::TDATABASERECORD(intptr_t owner, NoDefaults) : TRECORDCLASS(owner) {
    SetRecordType(kType);
    SetVersion(kVersion);
    SetSeparator(QLatin1Char('|'));
}

void TDATABASERECORD::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    // Saved before the base read, so that a failure while reading the fields can restore them.
    const int32_t storedVersion = StoredVersion();
    const bool modified = Modified();
    TRECORDCLASS::ReadFromStream(stream, mode);
    try {
        stream.ReadFields(*this);
    } catch (...) {
        // Only these two values are restored here before the exception goes on to the caller.
        SetStoredVersion(storedVersion);
        SetModified(modified);
        throw;
    }
    // A record just read counts as unmodified, whatever the stream held.
    SetModified(false);
}

void TDATABASERECORD::AddItem(TMODULELIST& lines, const QString& label, const QString& value, const QString& units) {
    // Always three lines, even when value or units are empty, so readers can step through the list
    // in threes.
    lines.Add(label);
    lines.Add(value);
    lines.Add(units);
}

void TDATABASERECORD::AddText(TMODULELIST& lines, int field, const char* label, const char* units) const {
    // A null units pointer gives an empty units line.
    AddItem(lines, QString::fromLatin1(label), GetString(field), units ? QString::fromLatin1(units) : QString());
}

void TDATABASERECORD::AddInteger(TMODULELIST& lines, int field, const char* label) const {
    AddItem(lines, QString::fromLatin1(label), QString::number(GetInteger(field)));
}

void TDATABASERECORD::AddRecordNumber(TMODULELIST& lines, int field, const char* label) const {
    AddItem(lines, QString::fromLatin1(label), RecordNumberText(GetInteger(field)));
}

void TDATABASERECORD::AddDate(TMODULELIST& lines, int field, const char* label) const {
    const QDateTime dt = DateTimeToQt(GetDateTime(field));
    // An invalid conversion, as for a field never set, shows as an empty value rather than a bogus
    // date. The date is shown in the current locale's short format.
    AddItem(lines, QString::fromLatin1(label), dt.isValid() ? QLocale().toString(dt.date(), QLocale::ShortFormat) : QString());
}

void TDATABASERECORD::AddDateTime(TMODULELIST& lines, int field, const char* label) const {
    const QDateTime dt = DateTimeToQt(GetDateTime(field));
    AddItem(lines, QString::fromLatin1(label), dt.isValid() ? QLocale().toString(dt, QLocale::ShortFormat) : QString());
}

void TDATABASERECORD::AddBoolean(TMODULELIST& lines, int field, const char* label) const {
    AddItem(lines, QString::fromLatin1(label), BoolText(GetInteger(field) != 0));
}

void TDATABASERECORD::AddHex(TMODULELIST& lines, int field, const char* label) const {
    const uint32_t v = static_cast<uint32_t>(GetInteger(field));
    // At least four upper-case hex digits, zero-padded: 0x2A gives "002A" and 0x12345 gives
    // "12345". A negative value shows all eight digits.
    AddItem(lines, QString::fromLatin1(label), QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper());
}

void TDATABASERECORD::AddBit(TMODULELIST& lines, int field, int32_t bit, const char* label) const {
    // Passes the field and the bit number in one argument as field + bit * 256; for field 22 and
    // bit 2 that is 534.
    AddItem(lines, QString::fromLatin1(label), BoolText(TestBits(field + bit * 256)));
}

// ---------------------------------------------------------------- TPROTOCOLRECORD

TPROTOCOLRECORD::TPROTOCOLRECORD(intptr_t owner) : TDATABASERECORD(owner) {}

void TPROTOCOLRECORD::Describe(TMODULELIST& lines) const {
    // Items are listed in display order, not field-number order; field 4 and field 10 are not
    // shown.
    AddRecordNumber(lines, RecordNumber, "Protocol record number");
    AddText(lines, MethodModule, "Method module");
    AddText(lines, StimulatorModule, "Stimulator module");
    AddText(lines, Description, "Description");
    AddDateTime(lines, CreationDate, "Creation date");
    AddInteger(lines, CompatibilityNumber, "Compatibility number");
    AddText(lines, Category, "Protocol category");
    AddBit(lines, Flags, 1, "Protocol is zipped");
    AddBoolean(lines, Deleted, "Protocol is deleted");
    AddBoolean(lines, IsModified, "Protocol is modified");
    AddText(lines, TotalChannels, "Total channels");
    AddDateTime(lines, ModificationDate, "Modification date");
}

// ---------------------------------------------------------------- TTESTRECORD

TTESTRECORD::TTESTRECORD(intptr_t owner) : TPROTOCOLRECORD(owner) {
    // Replaces the protocol's type 32 and version set by the base constructor; the protocol's
    // defaults for fields 0, 5 and 12 stay.
    SetRecordType(kType);
    SetVersion(kVersion);
    SetInteger(TestRecordNumber, 0);
    SetInteger(TestFlags, 0);
}

void TTESTRECORD::Describe(TMODULELIST& lines) const {
    // The test's own items come first, followed by the full protocol description, so the lines
    // cover both parts of the record.
    AddRecordNumber(lines, TestRecordNumber, "Test record number");
    AddRecordNumber(lines, SubjectRecordNumber, "Subject record number");
    AddDateTime(lines, TestDate, "Test date");
    AddText(lines, Technician, "Examining technician");
    AddText(lines, Comment, "Test comment");
    AddBit(lines, TestFlags, 1, "Test is zipped");
    AddBit(lines, TestFlags, 2, "Test has raw data");
    AddBoolean(lines, FromNormal, "Test is from a normal");
    AddDateTime(lines, LastUpdated, "Last updated");
    AddBoolean(lines, TestDeleted, "Record is deleted");
    TPROTOCOLRECORD::Describe(lines);
}

// ---------------------------------------------------------------- TSUBJECTRECORD

TSUBJECTRECORD::TSUBJECTRECORD(intptr_t owner) : TDATABASERECORD(owner, NoDefaults{}) {
    // Built without the protocol defaults, so Initials (5) and Telephone (12) do not start as a
    // date and "0".
    SetRecordType(kType);
    SetVersion(kVersion);
    SetInteger(RecordNumber, 0);
    SetInteger(IsNormal, 0);
    // Sex, acuities and refractions start as text, while number, alias, normal flag and flags
    // start as integers.
    SetString(Sex, QStringLiteral("M"));
    SetString(OSAcuity, QStringLiteral("0"));
    SetString(ODAcuity, QStringLiteral("0"));
    SetInteger(AliasNumber, 0);
    SetString(OSRefraction, QStringLiteral("0"));
    SetString(ODRefraction, QStringLiteral("0"));
    SetInteger(Flags, 0);
}

void TSUBJECTRECORD::Describe(TMODULELIST& lines) const {
    AddRecordNumber(lines, RecordNumber, "Subject record number");
    AddText(lines, Title, "Title");
    AddText(lines, FirstName, "First name");
    AddText(lines, Initials, "Initials");
    AddText(lines, FamilyName, "Family name");
    AddDate(lines, DateOfBirth, "Date of birth");
    AddText(lines, HospitalCode, "Hospital code");
    AddText(lines, Street, "Street");
    AddText(lines, Town, "Town");
    AddText(lines, State, "State/County");
    AddText(lines, ZipCode, "Zip code/post code");
    AddText(lines, Country, "Country");
    AddText(lines, Telephone, "Telephone");
    AddText(lines, Sex, "Sex");
    AddText(lines, ReferringDoctor, "Referring doctor");
    AddText(lines, OSAcuity, "OS Acuity");
    AddText(lines, ODAcuity, "OD Acuity");
    AddText(lines, Comment, "Comment");
    AddInteger(lines, AliasNumber, "Alias number");
    AddDateTime(lines, EnteredDate, "Entered date");
    AddText(lines, EthnicOrigin, "Ethnic origin");
    AddText(lines, UserField1, "User field 1");
    AddText(lines, UserField2, "User field 2");
    AddText(lines, UserField3, "User field 3");
    AddText(lines, Category, "Category");
    AddBoolean(lines, IsNormal, "Subject is a normal");
    AddText(lines, EyeColor, "Eye color");
    AddText(lines, OSRefraction, "OS Refraction");
    AddText(lines, ODRefraction, "OD Refraction");
    // Flags are shown as hex because they are a bit set rather than a count.
    AddHex(lines, Flags, "Flags");
    AddDateTime(lines, LastUpdated, "Last updated");
    AddBoolean(lines, Deleted, "Record is deleted");
}

// ---------------------------------------------------------------- TDIAGNOSISRECORD

TDIAGNOSISRECORD::TDIAGNOSISRECORD(intptr_t owner) : TDATABASERECORD(owner, NoDefaults{}) {
    SetRecordType(kType);
    SetVersion(kVersion);
    SetInteger(RecordNumber, 0);
    SetInteger(SubjectRecordNumber, 0);
}

void TDIAGNOSISRECORD::Describe(TMODULELIST& lines) const {
    // The subject number is listed first, matching its field order in this record.
    AddRecordNumber(lines, SubjectRecordNumber, "Subject record number");
    AddRecordNumber(lines, RecordNumber, "Diagnosis record number");
    AddText(lines, Coding, "Diagnosis coding");
    AddDate(lines, DiagnosisDate, "Diagnosis date");
    AddText(lines, Doctor, "Diagnosis doctor");
    // Only the date of the last update is shown, not its time.
    AddDate(lines, LastUpdated, "last updated");
    AddBoolean(lines, Deleted, "Record is deleted");
}

// ---------------------------------------------------------------- TNORMALRECORD

TNORMALRECORD::TNORMALRECORD(intptr_t owner) : TDATABASERECORD(owner, NoDefaults{}) {
    SetRecordType(kType);
    SetVersion(kVersion);
    SetString(Sex, QStringLiteral("M"));
    SetInteger(RecordNumber, 0);
    // One normal in the average by default; the means and deviations start at 0.
    SetInteger(TotalInAverage, 1);
    SetInteger(AmplitudeMean, 0);
    SetInteger(AmplitudeDeviation, 0);
    SetInteger(TimeMean, 0);
    SetInteger(TimeDeviation, 0);
}

void TNORMALRECORD::Describe(TMODULELIST& lines) const {
    AddRecordNumber(lines, SubjectRecordNumber, "Subject record number");
    AddRecordNumber(lines, TestRecordNumber, "Test record number");
    AddRecordNumber(lines, RecordNumber, "Normal record number");
    AddText(lines, Name, "Normal name");
    AddText(lines, MethodModule, "Method module");
    AddText(lines, StimulatorModule, "Stimulator module");
    AddText(lines, StimulusModuleData, "Stimulus module data");
    AddText(lines, Sex, "Sex");
    // Age and age range carry "Days" as their units line; pupil values carry mm, amplitudes nV and
    // times uS.
    AddText(lines, Age, "Age", "Days");
    AddText(lines, AgeRange, "Age range", "Days");
    AddText(lines, TotalInAverage, "Total normals in average");
    AddText(lines, EthnicOrigin, "Ethnic origin");
    AddText(lines, ElectrodeType, "Electrode Type");
    AddText(lines, PupilSize, "Pupil size", "mm");
    AddText(lines, PupilRange, "Pupil range", "mm");
    AddText(lines, AmplitudeMean, "Amplitude mean", "nV");
    AddText(lines, AmplitudeDeviation, "Amplitude deviation", "nV");
    AddText(lines, TimeMean, "Time mean", "uS");
    AddText(lines, TimeDeviation, "Time deviation", "uS");
    AddHex(lines, Flags, "Flags");
    AddDate(lines, EnteredDate, "Entered date");
    AddText(lines, Comment, "Comment");
    AddDate(lines, LastUpdated, "Last updated");
    AddBoolean(lines, Deleted, "Record is deleted");
}

// ---------------------------------------------------------------- TREPORTRECORD

TREPORTRECORD::TREPORTRECORD(intptr_t owner) : TDATABASERECORD(owner, NoDefaults{}) {
    SetRecordType(kType);
    SetVersion(kVersion);
    SetInteger(RecordNumber, 0);
    SetInteger(Flags, 0);
    // A new report is stamped with the current time when it is built.
    SetDateTime(CreationDate, NowDateTime());
}

void TREPORTRECORD::Describe(TMODULELIST& lines) const {
    AddRecordNumber(lines, SubjectRecordNumber, "Subject record number");
    AddRecordNumber(lines, RecordNumber, "Report record number");
    AddDateTime(lines, CreationDate, "Creation date");
    AddText(lines, ReportingDoctor, "Reporting Doctor");
    AddText(lines, Description, "Description");
    AddText(lines, ProgramName, "Program name");
    AddHex(lines, Flags, "Flags");
    // The flags appear twice: as hex and, separately, as the zipped bit.
    AddBit(lines, Flags, 1, "Report is zipped");
    AddDate(lines, LastUpdated, "Last updated");
    AddBoolean(lines, Deleted, "Record is deleted");
}
