#include "database/exchange/patient_identity.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "database/data_module_support.h"
#include "database/exchange/record_identity.h"

#include <QDateTime>
#include <QSqlRecord>

#include <cmath>

TPatientIdentity TPatientIdentity::FromRow(const QSqlRecord& row) {
    return FromColumns([&row](const QString& column) { return row.value(column); });
}

TPatientIdentity TPatientIdentity::FromColumns(const TColumnValue& value) {
    TPatientIdentity identity;
    identity.entered = MomentOf(value(QStringLiteral("ENTERED_DATE")));
    identity.familyName = value(QStringLiteral("FAMILY_NAME")).toString();
    identity.firstName = value(QStringLiteral("FIRST_NAME")).toString();
    const QVariant dob = value(QStringLiteral("DOB"));
    if (!dob.isNull()) identity.dateOfBirth = DateTimeToQt(MomentOf(dob)).date();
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
    QString name = (firstName.trimmed() + QLatin1Char(' ') + familyName.trimmed()).trimmed();
    if (name.isEmpty()) name = QStringLiteral("(no name)");
    if (dateOfBirth.isValid()) name += QStringLiteral(" (born ") + FormatShortDate(dateOfBirth) + QLatin1Char(')');
    return name;
}

double MomentOf(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return 0;
    switch (value.typeId()) {
        case QMetaType::QDateTime:
        case QMetaType::QDate: return VariantDayNumber(value);
        case QMetaType::QString: {
            // The engine's text of a timestamp: "2026-03-01 09:30:15.2500".
            const QString text = value.toString().trimmed();
            const QDateTime whole =
                QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!whole.isValid()) {
                const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
                return day.isValid() ? DateTimeFromQt(QDateTime(day, QTime(0, 0))) : 0;
            }
            bool ok = false;
            const double fraction = text.size() > 20 ? (QStringLiteral("0.") + text.mid(20)).toDouble(&ok) : 0;
            return DateTimeFromQt(whole) + (ok ? fraction / 86400.0 : 0);
        }
        default: {
            bool ok = false;
            const double day = value.toDouble(&ok);
            return ok ? day : 0;
        }
    }
}

bool SameMoment(double a, double b) {
    if (a == 0 || b == 0) return false;
    return std::fabs(a - b) * 86400000.0 <= 1.000001;
}

QString Win1252Degraded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character outside the code page.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(QLatin1Char('?'));
            ++i;
            continue;
        }
        out.append(Win1252Byte(c) == '?' ? QChar(QLatin1Char('?')) : c);
    }
    return out;
}

namespace {

// Two names agree when either is empty (a patient made anonymous), when they
// are equal without regard to case and outer blanks, or when one is the
// other degraded by Windows-1252.
bool NamesAgree(const QString& a, const QString& b) {
    const QString x = a.trimmed();
    const QString y = b.trimmed();
    if (x.isEmpty() || y.isEmpty()) return true;
    return x.compare(y, Qt::CaseInsensitive) == 0 || Win1252Degraded(x).compare(y, Qt::CaseInsensitive) == 0 ||
           x.compare(Win1252Degraded(y), Qt::CaseInsensitive) == 0;
}

bool Known(const QString& name) { return !name.trimmed().isEmpty(); }

const QString kIdentityColumns = QStringLiteral("SELECT SUBJECT_NO, ENTERED_DATE, FAMILY_NAME, FIRST_NAME, DOB FROM SUBJECTS ");

}  // namespace

bool NamesAndBirthAgree(const TPatientIdentity& a, const TPatientIdentity& b) {
    return NamesAgree(a.familyName, b.familyName) && NamesAgree(a.firstName, b.firstName) &&
           (!a.dateOfBirth.isValid() || !b.dateOfBirth.isValid() || a.dateOfBirth == b.dateOfBirth);
}

TPatientMatch MatchPatients(const TPatientIdentity& stored, const TPatientIdentity& incoming) {
    const bool agree = NamesAndBirthAgree(stored, incoming);
    if (stored.entered != 0 && incoming.entered != 0) {
        if (!SameMoment(stored.entered, incoming.entered)) return TPatientMatch::Different;
        return agree ? TPatientMatch::Same : TPatientMatch::Conflict;
    }
    // Without both moments only the names tell, and only a name known on
    // both sides.
    const bool named = (Known(stored.familyName) && Known(incoming.familyName)) ||
                       (Known(stored.firstName) && Known(incoming.firstName));
    return agree && named ? TPatientMatch::Same : TPatientMatch::Different;
}

TFoundPatient FindPatient(const QSqlDatabase& db, int32_t number, const TPatientIdentity& incoming) {
    TFoundPatient found;
    // Of several candidates, the same patient before a conflicting one, and
    // the row of the incoming number before the others.
    const auto take = [&](const QList<QSqlRecord>& rows) {
        for (const TPatientMatch wanted : {TPatientMatch::Same, TPatientMatch::Conflict}) {
            for (const bool ownNumber : {true, false}) {
                for (const QSqlRecord& row : rows) {
                    const int32_t n = row.value(0).toInt();
                    if ((n == number) != ownNumber) continue;
                    const TPatientIdentity stored = TPatientIdentity::FromRow(row);
                    if (MatchPatients(stored, incoming) == wanted) {
                        found = {wanted, n, stored};
                        return true;
                    }
                }
            }
        }
        return false;
    };
    if (incoming.entered != 0) {
        const QDateTime at = DateTimeToQt(incoming.entered);
        if (at.isValid() &&
            take(QueryRows(db, kIdentityColumns + QStringLiteral("WHERE ENTERED_DATE BETWEEN ? AND ?"),
                      {at.addMSecs(-2), at.addMSecs(2)})))
            return found;
    }
    // A row of the number, or (without a moment) of the same name, whose
    // own moment is unknown or that the names alone must tell.
    if (number != 0 && take(QueryRows(db, kIdentityColumns + QStringLiteral("WHERE SUBJECT_NO = ?"), {number})) &&
        found.match == TPatientMatch::Same)
        return found;
    found = {};
    if (incoming.entered == 0 && Known(incoming.familyName) &&
        take(QueryRows(db, kIdentityColumns + QStringLiteral("WHERE UPPER(FAMILY_NAME) = UPPER(?) ORDER BY SUBJECT_NO"),
                  {incoming.familyName.trimmed()})) &&
        found.match == TPatientMatch::Same)
        return found;
    return {};
}

const QList<TPatientColumn>& AnonymisedPatientColumns() {
    static const QList<TPatientColumn> columns{
        {"FAMILY_NAME", TSUBJECTRECORD::FamilyName},     {"FIRST_NAME", TSUBJECTRECORD::FirstName},
        {"HOSPITAL_CODE", TSUBJECTRECORD::HospitalCode}, {"INITIAL", TSUBJECTRECORD::Initials},
        {"TITLE", TSUBJECTRECORD::Title},                {"STREET", TSUBJECTRECORD::Street},
        {"ZIPCODE", TSUBJECTRECORD::ZipCode},            {"TELEPHONE", TSUBJECTRECORD::Telephone},
        {"REFERRING_DOCTOR", TSUBJECTRECORD::ReferringDoctor}, {"COMMENT", TSUBJECTRECORD::Comment},
        {"USER_FIELD1", TSUBJECTRECORD::UserField1},     {"USER_FIELD2", TSUBJECTRECORD::UserField2},
        {"USER_FIELD3", TSUBJECTRECORD::UserField3},     {"ALIAS_NO", TSUBJECTRECORD::AliasNumber},
    };
    return columns;
}

QStringList KeptPatientColumns(const QSqlRecord& stored, const std::function<QString(const QString& column)>& incoming) {
    QStringList kept{QStringLiteral("DELETED"), QStringLiteral("ENTERED_DATE")};
    const auto empty = [](const QString& text) {
        const QString t = text.trimmed();
        return t.isEmpty() || t == QLatin1String("0");
    };
    QStringList emptied;
    for (const TPatientColumn& c : AnonymisedPatientColumns()) emptied << QLatin1String(c.column);
    emptied << QStringLiteral("DOB");
    for (const QString& column : emptied) {
        const QVariant value = stored.value(column);
        const bool filled = !value.isNull() && !empty(value.toString());
        if (filled && (column == QLatin1String("ALIAS_NO") || column == QLatin1String("DOB")
                           ? empty(incoming(column))
                           : incoming(column).trimmed().isEmpty()))
            kept << column;
    }
    for (int i = 0; i < stored.count(); ++i) {
        const QVariant value = stored.value(i);
        if (value.typeId() != QMetaType::QString || kept.contains(stored.fieldName(i))) continue;
        const QString text = value.toString();
        const QString in = incoming(stored.fieldName(i));
        if (in != text && in == Win1252Degraded(text)) kept << stored.fieldName(i);
    }
    return kept;
}

QString DifferentPatientQuestion(int32_t number, const TPatientIdentity& stored, const TPatientIdentity& incoming,
                                 const QString& database, const QString& action) {
    return QStringLiteral("Patient %1 in %2 is %3, and the patient being %4 was entered at the same moment but is "
                          "%5: the names or the date of birth differ, so the stored one is not written over. Ok "
                          "leaves out the patient being %4 with its tests, diagnoses and reports; Cancel stops with "
                          "nothing %4")
        .arg(RecordNumberText(number), database, stored.Text(), action, incoming.Text());
}
