// Transfer files: the export walk behind Output File, the import behind
// Transfer In, and the two buttons.
#include "core/database_records.h"
#include "core/date_time.h"
#include "core/program_folder.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/data_module_support.h"
#include "database/database_file.h"
#include "database/database_transaction.h"
#include "database/import_stop.h"
#include "database/kept_statements.h"
#include "database/normals_module.h"
#include "database/paged_list.h"
#include "database/diagnosis_module.h"
#include "database/exchange/identity_index.h"
#include "database/exchange/import_state.h"
#include "database/exchange/moment.h"
#include "database/exchange/moment_decision.h"
#include "database/exchange/moment_patients.h"
#include "database/exchange/incoming_fields.h"
#include "database/lock_wait.h"
#include "database/exchange/patient_identity.h"
#include "database/exchange/patient_matcher.h"
#include "database/exchange/record_identity.h"
#include "database/exchange/same_patient_question.h"
#include "database/exchange/site_check.h"
#include "database/protocol_module.h"
#include "database/save_refusal.h"
#include "database/sql_base.h"
#include "database/sql_conditions.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "database/exchange/transfer_file.h"
#include "platform/disk_space.h"
#include "platform/output_file.h"
#include "platform/partial_file.h"
#include "platform/temp_folder.h"
#include "platform/termination_signals.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_radio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

#include <algorithm>
#include <functional>

namespace {

// A record made from the field texts of a transfer record.
template <class Record>
Record FromFields(const QStringList& fields) {
    Record record;
    for (int i = 0; i < fields.size(); ++i) record.SetString(i, fields.at(i));
    return record;
}

// A field of a record as the value of its column, as records of two
// databases are compared and placed: an empty integer or date as NULL.
QVariant ColumnValueOf(const TRECORDCLASS& record, const TFieldColumn& field) {
    switch (field.kind) {
        case TFieldKind::Text: return record.GetString(field.field);
        case TFieldKind::Integer:
            return record.GetString(field.field).isEmpty() ? QVariant() : QVariant(record.GetInteger(field.field));
        case TFieldKind::Date: {
            const double day = record.GetDateTime(field.field);
            return day == 0 ? QVariant() : QVariant(day);
        }
    }
    return QVariant();
}

// The record's fields by the names of their columns.
TColumnValue ColumnsOf(const TRECORDCLASS& record, std::span<const TFieldColumn> map) {
    return [&record, map](const QString& column) {
        for (const TFieldColumn& field : map)
            if (column == QLatin1String(field.column)) return ColumnValueOf(record, field);
        return QVariant();
    };
}

// The record's fields by the names of their columns, read once.
TColumnValue ColumnMap(const TRECORDCLASS& record, std::span<const TFieldColumn> map) {
    QHash<QString, QVariant> values;
    for (const TFieldColumn& field : map) values.insert(QLatin1String(field.column), ColumnValueOf(record, field));
    return [values](const QString& column) { return values.value(column); };
}

// A stored value into the field of a record, by the kind of its column.
void SetField(TRECORDCLASS& record, const TFieldColumn& field, const QVariant& value) {
    switch (field.kind) {
        case TFieldKind::Text: record.SetString(field.field, value.toString()); break;
        case TFieldKind::Integer: record.SetInteger(field.field, value.toInt()); break;
        case TFieldKind::Date: record.SetDateTime(field.field, MomentOf(value)); break;
    }
}

// A patient's row of a transfer record's field texts: every column, by the
// patients' data module, with SUBJECT_NO.
QSqlRecord PatientRow(const QStringList& fields) {
    const TSUBJECTRECORD record = FromFields<TSUBJECTRECORD>(fields);
    QSqlRecord row;
    for (const TFieldColumn& field : TDMSUBJECTS::FieldColumns()) {
        QSqlField column(QLatin1String(field.column));
        column.setValue(ColumnValueOf(record, field));
        row.append(column);
    }
    return row;
}

// Who the patients of a transfer file are (by their numbers there), and the
// moments of their tests: the file's side of a placement, the import's and
// the export's that appends to it alike.
class TFilePatients {
public:
    // A record of the file, by its type and field texts: a patient's or a
    // test's is kept.
    void Read(int type, const QStringList& fields) {
        if (type == TTESTRECORD::kType) {
            const TTESTRECORD test = FromFields<TTESTRECORD>(fields);
            FTests[test.GetInteger(TTESTRECORD::SubjectRecordNumber)] << test.GetDateTime(TTESTRECORD::TestDate);
        } else if (type == TSUBJECTRECORD::kType) {
            const int32_t number = FromFields<TSUBJECTRECORD>(fields).GetInteger(TSUBJECTRECORD::RecordNumber);
            FOrder << number;
            FFields.insert(number, fields);
        }
        FSide.reset();
    }
    // The file's patients as a side of a placement, once the file is read.
    TListedSide& Side() {
        if (!FSide) {
            FSide.emplace();
            for (const int32_t number : std::as_const(FOrder)) FSide->Add(PatientRow(FFields.value(number)), FTests.value(number));
        }
        return *FSide;
    }
    QList<double> Tests(int32_t patient) const { return FTests.value(patient); }
    // The field texts of the patient (by his number in the file).
    QStringList Fields(int32_t patient) const { return FFields.value(patient); }

private:
    QList<int32_t> FOrder;
    QHash<int32_t, QList<double>> FTests;
    QHash<int32_t, QStringList> FFields;
    std::optional<TListedSide> FSide;
};

}  // namespace

struct TSQLBASE::TExportState {
    TRECORDSTREAM* stream = nullptr;
    TransferFile::TKeyIndex index;
    // The patients this export wrote, or found in the file appended to as
    // the same patients: the diagnoses written are theirs.
    TransferFile::TNumbers exportedSubjects;
    // When appending: the file's records by what makes each itself, its
    // patients (with their field lists, by their numbers there) and their
    // tests; and the numbers in the file of this database's records that it
    // holds under other numbers, by kind.
    bool appending = false;
    bool anonymity = false;  // of the patient being exported
    TIdentityIndex fileSame;
    TFilePatients filePatients;
    // This database's patients decided (their groups decided as a whole):
    // the file's patient each is (0: a record of his own); the operator's
    // answers "to all", by the kind of the question (a conflict, a weak
    // match).
    QHash<int32_t, int32_t> fileOf;
    std::optional<bool> sameForAll[2];
    std::unique_ptr<TPreparedQueries> queries;
    // The patients this export may write: when appending, the source whose
    // patients are decided against the file's.
    QSet<int32_t> exporting;
    std::optional<TDatabaseSide> mine;
    // The records this export walked (written, or found in the file).
    TransferFile::TNumbers walkedProtocols;
    TransferFile::TNumbers walkedTests;
    TransferFile::TNumbers walkedDiagnoses;
    // The next number free in the file and this database, by kind.
    QHash<int, int32_t> nextFree;
    QHash<int, QHash<int32_t, int32_t>> inFile;
    QString fileName;
    // The version text of the header: the file's own when appending, so
    // the header rewritten in place keeps its size.
    QString versionText;
    int64_t count = 0;
    int64_t total = 1;
};

namespace {

const QString kTransferFilter = QStringLiteral("Export Files (*.EXP)|*.EXP");

// Keeps the screen alive and lets Cancel be pushed.
void KeepAlive() { QCoreApplication::processEvents(); }

// The rows of a list that an export walks: all of them, or the current one.
QList<int32_t> WalkNumbers(bool all, const TPagedList& list) {
    if (all) return list.Numbers();
    if (list.IsEmpty()) return {};
    return {int32_t(list.CurrentKey())};
}

// Exports each number in turn until the operator cancels or a signal asks
// the program to end (seen by the events that KeepAlive lets in), keeping
// the screen alive between records.
void WalkEach(const QList<int32_t>& numbers, const TSQLBASE& base, const std::function<void(int32_t)>& one) {
    for (int32_t number : numbers) {
        if (base.Stopping()) break;
        one(number);
        KeepAlive();
    }
}

// Blanks what names the patient: names, hospital code, initials, title,
// street, zip code, telephone, referring doctor, the free-text comment and
// user fields; the alias number becomes 0. Date of birth, sex, town, state,
// country and the clinical fields stay.
void MakeAnonymous(TSUBJECTRECORD& record) {
    for (const TPatientColumn& column : AnonymisedPatientColumns())
        record.SetString(column.field, QString());
    record.SetInteger(TSUBJECTRECORD::AliasNumber, 0);
}

// The versions of each record type that this program reads.
bool KnownVersion(int type, int32_t version) {
    switch (type) {
        case TSUBJECTRECORD::kType: return version == 1 || version == 2;
        default: return version == 1;
    }
}

// The kind of the summary of a record type.
int CountKind(int type) {
    switch (type) {
        case TPROTOCOLRECORD::kType: return TExchangeCounts::Protocols;
        case TSUBJECTRECORD::kType: return TExchangeCounts::Patients;
        case TTESTRECORD::kType: return TExchangeCounts::Tests;
        case TDIAGNOSISRECORD::kType: return TExchangeCounts::Diagnoses;
        case TNORMALRECORD::kType: return TExchangeCounts::Normals;
        default: return TExchangeCounts::Reports;
    }
}

// What the operator calls a record of the type; "record" for a type this
// program does not know.
QString KindName(int type) {
    return type >= 32 && type <= 112 && type % 16 == 0 ? KindWord(TExchangeCounts::Kind(CountKind(type)))
                                                       : QStringLiteral("record");
}

// What an import is told when another station's save held that row:
// "Another station is saving patient 1-5; try again".
QString BusyRecordText(const TRowKey& row) {
    return QStringLiteral("Another station is saving %1 %2; try again")
        .arg(TableWord(row.table), RecordNumberText(int32_t(row.key)));
}

// The own number of a record of each type in its field list.
int NumberField(int type) {
    switch (type) {
        case TTESTRECORD::kType: return TTESTRECORD::TestRecordNumber;
        case TDIAGNOSISRECORD::kType: return TDIAGNOSISRECORD::RecordNumber;
        default: return 0;
    }
}

// The kinds of the data records of a transfer file, with their records'
// fields as their data modules map them.
struct TRecordKind {
    int type;
    std::span<const TFieldColumn> (*map)();
};
constexpr TRecordKind kRecordKinds[] = {
    {TPROTOCOLRECORD::kType, &TDMProtocol::FieldColumns},   {TSUBJECTRECORD::kType, &TDMSUBJECTS::FieldColumns},
    {TTESTRECORD::kType, &TDMTests::FieldColumns},          {TDIAGNOSISRECORD::kType, &TDMDIAGNOSIS::FieldColumns},
    {TNORMALRECORD::kType, &TDMNORMALS::FieldColumns},
};

// The data records of a file appended to, by what makes each itself (normal
// values carry no number of their own in the file: the key index lists
// theirs in the order they were written); its patients with their tests
// and their fields.
struct TFileRecords {
    TIdentityIndex same;
    TFilePatients patients;
};
TFileRecords ReadFileRecords(TRECORDSTREAM& stream, qint64 indexPosition, const TransferFile::TKeyIndex& index) {
    TFileRecords file;
    QList<QStringList> normals;
    if (!stream.seek(0)) throw ETAMRIXERROR(QStringLiteral("Stream Read Error"));
    TransferFile::ReadHeader(stream);
    const auto known = [&](int type, int32_t number, const QStringList& fields) {
        file.patients.Read(type, fields);
        if (type == TSUBJECTRECORD::kType) return;
        for (const TRecordKind& of : kRecordKinds) {
            if (of.type != type) continue;
            TRECORDCLASS record;
            for (int i = 0; i < fields.size(); ++i) record.SetString(i, fields.at(i));
            if (type == TNORMALRECORD::kType) record.SetInteger(TNORMALRECORD::RecordNumber, number);
            file.same.Add(TExchangeCounts::Kind(CountKind(of.type)), ColumnsOf(record, of.map()), number);
        }
    };
    while (stream.pos() < indexPosition) {
        const int type = stream.BeginReadRecord(-1);
        if (type == TNORMALRECORD::kType) {
            normals << stream.ReadFieldTexts();
        } else if (type == 32 || type == 48 || type == 64 || type == 80) {
            const QStringList fields = stream.ReadFieldTexts();
            known(type, fields.value(NumberField(type)).toInt(), fields);
        }
        stream.EndReadRecord();
    }
    if (normals.size() == index.normals.Count())
        for (qsizetype i = 0; i < normals.size(); ++i) known(TNORMALRECORD::kType, index.normals.Numbers().at(i), normals.at(i));
    return file;
}

// Who the patients of a transfer file are, and the moments of their tests.
TFilePatients PatientsOfFile(const QString& fileName, qint64 indexPosition) {
    TFilePatients file;
    TRECORDSTREAM stream(fileName, QIODevice::ReadOnly);
    TransferFile::ReadHeader(stream);
    while (stream.pos() < indexPosition) {
        const int type = stream.BeginReadRecord(-1);
        if ((type == TTESTRECORD::kType || type == TSUBJECTRECORD::kType) && KnownVersion(type, stream.RecordVersion()))
            file.Read(type, stream.ReadFieldTexts());
        stream.EndReadRecord();
    }
    return file;
}

}  // namespace

// ---- export ------------------------------------------------------------------------------------

void TSQLBASE::ExportStep() { ShowProgress(++FExport->count, FExport->total); }

TRECORDSTREAM* TSQLBASE::ExportStream() const { return FExport->stream; }

bool TSQLBASE::ExportToFile(const QString& fileName, bool append) {
    StartOperation();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TExportState state;
    FExport = &state;
    bool done = false;
    // Written beside the file under a hidden name (0600), so that no one
    // takes the records exported so far for a transfer file, and put in its
    // place when whole.
    TPartialFile temp;
    // The file the name leads to (a link stays a link); a name that leads
    // to anything but a file is refused.
    QString target;
    try {
        QString why;
        target = OutputFileTarget(fileName, &why);
        if (target.isEmpty()) throw ETAMRIXERROR(fileName + QStringLiteral(": ") + why);
        if (!temp.Create(target, &why)) throw ETAMRIXERROR(why);
        if (append && !CopyFileInto(fileName, temp.FileName(), &why))
            throw ETAMRIXERROR(fileName + QStringLiteral(": ") + why);
        TRECORDSTREAM stream(temp.FileName(), QIODevice::ReadWrite);
        state.stream = &stream;
        state.versionText = FRegistry.GetString(15);
        state.fileName = QFileInfo(fileName).fileName();
        if (append) {
            const TransferFile::THeader header = TransferFile::ReadHeader(stream);
            state.versionText = header.versionText;
            TransferFile::ReadIndex(stream, header.indexPosition, state.index);
            TFileRecords file = ReadFileRecords(stream, header.indexPosition, state.index);
            state.fileSame = std::move(file.same);
            state.filePatients = std::move(file.patients);
            state.queries = std::make_unique<TPreparedQueries>(Database());
            state.appending = true;
            if (!stream.seek(header.indexPosition)) throw ETAMRIXERROR(QStringLiteral("Stream Write Error"));
        } else {
            WriteTransferHeader(0);
        }
        const int32_t hidden = FRegistry.GetInteger(7);
        if (append) state.exporting = ExportedPatients();
        switch (FPage) {
            case 0:
                if (ProtocolAllRadio->GetDown()) state.total = Protocols().CountRows();
                ExportProtocols(ProtocolAllRadio->GetDown());
                break;
            case 1:
                state.total = TestAllRadio->GetDown() ? 3 * int64_t(Tests().CountRows()) : 3;
                ExportTests(TestAllRadio->GetDown(), TestAnonymityRadio->GetDown());
                break;
            case 2: {
                const bool all = SubjectAllRadio->GetDown();
                const bool tests = SubjectTestsRadio->GetDown();
                const bool anonymity = SubjectAnonymityRadio->GetDown();
                TNumberSet subjects;
                if (all) {
                    subjects = Subjects().SubjectNumbers();
                } else if (!Subjects().IsEmpty()) {
                    subjects.numbers = {Subjects().GetSubjectNumber()};
                }
                const auto count = [&](const QString& table) -> int64_t {
                    if (!subjects.HasNumbers()) return 0;
                    TSqlConditions where;
                    subjects.AddCondition(where, QStringLiteral("SUBJECT_NO"));
                    where.Add(QStringLiteral("DELETED = ?"), {hidden});
                    return ReadRows(FConnectionName,
                                    QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") +
                                        where.Text(),
                                    where.Values())
                        .value(0)
                        .value(0)
                        .toLongLong();
                };
                QList<int32_t> testNumbers;
                if (tests && subjects.HasNumbers()) {
                    TSqlConditions where;
                    subjects.AddCondition(where, QStringLiteral("SUBJECT_NO"));
                    where.Add(QStringLiteral("DELETED = ?"), {hidden});
                    for (const QSqlRecord& row :
                         ReadRows(FConnectionName,
                                  QStringLiteral("SELECT TEST_NO FROM TESTS WHERE ") + where.Text() +
                                      QStringLiteral(" ORDER BY SUBJECT_NO, TEST_DATE, TEST_NO"),
                                  where.Values()))
                        testNumbers << row.value(0).toInt();
                }
                const int64_t patients = all ? Subjects().TASUBJECTSGRID.CountQuietly() : 1;
                state.total = 1;
                if (all) {
                    state.total = count(QStringLiteral("DIAGNOSIS")) + patients;
                    if (tests) state.total += 2 * int64_t(testNumbers.size()) + patients;
                } else if (tests) {
                    state.total += 3 * int64_t(testNumbers.size());
                }
                if (tests) {
                    WalkEach(testNumbers, *this, [&](int32_t n) { ExportTest(anonymity, n); });
                    ExportDiagnoses();
                }
                ExportSubjects(all, anonymity);
                break;
            }
            case 3:
                if (NormalAllRadio->GetDown()) state.total = NormalCount();
                ExportNormals(NormalAllRadio->GetDown());
                break;
            default:
                break;
        }
        WriteKeyIndex();
        stream.Finish();
        stream.close();
        state.stream = nullptr;
        if (const int signal = TerminationSignal()) {
            qWarning().noquote() << QStringLiteral("Output File to %1 stopped at signal %2: the file was left as it was")
                                        .arg(fileName)
                                        .arg(signal);
        } else if (!FCancelled) {
            // The finished file, on the disk, takes the place of the old one
            // in one step.
            QString why;
            if (!temp.Commit(target, true, &why)) throw ETAMRIXERROR(why);
            done = true;
        }
    } catch (const ETAMRIXERROR& e) {
        QString text = e.Message();
        if (text.compare(QStringLiteral("Stream Write Error"), Qt::CaseInsensitive) == 0 ||
            text.startsWith(QStringLiteral("Error: Unable to write")))
            text = QStringLiteral("Export failed with a write error, Disk full?");
        QApplication::restoreOverrideCursor();
        TouchMessageDlg(this, QString(), text, 48);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    FExport = nullptr;
    ProgressGauge->SetIntegerProperty(0, done ? 1000 : 0);
    EndOperation();
    return done;
}

QSet<int32_t> TSQLBASE::ExportedPatients() {
    QSet<int32_t> patients;
    if (FPage == 2) {
        for (const int32_t patient : WalkNumbers(SubjectAllRadio->GetDown(), Subjects().TASUBJECTSGRID)) patients.insert(patient);
    } else if (FPage == 1) {
        // The patients of the tests walked.
        const QList<int32_t> tests = WalkNumbers(TestAllRadio->GetDown(), Tests().TATestGrid);
        for (qsizetype from = 0; from < tests.size(); from += TSqlConditions::kInListLimit) {
            TSqlConditions where;
            where.AddIn(QStringLiteral("TEST_NO"), NumberValues(tests.mid(from, TSqlConditions::kInListLimit)));
            for (const QSqlRecord& row : ReadRows(FConnectionName,
                                                  QStringLiteral("SELECT DISTINCT SUBJECT_NO FROM TESTS WHERE ") + where.Text(),
                                                  where.Values()))
                patients.insert(row.value(0).toInt());
        }
    }
    return patients;
}

int32_t TSQLBASE::PatientInFile(const TRECORDCLASS& record, std::span<const TFieldColumn> map, int32_t number) {
    TExportState& state = *FExport;
    const auto decided = state.fileOf.constFind(number);
    if (decided != state.fileOf.cend()) return *decided;
    // His group decided as a whole, this database's patients as the source
    // and the file's as where they come, the operator asked what the import
    // would ask; each is then written as answered (the file's patient he
    // is, or a record of his own).
    if (!state.mine)
        state.mine.emplace(*state.queries, QStringLiteral("*"), nullptr,
                           [&state](int32_t patient) { return state.exporting.contains(patient); });
    QSqlRecord start = PatientRowNumbered(*state.queries, number, QStringLiteral("*")).value(0);
    if (start.isEmpty()) {
        start = PatientRow([&] {
            QStringList fields;
            for (int i = 0; i < record.Count(); ++i) fields << record.GetString(i);
            return fields;
        }());
        start.setValue(QStringLiteral("SUBJECT_NO"), number);
    }
    const TPatientGroup gathered = GatherGroup(start, *state.mine, state.filePatients.Side());
    // A stored row as the record it would be written from.
    const auto recordOf = [&map](const QSqlRecord& row) {
        TSUBJECTRECORD of;
        for (const TFieldColumn& field : map) SetField(of, field, row.value(QLatin1String(field.column)));
        return of;
    };
    QSet<QString> moments;
    QStringList columns;
    for (const TFieldColumn& field : map) {
        columns << QLatin1String(field.column);
        if (field.kind == TFieldKind::Date) moments.insert(QLatin1String(field.column));
    }
    TMomentGroup group;
    // This database's records as they would be written.
    QHash<int32_t, TSUBJECTRECORD> written;
    for (auto it = gathered.source.cbegin(); it != gathered.source.cend(); ++it) {
        if (state.fileOf.contains(it.key())) continue;
        TSUBJECTRECORD of = recordOf(it->row);
        of.SetInteger(TSUBJECTRECORD::RecordNumber, it.key());
        const TPatientIdentity identity = TPatientIdentity::FromColumns(ColumnsOf(of, map));
        if (state.anonymity) MakeAnonymous(of);
        written.insert(it.key(), of);
        group.source << TMomentRecord{it.key(), identity, state.mine->TestsOf(it.key(), identity.entered)};
    }
    // Identical: every field he would bring, as he would be written, his
    // number aside (the decision counts only those of the same names, so
    // only those of his names and moment of last change are compared).
    const auto names = [](const TSUBJECTRECORD& of) {
        return std::pair{PlainNames(of.GetString(TSUBJECTRECORD::FamilyName), of.GetString(TSUBJECTRECORD::FirstName)),
                         of.GetString(TSUBJECTRECORD::LastUpdated)};
    };
    // The file's records by what the test compares, each with its names.
    QHash<int32_t, std::pair<TPlainNames, QString>> near;
    TComeAgainIndex index(columns, QStringLiteral("SUBJECT_NO"), moments);
    for (auto it = gathered.here.cbegin(); it != gathered.here.cend(); ++it) {
        const TSUBJECTRECORD of = FromFields<TSUBJECTRECORD>(state.filePatients.Fields(it.key()));
        near.insert(it.key(), names(of));
        index.Add(it.key(), ColumnMap(of, map));
        group.here << it->record;
    }
    for (auto mine = written.cbegin(); mine != written.cend(); ++mine) {
        const auto his = names(*mine);
        for (const int32_t file : index.Find(ColumnMap(*mine, map)))
            if (near.value(file) == his) group.identical.insert({mine.key(), file});
    }
    TMomentDecider decider(group, {}, [this] {
        KeepAlive();
        return Stopping();
    });
    const auto ask = [&](const TMomentQuestion& question, const TRecordPlacer::TConflict& conflict, bool& forAll) {
        QApplication::restoreOverrideCursor();
        const TRecordPlacer::TSamePatient answer =
            AskSamePatient(this, conflict, state.fileName, QStringLiteral("appended"), forAll);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (answer == TRecordPlacer::TSamePatient::Stop)
            throw ETAMRIXERROR(QStringLiteral("Output File was stopped at patient %1, %2: %3 was left as it was")
                                   .arg(RecordNumberText(question.source), conflict.incoming.Text(), state.fileName));
        return answer;
    };
    // Stopped (Cancel, a signal): the export ends at its next record, and
    // the file is left as it was.
    if (!AskSamePatients(decider, group, state.sameForAll, ask)) return 0;
    for (const TMomentDecision::TPerson& person : decider.Decision().persons)
        for (const int32_t own : person.records) state.fileOf.insert(own, person.here);
    return state.fileOf.value(number);
}

bool TSQLBASE::ExportUnlessInFile(int kind, TRECORDCLASS& record, std::span<const TFieldColumn> map, int32_t number,
                                  bool read, const QString& what, const std::function<void()>& write) {
    if (!read) throw ETAMRIXERROR(QStringLiteral("The %1 %2 could not be read").arg(what, RecordNumberText(number)));
    if (InFileAlready(kind, record, map, number)) return false;
    TExportState& state = *FExport;
    const TransferFile::TNumbers* listed = kind == TExchangeCounts::Patients    ? &state.index.subjects
                                           : kind == TExchangeCounts::Protocols ? &state.index.protocols
                                           : kind == TExchangeCounts::Tests     ? &state.index.tests
                                           : kind == TExchangeCounts::Diagnoses ? &state.index.diagnoses
                                                                                : &state.index.normals;
    if (state.appending && listed->Contains(number)) {
        // Past every number of the file's and of this database's.
        int32_t& next = state.nextFree[kind];
        if (next == 0) {
            next = std::max(number, *std::max_element(listed->Numbers().begin(), listed->Numbers().end()));
            const QVariant highest = ReadRows(FConnectionName, QStringLiteral("SELECT MAX(%1) FROM %2")
                                                                   .arg(KindKey(TExchangeCounts::Kind(kind)),
                                                                        KindTable(TExchangeCounts::Kind(kind))),
                                              {}, 1)
                                         .value(0)
                                         .value(0);
            next = std::max(next, highest.toInt()) + 1;
        }
        const int32_t free = next++;
        // A normal value carries no number of its own in the file: the key
        // index alone lists it under the free one.
        if (kind != TExchangeCounts::Normals)
            for (const TFieldColumn& field : map)
                if (QLatin1String(field.column) == KindKey(TExchangeCounts::Kind(kind))) record.SetInteger(field.field, free);
        state.inFile[kind].insert(number, free);
    }
    write();
    return true;
}

int32_t TSQLBASE::NumberInFile(int kind, int32_t number) const {
    return FExport->inFile.value(kind).value(number, number);
}

bool TSQLBASE::InFileAlready(int kind, TRECORDCLASS& record, std::span<const TFieldColumn> map, int32_t number) {
    TExportState& state = *FExport;
    // Its links to records the file holds under other numbers, as there.
    for (const TFieldColumn& field : map) {
        const QLatin1String column(field.column);
        for (const auto of : {TExchangeCounts::Patients, TExchangeCounts::Protocols, TExchangeCounts::Tests}) {
            if (of == kind || column != KindKey(of)) continue;
            const auto it = state.inFile[of].constFind(record.GetInteger(field.field));
            if (it != state.inFile[of].constEnd()) record.SetInteger(field.field, *it);
        }
    }
    if (!state.appending) return false;
    // Under its own number (which a normal value's record does not carry).
    const TColumnValue fields = ColumnsOf(record, map);
    const QString key = KindKey(TExchangeCounts::Kind(kind));
    const TColumnValue columns = [&](const QString& column) { return column == key ? QVariant(number) : fields(column); };
    const int32_t there = kind == TExchangeCounts::Patients
                              ? PatientInFile(record, map, number)
                              : state.fileSame.FindSame(TExchangeCounts::Kind(kind), columns);
    if (there == 0) return false;
    if (there != number) state.inFile[kind].insert(number, there);
    return true;
}

void TSQLBASE::WriteTransferHeader(int32_t indexPosition) {
    TransferFile::WriteHeader(*FExport->stream,
                              TransferFile::THeader{indexPosition, FExport->versionText, FRegistry.GetInteger(5)});
}

void TSQLBASE::WriteKeyIndex() {
    TRECORDSTREAM& stream = *FExport->stream;
    const int32_t position = TransferFile::WriteIndex(stream, FExport->index);
    if (!stream.seek(0)) throw ETAMRIXERROR(QStringLiteral("Stream Write Error"));
    WriteTransferHeader(position);
}

void TSQLBASE::ExportProtocols(bool all) {
    if (Stopping()) return;
    WalkEach(WalkNumbers(all, Protocols().TAProtocolGrid), *this, [&](int32_t n) { ExportProtocol(n); });
}

void TSQLBASE::ExportProtocol(int32_t protocolNumber) {
    TExportState& state = *FExport;
    // Once per export: found in the file appended to by what makes it
    // itself, else written.
    if (!state.walkedProtocols.Contains(protocolNumber) && Protocols().OpenProtocol(protocolNumber, false)) {
        state.walkedProtocols.Add(protocolNumber);
        TPROTOCOLRECORD record;
        TTempFilesGuard cleanup{record};
        if (ExportUnlessInFile(TExchangeCounts::Protocols, record, TDMProtocol::FieldColumns(), protocolNumber,
                               Protocols().CopyToRecord(record), QStringLiteral("protocol"),
                               [&] { Protocols().ExportRecord(record, *state.stream); }))
            state.index.protocols.Add(NumberInFile(TExchangeCounts::Protocols, protocolNumber));
    }
    ExportStep();
}

void TSQLBASE::ExportTests(bool all, bool anonymity) {
    if (Stopping()) return;
    WalkEach(WalkNumbers(all, Tests().TATestGrid), *this, [&](int32_t n) { ExportTest(anonymity, n); });
    ExportDiagnoses();
}

void TSQLBASE::ExportTest(bool anonymity, int32_t testNumber) {
    TExportState& state = *FExport;
    // Once per export: found in the file appended to by what makes it
    // itself (its patient as the file holds him, its moment), else written.
    if (!state.walkedTests.Contains(testNumber) && Tests().OpenTest(testNumber, false)) {
        state.walkedTests.Add(testNumber);
        // The patient and the protocol go first, the first time each is met.
        ExportSubject(anonymity, Tests().TATest.Value(QStringLiteral("SUBJECT_NO")).toInt());
        ExportProtocol(Tests().TATest.Value(QStringLiteral("PROTOCOL_NO")).toInt());
        TTESTRECORD record;
        TTempFilesGuard cleanup{record};
        if (ExportUnlessInFile(TExchangeCounts::Tests, record, TDMTests::FieldColumns(), testNumber,
                               Tests().CopyToRecord(record), QStringLiteral("test"),
                               [&] { Tests().ExportRecord(record, *state.stream); }))
            state.index.tests.Add(NumberInFile(TExchangeCounts::Tests, testNumber));
    }
    ExportStep();
}

void TSQLBASE::ExportSubjects(bool all, bool anonymity) {
    if (Stopping()) return;
    WalkEach(WalkNumbers(all, Subjects().TASUBJECTSGRID), *this, [&](int32_t n) { ExportSubject(anonymity, n); });
    ExportDiagnoses();
}

void TSQLBASE::ExportSubject(bool anonymity, int32_t subjectNumber) {
    TExportState& state = *FExport;
    // Once per export.
    if (state.exportedSubjects.Contains(subjectNumber)) {
        ExportStep();
        return;
    }
    state.anonymity = anonymity;
    if (Subjects().OpenSubject(subjectNumber, false)) {
        TSUBJECTRECORD record;
        // Found in the file appended to by the matcher, else written: what
        // it cannot tell apart is a record of its own, which the station
        // that imports the file puts to its owner.
        if (ExportUnlessInFile(TExchangeCounts::Patients, record, TDMSUBJECTS::FieldColumns(), subjectNumber,
                               Subjects().CopyToRecord(record), QStringLiteral("patient"), [&] {
                                   if (anonymity) MakeAnonymous(record);
                                   Subjects().WriteToStream(record, *state.stream);
                               }))
            state.index.subjects.Add(NumberInFile(TExchangeCounts::Patients, subjectNumber));
        state.exportedSubjects.Add(subjectNumber);
    }
    ExportStep();
}

void TSQLBASE::ExportDiagnoses() {
    TExportState& state = *FExport;
    if (Stopping() || state.exportedSubjects.Count() == 0) return;
    // Few patients are named in the query; for many, the diagnoses are
    // picked out of all of them.
    const QList<int32_t>& subjects = state.exportedSubjects.Numbers();
    const bool named = subjects.size() <= TSqlConditions::kInListLimit;
    TSqlConditions where;
    if (named) where.AddIn(QStringLiteral("SUBJECT_NO"), NumberValues(subjects));
    where.Add(QStringLiteral("DELETED = ?"), {FRegistry.GetInteger(7)});
    const QList<QSqlRecord> rows =
        ReadRows(FConnectionName,
                 QStringLiteral("SELECT DIAGNOSIS_NO, SUBJECT_NO, DIAGNOSIS_CODE FROM DIAGNOSIS WHERE ") + where.Text() +
                     QStringLiteral(" ORDER BY SUBJECT_NO, DIAGNOSIS_CODE"),
                 where.Values());
    for (const QSqlRecord& row : rows) {
        if (Stopping()) break;
        if (!named && !state.exportedSubjects.Contains(row.value(1).toInt())) continue;
        const int32_t number = row.value(0).toInt();
        // Once per export: found in the file by its patient and code, else
        // written.
        if (!state.walkedDiagnoses.Contains(number)) {
            state.walkedDiagnoses.Add(number);
            if (WriteDiagnosisRecord(number))
                state.index.diagnoses.Add(NumberInFile(TExchangeCounts::Diagnoses, number));
        }
        ExportStep();
        KeepAlive();
    }
}

void TSQLBASE::ExportNormals(bool all) {
    if (Stopping()) return;
    WalkEach(NormalNumbers(all), *this, [&](int32_t n) { ExportNormal(n); });
}

void TSQLBASE::ExportNormal(int32_t normalNumber) {
    // Found in the file appended to by what makes it itself, else written.
    if (WriteNormalRecord(normalNumber))
        FExport->index.normals.Add(NumberInFile(TExchangeCounts::Normals, normalNumber));
    ExportStep();
}

// ---- import ------------------------------------------------------------------------------------

namespace {

const QString kOtherStationImporting =
    QStringLiteral("Another station is importing these records into this database; try again when it has finished");

const TFieldColumn* FieldOf(std::span<const TFieldColumn> map, const QString& column) {
    for (const TFieldColumn& field : map)
        if (column == QLatin1String(field.column)) return &field;
    return nullptr;
}

}  // namespace

void TSQLBASE::NoteOtherStationImporting() {
    if (FImport) FImport->otherStation = true;
}

void TSQLBASE::NoteRowHeld(const ERowBusy& busy) {
    if (!FImport) return;
    FImport->held = busy.Row();
    FImport->heldAfresh = busy.Afresh();
}

void TSQLBASE::ClaimImport() {
    // The records another station's save kept from an earlier run are held
    // first, as that save holds them: waited for, and the run begun afresh
    // when that save came first.
    try {
        LockRows(FConnectionName, FImportHolds, true);
    } catch (const ERowBusy& e) {
        throw ETAMRIXERROR(BusyRecordText(e.Row()));
    }
    // Databases made from an older template have no such table: their
    // imports are not kept apart.
    if (Database().record(QStringLiteral("TRANSFERLOCK")).isEmpty()) return;
    // The other station's import is waited for a moment only, by a wait
    // that writes nothing: a claim cancelled while it waited for the row
    // would leave an unreachable copy of it behind. (The claim itself waits
    // only for an import claimed at that very moment, and is not cancelled.)
    try {
        WaitForRow(Database(), QStringLiteral("TRANSFERLOCK"), QStringLiteral("LOCK_NO"), 1);
    } catch (const ERowBusy&) {
        throw ETAMRIXERROR(kOtherStationImporting);
    }
    bool claimed = false;
    TEngineRefusal refusal;
    {
        QSqlQuery query(Database());
        claimed = query.exec(QStringLiteral("UPDATE TRANSFERLOCK SET LAST_IMPORT = CURRENT_TIMESTAMP"));
        if (!claimed) refusal = RefusalOf(Database(), query.lastError());
        query.finish();
    }
    if (claimed) return;
    // Another station's claim, committed or held, refuses this one.
    const TRefusalKind kind = KindOf(refusal);
    if (kind == TRefusalKind::Conflict || kind == TRefusalKind::KeyTaken)
        throw ETAMRIXERROR(kOtherStationImporting);
    throw ETAMRIXERROR(QStringLiteral("The import could not begin: ") +
                       SaveRefused(QStringLiteral("TRANSFERLOCK"), refusal).Message());
}

int32_t TSQLBASE::ImportPlaced(int kind, TRECORDCLASS& record, std::span<const TFieldColumn> map, int numberField,
                               const std::function<int32_t(bool overwrite)>& save,
                               const std::function<bool(int32_t number)>& loadStored) {
    TImportState& state = *FImport;
    // The record as columns, in the shape its data module maps.
    std::shared_ptr<TRecordPlacer::TShape>& shape = state.shapes[kind];
    if (!shape) {
        QStringList columns;
        for (const TFieldColumn& field : map) columns << QLatin1String(field.column);
        shape = std::make_shared<TRecordPlacer::TShape>(columns);
    }
    QVariantList values;
    for (const TFieldColumn& field : map) values << ColumnValueOf(record, field);
    TRecordPlacer::TRow row(*shape, values);
    const auto of = TExchangeCounts::Kind(kind);
    const TRecordPlacer::TPlacement placement = state.placer->Place(of, row);
    switch (placement.action) {
        case TRecordPlacer::TPlacement::LeftOut: return -1;
        case TRecordPlacer::TPlacement::Unchanged: return placement.number;
        case TRecordPlacer::TPlacement::Stop:
            // Cancel at the newer-record question keeps what came before;
            // Cancel at a patient entered at the same moment adds nothing.
            if (FOperatorStopped) return 0;
            throw ETAMRIXERROR(QStringLiteral("The import was stopped at patient %1, %2")
                                   .arg(RecordNumberText(placement.source),
                                        TPatientIdentity::FromColumns(row.Reader()).Text()));
        case TRecordPlacer::TPlacement::Write: break;
    }
    const auto take = [&](const QStringList& columns) {
        for (const QString& column : columns)
            if (const TFieldColumn* field = FieldOf(map, column)) SetField(record, *field, row.Value(column));
    };
    if (placement.filling) {
        // The stored patient as it is, with what he lacks from this one.
        if (!loadStored || !loadStored(placement.number))
            throw ETAMRIXERROR(QStringLiteral("The stored record %1 could not be read").arg(RecordNumberText(placement.number)));
        take(placement.columns);
    } else {
        take(row.Changed());
    }
    record.SetInteger(numberField, placement.number);
    const int failures = FFailedSaves;
    const int32_t saved = save(placement.existing);
    if (saved <= 0) {
        // A test that the database's NEWTEST would not take (it said why):
        // left out and counted, and the import goes on.
        if (kind == TExchangeCounts::Tests && saved == 0 && FFailedSaves == failures && !FOperatorStopped &&
            !state.otherStation) {
            state.placer->Placed(of, row, placement, 0, false);
            return -1;
        }
        return saved;
    }
    state.placer->Placed(of, row, placement, saved, FLastSaveWritten);
    return saved;
}

bool TSQLBASE::ImportFromFile(const QString& fileName) {
    // An import that another station's save kept from a record waits for
    // that save and begins afresh holding the record first, as a save does,
    // while the stations' turns last and the operator was asked nothing.
    FImportHolds.clear();
    QElapsedTimer turns;
    turns.start();
    bool again = true;
    bool result = false;
    while (again) result = ImportOnce(fileName, turns, again);
    FImportHolds.clear();
    return result;
}

bool TSQLBASE::ImportOnce(const QString& fileName, const QElapsedTimer& turns, bool& again) {
    again = false;
    const int asked = FQuestionsAsked;
    ResetOverwriteAnswer();
    FOperatorStopped = false;
    TImportState state;
    FImport = &state;
    StartOperation();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool result = false;
    FImporting = true;
    const std::unique_ptr<bool, void (*)(bool*)> importing(&FImporting, [](bool* on) { *on = false; });
    // The records here are searched as they were before the import, through
    // a connection of its own that does not see what the import writes.
    static int serial = 0;
    const QString lookupName = QStringLiteral("TAMRIXIMPORTLOOKUP-%1").arg(++serial);
    try {
        TRECORDSTREAM stream(fileName, QIODevice::ReadOnly);
        const qint64 size = stream.size();
        // A transfer file starts with its header, which points at the key
        // index at its end: a file cut short loses the index.
        const TransferFile::THeader header = TransferFile::ReadHeader(stream);
        if (header.indexPosition < TRECORDSTREAM::kHeaderSize || header.indexPosition >= size)
            throw ETAMRIXERROR(QStringLiteral("The transfer file ") + QFileInfo(fileName).fileName() +
                               QStringLiteral(" ends before its key index, it may be truncated or damaged; "
                                              "nothing was imported"));
        TDatabaseTransaction unit(FConnectionName);
        // The placer and its connection end before the import's transaction.
        struct TLookupEnd {
            TImportState& state;
            QString name;
            ~TLookupEnd() {
                state.placer.reset();
                {
                    QSqlDatabase db = QSqlDatabase::database(name, false);
                    if (db.isOpen()) {
                        db.rollback();
                        db.close();
                    }
                }
                QSqlDatabase::removeDatabase(name);
            }
        } lookupEnd{state, lookupName};
        ClaimImport();
        // The saves the records go through prepare their statements once
        // for the run (after the claim, which may begin the unit afresh).
        std::optional<TKeptStatements> kept(std::in_place, FConnectionName);
        QSqlDatabase lookup = CloneConnection(lookupName);
        if (!lookup.open() || !lookup.transaction())
            throw ETAMRIXERROR(QStringLiteral("The import could not begin: ") + SqlErrorText(lookup.lastError()));
        TRecordPlacer::TQuestions questions;
        questions.samePatient = [this](const TRecordPlacer::TConflict& conflict, bool& forAll) {
            ++FQuestionsAsked;
            QApplication::restoreOverrideCursor();
            const TRecordPlacer::TSamePatient answer =
                AskSamePatient(this, conflict, QStringLiteral("this database"), QStringLiteral("added"), forAll);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (const int signal = TerminationSignal()) throw EImportStop(ImportSignalText(signal));
            return answer;
        };
        // The file's patients and the tests it brings of each, read from
        // it once, when first asked.
        auto ofFile = std::make_shared<std::optional<TFilePatients>>();
        questions.source = [ofFile, fileName, header]() -> TPatientSide& {
            if (!*ofFile) *ofFile = PatientsOfFile(fileName, header.indexPosition);
            return (*ofFile)->Side();
        };
        // A long decision keeps the screen alive, and sees a signal.
        questions.stopping = [] {
            KeepAlive();
            return TerminationSignal() != 0;
        };
        questions.olderRecord = [this](TExchangeCounts::Kind kind) {
            int32_t result = 1;
            QApplication::restoreOverrideCursor();
            const bool over = ConfirmOverwriteNewer(RecordWord(kind), result);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return over ? TRecordPlacer::TOlder::WriteOver
                        : result == 0 ? TRecordPlacer::TOlder::Stop : TRecordPlacer::TOlder::Keep;
        };
        state.placer = std::make_unique<TRecordPlacer>(Database(), lookup, questions);
        state.placer->Begin();
        int record = 1;
        while (stream.pos() < size && !FCancelled) {
            const qint64 at = stream.pos();
            ++record;
            int type = -1;
            try {
                // A signal stops the import at its next record, as a
                // failure does: nothing of it stays.
                if (const int signal = TerminationSignal()) throw EImportStop(ImportSignalText(signal));
                type = stream.BeginReadRecord(-1);
                const int32_t version = stream.RecordVersion();
                // What the record can take, before it takes it: its files,
                // written as they stand, into the temporary folder and then
                // into the database.
                CheckImportRoom(stream.BodyLength(), stream.BodyLength());
                stream.RestartRecord();
                const int failures = FFailedSaves;
                int32_t saved = -1;
                switch (type) {
                    case 32:
                    case 48:
                    case 64:
                    case 80:
                    case 96:
                    case 112:
                        if (!KnownVersion(type, version)) {
                            // Versions this program does not know are passed
                            // over, and counted.
                            ++state.placer->Counts()[TExchangeCounts::Kind(CountKind(type))].leftOut;
                            stream.BeginReadRecord(type);
                            stream.EndReadRecord();
                            break;
                        }
                        saved = type == 32   ? ImportProtocol(stream)
                                : type == 48 ? ImportSubject(stream)
                                : type == 64 ? ImportTest(stream)
                                : type == 80 ? ImportDiagnosis(stream)
                                : type == 96 ? ImportNormal(stream)
                                             : ImportReport(stream);
                        if (saved == 0) {
                            if (state.held) throw ETAMRIXERROR(BusyRecordText(*state.held));
                            if (state.otherStation) throw ETAMRIXERROR(kOtherStationImporting);
                            // Only the operator's own Cancel keeps what came
                            // before; any other stop leaves nothing half done.
                            if (FFailedSaves != failures || !FOperatorStopped)
                                throw ETAMRIXERROR(QStringLiteral("The record could not be saved"));
                            FCancelled = true;
                        }
                        break;
                    case TransferFile::kHeaderType:
                    case TransferFile::kIndexType:
                        stream.BeginReadRecord(type);
                        stream.EndReadRecord();
                        break;
                    default:
                        // A foreign file shows the record stream's own error.
                        stream.BeginReadRecord(type);
                        throw ETAMRIXERROR(QStringLiteral("Unknown record type ") + QString::number(type) +
                                           QStringLiteral(" encountered in import file"));
                }
                stream.EndReadRecord();
            } catch (const ETAMRIXERROR& e) {
                // Whatever a signal met on the way (a question it ended, a
                // save it cut short), the import stopped because of it.
                const int signal = TerminationSignal();
                throw ETAMRIXERROR((signal ? ImportSignalText(signal) : e.Message()) +
                                   QStringLiteral("\n(record %1, %2 at byte %3 of %4; nothing was imported)")
                                                     .arg(record)
                                                     .arg(type < 0 ? QStringLiteral("record") : KindName(type))
                                                     .arg(at)
                                                     .arg(QFileInfo(fileName).fileName()));
            }
            ShowProgress(stream.pos(), size);
            KeepAlive();
        }
        const QString summary = state.placer->Counts().Text();
        // Where each patient of the file went, and this run's answers
        // "another", kept with what the run wrote.
        if (!FCancelled) state.placer->KeepAnswers();
        state.placer->End();
        kept.reset();
        unit.Commit();
        result = !FCancelled;
        QApplication::restoreOverrideCursor();
        // A finished import is told with the information icon; one that
        // was stopped, with what it brought, as a warning.
        TouchMessageDlg(this, QString(),
                        QStringLiteral("Records of %1 in this database:\n").arg(QFileInfo(fileName).fileName()) +
                            summary,
                        FCancelled ? 48 : 64);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } catch (const ETAMRIXERROR& e) {
        if (TerminationSignal())
            qWarning().noquote() << QStringLiteral("Transfer In of %1 rolled back: %2").arg(fileName, e.Message());
        again = state.held && state.heldAfresh && !TerminationSignal() && FQuestionsAsked == asked &&
                turns.elapsed() < LockTurnsLimit();
        if (again) {
            if (!FImportHolds.contains(*state.held)) FImportHolds << *state.held;
        } else {
            QApplication::restoreOverrideCursor();
            TouchMessageDlg(this, QString(), e.Message(), 48);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }
    FImport = nullptr;
    ProgressGauge->SetIntegerProperty(0, result ? 1000 : 0);
    EndOperation();
    return result;
}

qint64 TSQLBASE::ImportReserve(qint64 fileSystemSize) { return std::max(qint64(1) << 30, fileSystemSize / 20); }

void TSQLBASE::CheckImportRoom(qint64 toTemp, qint64 toDatabase) const {
    const auto check = [](const QString& what, const QString& folder, qint64 bytes) {
        const TDiskSpace space = DiskSpace(folder);
        if (space.available < 0 || space.total < 0) return;
        const qint64 reserve = ImportReserve(space.total);
        if (space.available - bytes >= reserve) return;
        throw EImportStop(QStringLiteral("The import was stopped before the disk of %1 (%2) ran short: %3 MiB are "
                                         "free, %4 MiB were to be written and %5 MiB are kept free")
                              .arg(what, QDir::toNativeSeparators(folder))
                              .arg(space.available >> 20)
                              .arg((bytes + (1 << 20) - 1) >> 20)
                              .arg(reserve >> 20));
    };
    check(QStringLiteral("the temporary files"), PrivateTempFolder(), toTemp);
    const TDatabaseTarget target = Target();
    if (!target.server && !target.localFile.isEmpty())
        check(QStringLiteral("the database"), QFileInfo(target.localFile).absolutePath(), toDatabase);
}

int32_t TSQLBASE::ImportProtocol(TRECORDSTREAM& stream) {
    TPROTOCOLRECORD record;
    TTempFilesGuard cleanup{record};
    if (!Protocols().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    CheckIncomingFields(record, TDMProtocol::FieldColumns(), {"PROTOCOL_NO"});
    return ImportPlaced(TExchangeCounts::Protocols, record, TDMProtocol::FieldColumns(), TPROTOCOLRECORD::RecordNumber,
                        [&](bool overwrite) { return Protocols().SaveProtocol(record, overwrite); });
}

int32_t TSQLBASE::ImportSubject(TRECORDSTREAM& stream) {
    TSUBJECTRECORD record;
    if (!Subjects().ReadFromStream(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    CheckIncomingFields(record, TDMSUBJECTS::FieldColumns(), {"SUBJECT_NO"});
    return ImportPlaced(
        TExchangeCounts::Patients, record, TDMSUBJECTS::FieldColumns(), TSUBJECTRECORD::RecordNumber,
        [&](bool overwrite) { return Subjects().SaveSubject(record, overwrite); },
        [&](int32_t number) { return Subjects().OpenSubject(number, false) && Subjects().CopyToRecord(record); });
}

int32_t TSQLBASE::ImportTest(TRECORDSTREAM& stream) {
    // A fresh record each time: a file slot of the one before must never be
    // stored with this test.
    TTESTRECORD record;
    TTempFilesGuard cleanup{record};
    if (!Tests().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    // A test without a protocol (0, as one of a legacy database is written)
    // is read as such: the placing leaves it out and counts it.
    CheckIncomingFields(record, TDMTests::FieldColumns(), {"TEST_NO", "SUBJECT_NO"}, {"PROTOCOL_NO"});
    return ImportPlaced(TExchangeCounts::Tests, record, TDMTests::FieldColumns(), TTESTRECORD::TestRecordNumber,
                        [&](bool overwrite) { return Tests().SaveTest(record, overwrite); });
}

// ---- buttons -----------------------------------------------------------------------------------

void TSQLBASE::ImportButtonPush() {
    if (RefuseWithoutRights()) return;
    QString file;
    if (!BrowseForFile(QStringLiteral("Transfer Record(s) from File to Current Database"), file, true,
                       QStringLiteral("Transfer"), QStringLiteral(".EXP"), QString(),
                       OutputFolder(FRegistry.GetString(20)), QStringLiteral("Import Files (*.EXP)|*.EXP")))
        return;
    SetConnected(true);
    if (!IsConnected()) return;
    // A file written under this station's site: said before the import
    // starts. (A file that cannot be read is reported by the import.)
    const int32_t site = FRegistry.GetInteger(5);
    bool sameSite = false;
    try {
        TRECORDSTREAM stream(file, QIODevice::ReadOnly);
        sameSite = TransferFile::ReadHeader(stream).site == site;
    } catch (const ETAMRIXERROR&) {
        sameSite = false;
    }
    if (sameSite && !SiteCheck::ConfirmSameSite(this, file, site, 0)) return;
    repaint();
    FCancelled = false;
    if (ImportFromFile(file)) done(1);
}

void TSQLBASE::ExportButtonPush() {
    QString file;
    if (!BrowseForFile(QStringLiteral("Transfer Record(s) from Current Database to File"), file, false,
                       QStringLiteral("Transfer"), QStringLiteral(".EXP"),
                       DateTimeToQt(NowDateTime()).date().toString(QStringLiteral("yyyyMMdd")),
                       OutputFolder(FRegistry.GetString(20)), kTransferFilter))
        return;
    bool append = false;
    if (QFileInfo::exists(file)) {
        // Set 14: "Append" 1, "Cancel" 2, "Overwrite" 3; Append the default.
        const int answer = TouchMessageDlg(
            this, QString(),
            QStringLiteral("File already exists, do you want to overwrite it, or append the data to the end"),
            14 | mfIconQuestion | mfDefaultLeft);
        if (answer != 1 && answer != 3) return;
        append = answer == 1;
    }
    SetConnected(true);
    if (!IsConnected()) return;
    repaint();
    FCancelled = false;
    if (!ExportToFile(file, append)) return;
    const QString note = OutputFolderNote(FRegistry.GetString(20), file);
    TouchMessageDlg(this, QString(),
                    FileWrittenText(QStringLiteral("The records were"), QStringLiteral("transfer file"), file) +
                        (note.isEmpty() ? QString() : QLatin1Char('\n') + note),
                    mfIconInformation);
    done(1);
}
