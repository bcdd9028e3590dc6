#include "database/exchange/record_placer.h"

#include "core/database_records.h"
#include "database/data_module_support.h"
#include "database/exchange/identity_index.h"
#include "database/exchange/moment.h"
#include "database/sql_conditions.h"

#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>
#include <span>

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

// Whether one of the tests `of` is among those held (by their moments, as
// a test both hold is found).
bool HoldsOneOf(const QList<double>& held, const QList<double>& of) {
    QSet<int64_t> moments;
    for (const double test : held)
        for (const int64_t ms : MillisecondsAround(test)) moments.insert(ms);
    int64_t ms = 0;
    return std::any_of(of.begin(), of.end(),
                       [&](double test) { return MomentMilliseconds(test, ms) && moments.contains(ms); });
}

// Called as a decision begins and ends (tests).
std::function<void(bool)>& Deciding() {
    static std::function<void(bool)> hook;
    return hook;
}

}  // namespace

void TRecordPlacer::SetDecidingForTests(std::function<void(bool begun)> hook) { Deciding() = std::move(hook); }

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
    : FDestination(destination), FLookupDatabase(lookup), FQuestions(std::move(questions)) {}

TRecordPlacer::~TRecordPlacer() { End(); }

std::shared_ptr<void> TRecordPlacer::TakeMemory() {
    struct TMemory {
        QHash<int, QHash<int32_t, TBrought>> brought;
        TIdentityIndex broughtSame;
        QHash<int, QSet<int32_t>> written;
        QList<TPerson> persons;
        QHash<int32_t, int> personOf;
        QHash<int32_t, QSqlRecord> sourceRows;
        QHash<int32_t, QList<double>> sourceTests;
        QHash<int32_t, int32_t> places;
        QHash<int32_t, QString> writtenDigests;
        QHash<int32_t, int32_t> hiddenPatients;
        std::optional<TPatientIndex> patientIndex;
    };
    return std::make_shared<TMemory>(TMemory{std::exchange(FBrought, {}), std::exchange(FBroughtSame, {}),
                                             std::exchange(FWritten, {}), std::exchange(FPersons, {}),
                                             std::exchange(FPersonOf, {}), std::exchange(FSourceRows, {}),
                                             std::exchange(FSourceTests, {}), std::exchange(FPlaces, {}),
                                             std::exchange(FWrittenDigests, {}), std::exchange(FHiddenPatients, {}),
                                             std::exchange(FPatientIndex, std::nullopt)});
}

void TRecordPlacer::Begin() {
    End();
    FWrite.emplace(FDestination);
    FWrite->SetBeforeRunning(FBeforeReading);
    FLookup.emplace(FLookupDatabase);
    FHadRows.clear();
    FHereSide.reset();
    FPatientIndex.reset();
    FHiddenPatients.clear();
    for (const QSqlRecord& row :
         FWrite->Rows(QStringLiteral("SELECT SUBJECT_NO, DELETED FROM SUBJECTS WHERE DELETED <> 0")))
        FHiddenPatients.insert(row.value(0).toInt(), row.value(1).toInt());
}

bool TRecordPlacer::ReadPatientsAtOnce(const TPatientIndex::TGoing& going) {
    return FPatientIndex.emplace().Read(*FLookup, going);
}

void TRecordPlacer::End() {
    FHereSide.reset();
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
    QSqlRecord stored = FWrite->Rows(sql, {number}, 1).value(0);
    // A patient entered at no moment holds none (not day number 0), as a
    // record read from a transfer file does.
    if (kind == TExchangeCounts::Patients && stored.contains(kEntered) && !stored.isNull(kEntered) &&
        MomentOf(stored.value(kEntered)) == 0)
        stored.setNull(kEntered);
    return stored;
}

TPatientSide& TRecordPlacer::HereSide(const TRow& row) {
    if (!FHereSide) FHereSide.emplace(*FLookup, PatientColumns(row), FPatientIndex ? &*FPatientIndex : nullptr);
    return *FHereSide;
}

QVariant TRecordPlacer::TBrought::Value(TKind kind, const QString& column) const {
    if (column == KindKey(kind)) return columns.value(columns.size() - 1);
    const qsizetype i = IdentityColumns(kind).indexOf(column);
    return i < 0 ? QVariant() : columns.value(i);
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

// The record as a row of its shape's columns.
QSqlRecord RowOf(const TRecordPlacer::TRow& row) {
    QSqlRecord record;
    for (const QString& column : row.Shape().Columns()) {
        QSqlField field(column);
        field.setValue(row.Value(column));
        record.append(field);
    }
    return record;
}

// Everything a row holds but its number, as text: rows changed at one
// moment are ordered by it.
QString WholeText(const QSqlRecord& row) {
    QStringList values;
    for (int i = 0; i < row.count(); ++i)
        if (row.fieldName(i) != kSubject) values << row.fieldName(i) + QLatin1Char('=') + row.value(i).toString();
    return values.join(QChar(0x1f));
}

TColumnValue ValuesOf(const QSqlRecord& row) {
    return [&row](const QString& column) { return row.value(column); };
}

}  // namespace

TRecordPlacer::TConflict SamePatientConflict(const TMomentQuestion& question, const TMomentDecider& decider,
                                             const TMomentGroup& group) {
    QHash<int32_t, const TMomentRecord*> source;
    for (const TMomentRecord& r : group.source) source.insert(r.number, &r);
    QHash<int32_t, const TMomentRecord*> here;
    for (const TMomentRecord& r : group.here) here.insert(r.number, &r);
    TRecordPlacer::TConflict conflict;
    conflict.incomingNumber = question.source;
    conflict.incoming = source.value(question.source)->identity;
    conflict.storedNumber = question.here;
    conflict.stored = here.value(question.here)->identity;
    conflict.weak = !question.conflict;
    QList<double> tests;
    for (const int32_t record : decider.Records(question.person)) tests += source.value(record)->tests;
    conflict.incomingTests = TestsOf(tests);
    // Every record here he may be, those answered No for him among them
    // (shown marked), in the order of their numbers.
    QList<int32_t> shown = question.candidates;
    for (const int32_t record : question.refused)
        if (!shown.contains(record)) shown << record;
    std::sort(shown.begin(), shown.end());
    for (const int32_t record : std::as_const(shown)) {
        conflict.candidates.append({record, here.value(record)->identity});
        conflict.testsHere.insert(record, TestsOf(here.value(record)->tests));
    }
    {
        QSet<int64_t> held;
        for (const double test : here.value(question.here)->tests)
            for (const int64_t ms : MillisecondsAround(test)) held.insert(ms);
        int64_t ms = 0;
        for (const double test : std::as_const(tests))
            if (!MomentMilliseconds(test, ms) || !held.contains(ms)) ++conflict.testsNotHeld;
    }
    conflict.refused = question.refused;
    conflict.refusedBefore = question.refusedBefore;
    conflict.alike = question.alike;
    conflict.again = question.again;
    conflict.certainAfterNoToAll = question.certainAfterNoToAll;
    conflict.certainOf = question.certainOf;
    return conflict;
}

bool AskSamePatients(TMomentDecider& decider, const TMomentGroup& group, std::optional<bool> (&forAll)[2],
                     const TAskSamePatient& ask) {
    for (const int kind : {0, 1})
        if (forAll[kind]) decider.Stand(kind == 0, *forAll[kind]);
    while (const std::optional<TMomentQuestion> question = decider.Next()) {
        bool all = false;
        const TRecordPlacer::TSamePatient answer = ask(*question, SamePatientConflict(*question, decider, group), all);
        if (answer == TRecordPlacer::TSamePatient::Stop) return false;
        const bool same = answer == TRecordPlacer::TSamePatient::Same;
        decider.Answer(*question, same);
        if (all) {
            forAll[question->conflict ? 0 : 1] = same;
            decider.Stand(question->conflict, same);
        }
    }
    return !decider.Stopped();
}

bool TRecordPlacer::PersonOf(const TRow& row, int32_t own, int& person) {
    if (!FPersonOf.contains(own) && !DecideGroup(row, own)) return false;
    person = FPersonOf.value(own, -1);
    return person >= 0;
}

bool TRecordPlacer::DecideGroup(const TRow& row, int32_t number) {
    TListedSide none;
    TPatientSide& source = FQuestions.source ? FQuestions.source() : none;
    TPatientSide& here = HereSide(row);
    QSqlRecord start = RowOf(row);
    start.setValue(kSubject, number);
    const TPatientGroup gathered = GatherGroup(start, source, here, Kept());

    // The group as the decision takes it: who each is, with his tests, and
    // the pairs identical in every field the source's record brings.
    TMomentGroup group;
    for (auto it = gathered.source.cbegin(); it != gathered.source.cend(); ++it) {
        // Decided with a group before (a group is the same from every side).
        if (FPersonOf.contains(it.key())) continue;
        group.source << it->record;
        FSourceRows.insert(it.key(), it->row);
        FSourceTests.insert(it.key(), it->record.tests);
    }
    for (const TGatheredPatient& of : gathered.here) group.here << of.record;
    // Identical (the decision counts only those of the same names) only to
    // those of his names changed last at the moment he was. A record that
    // tells neither its entry moment nor its last change is not known by
    // its number and fields from another station's record of that number:
    // where he brings tests, only a record here that holds one of them is
    // he come again.
    // The records here by what the test compares, so that each coming one
    // finds its twins without being compared with every record of his
    // names changed at the same moment; then those of his names (and moment
    // of last change) kept.
    struct TNear {
        TPlainNames names;
        bool changed = false;
        int64_t ms = 0;
    };
    QHash<int32_t, TNear> nearOf;
    // (Whether a record is hidden is each database's own: a record hidden at
    // its source is the same record come again.)
    QStringList columns = row.Shape().Columns();
    columns.removeAll(kDeleted);
    TComeAgainIndex index(columns, KindKey(TExchangeCounts::Patients), FMoments.value(TExchangeCounts::Patients));
    // The records here by their names: a record is the same record come
    // again only of one of his names, so that one of names nobody here has
    // (an anonymised record among named ones) or few have is not looked
    // for among all of them.
    QHash<TPlainNames, QList<int32_t>> byNames;
    if (!group.source.isEmpty())
        for (auto it = gathered.here.cbegin(); it != gathered.here.cend(); ++it) {
            TNear near{PlainNames(it->record.identity)};
            near.changed = MomentMilliseconds(MomentOf(it->row.value(kUpdated)), near.ms);
            nearOf.insert(it.key(), near);
            const QSqlRecord& stored = it->row;
            if (!stored.isEmpty()) {
                index.Add(it.key(), ValuesOf(stored), [&stored](const QString& column) { return stored.contains(column); });
                byNames[near.names] << it.key();
            }
        }
    // Asked for by the decision: a source record's twins here, or whether a
    // record here is one (so that a record the program placed before is not
    // compared with every record alike to it).
    QHash<int32_t, const TMomentRecord*> sourceOf;
    for (const TMomentRecord& record : std::as_const(group.source)) sourceOf.insert(record.number, &record);
    // Of the records here found alike in every field, those of his names,
    // changed last at his moment, holding one of his tests where that tells.
    const auto twin = [&](const TMomentRecord& record, int32_t there) {
        const QSqlRecord& s = FSourceRows[record.number];
        const TNear& near = nearOf[there];
        const QList<int64_t> around = MillisecondsAround(MomentOf(s.value(kUpdated)));
        if (near.names != PlainNames(record.identity) || (!around.isEmpty() && !(near.changed && around.contains(near.ms))))
            return false;
        const bool byTests = !record.identity.Unmistakable() && !record.tests.isEmpty();
        return !byTests || HoldsOneOf(gathered.here.value(there).record.tests, record.tests);
    };
    group.identicalOf = [&](int32_t source) {
        QList<int32_t> twins;
        const TMomentRecord* record = sourceOf.value(source);
        const auto named = record ? byNames.constFind(PlainNames(record->identity)) : byNames.cend();
        if (named == byNames.cend()) return twins;
        // Of a few, each compared; else those the index finds (in the order
        // added, as the few are).
        constexpr qsizetype kFew = 16;
        if (named->size() <= kFew) {
            const auto values = ValuesOf(FSourceRows[source]);
            for (const int32_t there : *named)
                if (Identical(TExchangeCounts::Patients, values, columns, gathered.here.value(there).row) &&
                    twin(*record, there))
                    twins << there;
            return twins;
        }
        for (const int32_t there : index.Find(ValuesOf(FSourceRows[source])))
            if (twin(*record, there)) twins << there;
        return twins;
    };
    group.identicalTo = [&](int32_t source, int32_t there) {
        const TMomentRecord* record = sourceOf.value(source);
        const auto stored = gathered.here.constFind(there);
        return record && stored != gathered.here.cend() && nearOf.contains(there) &&
               Identical(TExchangeCounts::Patients, ValuesOf(FSourceRows[source]), columns, stored->row) &&
               twin(*record, there);
    };

    // Decided, every question asked.
    if (FQuestions.stopping && FQuestions.stopping()) return false;
    if (const auto& hook = Deciding()) hook(true);
    QHash<TRecordPair, QString> shown;
    const TMomentAnswers kept = Kept() ? Kept()->Of(gathered, &shown) : TMomentAnswers{};
    TMomentDecider decider(group, kept, FQuestions.stopping, shown);
    const bool decided = AskSamePatients(
        decider, group, FSamePatientForAll,
        [this, &decider](const TMomentQuestion& question, const TConflict& asked, bool& all) {
            const QList<int32_t> records = decider.Records(question.person);
            TConflict conflict = asked;
            // Asked again: whether someone gave the answer asked about, or
            // the program placed him so, and whether it was about this very
            // record.
            if (question.again != TAskedAgain::No && Kept())
                for (const int32_t record : records) {
                    const TPatientIdentity identity = TPatientIdentity::FromRow(FSourceRows.value(record));
                    const TKeptAnswers::TAnswer* earlier = Kept()->About(
                        record, identity.SourceDigest(FSourceTests.value(record)), question.here, identity.entered);
                    if (!earlier || earlier->same == 0) continue;
                    if (earlier->same == 2 || earlier->same == 3) {
                        conflict.againAnswered = true;
                        conflict.againDiffered = earlier->differed;
                    }
                    if (earlier->AboutRecordEntered(identity.entered) == true) conflict.againSameRecord = true;
                }
            TSamePatient answer = TSamePatient::Another;
            if (FQuestions.samePatient) answer = FQuestions.samePatient(conflict, all);
            if (answer == TSamePatient::Another) FRefusals << TRecordPair{question.source, question.here};
            if (answer == TSamePatient::Same) {
                // Kept as answered, with what told otherwise when it was
                // (it holds over that, and only over that).
                const QString over = decider.Outweighing(question.person, question.here);
                for (const int32_t record : records) {
                    FAnsweredSame.insert(record);
                    if (over.isEmpty()) {
                        FOverStronger.remove(record);
                    } else {
                        FOverStronger.insert(record, over);
                    }
                }
            }
            return answer;
        });
    if (!decided) return false;
    if (const auto& hook = Deciding()) hook(false);
    for (const TMomentDecision::TPerson& decided : decider.Decision().persons) AddPerson(decided);
    return true;
}

void TRecordPlacer::AddPerson(const TMomentDecision::TPerson& decided) {
    TPerson person;
    person.here = decided.here;
    person.records = decided.records;
    double earliest = 0;
    for (const int32_t record : decided.records) {
        const QVariant entered = FSourceRows.value(record).value(kEntered);
        const double moment = MomentOf(entered);
        if (moment != 0 && (earliest == 0 || moment < earliest)) {
            earliest = moment;
            person.entered = entered;
        }
        FPersonOf.insert(record, int(FPersons.size()));
    }
    for (const double test : decided.heldElsewhere) {
        int64_t ms = 0;
        if (MomentMilliseconds(test, ms)) person.heldElsewhere.insert(ms);
    }
    FPersons << person;
}

bool TRecordPlacer::NobodyHere() const { return FPatientIndex && FPatientIndex->Empty(); }

bool TRecordPlacer::DecideWithNobodyHere(const QList<QSqlRecord>& rows, const QHash<int32_t, QList<double>>& tests) {
    // With nobody here a group's decision asks nothing and links nobody:
    // each person of the source becomes a patient of his own, with no test
    // held elsewhere. The persons of the whole source are those of its
    // groups (SourcePersons).
    const auto stopping = [this] { return FQuestions.stopping && FQuestions.stopping(); };
    QList<TMomentRecord> records;
    records.reserve(rows.size());
    for (const QSqlRecord& row : rows) {
        if (records.size() % 256 == 0 && stopping()) return false;
        const int32_t number = row.value(kSubject).toInt();
        if (FPersonOf.contains(number) || FSourceRows.contains(number)) continue;
        records << TMomentRecord{number, TPatientIdentity::FromRow(row), tests.value(number)};
        FSourceRows.insert(number, row);
        FSourceTests.insert(number, records.last().tests);
    }
    const QList<QList<int>> persons = SourcePersons(records, false, stopping);
    if (stopping()) return false;
    for (const QList<int>& of : persons) {
        TMomentDecision::TPerson decided;
        for (const int i : of) decided.records << records.at(i).number;
        AddPerson(decided);
    }
    return true;
}

bool TRecordPlacer::KeepsAnswers() {
    if (!FKeepsAnswers) FKeepsAnswers = !FDestination.record(QStringLiteral("PATIENTANSWERS")).isEmpty();
    return *FKeepsAnswers;
}

bool TRecordPlacer::KeepsDiffered() {
    if (!FKeepsDiffered)
        FKeepsDiffered = FDestination.record(QStringLiteral("PATIENTANSWERS")).contains(QStringLiteral("DIFFERED"));
    return *FKeepsDiffered;
}

bool TRecordPlacer::KeepsSourceEntered() {
    if (!FKeepsSourceEntered)
        FKeepsSourceEntered =
            FDestination.record(QStringLiteral("PATIENTANSWERS")).contains(QStringLiteral("SOURCE_ENTERED"));
    return *FKeepsSourceEntered;
}

bool TRecordPlacer::KeepsOverKeys() {
    if (!FKeepsOverKeys)
        FKeepsOverKeys = FDestination.record(QStringLiteral("PATIENTANSWERS")).contains(QStringLiteral("OVER_KEY"));
    return *FKeepsOverKeys;
}

namespace {

// The rows `select` (ending in "WHERE ") gives for the patients of the
// numbers (SUBJECT_NO), a list of them at a time: each list as long as a
// power of two (the last number repeated), so that a few statements serve
// groups of every size.
QList<QSqlRecord> RowsOfPatients(TPreparedQueries& db, const QString& select, const QList<int32_t>& numbers,
                                 const std::function<bool(double done)>& going = {}) {
    constexpr qsizetype kLongest = 256;
    QList<QSqlRecord> rows;
    for (qsizetype from = 0; from < numbers.size(); from += kLongest) {
        if (going && !going(double(from) / double(numbers.size()))) break;
        QList<int32_t> listed = numbers.mid(from, kLongest);
        qsizetype length = 1;
        while (length < listed.size()) length *= 2;
        while (listed.size() < length) listed << listed.last();
        TSqlConditions where;
        where.AddIn(kSubject, NumberValues(listed));
        rows += db.Rows(select + where.Text(), where.Values());
    }
    return rows;
}

// Kept answers written (each SOURCE_NO, SOURCE_KEY, SUBJECT_NO, SUBJECT_KEY,
// SAME, OVER_KEY, DIFFERED and SOURCE_ENTERED, the last as the engine's
// text of the moment or NULL; the last three where `overKeys`, `differed`,
// `entered`), one for what the source's record said and the patient here,
// many by one statement:
// a block that writes each in turn, a number of them at a time as long as
// a power of two, so that a few statements serve runs of every size. (The
// block gives a row, so the driver does not look up a message for a
// statement without a cursor.)
bool WriteAnswers(TPreparedQueries& db, const QList<QVariantList>& answers, bool overKeys, bool differed,
                  bool entered, const std::function<bool(double done)>& going) {
    constexpr qsizetype kLongest = 64;
    // Each column with the letter of its parameters and its place in an
    // answer.
    struct TColumn {
        const char* name;
        const char* letter;
        qsizetype at;
        bool moment = false;  // given as the engine's text of a moment
    };
    QList<TColumn> kColumns{{"SOURCE_NO", "N", 0},   {"SOURCE_KEY", "K", 1}, {"SUBJECT_NO", "H", 2},
                            {"SUBJECT_KEY", "D", 3}, {"SAME", "S", 4}};
    if (overKeys) kColumns << TColumn{"OVER_KEY", "O", 5};
    if (differed) kColumns << TColumn{"DIFFERED", "F", 6};
    if (entered) kColumns << TColumn{"SOURCE_ENTERED", "E", 7, true};
    QStringList names;
    for (const TColumn& column : std::as_const(kColumns)) names << QLatin1String(column.name);
    // The block of each length, made the first time it is needed.
    QHash<qsizetype, QString> blocks;
    const auto block = [&](qsizetype length) -> const QString& {
        QString& text = blocks[length];
        if (!text.isEmpty()) return text;
        QStringList parameters;
        QStringList writes;
        for (qsizetype k = 0; k < length; ++k) {
            QStringList marks;
            for (const TColumn& column : std::as_const(kColumns)) {
                const QString name = QLatin1String(column.letter) + QString::number(k);
                if (column.moment) {
                    parameters << QStringLiteral("%1 VARCHAR(24) = ?").arg(name);
                    marks << QStringLiteral("CAST(:%1 AS TIMESTAMP)").arg(name);
                    continue;
                }
                parameters << QStringLiteral("%1 TYPE OF COLUMN PATIENTANSWERS.%2 = ?").arg(name, QLatin1String(column.name));
                marks << QLatin1Char(':') + name;
            }
            writes << QStringLiteral("UPDATE OR INSERT INTO PATIENTANSWERS (%1, ANSWERED) VALUES (%2, "
                                     "CURRENT_TIMESTAMP) MATCHING (SOURCE_NO, SOURCE_KEY, SUBJECT_NO);")
                          .arg(names.join(QStringLiteral(", ")), marks.join(QLatin1Char(',')));
        }
        text = QStringLiteral("EXECUTE BLOCK (") + parameters.join(QLatin1Char(',')) +
               QStringLiteral(") RETURNS (WRITTEN INTEGER) AS BEGIN ") + writes.join(QLatin1Char(' ')) +
               QStringLiteral(" WRITTEN = 1; SUSPEND; END");
        return text;
    };
    QVariantList values;
    for (qsizetype from = 0; from < answers.size();) {
        if (going && from % (4 * kLongest) == 0 && !going(double(from) / double(answers.size()))) return false;
        qsizetype length = kLongest;
        while (length > answers.size() - from) length /= 2;
        values.clear();
        values.reserve(length * kColumns.size());
        for (qsizetype k = 0; k < length; ++k) {
            const QVariantList& answer = answers.at(from + k);
            for (const TColumn& column : std::as_const(kColumns)) values << answer.at(column.at);
        }
        db.Rows(block(length), values);
        from += length;
    }
    return true;
}

}  // namespace

TKeptAnswers* TRecordPlacer::Kept() {
    if (!KeepsAnswers()) return nullptr;
    if (!FKept) FKept.emplace().Read(*FLookup, KeepsOverKeys(), KeepsDiffered(), KeepsSourceEntered());
    return &*FKept;
}

bool TRecordPlacer::KeepAnswers(const TKeeping& going) {
    if (!FWrite || !KeepsAnswers()) return true;
    // How far it is: the patients here read (a third), the answers made (a
    // third), written (a third).
    bool stopped = false;
    const auto part = [&](int third) {
        return [&, third](double done) {
            stopped = stopped || (going && !going((third + done) / 3));
            return !stopped;
        };
    };
    // Where each patient of the source went, then the answers "another":
    // of the patients of the groups decided.
    QList<std::pair<TRecordPair, int>> answers;  // with SAME
    for (auto it = FPlaces.cbegin(); it != FPlaces.cend(); ++it)
        if (FSourceRows.contains(it.key()))
            answers << std::pair{TRecordPair{it.key(), it.value()}, FOverStronger.contains(it.key())   ? 2
                                                                    : FAnsweredSame.contains(it.key()) ? 3
                                                                                                       : 1};
    for (const TRecordPair& refused : std::as_const(FRefusals))
        if (FSourceRows.contains(refused.first)) answers << std::pair{refused, 0};
    if (answers.isEmpty()) return true;
    QList<int32_t> numbers;
    {
        QSet<int32_t> of;
        for (const auto& [pair, same] : std::as_const(answers)) of.insert(pair.second);
        numbers = QList<int32_t>(of.begin(), of.end());
        std::sort(numbers.begin(), numbers.end());
    }
    // The patients here as this run leaves them, each read once. Where
    // nobody was here before the run, nearly every patient here is one of
    // them: the table is read through once instead of by their numbers.
    const bool throughOnce = NobodyHere();
    QSet<int32_t> placed;
    if (throughOnce) placed = QSet<int32_t>(numbers.begin(), numbers.end());
    const auto rowsOfPlaced = [&](const QString& select, const std::function<bool(double done)>& going,
                                  const std::function<void(const QSqlRecord& row)>& take) {
        if (!throughOnce) {
            for (const QSqlRecord& row : RowsOfPatients(*FWrite, select + QStringLiteral(" WHERE "), numbers, going))
                take(row);
            return;
        }
        // (The row's shape once, then only the values of each row: the
        // driver reads the engine's description of every column for a
        // shape.)
        int64_t read = 0;
        QSqlRecord shape;
        FWrite->Each(select, {}, [&](const QSqlQuery& query) {
            if (going && ++read % 256 == 0 && !going(std::min(1.0, double(read) / double(numbers.size())))) return false;
            if (!placed.contains(query.value(kSubject).toInt())) return true;
            if (shape.isEmpty()) shape = query.record();
            QSqlRecord row = shape;
            for (int i = 0; i < row.count(); ++i) row.setValue(i, query.value(i));
            take(row);
            return true;
        });
    };
    // Where nobody was here before the run, every patient here was written
    // by it, as Placed saw him: read back only where one is missing.
    QHash<int32_t, QString> digests;
    // Who the patients here are, where they were read (what differs from
    // them is kept with an answer).
    QHash<int32_t, TPatientIdentity> identities;
    if (throughOnce) {
        digests = std::exchange(FWrittenDigests, {});
        if (!std::all_of(numbers.cbegin(), numbers.cend(), [&](int32_t n) { return digests.contains(n); }))
            digests.clear();
    }
    if (digests.isEmpty())
        rowsOfPlaced(QStringLiteral("SELECT SUBJECT_NO, ") + MomentColumn(kEntered) +
                         QStringLiteral(", FAMILY_NAME, FIRST_NAME, DOB, HOSPITAL_CODE FROM SUBJECTS"),
                     part(0), [&](const QSqlRecord& row) {
                         const TPatientIdentity identity = TPatientIdentity::FromRow(row);
                         digests.insert(row.value(0).toInt(), identity.Digest());
                         if (!throughOnce) identities.insert(row.value(0).toInt(), identity);
                     });
    if (stopped) return false;
    // What is kept already, by the columns an answer is matched by: an
    // answer kept alike is not written again.
    const auto keyOf = [](int32_t source, const QString& sourceKey, int32_t here) {
        return QString::number(source) + QLatin1Char('|') + sourceKey + QLatin1Char('|') + QString::number(here);
    };
    struct TStored {
        QString digest;
        int same = 0;
        QString over;
        QVariant differed;
        double entered = 0;
    };
    QHash<QString, QList<TStored>> stored;
    QList<QVariantList> written;
    rowsOfPlaced(QStringLiteral("SELECT SOURCE_NO, SOURCE_KEY, SUBJECT_NO, SUBJECT_KEY, SAME, %1, %2, %3 FROM "
                                "PATIENTANSWERS")
                     .arg(KeepsOverKeys() ? QStringLiteral("OVER_KEY") : QStringLiteral("CAST(NULL AS VARCHAR(64))"),
                          KeepsDiffered() ? QStringLiteral("DIFFERED") : QStringLiteral("CAST(NULL AS SMALLINT)"),
                          KeepsSourceEntered() ? MomentColumn(QStringLiteral("SOURCE_ENTERED"))
                                               : QStringLiteral("CAST(NULL AS VARCHAR(24))")),
                 {}, [&](const QSqlRecord& row) {
                     stored[keyOf(row.value(0).toInt(), row.value(1).toString(), row.value(2).toInt())]
                         << TStored{row.value(3).toString(), row.value(4).toInt(), row.value(5).toString(),
                                    row.value(6).isNull() ? QVariant() : QVariant(row.value(6).toInt()),
                                    MomentOf(row.value(7))};
                 });
    const auto making = part(1);
    QHash<QString, int> columnAt;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (i % 256 == 0 && !making(double(i) / double(answers.size()))) return false;
        const auto& [pair, placed] = answers.at(i);
        int same = placed;
        const auto [source, here] = pair;
        const auto digest = digests.constFind(here);
        if (digest == digests.cend()) continue;
        const QSqlRecord& row = FSourceRows[source];
        const TPatientIdentity identity = TPatientIdentity::FromColumns([&](const QString& column) {
            // (Where the column stood in the last row, when it stands there
            // in this one too: the rows mostly share a shape.)
            int& at = columnAt[column];
            if (at < 0 || at >= row.count() || row.fieldName(at) != column) at = row.indexOf(column);
            return row.value(at);
        });
        const QString sourceKey = identity.SourceDigest(FSourceTests.value(source));
        QList<TStored>& kept = stored[keyOf(source, sourceKey, here)];
        QString over = same == 2 ? FOverStronger.value(source) : QString();
        // Of someone's answer, what differed then. A place taken without a
        // question keeps someone's answer "the same" that it followed (and
        // what differed when it was given), while the patient here says
        // what he said.
        QVariant differed;
        if (same >= 2 && identities.contains(here)) differed = DifferingFields(identity, identities.value(here));
        if (same == 1 && Kept())
            if (const TKeptAnswers::TAnswer* earlier = Kept()->About(source, sourceKey, here, identity.entered);
                earlier && earlier->subjectKey == *digest && (earlier->same == 2 || earlier->same == 3)) {
                same = earlier->same;
                over = earlier->overKey;
                if (earlier->differed >= 0) differed = earlier->differed;
            }
        const double entered = KeepsSourceEntered() ? identity.entered : 0;
        const auto alike = [&](const TStored& k) {
            return k.digest == *digest && k.same == same && k.over == over && k.differed == differed &&
                   (k.entered == 0 ? entered == 0 : SameMoment(k.entered, entered));
        };
        if (!kept.isEmpty() && std::all_of(kept.begin(), kept.end(), alike)) continue;
        const QString moment = MomentText(entered);
        written << QVariantList{source, sourceKey, here, *digest, same, over.isEmpty() ? QVariant() : QVariant(over),
                                differed, moment.isEmpty() ? QVariant() : QVariant(moment)};
        kept = {TStored{*digest, same, over, differed, entered}};
    }
    return WriteAnswers(*FWrite, written, KeepsOverKeys(), KeepsDiffered(), KeepsSourceEntered(), part(2));
}

void TRecordPlacer::JoinRecords(const QList<int32_t>& records, TRow& row) {
    // In the order of their last change, of one moment by their contents;
    // each written over what the ones before made (the rule of
    // MergePatient), the newest's DELETED counting.
    QList<QSqlRecord> rows;
    for (const int32_t record : records) rows << FSourceRows.value(record);
    QList<std::pair<int64_t, QString>> order;
    for (const QSqlRecord& r : std::as_const(rows)) {
        int64_t ms = 0;
        MomentMilliseconds(MomentOf(r.value(kUpdated)), ms);
        order << std::pair{ms, WholeText(r)};
    }
    QList<int> by(rows.size());
    std::iota(by.begin(), by.end(), 0);
    std::sort(by.begin(), by.end(), [&](int a, int b) { return order.at(a) < order.at(b); });
    QSqlRecord joined = rows.at(by.first());
    for (qsizetype k = 1; k < by.size(); ++k) {
        const QSqlRecord& next = rows.at(by.at(k));
        const TPatientMerge merge = MergePatient(joined, ValuesOf(next), true);
        if (merge.writeOver) {
            QSqlRecord over = next;
            for (const QString& column : merge.columns)
                if (joined.contains(column) && over.contains(column)) over.setValue(column, joined.value(column));
            joined = over;
        }
        joined.setValue(kDeleted, next.value(kDeleted));
    }
    for (const QString& column : row.Shape().Columns())
        if (joined.contains(column) && joined.value(column) != row.Value(column)) row.Set(column, joined.value(column));
}

bool TRecordPlacer::Identical(TKind kind, const TColumnValue& incoming, const QStringList& columns,
                              const QSqlRecord& stored) const {
    if (stored.isEmpty()) return false;
    QStringList both;
    for (const QString& column : columns)
        if (stored.contains(column)) both << column;
    return SameRecordComeAgain(incoming, ValuesOf(stored), both, KindKey(kind), FMoments.value(kind));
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
        if (!report || !test || report->Value(TExchangeCounts::Reports, kSubject) != test->Value(TExchangeCounts::Tests, kSubject)) return Leave(kind);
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
            if (!subject) {
                ++FCounts[kind].withoutPatient;
                return Leave(kind);
            }
            patientNewHere = FBrought[TExchangeCounts::Patients].value(Number(row.Value(kSubject))).added;
            row.Set(kSubject, *subject);
            if (kind == TExchangeCounts::Tests) {
                const std::optional<int32_t> protocol = Linked(TExchangeCounts::Protocols, row.Value(kProtocol));
                if (!protocol) {
                    ++FCounts[kind].withoutProtocol;
                    return Leave(kind);
                }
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
                Linked(TExchangeCounts::Patients, subject) != test->Value(TExchangeCounts::Tests, kSubject).toInt())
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
    // Entered at no moment: none (not day number 0), as a record read from a
    // transfer file holds it.
    const auto noMomentAsNone = [&row] {
        if (!row.Value(kEntered).isNull() && MomentOf(row.Value(kEntered)) == 0) row.Set(kEntered, QVariant());
    };
    if (kind == TExchangeCounts::Patients) {
        noMomentAsNone();
        // The one rule of patients: his person, as his moment was decided.
        if (!PersonOf(row, own, person)) {
            placement.action = TPlacement::Stop;
            return placement;
        }
        if (person >= 0) {
            const TPerson& his = FPersons.at(person);
            // Placed in this run with another record of his, made one with
            // it: joined, nothing more to write.
            if (his.placed != 0) {
                placement.action = TPlacement::Unchanged;
                placement.number = his.placed;
                placement.existing = true;
                placement.joined = true;
                Placed(kind, row, placement, his.placed, false);
                return placement;
            }
            if (his.records.size() > 1) {
                // (Made one of records as the source holds them.)
                JoinRecords(his.records, row);
                noMomentAsNone();
            }
            stored = his.here;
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
                         SameRecord(kind, [&](const QString& c) { return earlier->Value(kind, c); }, row.Reader())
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
    // Records of one source joined: the newest is hidden or shown. (Not
    // patients, whose records of one person are joined before the first of
    // them is placed: only the other kinds come here again.)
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
    const QStringList& identity = IdentityColumns(kind);
    brought.columns.reserve(identity.size() + 1);
    for (const QString& column : identity) brought.columns << row.Value(column);
    brought.columns << source;
    FBrought[kind].insert(source, brought);
    FBroughtSame.Add(kind, row.Reader(), number);
    if (!placement.existing) FWritten[kind].insert(number);
    if (kind == TExchangeCounts::Patients) {
        FPlaces.insert(source, number);
        // A patient joined (Place) is placed with another record of his,
        // which counted it; else this is his person's first record placed.
        if (placement.joined) {
            ++count.joined;
            return;
        }
        const auto person = FPersonOf.constFind(source);
        if (person != FPersonOf.cend()) FPersons[*person].placed = number;
        // (The row as it is written: a patient new here is written whole.)
        if (written && !placement.existing && NobodyHere() && KeepsAnswers())
            FWrittenDigests.insert(number, TPatientIdentity::FromColumns(row.Reader()).Digest());
        // The same patient here stays as hidden as he was.
        const int32_t deleted =
            Number(placement.existing ? placement.stored.value(kDeleted) : row.Value(kDeleted));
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
