// The records of normal values, diagnoses and report documents in transfer
// files: each kind reaches its data module through the functions here.
#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "database/data_module_support.h"
#include "database/diagnosis_module.h"
#include "database/exchange/incoming_fields.h"
#include "database/normals_module.h"
#include "database/exchange/record_identity.h"
#include "database/report_module.h"
#include "database/sql_base.h"

// ---- normal values (type 96) -------------------------------------------------------------------

int64_t TSQLBASE::NormalCount() { return Normals().CountRows(); }

// With `all`, every number of the grid; otherwise only the open normal's number, or an empty list
// when the module holds none.
QList<int32_t> TSQLBASE::NormalNumbers(bool all) {
    if (all) return Normals().TANORMALSGRID.Numbers();
    if (Normals().IsEmpty()) return {};
    return {Normals().CurrentNumber()};
}

bool TSQLBASE::WriteNormalRecord(int32_t normalNumber) {
    // A normal that cannot be opened gives false without touching the export stream.
    if (!Normals().OpenNormal(normalNumber, false)) return false;
    TNORMALRECORD record;
    bool written = false;
    // `written` is set only if the callback runs, so false covers both a skipped record and a
    // failed ExportRecord.
    ExportUnlessInFile(TExchangeCounts::Normals, record, TDMNORMALS::FieldColumns(), normalNumber,
                       Normals().CopyToRecord(record), QStringLiteral("normal value"),
                       [&] { written = Normals().ExportRecord(record, *ExportStream()); });
    return written;
}

int32_t TSQLBASE::ImportNormal(TRECORDSTREAM& stream) {
    TNORMALRECORD record;
    // An unreadable record ends the import with an error rather than giving a number.
    if (!Normals().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    // Exported normal values carry no number of their own (0).
    CheckIncomingFields(record, TDMNORMALS::FieldColumns(), {}, {"NORMAL_NO", "TEST_NO", "SUBJECT_NO"});
    // ImportPlaced receives the save as a callback that takes the overwrite choice; its number is
    // this function's result.
    return ImportPlaced(TExchangeCounts::Normals, record, TDMNORMALS::FieldColumns(), TNORMALRECORD::RecordNumber,
                        [&](bool overwrite) { return Normals().SaveNormal(record, overwrite); });
}

// ---- diagnoses (type 80) -----------------------------------------------------------------------

bool TSQLBASE::WriteDiagnosisRecord(int32_t diagnosisNumber) {
    // A diagnosis row that cannot be opened gives false and nothing is written.
    if (!OpenRowQuietly(Diagnoses().TADIAGNOSIS, diagnosisNumber, false)) return false;
    TDIAGNOSISRECORD record;
    bool written = false;
    ExportUnlessInFile(TExchangeCounts::Diagnoses, record, TDMDIAGNOSIS::FieldColumns(), diagnosisNumber,
                       Diagnoses().CopyToRecord(record), QStringLiteral("diagnosis"),
                       [&] { written = Diagnoses().WriteToStream(record, *ExportStream()); });
    // False when the record was not written, either because the callback never ran or because
    // WriteToStream failed.
    return written;
}

int32_t TSQLBASE::ImportDiagnosis(TRECORDSTREAM& stream) {
    TDIAGNOSISRECORD record;
    // As with normals, a read failure throws instead of returning.
    if (!Diagnoses().ReadFromStream(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    CheckIncomingFields(record, TDMDIAGNOSIS::FieldColumns(), {"DIAGNOSIS_NO", "SUBJECT_NO"});
    return ImportPlaced(TExchangeCounts::Diagnoses, record, TDMDIAGNOSIS::FieldColumns(),
                        TDIAGNOSISRECORD::RecordNumber,
                        [&](bool overwrite) { return Diagnoses().SaveDiagnosis(record, overwrite); });
}

// ---- report documents (type 112, read only) ------------------------------------------------------

int32_t TSQLBASE::ImportReport(TRECORDSTREAM& stream) {
    TREPORTRECORD record;
    // Declared before anything that can throw, so its destructor also runs when the throws below
    // unwind this function.
    TTempFilesGuard cleanup{record};
    if (!Reports().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    CheckIncomingFields(record, TDMREPORT::FieldColumns(), {"REPORT_NO", "SUBJECT_NO"});
    // The save callback gets the overwrite flag that ImportPlaced chooses.
    return ImportPlaced(TExchangeCounts::Reports, record, TDMREPORT::FieldColumns(), TREPORTRECORD::RecordNumber,
                        [&](bool overwrite) { return Reports().SaveReport(record, overwrite); });
}
