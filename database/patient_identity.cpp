/*
 * Builds a patient's identity from a query row or from a subject record, renders it as display
 * text, and decides whether a stored and an incoming identity are the same person. SamePatient
 * tries the entry moment first and falls back to names plus date of birth. When they differ,
 * DifferentPatientQuestion words the prompt, using Text for both sides.
 */
#include "database/patient_identity.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "database/data_module_support.h"

#include <QDateTime>
#include <QSqlRecord>

#include <cstdlib>

TPatientIdentity TPatientIdentity::FromRow(const QSqlRecord& row) {
    TPatientIdentity identity;
    identity.entered = VariantDayNumber(row.value(QStringLiteral("ENTERED_DATE")));
    identity.familyName = row.value(QStringLiteral("FAMILY_NAME")).toString();
    identity.firstName = row.value(QStringLiteral("FIRST_NAME")).toString();
    const QVariant dob = row.value(QStringLiteral("DOB"));
    // A NULL DOB leaves dateOfBirth invalid. Text then omits the "born" part, and two such
    // identities still compare equal on dateOfBirth in SamePatient.
    if (!dob.isNull()) identity.dateOfBirth = dob.toDate();
    return identity;
}

TPatientIdentity TPatientIdentity::FromRecord(const TSUBJECTRECORD& record) {
    TPatientIdentity identity;
    identity.entered = record.GetDateTime(TSUBJECTRECORD::EnteredDate);
    identity.familyName = record.GetString(TSUBJECTRECORD::FamilyName);
    identity.firstName = record.GetString(TSUBJECTRECORD::FirstName);
    // The date 0 stands for no date of birth.
    const double dob = record.GetDateTime(TSUBJECTRECORD::DateOfBirth);
    if (dob != 0) identity.dateOfBirth = DateTimeToQt(dob).date();
    return identity;
}

QString TPatientIdentity::Text() const {
    // Each name is trimmed before joining, and the outer trim drops the joining blank when one
    // name is empty. For example, first "" and family " Doe " give " Doe", then "Doe".
    QString name = (firstName.trimmed() + QLatin1Char(' ') + familyName.trimmed()).trimmed();
    if (name.isEmpty()) name = QStringLiteral("(no name)");
    if (dateOfBirth.isValid()) name += QStringLiteral(" (born ") + FormatShortDate(dateOfBirth) + QLatin1Char(')');
    return name;
}

namespace {

// The same moment to the millisecond the database keeps.
bool SameMoment(double a, double b) {
    // An entry of 0 means unknown, so two unknown entries never match here. SamePatient then falls
    // through to the names and date of birth.
    if (a == 0 || b == 0) return false;
    const QDateTime x = DateTimeToQt(a);
    const QDateTime y = DateTimeToQt(b);
    // A 1 ms tolerance absorbs rounding of the day-number fraction. 12:00:00.000 against
    // 12:00:00.001 matches; against 12:00:00.002 it does not.
    return x.isValid() && y.isValid() && std::llabs(x.msecsTo(y)) <= 1;
}

bool SameName(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool SamePatient(const TPatientIdentity& stored, const TPatientIdentity& incoming) {
    // A matching entry moment decides alone, so names corrected on one side since the copy do not
    // split the patient.
    if (SameMoment(stored.entered, incoming.entered)) return true;
    return SameName(stored.familyName, incoming.familyName) && SameName(stored.firstName, incoming.firstName) &&
           stored.dateOfBirth == incoming.dateOfBirth;
}

QString DifferentPatientQuestion(int32_t number, const TPatientIdentity& stored, const TPatientIdentity& incoming,
                                 const QString& database, const QString& action) {
    // QString::arg fills every %4 with the same action text, so the word appears three times in
    // the question.
    return QStringLiteral("Patient %1 in %2 is %3, but the patient of the same number being %4 is %5: they are "
                          "not the same patient, and the stored one is not written over. Ok leaves out the "
                          "patient being %4 with its tests, diagnoses and reports; Cancel stops with nothing %4")
        .arg(RecordNumberText(number), database, stored.Text(), action, incoming.Text());
}
