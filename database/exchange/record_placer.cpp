#include "database/exchange/record_placer.h"

#include "core/database_records.h"
#include "database/data_module_support.h"
#include "database/exchange/identity_index.h"
#include "database/exchange/moment.h"

#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>

namespace {

using TKind = TExchangeCounts::Kind;

const QString kSubject = QStringLiteral("SUBJECT_NO");
const QString kProtocol = QStringLiteral("PROTOCOL_NO");
const QString kTest = QStringLiteral("TEST_NO");
const QString kReport = QStringLiteral("REPORT_NO");
const QString kDeleted = QStringLiteral("DELETED");
const QString kUpdated = QStringLiteral("LAST_UPDATED");
const QString kEntered = QStringLiteral("ENTERED_DATE");

int32_t Number(const QVariant& value) { return value.isNull() ? 0 : value.toInt(); }

}  // namespace

QString RecordWord(TKind kind) {
    switch (kind) {
        case TExchangeCounts::Patients: return QStringLiteral("Subject");
        case TExchangeCounts::Protocols: return QStringLiteral("Protocol");
        case TExchangeCounts::Tests: return QStringLiteral("Test");
        case TExchangeCounts::Diagnoses: return QStringLiteral("Diagnosis");
        case TExchangeCounts::Normals: return QStringLiteral("Normal");
        default: return QStringLiteral("Report");
    }
}


// ---- rows ----------------------------------------------------------------------------------------

TRecordPlacer::TShape::TShape(const QStringList& columns) : FColumns(columns) {
    for (int i = 0; i < columns.size(); ++i) FIndex.insert(columns.at(i), i);
}

TRecordPlacer::TRow::TRow(const TShape& shape, QVariantList values)
    : FShape(&shape), FValues(std::move(values)), FChanged(FValues.size(), false) {}

QVariant TRecordPlacer::TRow::Value(const QString& column) const {
    const int i = FShape->IndexOf(column);
    return i < 0 || i >= FValues.size() ? QVariant() : FValues.at(i);
}

void TRecordPlacer::TRow::Set(const QString& column, const QVariant& value) {
    const int i = FShape->IndexOf(column);
    if (i < 0 || i >= FValues.size()) return;
    FValues[i] = value;
    FChanged[i] = true;
}

QStringList TRecordPlacer::TRow::Changed() const {
    QStringList changed;
    for (int i = 0; i < FChanged.size(); ++i)
        if (FChanged.at(i)) changed << FShape->Columns().at(i);
    return changed;
}

// ---- the placer ----------------------------------------------------------------------------------

TRecordPlacer::TRecordPlacer(const QSqlDatabase& destination, const QSqlDatabase& lookup, TQuestions questions)
    : FDestination(destination),
      FLookupDatabase(lookup),
      FQuestions(std::move(questions)),
      FHere([this](double moment) {
          return TableHadRows(TExchangeCounts::Tests) ? TestsOfPatientsEnteredAt(*FLookup, moment)
                                                      : QList<std::pair<int32_t, double>>{};
      }),
      FSource(FQuestions.testsAt) {}

TRecordPlacer::~TRecordPlacer() { End(); }

void TRecordPlacer::Begin() {
    End();
    FWrite.emplace(FDestination);
    FLookup.emplace(FLookupDatabase);
    FHadRows.clear();
    FPatientIndex.reset();
    FHere.Clear();
    FRowsAt.clear();
    FRowsWithoutMoment.reset();
    FTestHolders.reset();
    FHiddenPatients.clear();
    for (const QSqlRecord& row :
         FWrite->Rows(QStringLiteral("SELECT SUBJECT_NO, DELETED FROM SUBJECTS WHERE DELETED <> 0")))
        FHiddenPatients.insert(row.value(0).toInt(), row.value(1).toInt());
}

bool TRecordPlacer::ReadPatientsAtOnce(const TPatientIndex::TGoing& going) {
    return FPatientIndex.emplace().Read(*FLookup, going);
}

void TRecordPlacer::End() {
    FWrite.reset();
    FLookup.reset();
}

bool TRecordPlacer::TableHadRows(TKind kind) {
    const auto it = FHadRows.constFind(kind);
    if (it != FHadRows.constEnd()) return *it;
    const bool had = FLookup->Value(QStringLiteral("SELECT FIRST 1 1 FROM ") + KindTable(kind)).isValid();
    FHadRows.insert(kind, had);
    return had;
}

bool TRecordPlacer::NumberTaken(TKind kind, int32_t number) {
    // A row made in this run, or one that was here before it.
    if (FWritten.value(kind).contains(number)) return true;
    return TableHadRows(kind) &&
           FWrite->Value(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(KindTable(kind), KindKey(kind)), {number})
               .isValid();
}

QString TRecordPlacer::StoredColumns(TKind kind, const TRow& row) {
    QString& columns = FStoredColumns[kind];
    if (columns.isEmpty()) {
        QSet<QString> moments;
        QSet<QString> files;
        const QSqlRecord table = FDestination.record(KindTable(kind));
        for (int i = 0; i < table.count(); ++i) {
            const int type = table.field(i).metaType().id();
            if (type == QMetaType::QDateTime) moments.insert(table.fieldName(i));
            if (type == QMetaType::QDateTime || type == QMetaType::QDate) FMoments[kind].insert(table.fieldName(i));
            if (type == QMetaType::QByteArray) files.insert(table.fieldName(i));
        }
        QStringList selected;
        for (const QString& column : row.Shape().Columns())
            if (table.contains(column) && !files.contains(column))
                selected << (moments.contains(column) ? MomentColumn(column) : column);
        columns = selected.join(QLatin1Char(','));
    }
    return columns;
}

QSqlRecord TRecordPlacer::StoredRow(TKind kind, const TRow& row, int32_t number) {
    QString& sql = FStoredSql[kind];
    if (sql.isEmpty())
        sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(StoredColumns(kind, row), KindTable(kind), KindKey(kind));
    return FWrite->Rows(sql, {number}, 1).value(0);
}

const QList<QSqlRecord>& TRecordPlacer::RowsAt(double moment, const TRow& row) {
    int64_t ms = 0;
    MomentMilliseconds(moment, ms);
    auto at = FRowsAt.find(ms);
    if (at == FRowsAt.end()) {
        at = FRowsAt.insert(ms, {});
        // Where the patients here were read at once, a moment none of them
        // was entered at is not searched.
        if (TableHadRows(TExchangeCounts::Patients) && (!FPatientIndex || !FPatientIndex->EnteredAt(moment).isEmpty()))
            *at = PatientRowsEnteredAt(*FLookup, moment, PatientColumns(row));
    }
    return *at;
}

const QHash<int64_t, QList<int32_t>>& TRecordPlacer::TestHolders() {
    if (!FTestHolders) {
        FTestHolders.emplace();
        if (TableHadRows(TExchangeCounts::Tests)) *FTestHolders = TestHoldersByMoment(*FLookup);
    }
    return *FTestHolders;
}

TRecordPlacer::TWithoutMoment::TWithoutMoment(const QList<QSqlRecord>& rows) {
    for (const QSqlRecord& row : rows) {
        byShelf[NameShelf(row.value(QStringLiteral("FAMILY_NAME")).toString())] << row;
        byNumber.insert(Number(row.value(kSubject)), row);
    }
}

const TRecordPlacer::TWithoutMoment& TRecordPlacer::RowsWithoutMoment(const TRow& row) {
    if (!FRowsWithoutMoment)
        FRowsWithoutMoment.emplace(TableHadRows(TExchangeCounts::Patients)
                                       ? PatientRowsWithoutMoment(*FLookup, PatientColumns(row))
                                       : QList<QSqlRecord>{});
    return *FRowsWithoutMoment;
}

QList<QSqlRecord> TRecordPlacer::RowsNamed(const QString& family, const TRow& row) {
    if (!TableHadRows(TExchangeCounts::Patients) || family.isEmpty()) return {};
    return PatientRowsNamed(*FLookup, family, PatientColumns(row));
}

const TRecordPlacer::TBrought* TRecordPlacer::Brought(TKind kind, const QVariant& value) const {
    // Whatever its number there: a source may number a record 0 or below.
    const auto of = FBrought.constFind(kind);
    if (value.isNull() || of == FBrought.constEnd()) return nullptr;
    const auto it = of->constFind(Number(value));
    return it == of->constEnd() ? nullptr : &*it;
}

std::optional<int32_t> TRecordPlacer::Linked(TKind kind, const QVariant& value) const {
    const TBrought* brought = Brought(kind, value);
    if (!brought) return std::nullopt;
    return brought->number;
}

TRecordPlacer::TPlacement TRecordPlacer::Leave(TKind kind) {
    ++FCounts[kind].leftOut;
    return {};
}

namespace {

// How many tests of the moments, and the latest.
TRecordPlacer::TTests TestsOf(const QList<double>& moments) {
    TRecordPlacer::TTests tests;
    tests.count = int(moments.size());
    for (const double at : moments) tests.latest = std::max(tests.latest, at);
    return tests;
}

}  // namespace

namespace {

int32_t SubjectOf(const QSqlRecord& row) { return Number(row.value(kSubject)); }

// The family name by which records of another moment are searched.
QString FamilyKey(const TPatientIdentity& identity) { return identity.familyName.trimmed().toUpper(); }

// Whether the two records could be one person.
bool CouldBe(const TPatientIdentity& a, const TPatientIdentity& b) {
    return MatchPatients(a, b) != TPatientMatch::Different;
}

}  // namespace

bool TRecordPlacer::PersonOf(const TRow& row, int32_t own, int& person) {
    if (!FPersonOf.contains(own) && !DecideGroup(row, own)) return false;
    person = FPersonOf.value(own, -1);
    return person >= 0;
}

bool TRecordPlacer::DecideGroup(const TRow& row, int32_t number) {
    // The group: the moments reached, and the records of both sides (the
    // source's rows, and the stored rows here), by their numbers.
    struct TSide {
        QHash<int32_t, QSqlRecord> rows;
        QHash<int32_t, double> moments;  // of the rows' moments, the one read by (0: none)
    };
    TSide source;
    TSide here;
    QSet<int64_t> reached;
    QList<double> toRead;
    // The rows without a moment of each side, by the shelves of their
    // family names.
    if (!FSourceWithoutMoment)
        FSourceWithoutMoment.emplace(FQuestions.patientRowsWithoutMoment ? FQuestions.patientRowsWithoutMoment()
                                                                         : QList<QSqlRecord>{});
    const TWithoutMoment* loose[2] = {&*FSourceWithoutMoment, &RowsWithoutMoment(row)};
    const auto free = [&](int side, int32_t number) {
        return side == 0 ? !FPersonOf.contains(number) : !FClaimed.contains(number);
    };
    QList<std::pair<int, QSqlRecord>> withoutMoment;  // to follow
    const auto add = [&](int side, const QSqlRecord& r, double moment) {
        const int32_t number = SubjectOf(r);
        TSide& of = side == 0 ? source : here;
        if (!free(side, number) || of.rows.contains(number)) return;
        of.rows.insert(number, r);
        of.moments.insert(number, moment);
        if (moment == 0) withoutMoment << std::pair{side, r};
    };
    const auto reach = [&](double moment) {
        int64_t ms = 0;
        if (!MomentMilliseconds(moment, ms) || reached.contains(ms)) return;
        reached.insert(ms);
        toRead << moment;
    };
    // Those without a moment that could be the record.
    const auto nearWithoutMoment = [&](const TPatientIdentity& of) {
        const QString shelf = NameShelf(of.familyName);
        for (int side : {0, 1}) {
            QList<QSqlRecord> near = loose[side]->byShelf.value(shelf) + loose[side]->byShelf.value(kAnyName);
            if (shelf != kLooseName) near += loose[side]->byShelf.value(kLooseName);
            for (const QSqlRecord& r : std::as_const(near))
                if (CouldBe(TPatientIdentity::FromRow(r), of)) add(side, r, 0);
        }
    };
    const TPatientIdentity incoming = TPatientIdentity::FromColumns(row.Reader());
    if (MomentText(incoming.entered).isEmpty()) {
        // His own row, as the source gives it where it does.
        QSqlRecord own = FSourceWithoutMoment->byNumber.value(number);
        if (own.isEmpty())
            for (const QString& column : row.Shape().Columns()) {
                QSqlField field(column);
                field.setValue(row.Value(column));
                own.append(field);
            }
        add(0, own, 0);
    } else {
        reach(incoming.entered);
    }
    const auto testsOf = [&](int side, int32_t number) -> QList<double> {
        const double moment = (side == 0 ? source : here).moments.value(number);
        if (side == 1)
            return moment != 0 ? FHere.Tests(moment, number)
                               : (TableHadRows(TExchangeCounts::Tests) ? PatientTestMoments(*FLookup, number)
                                                                       : QList<double>{});
        return moment != 0 ? FSource.Tests(moment, number)
                           : (FQuestions.patientTests ? FQuestions.patientTests(number) : QList<double>{});
    };
    // The rows of a side holding a test of the moment (none where the side
    // tells no holders).
    const auto holdersOn = [&](int side, double test) {
        if (side == 0) return FQuestions.patientRowsHolding ? FQuestions.patientRowsHolding(test) : QList<QSqlRecord>{};
        QList<QSqlRecord> rows;
        if (!TableHadRows(TExchangeCounts::Tests)) return rows;
        for (const int64_t ms : MillisecondsAround(test))
            for (const int32_t subject : TestHolders().value(ms))
                if (!here.rows.contains(subject) && free(1, subject))
                    rows += PatientRowNumbered(*FLookup, subject, PatientColumns(row));
        return rows;
    };
    // Follows the tests of the records of a side that the other side's
    // records do not hold (each record once) to the other side's patients
    // holding them: those join the group (those of a moment with the whole
    // moment), and then there is `more` to follow.
    QSet<int32_t> testsFollowed[2];
    bool more = true;
    const auto followTests = [&](int side) {
        const int other = 1 - side;
        const TSide& mine = side == 0 ? source : here;
        const TSide& theirs = other == 0 ? source : here;
        QSet<int64_t> held;
        for (auto it = theirs.rows.cbegin(); it != theirs.rows.cend(); ++it)
            for (const double test : testsOf(other, it.key())) {
                int64_t ms = 0;
                if (MomentMilliseconds(test, ms)) held.insert(ms);
            }
        const QList<int32_t> numbers = mine.rows.keys();
        for (const int32_t number : numbers) {
            if (testsFollowed[side].contains(number)) continue;
            testsFollowed[side].insert(number);
            for (const double test : testsOf(side, number)) {
                const QList<int64_t> at = MillisecondsAround(test);
                if (at.isEmpty() || std::any_of(at.begin(), at.end(), [&](int64_t ms) { return held.contains(ms); }))
                    continue;
                for (const QSqlRecord& patient : holdersOn(other, test)) {
                    const int32_t subject = SubjectOf(patient);
                    if (theirs.rows.contains(subject) || !free(other, subject)) continue;
                    const double entered = MomentOf(patient.value(kEntered));
                    if (MomentText(entered).isEmpty()) {
                        add(other, patient, 0);
                    } else {
                        reach(entered);
                    }
                    more = true;
                }
            }
        }
    };
    qsizetype done = 0;
    qsizetype followed = 0;
    // The closure of the group, until no test links another record here.
    while (more) {
        while (done < toRead.size() || followed < withoutMoment.size()) {
            if (done < toRead.size()) {
                const double moment = toRead.at(done++);
                if (FQuestions.patientRowsAt)
                    for (const QSqlRecord& r : FQuestions.patientRowsAt(moment)) add(0, r, moment);
                for (const QSqlRecord& r : RowsAt(moment, row)) add(1, r, moment);
                QList<TPatientIdentity> named;
                for (const TSide* side : {&source, &here})
                    for (auto it = side->rows.cbegin(); it != side->rows.cend(); ++it)
                        if (side->moments.value(it.key()) == moment) named << TPatientIdentity::FromRow(*it);
                for (const TPatientIdentity& of : std::as_const(named))
                    if (NamedAlike(of, of)) nearWithoutMoment(of);
                continue;
            }
            // A record without a moment: the records of either side it could
            // be, whatever their moment.
            const auto [side, r] = withoutMoment.at(followed++);
            const TPatientIdentity of = TPatientIdentity::FromRow(r);
            nearWithoutMoment(of);
            const QString family = FamilyKey(of);
            if (family.isEmpty()) continue;
            QList<QSqlRecord> named[2];
            if (FQuestions.patientRowsNamed) named[0] = FQuestions.patientRowsNamed(family);
            named[1] = RowsNamed(family, row);
            for (int s : {0, 1})
                for (const QSqlRecord& n : std::as_const(named[s])) {
                    const TPatientIdentity identity = TPatientIdentity::FromRow(n);
                    if (!CouldBe(identity, of)) continue;
                    if (MomentText(identity.entered).isEmpty())
                        add(s, n, 0);
                    else
                        reach(identity.entered);
                }
        }
        // The patients on either side holding a test that a record of the
        // other side brings, whatever their moment: the test links them.
        more = false;
        followTests(1);
        followTests(0);
    }

    // The group as the decision takes it: who each is, with his tests, and
    // the pairs identical in every field the source's record brings.
    TMomentGroup group;
    const auto record = [&](int side, int32_t number) {
        const TSide& of = side == 0 ? source : here;
        TMomentRecord r;
        r.number = number;
        r.identity = TPatientIdentity::FromRow(of.rows.value(number));
        r.tests = testsOf(side, number);
        return r;
    };
    for (auto it = source.rows.cbegin(); it != source.rows.cend(); ++it) group.source << record(0, it.key());
    for (auto it = here.rows.cbegin(); it != here.rows.cend(); ++it) group.here << record(1, it.key());
    // Identical (the decision counts only those of the same names) only to
    // those of his names changed last at the moment he was.
    const auto names = [](const QSqlRecord& r) {
        return r.value(QStringLiteral("FAMILY_NAME")).toString().trimmed().toUpper() + QLatin1Char('|') +
               r.value(QStringLiteral("FIRST_NAME")).toString().trimmed().toUpper();
    };
    QHash<QString, QList<int32_t>> byName;
    QHash<std::pair<QString, int64_t>, QList<int32_t>> byChange;
    for (auto it = here.rows.cbegin(); it != here.rows.cend(); ++it) {
        int64_t ms = 0;
        byName[names(*it)] << it.key();
        if (MomentMilliseconds(MomentOf(it->value(kUpdated)), ms)) byChange[{names(*it), ms}] << it.key();
    }
    const QStringList& columns = row.Shape().Columns();
    for (auto it = source.rows.cbegin(); it != source.rows.cend(); ++it) {
        const QSqlRecord& s = *it;
        const TColumnValue value = [&s](const QString& column) { return s.value(column); };
        const QList<int64_t> around = MillisecondsAround(MomentOf(s.value(kUpdated)));
        QList<int32_t> near;
        if (around.isEmpty()) {
            near = byName.value(names(s));
        } else {
            for (const int64_t ms : around) near += byChange.value({names(s), ms});
        }
        for (const int32_t number : std::as_const(near))
            if (Identical(TExchangeCounts::Patients, value, columns, here.rows.value(number)))
                group.identical.insert({it.key(), number});
    }

    // Decided, every question asked.
    const auto standing = [this](const TMomentQuestion& question) -> std::optional<bool> {
        const std::optional<TSamePatient>& forAll = FSamePatientForAll[question.conflict ? 0 : 1];
        if (!forAll) return std::nullopt;
        // An answer for all never picks one of several.
        if (*forAll == TSamePatient::Another) return false;
        if (question.candidates.size() == 1 && question.refused.isEmpty()) return true;
        return std::nullopt;
    };
    TMomentAnswers answers;
    TMomentDecision decision = DecideMoment(group, answers, standing);
    QHash<int32_t, const TMomentRecord*> sourceRecord;
    for (const TMomentRecord& r : std::as_const(group.source)) sourceRecord.insert(r.number, &r);
    QHash<int32_t, const TMomentRecord*> hereRecord;
    for (const TMomentRecord& r : std::as_const(group.here)) hereRecord.insert(r.number, &r);
    while (decision.question) {
        const TMomentQuestion& question = *decision.question;
        TConflict conflict;
        conflict.incomingNumber = question.source;
        conflict.incoming = sourceRecord.value(question.source)->identity;
        conflict.storedNumber = question.here;
        conflict.stored = hereRecord.value(question.here)->identity;
        conflict.weak = !question.conflict;
        QList<double> tests;
        for (const int32_t number : decision.persons.at(question.person).records)
            tests += sourceRecord.value(number)->tests;
        conflict.incomingTests = TestsOf(tests);
        // Every record here he may be, those answered No for him among
        // them (shown marked), in the order of their numbers.
        QList<int32_t> shown = question.candidates;
        for (const int32_t number : question.refused)
            if (!shown.contains(number)) shown << number;
        std::sort(shown.begin(), shown.end());
        for (const int32_t number : std::as_const(shown)) {
            conflict.candidates.append({number, hereRecord.value(number)->identity});
            conflict.testsHere.insert(number, TestsOf(hereRecord.value(number)->tests));
        }
        conflict.refused = question.refused;
        conflict.alike = question.alike;
        TSamePatient answer = TSamePatient::Another;
        if (FQuestions.samePatient) {
            bool all = false;
            answer = FQuestions.samePatient(conflict, all);
            if (all && answer != TSamePatient::Stop) FSamePatientForAll[question.conflict ? 0 : 1] = answer;
        }
        if (answer == TSamePatient::Stop) return false;
        answers.insert({question.source, question.here}, answer == TSamePatient::Same);
        decision = DecideMoment(group, answers, standing);
    }
    for (const TMomentDecision::TPerson& decided : std::as_const(decision.persons)) {
        TPerson person;
        person.here = decided.here;
        double earliest = 0;
        for (const int32_t number : decided.records) {
            const QVariant entered = source.rows.value(number).value(kEntered);
            const double moment = MomentOf(entered);
            if (moment != 0 && (earliest == 0 || moment < earliest)) {
                earliest = moment;
                person.entered = entered;
            }
            FPersonOf.insert(number, int(FPersons.size()));
        }
        for (const double test : decided.heldElsewhere) {
            int64_t ms = 0;
            if (MomentMilliseconds(test, ms)) person.heldElsewhere.insert(ms);
        }
        if (person.here != 0) FClaimed.insert(person.here);
        FPersons << person;
    }
    return true;
}

bool TRecordPlacer::Identical(TKind kind, const TColumnValue& incoming, const QStringList& columns,
                              const QSqlRecord& stored) const {
    if (stored.isEmpty()) return false;
    const QString key = KindKey(kind);
    const QSet<QString> moments = FMoments.value(kind);
    for (const QString& column : columns) {
        if (column == key || !stored.contains(column)) continue;
        const QVariant there = incoming(column);
        const QVariant here = stored.value(column);
        const QString a = there.isNull() ? QString() : there.toString().trimmed();
        const QString b = here.isNull() ? QString() : here.toString().trimmed();
        if (a == b || a.isEmpty()) continue;
        // Whether a record's file is stored deflated (the flags' lowest
        // bit) is each database's own.
        if (column.endsWith(QLatin1String("_FLAGS")) && (there.toInt() & ~1) == (here.toInt() & ~1)) continue;
        if (moments.contains(column)) {
            const double x = MomentOf(there);
            const double y = MomentOf(here);
            if ((x == 0 && y == 0) || (x != 0 && y != 0 && SameMoment(x, y))) continue;
        }
        return false;
    }
    return true;
}

int32_t TRecordPlacer::Find(TKind kind, const TRow& row) {
    const TColumnValue value = row.Reader();
    switch (kind) {
        case TExchangeCounts::Protocols: return TProtocolKey::FromColumns(value).Find(*FLookup);
        case TExchangeCounts::Tests: return TTestKey::FromColumns(value).Find(*FLookup);
        case TExchangeCounts::Diagnoses: return TDiagnosisKey::FromColumns(value).Find(*FLookup);
        case TExchangeCounts::Normals: return TNormalKey::FromColumns(value).Find(*FLookup);
        case TExchangeCounts::Reports: return TReportKey::FromColumns(value).Find(*FLookup);
        default: return 0;
    }
}

TRecordPlacer::TPlacement TRecordPlacer::Place(TKind kind, TRow& row) {
    TPlacement placement;
    if (kind == TExchangeCounts::ReportTests) {
        // A report's link to a test of its own patient only.
        const TBrought* report = Brought(TExchangeCounts::Reports, row.Value(kReport));
        const TBrought* test = Brought(TExchangeCounts::Tests, row.Value(kTest));
        if (!report || !test || report->columns.value(kSubject) != test->columns.value(kSubject)) return Leave(kind);
        row.Set(kReport, report->number);
        row.Set(kTest, test->number);
        if (TableHadRows(kind) &&
            FWrite->Value(QStringLiteral("SELECT 1 FROM REPORTTESTS WHERE REPORT_NO = ? AND TEST_NO = ?"),
                          {report->number, test->number})
                .isValid()) {
            placement.action = TPlacement::Unchanged;
            return placement;
        }
        placement.action = TPlacement::Write;
        return placement;
    }

    const int32_t own = Number(row.Value(KindKey(kind)));
    placement.source = own;
    placement.sourceSubject = Number(row.Value(kSubject));
    // Links only to what the source brought, as it is here.
    bool patientNewHere = false;
    switch (kind) {
        case TExchangeCounts::Tests:
        case TExchangeCounts::Diagnoses:
        case TExchangeCounts::Reports: {
            const std::optional<int32_t> subject = Linked(TExchangeCounts::Patients, row.Value(kSubject));
            if (!subject) return Leave(kind);
            patientNewHere = FBrought[TExchangeCounts::Patients].value(Number(row.Value(kSubject))).added;
            row.Set(kSubject, *subject);
            if (kind == TExchangeCounts::Tests) {
                const std::optional<int32_t> protocol = Linked(TExchangeCounts::Protocols, row.Value(kProtocol));
                if (!protocol) return Leave(kind);
                row.Set(kProtocol, *protocol);
                // A test that a patient here other than his holds is not
                // stored twice.
                const auto person = FPersonOf.constFind(placement.sourceSubject);
                if (person != FPersonOf.cend()) {
                    const QSet<int64_t>& elsewhere = FPersons.at(*person).heldElsewhere;
                    const QList<int64_t> at = MillisecondsAround(MomentOf(row.Value(QStringLiteral("TEST_DATE"))));
                    if (std::any_of(at.begin(), at.end(), [&](int64_t ms) { return elsewhere.contains(ms); })) {
                        ++FCounts[kind].heldElsewhere;
                        return {};
                    }
                }
            }
            break;
        }
        case TExchangeCounts::Normals: {
            // A value of one patient taken from another patient's test
            // (both as the source has them) is left out.
            const int32_t subject = placement.sourceSubject;
            const TBrought* test = Number(row.Value(kTest)) != 0 ? Brought(TExchangeCounts::Tests, row.Value(kTest)) : nullptr;
            if (subject != 0 && test && test->sourceSubject != subject &&
                Linked(TExchangeCounts::Patients, subject) != test->columns.value(kSubject).toInt())
                return Leave(kind);
            for (const auto& [column, of] : {std::pair{kSubject, TExchangeCounts::Patients}, std::pair{kTest, TExchangeCounts::Tests}}) {
                if (Number(row.Value(column)) == 0) continue;
                row.Set(column, Linked(of, row.Value(column)).value_or(0));
            }
            break;
        }
        default: break;
    }

    // The same record here: one this source brought before (under the
    // same number, or the same by its identity: one person twice in one
    // source is one record here), or one that was here before the run
    // (nothing of a patient new here was).
    int32_t stored = 0;
    bool thisRun = false;
    int person = -1;
    if (kind == TExchangeCounts::Patients) {
        // The one rule of patients: his person, as his moment was decided.
        if (!PersonOf(row, own, person)) {
            placement.action = TPlacement::Stop;
            return placement;
        }
        if (person >= 0) {
            const TPerson& his = FPersons.at(person);
            // Taken in this run by another record of his: joined with it.
            thisRun = his.placed != 0;
            stored = thisRun ? his.placed : his.here;
            // New here: entered at the earliest moment of his records.
            int64_t earliest = 0;
            int64_t entered = 0;
            if (stored == 0 && MomentMilliseconds(MomentOf(his.entered), earliest) &&
                (!MomentMilliseconds(MomentOf(row.Value(kEntered)), entered) || entered != earliest))
                row.Set(kEntered, his.entered);
        }
    } else {
        const auto earlier = own > 0 ? FBrought[kind].constFind(own) : FBrought[kind].constEnd();
        stored = earlier != FBrought[kind].constEnd() &&
                         SameRecord(kind, [&](const QString& c) { return earlier->columns.value(c); }, row.Reader())
                     ? earlier->number
                     : FBroughtSame.FindSame(kind, row.Reader());
        thisRun = stored != 0;
        if (!thisRun && !patientNewHere && TableHadRows(kind)) stored = Find(kind, row);
    }
    placement.joined = thisRun;
    if (stored != 0) {
        placement.stored = StoredRow(kind, row, stored);
        if (placement.stored.isEmpty()) stored = 0;
    }

    placement.action = TPlacement::Write;
    if (stored == 0) {
        // A number of 0 or below (a damaged source) is none: a new one.
        placement.number = own > 0 && !NumberTaken(kind, own) ? own : 0;
        // A record new here that is shown, of a patient hidden here, comes
        // hidden with him.
        if (kind == TExchangeCounts::Tests || kind == TExchangeCounts::Diagnoses || kind == TExchangeCounts::Reports) {
            const int32_t hidden = FHiddenPatients.value(Number(row.Value(kSubject)));
            if (hidden != 0 && Number(row.Value(kDeleted)) == 0) {
                row.Set(kDeleted, hidden);
                placement.hiddenWithPatient = true;
            }
        }
        return placement;
    }

    placement.number = stored;
    placement.existing = true;
    bool newer = IsLater(MomentOf(row.Value(kUpdated)), MomentOf(placement.stored.value(kUpdated)));
    const bool patient = kind == TExchangeCounts::Patients;
    // Of a patient, what each field of the two records makes (the rule is
    // told in patient_identity.h).
    TPatientMerge merge;
    if (patient) merge = MergePatient(placement.stored, row.Reader(), newer);
    // Two records of one source are not put to the owner, nor a record
    // whose every field is the one here has (the same file again: nothing
    // to write), nor an older patient's record that would only fill in.
    if (!newer && !thisRun && FQuestions.olderRecord && !Identical(kind, row.Reader(), row.Shape().Columns(), placement.stored) &&
        (!patient || merge.ask)) {
        switch (FQuestions.olderRecord(kind)) {
            case TOlder::Stop: placement.action = TPlacement::Stop; return placement;
            case TOlder::WriteOver:
                newer = true;
                if (patient) merge = MergePatient(placement.stored, row.Reader(), true);
                break;
            case TOlder::Keep: break;
        }
    }
    bool writeOver = newer;
    if (patient) {
        placement.columns = merge.columns;
        writeOver = merge.writeOver;
    } else if (newer) {
        // What the stored one keeps: of a normal value also a link the
        // source did not bring.
        placement.columns = {kDeleted};
        if (kind == TExchangeCounts::Normals)
            for (const QString& link : {kSubject, kTest})
                if (Number(row.Value(link)) == 0) placement.columns << link;
    }
    // Records of one source joined: the newest is hidden or shown.
    if (writeOver && thisRun) placement.columns.removeAll(kDeleted);
    if (writeOver) {
        for (const QString& column : std::as_const(placement.columns))
            if (placement.stored.contains(column)) row.Set(column, placement.stored.value(column));
        return placement;
    }
    // Else a patient here takes what he lacks from it, or nothing is written.
    if (placement.columns.isEmpty()) {
        placement.action = TPlacement::Unchanged;
        Placed(kind, row, placement, stored, false);
        return placement;
    }
    placement.filling = true;
    return placement;
}

void TRecordPlacer::Placed(TKind kind, const TRow& row, const TPlacement& placement, int32_t number, bool written) {
    TExchangeCounts::TCount& count = FCounts[kind];
    if (number <= 0) {
        // Refused here (a NEW procedure that would not take it).
        ++count.leftOut;
        return;
    }
    if (kind == TExchangeCounts::ReportTests) {
        if (written) ++count.added;
        return;
    }
    const int32_t source = placement.source;
    TBrought brought{number, {}, !placement.existing, placement.sourceSubject};
    for (const QString& column : IdentityColumns(kind)) brought.columns.insert(column, row.Value(column));
    brought.columns.insert(KindKey(kind), source);
    FBrought[kind].insert(source, brought);
    FBroughtSame.Add(kind, row.Reader(), number);
    if (!placement.existing) FWritten[kind].insert(number);
    if (kind == TExchangeCounts::Patients) {
        const auto person = FPersonOf.constFind(source);
        if (person != FPersonOf.cend() && FPersons.at(*person).placed == 0) FPersons[*person].placed = number;
        // The same patient here stays as hidden as he was; one the source
        // brought twice is as its newest record.
        const int32_t deleted =
            placement.existing && !(placement.joined && written && !placement.filling)
                ? Number(placement.stored.value(kDeleted))
                : Number(row.Value(kDeleted));
        if (deleted != 0)
            FHiddenPatients.insert(number, deleted);
        else
            FHiddenPatients.remove(number);
    }
    if (placement.joined) {
        ++count.joined;
        return;
    }
    if (!written) return;
    if (placement.existing) {
        ++(placement.filling ? count.filled : count.updated);
        return;
    }
    ++(source == 0 || number == source ? count.added : count.renumbered);
    if (placement.hiddenWithPatient) ++count.hidden;
}

bool TRecordPlacer::NewCode(const QString& code) {
    return !FWrite->Value(QStringLiteral("SELECT 1 FROM DIAGNOSISCODES WHERE DIAGNOSIS_CODE = ?"), {code}).isValid();
}
