#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>

class QSqlRecord;
class TSUBJECTRECORD;

// A column's value by its name, of a row or of what stands for one.
using TColumnValue = std::function<QVariant(const QString& column)>;

// Who a patient row is, as far as two databases can tell (the rule is
// written down with the other kinds' in record_identity.h): every station
// numbers its patients from the same start, so one number may stand for two
// people. A row keeps its entry moment wherever it is copied or transferred;
// the names and the date of birth tell the rest.
struct TPatientIdentity {
    double entered = 0;  // ENTERED_DATE as a day number, 0 when unknown
    QString familyName;
    QString firstName;
    QDate dateOfBirth;

    // From the columns ENTERED_DATE, FAMILY_NAME, FIRST_NAME and DOB.
    static TPatientIdentity FromRow(const QSqlRecord& row);
    static TPatientIdentity FromColumns(const TColumnValue& value);
    static TPatientIdentity FromRecord(const TSUBJECTRECORD& record);

    // "FIRST FAMILY", and " (born <date>)" when the date is known; "(no
    // name)" when both names are empty.
    QString Text() const;
};

// A value of a moment column (a date and time, a date, a day number, or the
// engine's text of a timestamp) as a day number; 0 when there is none.
double MomentOf(const QVariant& value);
// The same moment to the millisecond; false when either is unknown (0).
bool SameMoment(double a, double b);
// The text as it reads back after a trip through Windows-1252: each
// character the code page cannot hold turned into "?".
QString Win1252Degraded(const QString& text);

// Whether the names and dates of birth agree: without regard to case and
// outer blanks, an empty one agreeing with any, and a name agreeing with
// itself degraded by Windows-1252.
bool NamesAndBirthAgree(const TPatientIdentity& a, const TPatientIdentity& b);

// How a stored patient and an incoming one compare.
enum class TPatientMatch {
    Different,  // another patient
    Same,       // the same patient
    Conflict,   // the same moment of entry, but the names or the birth date differ
};
TPatientMatch MatchPatients(const TPatientIdentity& stored, const TPatientIdentity& incoming);

// The stored patient that is the incoming one, or that conflicts with it.
struct TFoundPatient {
    TPatientMatch match = TPatientMatch::Different;
    int32_t number = 0;  // 0 when Different
    TPatientIdentity stored;
};
// Searches the database (in its open transaction when it has one);
// `number` is the incoming patient's own number, whose row is preferred
// among equals. Raises ETAMRIXERROR when a query fails.
TFoundPatient FindPatient(const QSqlDatabase& db, int32_t number, const TPatientIdentity& incoming);

// The columns that "Patient anonymity" empties, with their record fields
// (the alias number becomes 0).
struct TPatientColumn {
    const char* column;
    int field;
};
const QList<TPatientColumn>& AnonymisedPatientColumns();

// The patient columns whose stored value stays when the same patient is
// written over: what the incoming patient has empty where the stored one is
// filled (the columns "Patient anonymity" empties, and the date of birth),
// a text that is the stored one degraded to "?" by Windows-1252, and DELETED
// and ENTERED_DATE (a hidden patient stays hidden). `incoming` gives the
// incoming value of a column as text (an empty alias number is "" or "0",
// an empty date "" or "0").
QStringList KeptPatientColumns(const QSqlRecord& stored, const std::function<QString(const QString& column)>& incoming);

// The question when a patient coming in was entered at the same moment as
// a stored one but the names or the date of birth differ: Ok leaves the
// incoming patient out with its tests, diagnoses and reports, Cancel stops
// with nothing written. `database` names where the stored one is, `action`
// what is being done ("added", "copied").
QString DifferentPatientQuestion(int32_t number, const TPatientIdentity& stored, const TPatientIdentity& incoming,
                                 const QString& database, const QString& action);
