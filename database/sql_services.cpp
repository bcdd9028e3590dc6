// The database services that modules reach through the host command
// function, and the runs of the test-method module.
#include "core/conversions.h"
#include "core/database_records.h"
#include "core/date_format.h"
#include "core/dll_module.h"
#include "core/host_command.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"
#include "database/database_row.h"
#include "database/normals_module.h"
#include "database/protocol_module.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/message_form.h"

#include <QScopeGuard>

#include <memory>

namespace {

// Deleter that lets a unique_ptr free the transfer buffer on every way out of RunTestMethod,
// including a throw.
struct BufferFree {
    void operator()(TTRANSFERBUFFER* buffer) const { FreeTransferBuffer(buffer); }
};

// A record number given as text; 0 for anything that is not a number of
// 32 bits.
int32_t RecordNumberOf(const QString& key) { return TextToIntDef(key.trimmed(), 0); }

// Copies the record into the buffer; a record read for nothing leaves no
// temporary files behind.
int32_t Deliver(bool read, TRECORDCLASS& record, TTRANSFERBUFFER* buffer) {
    // An unread record (number 0, or a failed open or copy) puts nothing in the buffer and gives
    // 0. Its temporary files are removed.
    if (!read) {
        record.DeleteTempFiles();
        return 0;
    }
    // When writing into the buffer fails, the temporary files are removed and the error is
    // rethrown, to be shown by the caller.
    try {
        record.SaveToBuffer(buffer);
        return 1;
    } catch (const ETAMRIXERROR&) {
        record.DeleteTempFiles();
        throw;
    }
}

}  // namespace

// Lists the tests of FTestSubject that match FTestCompatibility, at most MaxLines of them. Both
// values are set by ReadRecord or RunTestMethod. Returns the count, or 0 after an error has been
// shown.
int32_t TSQLBASE::GetCompatibleTests(TTRANSFERBUFFER* buffer) {
    try {
        TMODULELIST list;
        const int32_t count =
            Tests().ListPatientTests(FTestSubject, FTestCompatibility, list, TTRANSFERBUFFER::MaxLines);
        list.SaveToBuffer(buffer);
        return count;
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
        return 0;
    }
}

// Sends a record of the given kind to the buffer. Returns 1 when it was copied and 0 otherwise,
// including an unknown kind or an error, which is shown to the operator.
int32_t TSQLBASE::ReadRecord(const QString& key, int32_t kind, TTRANSFERBUFFER* buffer) {
    const int32_t number = RecordNumberOf(key);
    try {
        switch (kind) {
            case RecordKindProtocol: {
                TPROTOCOLRECORD record;
                const bool read = number != 0 && Protocols().OpenProtocol(number, false) &&
                                  Protocols().CopyToRecord(record);
                // The row's basis is noted under its table so that HandedOut can find it while the
                // run lasts. Subjects are not noted.
                if (read) NoteHandedOut(Protocols().TAProtocol.Table(), Protocols().TAProtocol.Basis());
                return Deliver(read, record, buffer);
            }
            case RecordKindTest: {
                TTESTRECORD record;
                const bool read = number != 0 && ReadTestWithProtocol(number, record);
                // FTestSubject follows the record even when reading failed, but FTestCompatibility
                // changes only on success. The compatibility is read under the protocol layout
                // because ReadTestWithProtocol copies the protocol into the same record.
                FTestSubject = record.GetInteger(TTESTRECORD::SubjectRecordNumber);
                if (read) FTestCompatibility = record.GetInteger(TPROTOCOLRECORD::CompatibilityNumber);
                return Deliver(read, record, buffer);
            }
            case RecordKindNormal: {
                TNORMALRECORD record;
                const bool read =
                    number != 0 && Normals().OpenNormal(number, false) && Normals().CopyToRecord(record);
                if (read) NoteHandedOut(Normals().TANORMALS.Table(), Normals().TANORMALS.Basis());
                return Deliver(read, record, buffer);
            }
            case RecordKindSubject: {
                TSUBJECTRECORD record;
                const bool read =
                    number != 0 && Subjects().OpenSubject(number, false) && Subjects().CopyToRecord(record);
                return Deliver(read, record, buffer);
            }
            default: return 0;
        }
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
        return 0;
    }
}

// Stores a protocol, test or normal that a module sent and returns the save's result. Any other
// kind, or an error, gives 0.
int32_t TSQLBASE::SaveRecord(TTRANSFERBUFFER* buffer, int32_t kind) {
    try {
        switch (kind) {
            case RecordKindProtocol: {
                TPROTOCOLRECORD record;
                record.LoadFromBuffer(buffer);
                return Protocols().SaveProtocol(record, true);
            }
            case RecordKindTest: {
                TTESTRECORD record;
                record.LoadFromBuffer(buffer);
                const int32_t saved = Tests().SaveTest(record, true);
                // The screens' caption counts the patient's tests.
                if (saved != 0) ShowSubjectCaption();
                return saved;
            }
            case RecordKindNormal: {
                TNORMALRECORD record;
                record.LoadFromBuffer(buffer);
                return Normals().SaveNormal(record, true);
            }
            default: return 0;
        }
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
        return 0;
    }
}

// Fills text with field 0 to 7 of patient FTestSubject. An unknown index, no patient, a missing
// row or an error leaves the text empty.
void TSQLBASE::GetSubjectField(int32_t index, QString& text) {
    // The patient's own row answers, wherever the patient list stands (the
    // patient need not be among the listed ones).
    FFieldBusy = true;
    text.clear();
    try {
        // The row is read straight from SUBJECTS by SUBJECT_NO, without moving the patient list.
        TDatabaseRow row(ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"));
        if (FTestSubject != 0 && row.Open(FTestSubject)) {
            // Adapts the row to the column lookup that NameOf and PrintLineOf take.
            const TDMSUBJECTS::TColumnValue value = [&row](const QString& column) { return row.Value(column); };
            switch (index) {
                case 0: text = TDMSUBJECTS::NameOf(value); break;
                case 1: text = FormatShortDate(row.Value(QStringLiteral("DOB")).toDate()); break;
                case 2: text = row.Value(QStringLiteral("HOSPITAL_CODE")).toString(); break;
                case 3: text = QString::number(row.Value(QStringLiteral("NORMAL")).toInt()); break;
                case 4: text = row.Value(QStringLiteral("ETHNIC_ORIGIN")).toString(); break;
                case 5: text = row.Value(QStringLiteral("SEX")).toString(); break;
                case 6: text = QString::number(FTestSubject); break;
                case 7: text = Subjects().PrintLineOf(value); break;
                default: break;
            }
        }
    } catch (const ETAMRIXERROR&) {
        text.clear();
    }
    // A longer field is cut to its first 255 characters.
    text = text.left(255);
    FFieldBusy = false;
}

// Looks for a stored normal that matches the request on method, stimulator, stimulus data, name,
// sex, origin, electrode, age and pupil size. It returns 1 with that normal in the buffer, or 0
// with the request sent back.
int32_t TSQLBASE::FindMatchingNormal(TTRANSFERBUFFER* buffer) {
    try {
        TNORMALRECORD record;
        record.LoadFromBuffer(buffer);
        // Reading empties the buffer: without a match it gets the request
        // back as it came.
        TNORMALRECORD request;
        request.Assign(record);
        for (int field : {TNORMALRECORD::AmplitudeMean, TNORMALRECORD::AmplitudeDeviation, TNORMALRECORD::TimeMean,
                          TNORMALRECORD::TimeDeviation})
            record.SetInteger(field, 0);
        TDMNORMALS& normals = Normals();
        // Passes the nine key fields in one fixed order, so SelectMatching and WhyNoMatch receive
        // the same arguments.
        const auto match = [&record](auto&& select) {
            return select(record.GetString(TNORMALRECORD::MethodModule),
                          record.GetString(TNORMALRECORD::StimulatorModule),
                          record.GetString(TNORMALRECORD::StimulusModuleData), record.GetString(TNORMALRECORD::Name),
                          record.GetString(TNORMALRECORD::Sex), record.GetString(TNORMALRECORD::EthnicOrigin),
                          record.GetString(TNORMALRECORD::ElectrodeType), record.GetInteger(TNORMALRECORD::Age),
                          record.GetInteger(TNORMALRECORD::PupilSize));
        };
        match([&normals](auto&&... fields) { normals.SelectMatching(fields...); });
        if (normals.IsEmpty()) {
            // The request comes back with what the stored normals lack in
            // its comment, for the test screen to tell.
            request.SetString(TNORMALRECORD::Comment,
                              match([&normals](auto&&... fields) { return normals.WhyNoMatch(fields...); }));
            request.SaveToBuffer(buffer);
            return 0;
        }
        // The selection's current row is taken. If it cannot be opened or copied, the request is
        // sent back unchanged, yet 1 is still returned.
        if (!normals.OpenNormal(normals.CurrentNumber(), false) || !normals.CopyToRecord(record)) record.Assign(request);
        record.SaveToBuffer(buffer);
        return 1;
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
        return 0;
    }
}

// Runs the test-method module on a record. Returns 2 when the method or stimulator module fails
// the registry check or an error occurs, else whatever the module's Execute returns.
int32_t TSQLBASE::RunTestMethod(TTESTRECORD& record, int32_t subjectNumber, int32_t mode) {
    // Set before the run so that GetCompatibleTests and GetSubjectField answer for this patient
    // and this compatibility.
    FTestSubject = subjectNumber;
    FTestCompatibility = record.GetInteger(TPROTOCOLRECORD::CompatibilityNumber);
    const QString method = record.GetString(TPROTOCOLRECORD::MethodModule);
    if (!FRegistry.CheckModule(method) || !FRegistry.CheckModule(record.GetString(TPROTOCOLRECORD::StimulatorModule)))
        return 2;
    try {
        // What the database services handed out to the run is forgotten as
        // it ends, however it ends.
        const auto forget = qScopeGuard([this] { FHandedOut.clear(); });
        // The record reaches the module in this buffer, whose address is passed as an integer. The
        // buffer is freed as the block ends, before the handed-out list is cleared.
        std::unique_ptr<TTRANSFERBUFFER, BufferFree> buffer(AllocTransferBuffer());
        TDLLTESTMETHOD client(method, GLOBALCommand);
        record.SaveToBuffer(buffer.get());
        return client.Execute(QString(), mode, reinterpret_cast<intptr_t>(buffer.get()));
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
        return 2;
    }
}

// Reads a test and then its protocol into the same record, taking the protocol number from the
// record's protocol field. It is false if either step fails, but the test has already been noted
// as handed out by then.
bool TSQLBASE::ReadTestWithProtocol(int32_t testNumber, TTESTRECORD& record) {
    if (!Tests().OpenTest(testNumber, false) || !Tests().CopyToRecord(record)) return false;
    NoteHandedOut(Tests().TATest.Table(), Tests().TATest.Basis());
    return Protocols().OpenProtocol(record.GetInteger(TPROTOCOLRECORD::RecordNumber), false) &&
           Protocols().CopyToRecord(record);
}

// A linear search over at most 64 entries; an entry matches only on both table and key.
std::optional<TRowBasis> TSQLBASE::HandedOut(const QString& table, qint64 key) const {
    for (const auto& [handedTable, basis] : FHandedOut)
        if (basis.key == key && handedTable == table) return basis;
    return std::nullopt;
}

// Keeps one entry for each table and key by removing the old one first. An empty basis only
// forgets the entry. Past 64 entries the oldest are dropped, so a 65th append removes the first.
void TSQLBASE::NoteHandedOut(const QString& table, const TRowBasis& basis) {
    constexpr int kKept = 64;
    FHandedOut.removeIf([&](const auto& handed) { return handed.second.key == basis.key && handed.first == table; });
    if (basis.IsEmpty()) return;
    FHandedOut.append({table, basis});
    while (FHandedOut.size() > kKept) FHandedOut.removeFirst();
}

bool TSQLBASE::HasSubjects() const { return !Subjects().IsEmpty(); }
