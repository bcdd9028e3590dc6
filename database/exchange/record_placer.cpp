#include "database/exchange/record_placer.h"

#include "core/database_records.h"
#include "database/data_module_support.h"
#include "database/exchange/identity_index.h"
#include "database/exchange/moment.h"

#include <QSqlField>

#include <algorithm>

namespace {

using TKind = TExchangeCounts::Kind;

const QString kSubject = QStringLiteral("SUBJECT_NO");
const QString kProtocol = QStringLiteral("PROTOCOL_NO");
const QString kTest = QStringLiteral("TEST_NO");
const QString kReport = QStringLiteral("REPORT_NO");
const QString kDeleted = QStringLiteral("DELETED");
const QString kUpdated = QStringLiteral("LAST_UPDATED");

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
      FHere(
          [this](double moment) {
              if (!TableHadRows(TExchangeCounts::Patients)) return TPatientCandidates{};
              return FPatientIndex ? FPatientIndex->EnteredAt(moment) : PatientsEnteredAt(*FLookup, moment);
          },
          [this](double moment) { return TestsOfPatientsEnteredAt(*FLookup, moment); }),
      FSource(FQuestions.patientsAt, FQuestions.testsAt) {}

TRecordPlacer::~TRecordPlacer() { End(); }

void TRecordPlacer::Begin() {
    End();
    FWrite.emplace(FDestination);
    FLookup.emplace(FLookupDatabase);
    FHadRows.clear();
    FPatientIndex.reset();
    FHere.Clear();
    FRowsAt.clear();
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

QList<QSqlRecord> TRecordPlacer::RowsChangedAsHe(double moment, const TRow& row) {
    int64_t ms = 0;
    MomentMilliseconds(moment, ms);
    auto at = FRowsAt.find(ms);
    if (at == FRowsAt.end()) {
        at = FRowsAt.insert(ms, {});
        if (TableHadRows(TExchangeCounts::Patients))
            for (const QSqlRecord& stored :
                 PatientRowsEnteredAt(*FLookup, moment, StoredColumns(TExchangeCounts::Patients, row))) {
                at->rows << stored;
                int64_t changed = 0;
                if (MomentMilliseconds(MomentOf(stored.value(kUpdated)), changed))
                    at->byChange[changed] << at->rows.size() - 1;
            }
    }
    const QList<int64_t> around = MillisecondsAround(MomentOf(row.Value(kUpdated)));
    if (around.isEmpty()) return at->rows;
    QList<QSqlRecord> rows;
    for (const int64_t changed : around)
        for (const qsizetype i : at->byChange.value(changed)) rows << at->rows.at(i);
    return rows;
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

TRecordPlacer::TTests TRecordPlacer::TestsHere(int32_t number, double moment) {
    return TestsOf(moment != 0 && FHere.Holds(moment, number)
                       ? FHere.Tests(moment, number)
                       : (TableHadRows(TExchangeCounts::Tests) ? PatientTestMoments(*FLookup, number) : QList<double>{}));
}

int32_t TRecordPlacer::FindPatientHere(const TRow& row, int32_t own, TPlacement& placement) {
    const TPatientIdentity incoming = TPatientIdentity::FromColumns(row.Reader());
    const bool atMoment = MomentText(incoming.entered).size() > 0;
    TPatientEvidence evidence = SidesEvidence(incoming, own, FHere, FSource, FTaken);
    // The patients here found otherwise than by his moment: the one of his
    // number whose own moment is unknown (without his moment, those of his
    // number and of his family name). Read once.
    std::optional<TPatientCandidates> found;
    const auto otherwise = [&]() -> const TPatientCandidates& {
        if (found) return *found;
        found.emplace();
        if (!TableHadRows(TExchangeCounts::Patients)) return *found;
        if (!atMoment) {
            *found = FPatientIndex ? FPatientIndex->Find(own, incoming) : FindPatient(*FLookup, own, incoming);
        } else if (own != 0) {
            for (const auto& candidate : FPatientIndex ? FPatientIndex->Find(own, TPatientIdentity{})
                                                       : FindPatient(*FLookup, own, TPatientIdentity{}))
                if (candidate.second.entered == 0) *found << candidate;
        }
        return *found;
    };
    // The source's records brought before that may be him. Read once.
    std::optional<TPatientCandidates> sameFound;
    const auto broughtSame = [&]() -> const TPatientCandidates& {
        if (!sameFound) sameFound = FBroughtSame.SamePerson(row.Reader());
        return *sameFound;
    };
    evidence.candidates = [&] {
        // The source's records brought before that may be him, then the
        // patients here: those of his moment, and those found otherwise.
        TPatientCandidates candidates = broughtSame();
        if (atMoment) candidates += FHere.Patients(incoming.entered);
        return candidates + otherwise();
    };
    evidence.agreeing = [&] {
        TPatientCandidates candidates = broughtSame();
        if (atMoment) candidates += FHere.Agreeing(incoming.entered, incoming);
        return candidates + otherwise();
    };
    // A record that came before, unchanged since (not one this source
    // brought in this run: two of one source are not each other's earlier
    // coming); of his moment, found by the moment of its last change.
    evidence.identical = [&] {
        TPatientCandidates identical;
        const auto add = [&](int32_t number, const TPatientIdentity& identity, const QSqlRecord& stored) {
            if (!FTaken.contains(number) && Identical(TExchangeCounts::Patients, row, stored))
                identical.append({number, identity});
        };
        if (atMoment)
            for (const QSqlRecord& stored : RowsChangedAsHe(incoming.entered, row))
                add(Number(stored.value(kSubject)), TPatientIdentity::FromRow(stored), stored);
        for (const auto& [number, identity] : otherwise())
            add(number, identity, StoredRow(TExchangeCounts::Patients, row, number));
        return identical;
    };
    const TPatientChoice choice = ChoosePatient(incoming, evidence);
    switch (choice.what) {
        case TPatientChoice::None: return 0;
        case TPatientChoice::One: return choice.number;
        case TPatientChoice::Ask: return Ask(incoming, own, choice, placement);
    }
    return 0;
}

int32_t TRecordPlacer::Ask(const TPatientIdentity& incoming, int32_t own, const TPatientChoice& choice,
                           TPlacement& placement) {
    std::optional<TSamePatient>& forAll = FSamePatientForAll[choice.conflict ? 0 : 1];
    TConflict conflict;
    conflict.incoming = incoming;
    conflict.incomingNumber = own;
    conflict.alike = choice.alike;
    conflict.weak = !choice.conflict;
    if (choice.asked.size() > 1)
        for (const TPatientCandidate& candidate : choice.asked) conflict.candidates.append({candidate.number, candidate.identity});
    if (FQuestions.patientTests) conflict.incomingTests = TestsOf(FQuestions.patientTests(own));
    for (const TPatientCandidate& candidate : choice.asked)
        conflict.testsHere.insert(candidate.number, TestsHere(candidate.number, incoming.entered));
    for (const TPatientCandidate& candidate : choice.asked) {
        // An answer for all never picks one of several.
        TSamePatient answer = TSamePatient::Stop;
        if (forAll && (*forAll == TSamePatient::Another || choice.asked.size() == 1)) {
            answer = *forAll;
        } else if (FQuestions.samePatient) {
            bool all = false;
            conflict.storedNumber = candidate.number;
            conflict.stored = candidate.identity;
            answer = FQuestions.samePatient(conflict, all);
            if (all && answer != TSamePatient::Stop) forAll = answer;
        }
        if (answer == TSamePatient::Stop) {
            placement.action = TPlacement::Stop;
            return 0;
        }
        if (answer == TSamePatient::Same) return candidate.number;
        conflict.refused.insert(candidate.number);
        if (forAll == TSamePatient::Another) return 0;
    }
    return 0;
}

bool TRecordPlacer::Identical(TKind kind, const TRow& row, const QSqlRecord& stored) const {
    if (stored.isEmpty()) return false;
    const QString key = KindKey(kind);
    const QSet<QString> moments = FMoments.value(kind);
    for (const QString& column : row.Shape().Columns()) {
        if (column == key || !stored.contains(column)) continue;
        const QVariant there = row.Value(column);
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
    if (kind == TExchangeCounts::Patients) {
        // The one rule of patients, among what this source brought and the
        // patients here alike.
        stored = FindPatientHere(row, own, placement);
        if (placement.action == TPlacement::Stop) return placement;
        thisRun = stored != 0 && FTaken.contains(stored);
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
    if (!newer && !thisRun && FQuestions.olderRecord && !Identical(kind, row, placement.stored) &&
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
        if (!FTaken.contains(number)) FTaken.insert(number, TPatientIdentity::FromColumns(row.Reader()));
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
