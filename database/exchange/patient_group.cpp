#include "database/exchange/patient_group.h"

#include "database/exchange/moment.h"
#include "database/exchange/patient_matcher.h"
#include "database/exchange/record_identity.h"

#include <QSqlQuery>

#include <algorithm>
#include <utility>

namespace {

const QString kSubject = QStringLiteral("SUBJECT_NO");

int32_t NumberOf(const QSqlRecord& row) { return row.value(kSubject).toInt(); }

bool WithMoment(const TPatientIdentity& identity) {
    int64_t ms = 0;
    return MomentMilliseconds(identity.entered, ms);
}

// A LIKE pattern (escaped by "\") of the names of a key, and the plain
// beginning of it, by which an index finds them.
QString LikePattern(const QString& key) {
    QString pattern;
    for (const QChar c : key) {
        if (c == QLatin1Char('?')) {
            pattern += QLatin1Char('_');
        } else {
            if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) pattern += QLatin1Char('\\');
            pattern += c;
        }
    }
    // The stored name may end in blanks.
    return pattern + QLatin1Char('%');
}
QString PlainStart(const QString& key) {
    const qsizetype wild = key.indexOf(QLatin1Char('?'));
    return wild < 0 ? key : key.left(wild);
}

// The characters that a name's outer blanks are made of, beyond ASCII.
const QList<QChar>& WideBlanks() {
    static const QList<QChar> blanks = [] {
        QList<QChar> of;
        for (char32_t c = 0x80; c <= 0x3000; ++c)
            if (QChar::isSpace(c)) of << QChar(char16_t(c));
        return of;
    }();
    return blanks;
}

}  // namespace

// ---- a database ----------------------------------------------------------------------------------

TDatabaseSide::TDatabaseSide(TPreparedQueries& db, QString columns, const TPatientIndex* index, TOf of)
    : FDb(db), FOf(std::move(of)), FColumns(std::move(columns)), FIndex(index), FTests([&db](double moment) {
          return TestsOfPatientsEnteredAt(db, moment);
      }) {}

QList<QSqlRecord> TDatabaseSide::Taken(QList<QSqlRecord> rows) const {
    if (FOf) rows.removeIf([this](const QSqlRecord& row) { return !FOf(NumberOf(row)); });
    return rows;
}

QList<QSqlRecord> TDatabaseSide::EnteredAt(double moment) {
    if (FIndex && !FIndex->AnyEnteredAt(moment)) return {};
    return Taken(PatientRowsEnteredAt(FDb, moment, FColumns));
}

bool TDatabaseSide::HasRecordsWithoutMoment() {
    if (!FWithoutMoment) {
        if (FIndex) {
            FWithoutMoment = FIndex->AnyWithoutMoment();
        } else {
            FWithoutMoment =
                FDb.Value(QStringLiteral("SELECT FIRST 1 1 FROM SUBJECTS WHERE ENTERED_DATE IS NULL")).isValid();
        }
    }
    return *FWithoutMoment;
}

const QList<QSqlRecord>& TDatabaseSide::BlankLed() {
    if (!FBlankLed) {
        // A blank below "!" (with the padding of the engine's comparison,
        // a name of blanks alone reads as empty), or one beyond ASCII.
        QStringList wide;
        QVariantList values;
        for (const QChar blank : WideBlanks()) {
            wide << QStringLiteral("?");
            values << QString(blank);
        }
        const QString in = wide.join(QLatin1Char(','));
        values += values;
        FBlankLed = FDb.Rows(
            QStringLiteral("SELECT ") + FColumns +
                QStringLiteral(" FROM SUBJECTS WHERE (FAMILY_NAME < '!' AND CHAR_LENGTH(TRIM(FAMILY_NAME)) > 0) "
                               "OR (FIRST_NAME < '!' AND CHAR_LENGTH(TRIM(FIRST_NAME)) > 0) "
                               "OR SUBSTRING(FAMILY_NAME FROM 1 FOR 1) IN (%1) "
                               "OR SUBSTRING(FIRST_NAME FROM 1 FOR 1) IN (%1)")
                    .arg(in),
            values);
    }
    return *FBlankLed;
}

QList<QSqlRecord> TDatabaseSide::NamedLike(const TPatientIdentity& of, bool withoutMoment) {
    // A name longer than a column here holds is nobody's here.
    constexpr int kLongest = 1000;
    const QString family = NameKey(of.familyName).left(kLongest);
    const QString first = NameKey(of.firstName).left(kLongest);
    const QString moment = withoutMoment ? QStringLiteral(" AND ENTERED_DATE IS NULL") : QString();
    QList<QSqlRecord> rows;
    if (!family.isEmpty())
        rows += FDb.Rows(
            QStringLiteral("SELECT ") + FColumns +
                QStringLiteral(" FROM SUBJECTS WHERE UPPER(FAMILY_NAME) STARTING WITH CAST(? AS VARCHAR(1001)) "
                               "AND UPPER(FAMILY_NAME) LIKE CAST(? AS VARCHAR(1001)) ESCAPE '\\'") +
                moment,
            {PlainStart(family), LikePattern(family)});
    if (!first.isEmpty()) {
        // With a family name of his own, only those without one (as far as
        // the engine can tell: it may be blanks of any kind).
        const QString without = family.isEmpty() ? QString()
                                                 : QStringLiteral(
                                                       " AND (FAMILY_NAME IS NULL OR FAMILY_NAME < '!' OR "
                                                       "FAMILY_NAME >= ?)");
        QVariantList values{PlainStart(first), LikePattern(first)};
        if (!family.isEmpty()) values << QString(QChar(0x80));
        rows +=
            FDb.Rows(QStringLiteral("SELECT ") + FColumns +
                         QStringLiteral(" FROM SUBJECTS WHERE UPPER(FIRST_NAME) STARTING WITH CAST(? AS VARCHAR(1001)) "
                                        "AND UPPER(FIRST_NAME) LIKE CAST(? AS VARCHAR(1001)) ESCAPE '\\'") +
                         without + moment,
                     values);
    }
    if (family.isEmpty() && first.isEmpty()) return rows;
    for (const QSqlRecord& row : BlankLed())
        if (!withoutMoment || !WithMoment(TPatientIdentity::FromRow(row))) rows << row;
    return Taken(rows);
}

QList<QSqlRecord> TDatabaseSide::Holding(double test) {
    QList<QSqlRecord> rows;
    if (MomentText(test).isEmpty()) return rows;
    QSet<int32_t> holders;
    for (const QSqlRecord& row : FDb.Rows(QStringLiteral("SELECT SUBJECT_NO, CAST(TEST_DATE AS VARCHAR(24)) FROM TESTS "
                                                         "WHERE TEST_DATE BETWEEN CAST(? AS TIMESTAMP) AND CAST(? AS "
                                                         "TIMESTAMP)"),
                                          {MomentText(test, -2), MomentText(test, 2)}))
        if (SameMoment(MomentOf(row.value(1)), test)) holders.insert(row.value(0).toInt());
    QList<int32_t> sorted(holders.begin(), holders.end());
    std::sort(sorted.begin(), sorted.end());
    for (const int32_t subject : std::as_const(sorted))
        if (!FOf || FOf(subject)) rows += PatientRowNumbered(FDb, subject, FColumns);
    return rows;
}

QList<double> TDatabaseSide::TestsOf(int32_t number, double entered) {
    int64_t ms = 0;
    return MomentMilliseconds(entered, ms) ? FTests.Tests(entered, number) : PatientTestMoments(FDb, number);
}

// ---- records in memory ---------------------------------------------------------------------------

void TListedSide::Add(const QSqlRecord& row, const QList<double>& tests) {
    const int32_t number = NumberOf(row);
    const auto earlier = FByNumber.constFind(number);
    if (earlier != FByNumber.cend()) {
        TListed& was = FListed[*earlier];
        was.current = false;
        if (!WithMoment(was.identity)) --FWithoutMoment;
    }
    const int index = int(FListed.size());
    TListed listed{row, TPatientIdentity::FromRow(row), tests, true};
    FByNumber.insert(number, index);
    int64_t ms = 0;
    if (MomentMilliseconds(listed.identity.entered, ms)) {
        FByMoment[ms] << index;
    } else {
        ++FWithoutMoment;
    }
    for (const double test : tests)
        if (MomentMilliseconds(test, ms)) FByTest[ms] << index;
    const QString family = NameKey(listed.identity.familyName);
    const QString first = NameKey(listed.identity.firstName);
    if (!family.isEmpty()) FByFamily[family] << index;
    if (!first.isEmpty()) FByFirst[first] << index;
    FListed << listed;
}

QList<QSqlRecord> TListedSide::RowsOf(const QList<int>& listed, bool withoutMoment) const {
    QList<QSqlRecord> rows;
    for (const int i : listed) {
        const TListed& of = FListed.at(i);
        if (of.current && (!withoutMoment || !WithMoment(of.identity))) rows << of.row;
    }
    return rows;
}

QList<QSqlRecord> TListedSide::EnteredAt(double moment) {
    QList<int> listed;
    for (const int64_t ms : MillisecondsAround(moment))
        for (const int i : FByMoment.value(ms))
            if (SameMoment(FListed.at(i).identity.entered, moment)) listed << i;
    return RowsOf(listed, false);
}

QList<QSqlRecord> TListedSide::NamedLike(const TPatientIdentity& of, bool withoutMoment) {
    const QString family = NameKey(of.familyName);
    const QString first = NameKey(of.firstName);
    QList<int> listed;
    if (!family.isEmpty()) listed += FByFamily.value(family);
    if (!first.isEmpty())
        for (const int i : FByFirst.value(first))
            if (family.isEmpty() || !Known(FListed.at(i).identity.familyName)) listed << i;
    return RowsOf(listed, withoutMoment);
}

QList<QSqlRecord> TListedSide::Holding(double test) {
    QList<int> listed;
    for (const int64_t ms : MillisecondsAround(test))
        for (const int i : FByTest.value(ms))
            if (!listed.contains(i)) listed << i;
    return RowsOf(listed, false);
}

QList<double> TListedSide::TestsOf(int32_t number, double) {
    const auto it = FByNumber.constFind(number);
    return it == FByNumber.cend() ? QList<double>{} : FListed.at(*it).tests;
}

// ---- the group -----------------------------------------------------------------------------------

TPatientGroup GatherGroup(const QSqlRecord& start, TPatientSide& source, TPatientSide& here) {
    TPatientGroup group;
    TPatientSide* sides[2] = {&source, &here};
    QMap<int32_t, TGatheredPatient>* records[2] = {&group.source, &group.here};
    QList<std::pair<int, int32_t>> queue;
    const auto add = [&](int side, const QSqlRecord& row) {
        const int32_t number = NumberOf(row);
        if (records[side]->contains(number)) return;
        records[side]->insert(number, {row, {number, TPatientIdentity::FromRow(row), {}}});
        queue << std::pair{side, number};
    };
    QSet<int64_t> moments;
    QSet<int64_t> followed[2];  // tests followed, by the side holding them
    add(0, start);
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const auto [side, number] = queue.at(next);
        const TPatientIdentity identity = records[side]->value(number).record.identity;
        const bool atMoment = WithMoment(identity);
        int64_t ms = 0;
        if (atMoment && MomentMilliseconds(identity.entered, ms) && !moments.contains(ms)) {
            moments.insert(ms);
            for (int s : {0, 1})
                for (const QSqlRecord& row : sides[s]->EnteredAt(identity.entered)) add(s, row);
        }
        // Those whose names make them the same person as far as they tell:
        // without a moment he may be any of them; with one, those without.
        if (NamedAlike(identity, identity))
            for (int s : {0, 1}) {
                if (atMoment && !sides[s]->HasRecordsWithoutMoment()) continue;
                for (const QSqlRecord& row : sides[s]->NamedLike(identity, atMoment))
                    if (CouldBeSamePerson(identity, TPatientIdentity::FromRow(row))) add(s, row);
            }
        // The holders of his tests on the other side.
        const int other = 1 - side;
        const QList<double> tests = sides[side]->TestsOf(number, identity.entered);
        (*records[side])[number].record.tests = tests;
        for (const double test : tests) {
            if (!MomentMilliseconds(test, ms) || followed[side].contains(ms)) continue;
            followed[side].insert(ms);
            for (const QSqlRecord& row : sides[other]->Holding(test)) add(other, row);
        }
    }
    return group;
}
