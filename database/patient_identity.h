#pragma once

#include <QDate>
#include <QString>
#include <cstdint>

class QSqlRecord;
class TSUBJECTRECORD;

// Who a patient row is, as far as two databases can tell: every station
// numbers its patients from the same start, so one number may stand for two
// people. A row keeps its entry date wherever it is copied or transferred;
// the names and the date of birth tell the rest.
struct TPatientIdentity {
    double entered = 0;  // ENTERED_DATE as a day number, 0 when unknown
    QString familyName;
    QString firstName;
    QDate dateOfBirth;

    // From the columns ENTERED_DATE, FAMILY_NAME, FIRST_NAME and DOB.
    static TPatientIdentity FromRow(const QSqlRecord& row);
    static TPatientIdentity FromRecord(const TSUBJECTRECORD& record);

    // "FIRST FAMILY", and " (born <date>)" when the date is known; "(no
    // name)" when both names are empty.
    QString Text() const;
};

// The same patient: the same moment of entry (a record corrected since
// keeps it), or else the same names (without regard to case and outer
// blanks) and the same date of birth.
bool SamePatient(const TPatientIdentity& stored, const TPatientIdentity& incoming);

// The question before a different patient of the same number would be
// written over the stored one: Ok leaves the incoming patient out with its
// tests, diagnoses and reports, Cancel stops with nothing written.
// `database` names where the stored one is, `action` what is being done
// ("added", "copied").
QString DifferentPatientQuestion(int32_t number, const TPatientIdentity& stored, const TPatientIdentity& incoming,
                                 const QString& database, const QString& action);
