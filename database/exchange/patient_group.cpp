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

}  // namespace

// ---- names -------------------------------------------------------------------------------------

namespace {

// The keys of a name (NameKeys); none for a name not known.
QStringList KeysOf(const QString& name) { return Known(name) ? NameKeys(name) : QStringList{}; }

}  // namespace

void TNameShelves::Add(int index, const QString& familyName, const QString& firstName, bool atMoment) {
    const QStringList families = KeysOf(familyName);
    const TShelved shelved{index, !families.isEmpty(), atMoment};
    for (const QString& family : families) FByFamily[family] << shelved;
    for (const QString& first : KeysOf(firstName)) FByFirst[first] << shelved;
}

QList<int> TNameShelves::Find(const TPatientIdentity& of, bool withoutMoment) const {
    const QStringList families = KeysOf(of.familyName);
    QList<int> found;
    // (A record of several keys is on several shelves: found once.)
    QSet<int> taken;
    const auto take = [&](const TShelved& shelved) {
        if ((!withoutMoment || !shelved.atMoment) && !taken.contains(shelved.index)) {
            taken.insert(shelved.index);
            found << shelved.index;
        }
    };
    for (const QString& family : families)
        for (const TShelved& shelved : FByFamily.value(family)) take(shelved);
    for (const QString& first : KeysOf(of.firstName))
        for (const TShelved& shelved : FByFirst.value(first))
            if (families.isEmpty() || !shelved.familyKnown) take(shelved);
    return found;
}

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

QList<QSqlRecord> TDatabaseSide::Numbered(int32_t number) {
    if (Nobody()) return {};
    return Taken(PatientRowNumbered(FDb, number, FColumns));
}

bool TDatabaseSide::HasRecordsWithoutMoment() {
    if (!FWithoutMoment) {
        if (FIndex) {
            FWithoutMoment = FIndex->AnyWithoutMoment();
        } else {
            FWithoutMoment =
                FDb.Value(QStringLiteral("SELECT FIRST 1 1 FROM SUBJECTS WHERE ") +
                          NoMomentCondition(QStringLiteral("ENTERED_DATE")))
                    .isValid();
        }
    }
    return *FWithoutMoment;
}

TNameShelves& TDatabaseSide::OddNamed() {
    if (!FOddNamed) {
        // A name that begins with a blank (below "!"; with the padding of
        // the engine's comparison a name of blanks alone reads as empty),
        // or that holds a "?" (degraded: found also by its key without
        // them) or a character beyond ASCII anywhere (in UTF8 it then takes
        // more bytes than characters): an invisible one, an accent of its
        // own, a letter the search would read otherwise.
        FOddNamed.emplace();
        const QString odd = QStringLiteral(
            "((%1 < '!' AND CHAR_LENGTH(TRIM(%1)) > 0) OR %1 CONTAINING '?' OR OCTET_LENGTH(%1) > CHAR_LENGTH(%1))");
        FDb.Each(QStringLiteral("SELECT SUBJECT_NO, FAMILY_NAME, FIRST_NAME, ") +
                     MomentColumn(QStringLiteral("ENTERED_DATE")) + QStringLiteral(" FROM SUBJECTS WHERE ") +
                     odd.arg(QStringLiteral("FAMILY_NAME")) + QStringLiteral(" OR ") + odd.arg(QStringLiteral("FIRST_NAME")),
                 {}, [this](const QSqlQuery& row) {
                     int64_t ms = 0;
                     FOddNamed->Add(row.value(0).toInt(), row.value(1).toString(), row.value(2).toString(),
                                    MomentMilliseconds(MomentOf(row.value(3)), ms));
                     return true;
                 });
    }
    return *FOddNamed;
}

QList<QSqlRecord> TDatabaseSide::NamedLike(const TPatientIdentity& of, bool withoutMoment) {
    // A key longer than a name here may be is nobody's here (and would not
    // fit the search's text).
    constexpr int kLongest = 1000;
    const QStringList families = KeysOf(of.familyName);
    const QStringList firsts = KeysOf(of.firstName);
    if ((families.isEmpty() && firsts.isEmpty()) || Nobody()) return {};
    // The search finds names of ASCII alone that begin as their key does
    // (a name's key is the name in capitals, without the blanks and "?"s
    // at its ends); those read at once (OddNamed) tell the others, among
    // them every name of a key that begins with "?".
    const auto searched = [](const QString& key) { return !key.startsWith(QLatin1Char('?')) && key.size() <= kLongest; };
    const QString moment =
        withoutMoment ? QStringLiteral(" AND ") + NoMomentCondition(QStringLiteral("ENTERED_DATE")) : QString();
    // The names of a column of a key: those that begin as the key does, as
    // an index finds them, and of its pattern.
    const auto like = [](const QString& column) {
        return QStringLiteral(" FROM SUBJECTS WHERE UPPER(%1) STARTING WITH CAST(? AS VARCHAR(%2)) AND UPPER(%1) LIKE "
                              "CAST(? AS VARCHAR(%3)) ESCAPE '\\'")
            .arg(column)
            .arg(kLongest)
            .arg(2 * kLongest + 1);
    };
    QList<QSqlRecord> rows;
    // (A name of several keys is searched by each: a row is found once.)
    QSet<int32_t> found;
    const auto add = [&](const QList<QSqlRecord>& more) {
        for (const QSqlRecord& row : more)
            if (!found.contains(NumberOf(row))) {
                found.insert(NumberOf(row));
                rows << row;
            }
    };
    for (const QString& family : families)
        if (searched(family))
            add(FDb.Rows(QStringLiteral("SELECT ") + FColumns + like(QStringLiteral("FAMILY_NAME")) + moment,
                         {PlainStart(family), LikePattern(family)}));
    for (const QString& first : firsts) {
        if (!searched(first)) continue;
        // With a family name of his own, only those without one (as far as
        // the engine can tell: it may be blanks of any kind).
        const QString without = families.isEmpty() ? QString()
                                                    : QStringLiteral(
                                                          " AND (FAMILY_NAME IS NULL OR FAMILY_NAME < '!' OR "
                                                          "FAMILY_NAME >= ?)");
        QVariantList values{PlainStart(first), LikePattern(first)};
        if (!families.isEmpty()) values << QString(QChar(0x80));
        add(FDb.Rows(QStringLiteral("SELECT ") + FColumns + like(QStringLiteral("FIRST_NAME")) + without + moment,
                     values));
    }
    // Those whose names the search by their beginning cannot tell, of
    // names that agree (or may agree) with his (once: the search may have
    // found them).
    for (const int number : OddNamed().Find(of, withoutMoment)) {
        if (found.contains(number)) continue;
        for (const QSqlRecord& row : PatientRowNumbered(FDb, number, FColumns)) {
            const TPatientIdentity there = TPatientIdentity::FromRow(row);
            if (TextsAgreeOrMay(of.familyName, there.familyName) && TextsAgreeOrMay(of.firstName, there.firstName))
                rows << row;
        }
    }
    return Taken(rows);
}

QList<QSqlRecord> TDatabaseSide::Holding(double test) {
    QList<QSqlRecord> rows;
    if (MomentText(test).isEmpty() || Nobody()) return rows;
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
    if (Nobody()) return {};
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
    FByName.Add(index, listed.identity.familyName, listed.identity.firstName, WithMoment(listed.identity));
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

QList<QSqlRecord> TListedSide::Numbered(int32_t number) {
    const auto it = FByNumber.constFind(number);
    return it == FByNumber.cend() ? QList<QSqlRecord>{} : QList<QSqlRecord>{FListed.at(*it).row};
}

QList<QSqlRecord> TListedSide::NamedLike(const TPatientIdentity& of, bool withoutMoment) {
    return RowsOf(FByName.Find(of, withoutMoment), withoutMoment);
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

TPatientGroup GatherGroup(const QSqlRecord& start, TPatientSide& source, TPatientSide& here, TKeptPlaces* places) {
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
        const QList<double> tests = sides[side]->TestsOf(number, identity.entered);
        (*records[side])[number].record.tests = tests;
        // The places the source's records took here in earlier runs: of
        // his, or the source's records that took him.
        if (places && side == 0) {
            for (const int32_t place : places->PlacesOf(number, identity, tests))
                for (const QSqlRecord& row : here.Numbered(place)) add(1, row);
        } else if (places) {
            for (const int32_t placed : places->PlacedOn(number))
                for (const QSqlRecord& row : source.Numbered(placed)) {
                    const TPatientIdentity of = TPatientIdentity::FromRow(row);
                    if (places->PlacesOf(placed, of, source.TestsOf(placed, of.entered)).contains(number)) add(0, row);
                }
        }
        // The holders of his tests on the other side.
        const int other = 1 - side;
        for (const double test : tests) {
            if (!MomentMilliseconds(test, ms) || followed[side].contains(ms)) continue;
            followed[side].insert(ms);
            for (const QSqlRecord& row : sides[other]->Holding(test)) add(other, row);
        }
    }
    return group;
}
