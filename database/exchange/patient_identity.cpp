#include "database/exchange/patient_identity.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/win1252.h"
#include "database/exchange/record_identity.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>
#include <utility>

TPatientIdentity TPatientIdentity::FromRow(const QSqlRecord& row) {
    return FromColumns([&row](const QString& column) { return row.value(column); });
}

TPatientIdentity TPatientIdentity::FromColumns(const TColumnValue& value) {
    TPatientIdentity identity;
    identity.entered = MomentOf(value(QStringLiteral("ENTERED_DATE")));
    identity.familyName = value(QStringLiteral("FAMILY_NAME")).toString();
    identity.firstName = value(QStringLiteral("FIRST_NAME")).toString();
    identity.dateOfBirth = MomentDate(MomentOf(value(QStringLiteral("DOB"))));
    return identity;
}

TPatientIdentity TPatientIdentity::FromRecord(const TSUBJECTRECORD& record) {
    TPatientIdentity identity;
    identity.entered = record.GetDateTime(TSUBJECTRECORD::EnteredDate);
    identity.familyName = record.GetString(TSUBJECTRECORD::FamilyName);
    identity.firstName = record.GetString(TSUBJECTRECORD::FirstName);
    // The date 0 stands for no date of birth.
    identity.dateOfBirth = MomentDate(record.GetDateTime(TSUBJECTRECORD::DateOfBirth));
    return identity;
}

QString TPatientIdentity::Text() const {
    QString name = (firstName.trimmed() + QLatin1Char(' ') + familyName.trimmed()).trimmed();
    if (name.isEmpty()) name = QStringLiteral("(no name)");
    if (dateOfBirth.isValid()) name += QStringLiteral(" (born ") + FormatShortDate(dateOfBirth) + QLatin1Char(')');
    return name;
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

const QString kIdentityColumns = QStringLiteral("SELECT SUBJECT_NO, ") + MomentColumn(QStringLiteral("ENTERED_DATE")) +
                                 QStringLiteral(", FAMILY_NAME, FIRST_NAME, DOB FROM SUBJECTS ");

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

namespace {

// The candidates of a search: (number, identity) pairs.
using TCandidates = QList<std::pair<int32_t, TPatientIdentity>>;

// The rule of both searches: of the candidates at the incoming patient's
// moment, then of his number's, then (without a moment) of his family
// name's, the same patient before a conflicting one, and the candidate of
// the incoming number before the others.
TFoundPatient FindAmong(int32_t number, const TPatientIdentity& incoming,
                        const std::function<TCandidates()>& atMoment, const std::function<TCandidates()>& ofNumber,
                        const std::function<TCandidates()>& ofFamily) {
    TFoundPatient found;
    const auto take = [&](const TCandidates& candidates) {
        for (const TPatientMatch wanted : {TPatientMatch::Same, TPatientMatch::Conflict}) {
            for (const bool ownNumber : {true, false}) {
                for (const auto& [n, stored] : candidates) {
                    if ((n == number) != ownNumber) continue;
                    if (MatchPatients(stored, incoming) == wanted) {
                        found = {wanted, n, stored};
                        return true;
                    }
                }
            }
        }
        return false;
    };
    if (incoming.entered != 0 && take(atMoment())) return found;
    // A row of the number, or (without a moment) of the same name, whose
    // own moment is unknown or that the names alone must tell.
    if (number != 0 && take(ofNumber()) && found.match == TPatientMatch::Same) return found;
    found = {};
    if (incoming.entered == 0 && Known(incoming.familyName) && take(ofFamily()) && found.match == TPatientMatch::Same)
        return found;
    return {};
}

TCandidates CandidatesOf(const QList<QSqlRecord>& rows) {
    TCandidates candidates;
    for (const QSqlRecord& row : rows) candidates.append({row.value(0).toInt(), TPatientIdentity::FromRow(row)});
    return candidates;
}

QString FamilyKey(const QString& name) { return name.trimmed().toUpper(); }

}  // namespace

TFoundPatient FindPatient(TPreparedQueries& db, int32_t number, const TPatientIdentity& incoming) {
    return FindAmong(
        number, incoming,
        [&] {
            return CandidatesOf(db.Rows(kIdentityColumns + QStringLiteral("WHERE ENTERED_DATE BETWEEN CAST(? AS "
                                                                          "TIMESTAMP) AND CAST(? AS TIMESTAMP)"),
                                        {MomentText(incoming.entered, -2), MomentText(incoming.entered, 2)}));
        },
        [&] { return CandidatesOf(db.Rows(kIdentityColumns + QStringLiteral("WHERE SUBJECT_NO = ?"), {number})); },
        [&] {
            return CandidatesOf(
                db.Rows(kIdentityColumns + QStringLiteral("WHERE UPPER(FAMILY_NAME) = UPPER(?) ORDER BY SUBJECT_NO"),
                        {incoming.familyName.trimmed()}));
        });
}

bool TPatientIndex::Read(TPreparedQueries& db, const TGoing& going) {
    FPatients.clear();
    FByMoment.clear();
    FByNumber.clear();
    FByFamily.clear();
    // In the order of their numbers, as the search by family name gives them.
    // The moment as the driver reads it (its wall-clock reading), without
    // the engine's text: many rows.
    constexpr int kEvery = 256;
    const bool whole = db.Each(
        QStringLiteral("SELECT SUBJECT_NO, ENTERED_DATE, FAMILY_NAME, FIRST_NAME, DOB FROM SUBJECTS ORDER BY SUBJECT_NO"),
        {}, [&](const QSqlQuery& row) {
            const int index = int(FPatients.size());
            TPatientIdentity read;
            read.entered = MomentOf(row.value(1));
            read.familyName = row.value(2).toString();
            read.firstName = row.value(3).toString();
            read.dateOfBirth = MomentDate(MomentOf(row.value(4)));
            FPatients.append({row.value(0).toInt(), read});
            const TPatientIdentity& identity = FPatients.last().second;
            int64_t ms = 0;
            if (MomentMilliseconds(identity.entered, ms)) FByMoment[ms].append(index);
            FByNumber.insert(FPatients.last().first, index);
            if (Known(identity.familyName)) FByFamily[FamilyKey(identity.familyName)].append(index);
            return !going || (index + 1) % kEvery != 0 || going(index + 1);
        });
    if (whole && going) going(FPatients.size());
    return whole;
}

TFoundPatient TPatientIndex::Find(int32_t number, const TPatientIdentity& incoming) const {
    const auto of = [&](const QList<int>& indices) {
        TCandidates candidates;
        for (int i : indices) candidates.append(FPatients.at(i));
        return candidates;
    };
    return FindAmong(
        number, incoming,
        [&] {
            // A millisecond each side, and one more for the rounding of the
            // engine's text, as the search of the database reads them.
            TCandidates candidates;
            int64_t ms = 0;
            if (!MomentMilliseconds(incoming.entered, ms)) return candidates;
            for (int64_t at = ms - 2; at <= ms + 2; ++at) candidates += of(FByMoment.value(at));
            return candidates;
        },
        [&] {
            const auto it = FByNumber.constFind(number);
            return it == FByNumber.constEnd() ? TCandidates{} : of({*it});
        },
        [&] { return of(FByFamily.value(FamilyKey(incoming.familyName))); });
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

namespace {

// A value that stands for nothing: NULL, an empty text, and for the alias
// number and the date of birth 0 (as "Patient anonymity" and the record's
// fields leave them).
bool EmptyValue(const QString& column, const QVariant& value) {
    if (value.isNull() || !value.isValid()) return true;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return true;
    if (column == QLatin1String("ALIAS_NO")) return text == QLatin1String("0");
    if (column == QLatin1String("DOB")) return !MomentDate(MomentOf(value)).isValid();
    return false;
}

// Whether `text` is `original` with what Windows-1252 cannot hold turned
// into "?" (and not the same).
bool DegradedFrom(const QVariant& text, const QVariant& original) {
    if (text.typeId() != QMetaType::QString) return false;
    const QString a = text.toString();
    const QString b = original.toString();
    return a != b && a == Win1252Degraded(b);
}

// The columns the two records are merged in (not the number, nor the
// moment of the last change, which goes with the record that wins).
bool Merged(const QString& column) {
    return column != QLatin1String("SUBJECT_NO") && column != QLatin1String("LAST_UPDATED");
}

}  // namespace

QStringList KeptPatientColumns(const QSqlRecord& stored, const TColumnValue& incoming) {
    QStringList kept{QStringLiteral("DELETED")};
    for (int i = 0; i < stored.count(); ++i) {
        const QString column = stored.fieldName(i);
        if (!Merged(column) || column == QLatin1String("DELETED")) continue;
        const QVariant here = stored.value(i);
        if (EmptyValue(column, here)) continue;
        const QVariant there = incoming(column);
        if (column == QLatin1String("ENTERED_DATE") || EmptyValue(column, there) || DegradedFrom(there, here))
            kept << column;
    }
    return kept;
}

QStringList FilledPatientColumns(const QSqlRecord& stored, const TColumnValue& incoming) {
    QStringList filled;
    for (int i = 0; i < stored.count(); ++i) {
        const QString column = stored.fieldName(i);
        if (!Merged(column) || column == QLatin1String("DELETED")) continue;
        const QVariant there = incoming(column);
        if (EmptyValue(column, there)) continue;
        const QVariant here = stored.value(i);
        if (EmptyValue(column, here) || DegradedFrom(here, there)) filled << column;
    }
    return filled;
}
