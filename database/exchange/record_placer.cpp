#include "database/exchange/record_placer.h"

#include "core/database_records.h"
#include "database/data_module_support.h"
#include "database/exchange/identity_index.h"
#include "database/exchange/moment.h"
#include "touchkit/message_form.h"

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
    : FDestination(destination), FLookupDatabase(lookup), FQuestions(std::move(questions)) {}

TRecordPlacer::~TRecordPlacer() { End(); }

void TRecordPlacer::Begin() {
    End();
    FWrite.emplace(FDestination);
    FLookup.emplace(FLookupDatabase);
    FHadRows.clear();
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

QSqlRecord TRecordPlacer::StoredRow(TKind kind, const TRow& row, int32_t number) {
    QString& sql = FStoredSql[kind];
    if (sql.isEmpty()) {
        // Of a patient every column the source brings (what the stored one
        // has may stay, or be filled in); else what decides and what stays
        // (of a normal value its links, which a value that comes alone
        // lacks).
        QSet<QString> moments;
        const QSqlRecord columns = FDestination.record(KindTable(kind));
        for (int i = 0; i < columns.count(); ++i)
            if (columns.field(i).metaType().id() == QMetaType::QDateTime) moments.insert(columns.fieldName(i));
        QStringList selected;
        for (const QString& column : row.Shape().Columns())
            if (kind == TExchangeCounts::Patients || column == KindKey(kind) || column == kUpdated || column == kDeleted ||
                (kind == TExchangeCounts::Normals && (column == kSubject || column == kTest)))
                selected << (moments.contains(column) ? MomentColumn(column) : column);
        sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(selected.join(QLatin1Char(',')), KindTable(kind), KindKey(kind));
    }
    return FWrite->Rows(sql, {number}, 1).value(0);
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

TRecordPlacer::TTold TRecordPlacer::TellApartByTests(const TPatientCandidates& here, int32_t own,
                                                     const TPatientCandidates& others) {
    TTold told;
    if (!FQuestions.patientTests) {
        told.open = here;
        return told;
    }
    const QList<double> his = FQuestions.patientTests(own);
    QList<double> theirs;
    for (const auto& other : others) theirs += FQuestions.patientTests(other.first);
    const auto among = [](const QList<double>& moments, double moment) {
        return std::any_of(moments.begin(), moments.end(), [&](double m) { return SameMoment(m, moment); });
    };
    for (const auto& candidate : here) {
        bool hisTest = false;
        bool theirTest = false;
        for (const double moment : PatientTestMoments(*FLookup, candidate.first)) {
            hisTest = hisTest || among(his, moment);
            theirTest = theirTest || among(theirs, moment);
        }
        if (hisTest)
            told.his << candidate;
        else if (!theirTest)
            told.open << candidate;
    }
    return told;
}

int32_t TRecordPlacer::FindPatientHere(const TRow& row, int32_t own, TPlacement& placement) {
    const TPatientIdentity incoming = TPatientIdentity::FromColumns(row.Reader());
    const TFoundPatient found =
        FPatientIndex ? FPatientIndex->Find(own, incoming) : FindPatient(*FLookup, own, incoming);
    if (found.match == TPatientMatch::Different) return 0;
    const bool same = found.match == TPatientMatch::Same;
    TPatientCandidates here = found.Ambiguous() ? found.candidates : TPatientCandidates{{found.number, found.stored}};
    // Where he agrees with a patient here only by what an anonymised record
    // lacks, the source's other patients of his moment that agree alike
    // may be that patient as well.
    TPatientCandidates others;
    const bool weakly = same && std::any_of(here.begin(), here.end(),
                                            [&](const auto& c) { return !NamedAlike(c.second, incoming); });
    if (weakly && incoming.entered != 0 && FQuestions.patientsAt) {
        for (const auto& other : FQuestions.patientsAt(incoming.entered))
            if (other.first != own && std::any_of(here.begin(), here.end(), [&](const auto& c) {
                    return MatchPatients(c.second, other.second) == TPatientMatch::Same;
                }))
                others << other;
    }
    if (here.size() == 1 && others.isEmpty()) {
        if (same) return here.first().first;
        return Ask(incoming, here.first(), {}, placement);
    }
    // What each of them holds of the tests the source brings tells whose
    // he is; where the tests do not tell (and the source has no other
    // patient like him), what his record still tells of him may.
    const TTold told = TellApartByTests(here, own, others);
    if (told.his.size() == 1) {
        if (same) return told.his.first().first;
        return Ask(incoming, told.his.first(), {}, placement);
    }
    TPatientCandidates open = told.his.isEmpty() ? told.open : told.his;
    // Each is another patient of the source's: he is none of them.
    if (open.isEmpty()) return 0;
    if (same && others.isEmpty() && told.his.isEmpty()) {
        const int32_t fit = TellApartByTraits(open, incoming);
        if (fit != 0) return fit;
    }
    if (!same && open.size() == 1) return Ask(incoming, open.first(), {}, placement);
    // The owner is asked about each in turn, all of them named.
    for (const auto& candidate : open) {
        const int32_t number = Ask(incoming, candidate, open, placement, int(others.size()));
        if (number != 0 || placement.action == TPlacement::Stop || FSamePatientForAll == TSamePatient::Another)
            return number;
    }
    return 0;
}

int32_t TRecordPlacer::Ask(const TPatientIdentity& incoming, const std::pair<int32_t, TPatientIdentity>& asked,
                           const TPatientCandidates& candidates, TPlacement& placement, int alike) {
    // An answer for all that would pick one of several is never taken as
    // such.
    TSamePatient answer = TSamePatient::Stop;
    if (FSamePatientForAll && (*FSamePatientForAll == TSamePatient::Another || candidates.isEmpty())) {
        answer = *FSamePatientForAll;
    } else if (FQuestions.samePatient) {
        bool forAll = false;
        answer = FQuestions.samePatient({asked.first, asked.second, incoming, candidates, alike}, forAll);
        if (forAll && answer != TSamePatient::Stop) FSamePatientForAll = answer;
    }
    if (answer == TSamePatient::Stop) placement.action = TPlacement::Stop;
    return answer == TSamePatient::Same ? asked.first : 0;
}

int32_t TRecordPlacer::Find(TKind kind, const TRow& row, int32_t own, TPlacement& placement) {
    const TColumnValue value = row.Reader();
    switch (kind) {
        case TExchangeCounts::Patients: return FindPatientHere(row, own, placement);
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
    const auto earlier = own > 0 ? FBrought[kind].constFind(own) : FBrought[kind].constEnd();
    int32_t stored =
        earlier != FBrought[kind].constEnd() &&
                SameRecord(kind, [&](const QString& c) { return earlier->columns.value(c); }, row.Reader())
            ? earlier->number
            : FBroughtSame.FindSame(kind, row.Reader());
    const bool thisRun = stored != 0;
    if (!thisRun && !patientNewHere && TableHadRows(kind)) {
        stored = Find(kind, row, own, placement);
        if (placement.action == TPlacement::Stop) return placement;
    }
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
    // Two records of one source are not put to the owner, nor an older
    // patient's record that would only fill in.
    if (!newer && !thisRun && FQuestions.olderRecord && (!patient || merge.ask)) {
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
        // The same patient here stays as hidden as he was.
        const int32_t deleted =
            placement.existing ? Number(placement.stored.value(kDeleted)) : Number(row.Value(kDeleted));
        if (deleted != 0)
            FHiddenPatients.insert(number, deleted);
        else
            FHiddenPatients.remove(number);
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

// ---- the question about the same moment of entry --------------------------------------------------

namespace {

QString SamePatientQuestion(const TRecordPlacer::TConflict& conflict, const QString& database, const QString& action) {
    if (!conflict.candidates.isEmpty()) {
        // Each asked about in turn, all named.
        QStringList named;
        for (const auto& [number, stored] : conflict.candidates)
            named << RecordNumberText(number) + QLatin1Char(' ') + stored.Details();
        const qsizetype count = conflict.candidates.size();
        const QString patients = count == 1 ? QStringLiteral("1 patient") : QStringLiteral("%1 patients").arg(count);
        QString which;
        if (NamesAndBirthAgree(conflict.stored, conflict.incoming)) {
            const QString alike =
                conflict.alike == 0    ? QString()
                : conflict.alike == 1 ? QStringLiteral(", as does another patient being %1").arg(action)
                                      : QStringLiteral(", as do %1 other patients being %2").arg(conflict.alike).arg(action);
            which = QStringLiteral("agrees with %1 in %2 entered at the same moment (%3)%4, and what it brings does "
                                   "not tell %5. Is it patient %6, %7?")
                        .arg(patients, database, named.join(QStringLiteral("; ")), alike,
                             count == 1 ? QStringLiteral("whether it is him") : QStringLiteral("which of them it is"),
                             RecordNumberText(conflict.storedNumber), conflict.stored.Text());
        } else {
            which = QStringLiteral("was entered at the same moment as %1 in %2 (%3), each under other names or date "
                                   "of birth. Is it patient %4, %5, corrected?")
                        .arg(patients, database, named.join(QStringLiteral("; ")),
                             RecordNumberText(conflict.storedNumber), conflict.stored.Text());
        }
        return QStringLiteral("The patient being %1, %2, ").arg(action, conflict.incoming.Details()) + which +
               QStringLiteral(" Yes: it is him, and what comes with it is filed under him; No: not him (after the "
                              "last of them: another patient, added under a new number); Cancel: nothing is %1")
                   .arg(action);
    }
    return QStringLiteral("Patient %1 in %2 is %3, and the patient being %4 was entered at the same moment but is "
                          "%5. Is it the same patient, corrected? Yes: the newer of the two counts, and what comes "
                          "with it is filed under him; No: another patient, added under a new number; Cancel: "
                          "nothing is %4")
        .arg(RecordNumberText(conflict.storedNumber), database, conflict.stored.Text(), action,
             conflict.incoming.Text());
}

}  // namespace

TRecordPlacer::TSamePatient AskSamePatient(QWidget* owner, const TRecordPlacer::TConflict& conflict,
                                           const QString& database, const QString& action, bool& forAll) {
    // Button set 12: "No to all" 5, "No" 1, "Cancel" 2, "Yes" 3, "Yes to all" 4.
    const int answer =
        TouchMessageDlg(owner, QString(), SamePatientQuestion(conflict, database, action), 12 | mfIconExclamation);
    forAll = answer == 4 || answer == 5;
    switch (answer) {
        case 3:
        case 4: return TRecordPlacer::TSamePatient::Same;
        case 1:
        case 5: return TRecordPlacer::TSamePatient::Another;
        default: return TRecordPlacer::TSamePatient::Stop;
    }
}
