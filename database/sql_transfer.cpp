// Transfer files: the export walk behind Output File, the import behind
// Transfer In, and the two buttons.
#include "core/database_records.h"
#include "core/date_time.h"
#include "core/program_folder.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/data_module_support.h"
#include "database/database_transaction.h"
#include "database/import_stop.h"
#include "database/paged_list.h"
#include "database/patient_identity.h"
#include "database/protocol_module.h"
#include "database/sql_base.h"
#include "database/sql_conditions.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "database/transfer_file.h"
#include "platform/disk_space.h"
#include "platform/temp_folder.h"
#include "platform/termination_signals.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_radio.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>

// The state of one export. It lives on ExportToFile's stack and the Export... methods reach it
// through FExport, so it is valid only during that call.
struct TSQLBASE::TExportState {
    // The stream on the temporary file; it is null again once the file is finished.
    TRECORDSTREAM* stream = nullptr;
    // The numbers already written, kind by kind. A record met twice, such as a patient with
    // several tests, is written once, and this is the index written at the end of the file.
    TransferFile::TKeyIndex index;
    // The version text of the header: the file's own when appending, so
    // the header rewritten in place keeps its size.
    QString versionText;
    // The progress steps made. total stays 1 when a page leaves it unset.
    int64_t count = 0;
    int64_t total = 1;
};

namespace {

// The filter, in the browser's "description|pattern" form.
const QString kTransferFilter = QStringLiteral("Export Files (*.EXP)|*.EXP");

// A folder of the settings for the file browser: the setting's folder when
// it is one, else the program folder.
QString ExportFolder(const QString& setting) {
    // A relative setting is taken from the program folder. A setting that does not convert, or
    // does not name an existing folder, gives the program folder.
    bool ok = false;
    QString local = SettingsPathToLocal(setting, &ok);
    if (ok && !local.isEmpty() && QFileInfo(local).isRelative()) local = QDir(ProgramFolder()).filePath(local);
    return ok && QFileInfo(local).isDir() ? QDir::cleanPath(local) : ProgramFolder();
}

// Keeps the screen alive and lets Cancel be pushed.
void KeepAlive() { QCoreApplication::processEvents(); }

// Whether the walk of an export stops: Cancel, or a signal that asks the
// program to end (seen by the events that KeepAlive lets in).
bool Stopped(bool cancelled) { return cancelled || TerminationSignal() != 0; }

// The rows of a list that an export walks: all of them, or the current one.
QList<int32_t> WalkNumbers(bool all, const TPagedList& list) {
    // Without All, only the current row's key is walked; an empty list gives no numbers.
    if (all) return list.Numbers();
    if (list.IsEmpty()) return {};
    return {int32_t(list.CurrentKey())};
}

// Exports each number in turn until the operator cancels, keeping the
// screen alive between records.
void WalkEach(const QList<int32_t>& numbers, const bool& cancelled, const std::function<void(int32_t)>& one) {
    // cancelled is a reference, so a Cancel handled during KeepAlive is seen before the next
    // record. A push of Cancel therefore ends the walk after the current record.
    for (int32_t number : numbers) {
        if (Stopped(cancelled)) break;
        one(number);
        KeepAlive();
    }
}

// Blanks what names the patient: names, hospital code, initials, title,
// street, zip code, telephone, referring doctor, the free-text comment and
// user fields; the alias number becomes 0. Date of birth, sex, town, state,
// country and the clinical fields stay.
void MakeAnonymous(TSUBJECTRECORD& record) {
    for (int field : {TSUBJECTRECORD::FamilyName, TSUBJECTRECORD::FirstName, TSUBJECTRECORD::HospitalCode,
                      TSUBJECTRECORD::Initials, TSUBJECTRECORD::Title, TSUBJECTRECORD::Street, TSUBJECTRECORD::ZipCode,
                      TSUBJECTRECORD::Telephone, TSUBJECTRECORD::ReferringDoctor, TSUBJECTRECORD::Comment,
                      TSUBJECTRECORD::UserField1, TSUBJECTRECORD::UserField2, TSUBJECTRECORD::UserField3})
        record.SetString(field, QString());
    record.SetInteger(TSUBJECTRECORD::AliasNumber, 0);
}

// The versions of each record type that this program reads.
bool KnownVersion(int type, int32_t version) {
    // Patient records are read in versions 1 and 2, and every other type only in version 1.
    switch (type) {
        case TSUBJECTRECORD::kType: return version == 1 || version == 2;
        default: return version == 1;
    }
}

// Names a record type in the import's error text. The codes are the ones that ImportFromFile
// dispatches on.
QString KindName(int type) {
    switch (type) {
        case 32: return QStringLiteral("protocol");
        case 48: return QStringLiteral("patient");
        case 64: return QStringLiteral("test");
        case 80: return QStringLiteral("diagnosis");
        case 96: return QStringLiteral("normal value");
        case 112: return QStringLiteral("report");
        default: return QStringLiteral("record");
    }
}

// A file beside the target (so that it can be renamed over it), 0600.
std::unique_ptr<QTemporaryFile> TemporaryBeside(const QString& target) {
    // QTemporaryFile replaces the XXXXXX with a unique suffix and opens the file. It removes the
    // file when it is destroyed, unless auto-removal has been turned off.
    const QFileInfo info(target);
    auto temp = std::make_unique<QTemporaryFile>(info.absoluteDir().filePath(info.fileName() + QStringLiteral(".XXXXXX")));
    if (!temp->open())
        throw ETAMRIXERROR(QStringLiteral("Unable to create a file in ") + info.absolutePath() + QStringLiteral(": ") +
                           temp->errorString());
    return temp;
}

// Copies the old file in chunks of 1 MiB (1 << 20 bytes). A read error or a short write throws,
// and the final flush puts the data out before the file is closed and reopened as a stream.
void CopyInto(const QString& from, QTemporaryFile& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) throw ETAMRIXERROR(from + QStringLiteral(": ") + source.errorString());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            throw ETAMRIXERROR(from + QStringLiteral(": ") + source.errorString());
        if (to.write(chunk) != chunk.size()) throw ETAMRIXERROR(QStringLiteral("Stream Write Error"));
    }
    if (!to.flush()) throw ETAMRIXERROR(QStringLiteral("Stream Write Error"));
}

}  // namespace

// ---- export ------------------------------------------------------------------------------------

void TSQLBASE::ExportStep() { ShowProgress(++FExport->count, FExport->total); }

TRECORDSTREAM* TSQLBASE::ExportStream() const { return FExport->stream; }

// Writes the records of the chosen page into a temporary file beside fileName. That file replaces
// fileName only when the walk was neither cancelled nor stopped by a signal, and true is returned
// only then.
bool TSQLBASE::ExportToFile(const QString& fileName, bool append) {
    StartOperation();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TExportState state;
    // FExport points at this stack state for the Export... methods and is set back to null before
    // the return, even after an error.
    FExport = &state;
    bool done = false;
    std::unique_ptr<QTemporaryFile> temp;
    try {
        temp = TemporaryBeside(fileName);
        // When appending, the old file is copied in first so that new records follow it. The old
        // file itself stays untouched until the rename.
        if (append) CopyInto(fileName, *temp);
        // Closed so that TRECORDSTREAM can open the same name for reading and writing; the temp
        // object still owns the file's removal.
        temp->close();
        TRECORDSTREAM stream(temp->fileName(), QIODevice::ReadWrite);
        state.stream = &stream;
        state.versionText = FRegistry.GetString(15);
        if (append) {
            const TransferFile::THeader header = TransferFile::ReadHeader(stream);
            state.versionText = header.versionText;
            // The old index is loaded so that records already in the file are not written twice.
            // The stream is then placed at the old index, so new records overwrite it and
            // WriteKeyIndex writes the merged index after them.
            TransferFile::ReadIndex(stream, header.indexPosition, state.index);
            if (!stream.seek(header.indexPosition)) throw ETAMRIXERROR(QStringLiteral("Stream Write Error"));
        } else {
            // A header with index position 0 holds the header's place; WriteKeyIndex rewrites it
            // once the index position is known.
            WriteTransferHeader(0);
        }
        // The DELETED value that the patient page's counts and reads filter on.
        const int32_t hidden = FRegistry.GetInteger(7);
        switch (FPage) {
            case 0:
                // Without All, total stays 1 for the single current protocol.
                if (ProtocolAllRadio->GetDown()) state.total = Protocols().CountRows();
                ExportProtocols(ProtocolAllRadio->GetDown());
                break;
            case 1:
                // Every test steps three times: for its patient, its protocol and itself, even
                // when the first two are already written. For example, 40 tests give a total of
                // 120.
                state.total = TestAllRadio->GetDown() ? 3 * int64_t(Tests().CountRows()) : 3;
                ExportTests(TestAllRadio->GetDown(), TestAnonymityRadio->GetDown());
                break;
            case 2: {
                const bool all = SubjectAllRadio->GetDown();
                const bool tests = SubjectTestsRadio->GetDown();
                const bool anonymity = SubjectAnonymityRadio->GetDown();
                TNumberSet subjects;
                // With All, every patient is taken. Otherwise only the current patient is taken,
                // and nobody when the list is empty.
                if (all) {
                    subjects = Subjects().SubjectNumbers();
                } else if (!Subjects().IsEmpty()) {
                    subjects.numbers = {Subjects().GetSubjectNumber()};
                }
                // Counts a table's rows for the chosen patients with the DELETED value; it is 0
                // when there are no patients.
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
                // Tests of the chosen patients, ordered by patient, date and number, so each
                // patient's tests are written together and in recording order.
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
                // Example with All and tests: 10 patients, 5 diagnoses and 30 tests give 5 + 10 =
                // 15, then 15 + 2 * 30 + 10 = 85. For one patient with 4 tests, the total is 1 +
                // 12 = 13.
                if (all) {
                    state.total = count(QStringLiteral("DIAGNOSIS")) + patients;
                    if (tests) state.total += 2 * int64_t(testNumbers.size()) + patients;
                } else if (tests) {
                    state.total += 3 * int64_t(testNumbers.size());
                }
                // Tests go first, and each test writes its patient and protocol. ExportSubjects
                // then finds those patients in the index and only steps past them. Diagnoses
                // written here are likewise skipped by its own ExportDiagnoses.
                if (tests) {
                    WalkEach(testNumbers, FCancelled, [&](int32_t n) { ExportTest(anonymity, n); });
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
        // The index and header are written even after Cancel or a signal; only the rename below
        // decides whether the file is used.
        WriteKeyIndex();
        stream.Finish();
        stream.close();
        state.stream = nullptr;
        // After a signal, as after Cancel, fileName keeps its old contents and the temporary file
        // is removed along with temp; only the signal case is logged.
        if (const int signal = TerminationSignal()) {
            qWarning().noquote() << QStringLiteral("Output File to %1 stopped at signal %2: the file was left as it was")
                                        .arg(fileName)
                                        .arg(signal);
        } else if (!FCancelled) {
            // The finished file, on the disk, takes the place of the old one
            // in one step.
            QFile written(temp->fileName());
            // fsync puts the written data on the disk before the rename makes it fileName.
            if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0)
                throw ETAMRIXERROR(QStringLiteral("Stream Write Error"));
            written.close();
            // Auto-removal is turned off only after the rename succeeds. If the rename fails, the
            // temporary file is removed when temp is destroyed.
            if (std::rename(QFile::encodeName(temp->fileName()).constData(),
                            QFile::encodeName(fileName).constData()) != 0)
                throw ETAMRIXERROR(QStringLiteral("Unable to write ") + fileName + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(strerror(errno)));
            temp->setAutoRemove(false);
            done = true;
        }
    } catch (const ETAMRIXERROR& e) {
        // Write errors are shown as a hint that the disk may be full. These are the stream's own
        // text, or a message starting "Error: Unable to write".
        QString text = e.Message();
        if (text.compare(QStringLiteral("Stream Write Error"), Qt::CaseInsensitive) == 0 ||
            text.startsWith(QStringLiteral("Error: Unable to write")))
            text = QStringLiteral("Export failed with a write error, Disk full?");
        // The wait cursor is lifted only while the message is up and then set again, so the
        // override stack is as it was before.
        QApplication::restoreOverrideCursor();
        TouchMessageDlg(this, QString(), text, 48);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    FExport = nullptr;
    // The gauge is full (1000) after a finished export and empty otherwise.
    ProgressGauge->SetIntegerProperty(0, done ? 1000 : 0);
    EndOperation();
    return done;
}

// Writes the header where the stream stands: at the start of a new file, or at 0 after
// WriteKeyIndex has moved the stream there.
void TSQLBASE::WriteTransferHeader(int32_t indexPosition) {
    TransferFile::WriteHeader(*FExport->stream,
                              TransferFile::THeader{indexPosition, FExport->versionText, FRegistry.GetInteger(5)});
}

// Writes the index after the last record, then goes back to 0 and rewrites the header with the
// index's position, over the placeholder written first.
void TSQLBASE::WriteKeyIndex() {
    TRECORDSTREAM& stream = *FExport->stream;
    const int32_t position = TransferFile::WriteIndex(stream, FExport->index);
    if (!stream.seek(0)) throw ETAMRIXERROR(QStringLiteral("Stream Write Error"));
    WriteTransferHeader(position);
}

void TSQLBASE::ExportProtocols(bool all) {
    if (Stopped(FCancelled)) return;
    WalkEach(WalkNumbers(all, Protocols().TAProtocolGrid), FCancelled, [&](int32_t n) { ExportProtocol(n); });
}

// Writes each protocol once per file. A number already indexed, or one that cannot be opened, only
// counts as a step. A failed copy throws after the record's temporary files are removed.
void TSQLBASE::ExportProtocol(int32_t protocolNumber) {
    TExportState& state = *FExport;
    if (!state.index.protocols.Contains(protocolNumber) && Protocols().OpenProtocol(protocolNumber, false)) {
        TPROTOCOLRECORD record;
        const bool copied = Protocols().CopyToRecord(record);
        if (copied) Protocols().ExportRecord(record, *state.stream);
        record.DeleteTempFiles();
        if (!copied)
            throw ETAMRIXERROR(QStringLiteral("The protocol %1 could not be read").arg(RecordNumberText(protocolNumber)));
        state.index.protocols.Add(protocolNumber);
    }
    ExportStep();
}

// The diagnoses of the patients written along with the tests follow the tests.
void TSQLBASE::ExportTests(bool all, bool anonymity) {
    if (Stopped(FCancelled)) return;
    WalkEach(WalkNumbers(all, Tests().TATestGrid), FCancelled, [&](int32_t n) { ExportTest(anonymity, n); });
    ExportDiagnoses();
}

void TSQLBASE::ExportTest(bool anonymity, int32_t testNumber) {
    TExportState& state = *FExport;
    // A test that is already written, or that cannot be opened, only counts as a step.
    if (!state.index.tests.Contains(testNumber) && Tests().OpenTest(testNumber, false)) {
        // The patient and the protocol go first, the first time each is met.
        ExportSubject(anonymity, Tests().TATest.Value(QStringLiteral("SUBJECT_NO")).toInt());
        ExportProtocol(Tests().TATest.Value(QStringLiteral("PROTOCOL_NO")).toInt());
        TTESTRECORD record;
        const bool copied = Tests().CopyToRecord(record);
        if (copied) Tests().ExportRecord(record, *state.stream);
        record.DeleteTempFiles();
        if (!copied) throw ETAMRIXERROR(QStringLiteral("The test %1 could not be read").arg(RecordNumberText(testNumber)));
        state.index.tests.Add(testNumber);
    }
    ExportStep();
}

void TSQLBASE::ExportSubjects(bool all, bool anonymity) {
    if (Stopped(FCancelled)) return;
    WalkEach(WalkNumbers(all, Subjects().TASUBJECTSGRID), FCancelled, [&](int32_t n) { ExportSubject(anonymity, n); });
    ExportDiagnoses();
}

void TSQLBASE::ExportSubject(bool anonymity, int32_t subjectNumber) {
    TExportState& state = *FExport;
    // A patient is written at most once per file. Anonymity blanks only the copy written, and the
    // database row stays as it is.
    if (!state.index.subjects.Contains(subjectNumber) && Subjects().OpenSubject(subjectNumber, false)) {
        TSUBJECTRECORD record;
        if (!Subjects().CopyToRecord(record))
            throw ETAMRIXERROR(QStringLiteral("The patient %1 could not be read").arg(RecordNumberText(subjectNumber)));
        if (anonymity) MakeAnonymous(record);
        Subjects().WriteToStream(record, *state.stream);
        state.index.subjects.Add(subjectNumber);
    }
    ExportStep();
}

// Writes the diagnoses of each patient in the index, skipping those already written. It does
// nothing when no patient has been written.
void TSQLBASE::ExportDiagnoses() {
    TExportState& state = *FExport;
    if (Stopped(FCancelled) || state.index.subjects.Count() == 0) return;
    // Few patients are named in the query; for many, the diagnoses are
    // picked out of all of them.
    const QList<int32_t>& subjects = state.index.subjects.Numbers();
    // Up to kInListLimit patients are named in an IN list. Beyond that, all diagnoses with the
    // DELETED value are read and filtered here against the index.
    const bool named = subjects.size() <= TSqlConditions::kInListLimit;
    TSqlConditions where;
    if (named) where.AddIn(QStringLiteral("SUBJECT_NO"), NumberValues(subjects));
    where.Add(QStringLiteral("DELETED = ?"), {FRegistry.GetInteger(7)});
    const QList<QSqlRecord> rows =
        ReadRows(FConnectionName,
                 QStringLiteral("SELECT DIAGNOSIS_NO, SUBJECT_NO FROM DIAGNOSIS WHERE ") + where.Text() +
                     QStringLiteral(" ORDER BY SUBJECT_NO, DIAGNOSIS_CODE"),
                 where.Values());
    for (const QSqlRecord& row : rows) {
        if (Stopped(FCancelled)) break;
        if (!named && !state.index.subjects.Contains(row.value(1).toInt())) continue;
        const int32_t number = row.value(0).toInt();
        // A diagnosis enters the index only when WriteDiagnosisRecord reports it written; each row
        // counts as a progress step either way.
        if (!state.index.diagnoses.Contains(number) && WriteDiagnosisRecord(number)) state.index.diagnoses.Add(number);
        ExportStep();
        KeepAlive();
    }
}

void TSQLBASE::ExportNormals(bool all) {
    if (Stopped(FCancelled)) return;
    WalkEach(NormalNumbers(all), FCancelled, [&](int32_t n) { ExportNormal(n); });
}

// The same once-per-file rule applies; the index gains the number only when WriteNormalRecord
// reports success.
void TSQLBASE::ExportNormal(int32_t normalNumber) {
    TExportState& state = *FExport;
    if (!state.index.normals.Contains(normalNumber) && WriteNormalRecord(normalNumber))
        state.index.normals.Add(normalNumber);
    ExportStep();
}

// ---- import ------------------------------------------------------------------------------------

bool TSQLBASE::ImportFromFile(const QString& fileName) {
    // Resets the state of one import: the remembered overwrite answer, the operator's stop and the
    // patients and records that were left out.
    ResetOverwriteAnswer();
    FOperatorStopped = false;
    FLeftOutSubjects.clear();
    FLeftOutRecords = 0;
    StartOperation();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool result = false;
    FImporting = true;
    // The guard clears FImporting on every way out of the function, including the early return of
    // a throw.
    const std::unique_ptr<bool, void (*)(bool*)> importing(&FImporting, [](bool* on) { *on = false; });
    try {
        TRECORDSTREAM stream(fileName, QIODevice::ReadOnly);
        // The size is taken once, and records are read until the position reaches it.
        const qint64 size = stream.size();
        // A transfer file starts with its header, which points at the key
        // index at its end: a file cut short loses the index.
        const TransferFile::THeader header = TransferFile::ReadHeader(stream);
        // An index position inside the header, or at or past the end, means the file is cut short
        // or damaged. For example, a file of 5000 bytes whose index is said to start at 6000 is
        // refused before anything is written.
        if (header.indexPosition < TRECORDSTREAM::kHeaderSize || header.indexPosition >= size)
            throw ETAMRIXERROR(QStringLiteral("The transfer file ") + QFileInfo(fileName).fileName() +
                               QStringLiteral(" ends before its key index, it may be truncated or damaged; "
                                              "nothing was imported"));
        // Every record goes into one transaction. Commit comes only after the loop, so any
        // exception leaving the loop skips it.
        TDatabaseTransaction unit(FConnectionName);
        // The count starts at 1 and rises before each record, so the first record read in the loop
        // is reported as record 2.
        int record = 1;
        while (stream.pos() < size && !FCancelled) {
            const qint64 at = stream.pos();
            ++record;
            int type = -1;
            try {
                // A signal stops the import at its next record, as a
                // failure does: nothing of it stays.
                if (const int signal = TerminationSignal()) throw EImportStop(ImportSignalText(signal));
                // The record is opened once to learn its type, version and body length, then
                // restarted so that the handler below reads it from its start.
                type = stream.BeginReadRecord(-1);
                const int32_t version = stream.RecordVersion();
                // What the record can take, before it takes it: its files,
                // written as they stand, into the temporary folder and then
                // into the database.
                CheckImportRoom(stream.BodyLength(), stream.BodyLength());
                stream.RestartRecord();
                // The count of failed saves is taken before the handler, so a save that failed
                // within this record can be told apart from the operator's stop.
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
                            // Versions this program does not know are passed over.
                            stream.BeginReadRecord(type);
                            stream.EndReadRecord();
                            break;
                        }
                        // saved is -1 for a record left out on purpose, 0 when nothing was saved,
                        // and otherwise the save's result.
                        saved = type == 32   ? ImportProtocol(stream)
                                : type == 48 ? ImportSubject(stream)
                                : type == 64 ? ImportTest(stream)
                                : type == 80 ? ImportDiagnosis(stream)
                                : type == 96 ? ImportNormal(stream)
                                             : ImportReport(stream);
                        if (saved == 0) {
                            // Only the operator's own Cancel keeps what came
                            // before; any other stop leaves nothing half done.
                            if (FFailedSaves != failures || !FOperatorStopped)
                                throw ETAMRIXERROR(QStringLiteral("The record could not be saved"));
                            // Ends the loop after this record. The records before it are
                            // committed, and the result is false.
                            FCancelled = true;
                        }
                        break;
                    // Header and index records carry no data to import and are read past.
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
                // Any failure becomes one error that gives its place, such as "(record 5, test at
                // byte 10240 of X.EXP; nothing was imported)". Under a signal, the signal's text
                // replaces the failure's message.
                throw ETAMRIXERROR((signal ? ImportSignalText(signal) : e.Message()) +
                                   QStringLiteral("\n(record %1, %2 at byte %3 of %4; nothing was imported)")
                                                     .arg(record)
                                                     .arg(type < 0 ? QStringLiteral("record") : KindName(type))
                                                     .arg(at)
                                                     .arg(QFileInfo(fileName).fileName()));
            }
            // Progress follows the byte position, so a large record moves the gauge further.
            ShowProgress(stream.pos(), size);
            KeepAlive();
        }
        unit.Commit();
        // After the operator's Cancel this is false, even though the records before it were
        // committed.
        result = !FCancelled;
        // Tests and reports left out because another patient holds their number are reported once,
        // at the end.
        if (FLeftOutRecords > 0) {
            QApplication::restoreOverrideCursor();
            TouchMessageDlg(this, QString(),
                            QStringLiteral("%1 test(s) or report(s) of %2 were left out: a record of another patient "
                                           "holds their number in this database")
                                .arg(FLeftOutRecords)
                                .arg(QFileInfo(fileName).fileName()),
                            48);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    } catch (const ETAMRIXERROR& e) {
        // Under a signal the failure is also logged with the file's name.
        if (TerminationSignal())
            qWarning().noquote() << QStringLiteral("Transfer In of %1 rolled back: %2").arg(fileName, e.Message());
        QApplication::restoreOverrideCursor();
        TouchMessageDlg(this, QString(), e.Message(), 48);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ProgressGauge->SetIntegerProperty(0, result ? 1000 : 0);
    EndOperation();
    return result;
}

// Keeps at least 1 GiB, or 5% of the file system, free, whichever is more. For example, a 100 GiB
// disk keeps 5 GiB and a 10 GiB disk keeps 1 GiB.
qint64 TSQLBASE::ImportReserve(qint64 fileSystemSize) { return std::max(qint64(1) << 30, fileSystemSize / 20); }

void TSQLBASE::CheckImportRoom(qint64 toTemp, qint64 toDatabase) const {
    // An unknown size (negative) skips the check; otherwise the write must leave the reserve free.
    // For example, with 3 GiB free, a 1 GiB reserve and 2.5 GiB to write, only 0.5 GiB would
    // remain, so the import stops. The message gives sizes in MiB, rounding the bytes to be
    // written up.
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
    // The database's disk is checked only for a local database file, not for a server.
    if (!target.server && !target.localFile.isEmpty())
        check(QStringLiteral("the database"), QFileInfo(target.localFile).absolutePath(), toDatabase);
}

// The guard removes the record's temporary files on every way out, including the throw below.
int32_t TSQLBASE::ImportProtocol(TRECORDSTREAM& stream) {
    TPROTOCOLRECORD record;
    TTempFilesGuard cleanup{record};
    if (!Protocols().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    return Protocols().SaveProtocol(record, false);
}

// True only when a row of table has this number in key and belongs to a different patient. Number
// 0 is never held. table and key go into the SQL text as given, and at most one row is read.
bool TSQLBASE::HeldByAnotherPatient(const QString& table, const QString& key, int32_t number, int32_t subjectNumber) {
    if (number == 0) return false;
    const QList<QSqlRecord> rows =
        ReadRows(FConnectionName, QStringLiteral("SELECT SUBJECT_NO FROM %1 WHERE %2 = ?").arg(table, key), {number}, 1);
    return !rows.isEmpty() && rows.first().value(0).toInt() != subjectNumber;
}

int32_t TSQLBASE::ImportSubject(TRECORDSTREAM& stream) {
    TSUBJECTRECORD record;
    if (!Subjects().ReadFromStream(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    // Stations number their patients alike: a stored patient of this number
    // may be somebody else, who is never written over.
    const int32_t number = record.GetInteger(TSUBJECTRECORD::RecordNumber);
    const QList<QSqlRecord> stored =
        number == 0 ? QList<QSqlRecord>()
                    : ReadRows(FConnectionName,
                               QStringLiteral("SELECT ENTERED_DATE, FAMILY_NAME, FIRST_NAME, DOB FROM SUBJECTS "
                                              "WHERE SUBJECT_NO = ?"),
                               {number}, 1);
    // A number that is not stored yet, or 0, is saved as it stands.
    if (!stored.isEmpty()) {
        const TPatientIdentity here = TPatientIdentity::FromRow(stored.first());
        const TPatientIdentity incoming = TPatientIdentity::FromRecord(record);
        // For a different person under the same number, the operator is asked. Answer 1 leaves
        // this patient out and the import goes on; any other answer stops the whole import.
        if (!SamePatient(here, incoming)) {
            QApplication::restoreOverrideCursor();
            const int answer = TouchMessageDlg(
                this, QString(),
                DifferentPatientQuestion(number, here, incoming, QStringLiteral("this database"), QStringLiteral("added")),
                1 | mfIconExclamation);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (answer != 1)
                throw ETAMRIXERROR(QStringLiteral("The import was stopped at patient %1, %2")
                                       .arg(RecordNumberText(number), incoming.Text()));
            FLeftOutSubjects.insert(number);
            // -1 tells the loop that the record was passed over on purpose and did not fail.
            return -1;
        }
    }
    return Subjects().SaveSubject(record, false);
}

int32_t TSQLBASE::ImportTest(TRECORDSTREAM& stream) {
    // A fresh record each time: a file slot of the one before must never be
    // stored with this test.
    TTESTRECORD record;
    TTempFilesGuard cleanup{record};
    if (!Tests().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    // The test of a patient left out stays out with him; a test of another
    // patient here that has its number is never written over.
    const int32_t subject = record.GetInteger(TTESTRECORD::SubjectRecordNumber);
    if (LeftOut(subject)) return -1;
    if (HeldByAnotherPatient(QStringLiteral("TESTS"), QStringLiteral("TEST_NO"),
                             record.GetInteger(TTESTRECORD::TestRecordNumber), subject)) {
        ++FLeftOutRecords;
        return -1;
    }
    // A test whose patient or protocol is not in the database is refused
    // (the save tells the operator) and the import goes on.
    const auto exists = [&](const char* table, const char* key, int field) {
        return !ReadRows(FConnectionName,
                         QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(QLatin1String(table), QLatin1String(key)),
                         {record.GetInteger(field)}, 1)
                    .isEmpty();
    };
    // Taken before the save, so that a refused orphan does not count as a failed save that stops
    // the import.
    const bool orphan = !exists("SUBJECTS", "SUBJECT_NO", TTESTRECORD::SubjectRecordNumber) ||
                        !exists("PROTOCOL", "PROTOCOL_NO", TPROTOCOLRECORD::RecordNumber);
    const int32_t saved = Tests().SaveTest(record, false);
    // An orphan that the save refused becomes -1 and the import goes on. A 0 for any other reason
    // stops it as a failure.
    return saved == 0 && orphan ? -1 : saved;
}

// ---- buttons -----------------------------------------------------------------------------------

void TSQLBASE::ImportButtonPush() {
    // Returns at once when RefuseWithoutRights refuses. The browser opens in the transfer folder
    // of the settings.
    if (RefuseWithoutRights()) return;
    QString file;
    if (!BrowseForFile(QStringLiteral("Transfer Record(s) from File to Current Database"), file, true,
                       QStringLiteral("Transfer"), QStringLiteral(".EXP"), QString(),
                       ExportFolder(FRegistry.GetString(20)), QStringLiteral("Import Files (*.EXP)|*.EXP")))
        return;
    // The database is connected only after a file has been chosen; without a connection nothing is
    // imported.
    SetConnected(true);
    if (!IsConnected()) return;
    repaint();
    FCancelled = false;
    // done(1) closes the screen only after a full import. After Cancel or an error, the screen
    // stays open.
    if (ImportFromFile(file)) done(1);
}

void TSQLBASE::ExportButtonPush() {
    QString file;
    // The file name offered is today's date in yyyyMMdd form.
    if (!BrowseForFile(QStringLiteral("Transfer Record(s) from Current Database to File"), file, false,
                       QStringLiteral("Transfer"), QStringLiteral(".EXP"),
                       DateTimeToQt(NowDateTime()).date().toString(QStringLiteral("yyyyMMdd")),
                       ExportFolder(FRegistry.GetString(20)), kTransferFilter))
        return;
    bool append = false;
    if (QFileInfo::exists(file)) {
        // Set 14: "Append" 1, "Cancel" 2, "Overwrite" 3; Append the default.
        const int answer = TouchMessageDlg(
            this, QString(),
            QStringLiteral("File already exists, do you want to overwrite it, or append the data to the end"),
            14 | mfIconQuestion | mfDefaultLeft);
        // Any answer but Append or Overwrite leaves without exporting. Overwrite writes a new
        // file, which takes the old one's place only when it is finished.
        if (answer != 1 && answer != 3) return;
        append = answer == 1;
    }
    SetConnected(true);
    if (!IsConnected()) return;
    repaint();
    FCancelled = false;
    // As with import, the screen closes only after a finished export.
    if (ExportToFile(file, append)) done(1);
}
