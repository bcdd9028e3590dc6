// The records of normal values, diagnoses and report documents in transfer
// files: each kind reaches its data module through the functions here.
#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "database/data_module_support.h"
#include "database/diagnosis_module.h"
#include "database/exchange/import_state.h"
#include "database/exchange/incoming_fields.h"
#include "database/normals_module.h"
#include "database/exchange/record_identity.h"
#include "database/report_module.h"
#include "database/sql_base.h"

// ---- normal values (type 96) -------------------------------------------------------------------

int64_t TSQLBASE::NormalCount() { return Normals().CountRows(); }

QList<int32_t> TSQLBASE::NormalNumbers(bool all) {
    if (all) return Normals().TANORMALSGRID.Numbers();
    if (Normals().IsEmpty()) return {};
    return {Normals().CurrentNumber()};
}

bool TSQLBASE::WriteNormalRecord(int32_t normalNumber) {
    if (!Normals().OpenNormal(normalNumber, false)) return false;
    TNORMALRECORD record;
    if (!Normals().CopyToRecord(record))
        throw ETAMRIXERROR(QStringLiteral("The normal value %1 could not be read").arg(RecordNumberText(normalNumber)));
    return Normals().ExportRecord(record, *ExportStream());
}

int32_t TSQLBASE::ImportNormal(TRECORDSTREAM& stream) {
    TNORMALRECORD record;
    if (!Normals().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    // Exported normal values carry no number of their own (0).
    CheckIncomingFields(record, TDMNORMALS::FieldColumns(), {}, {"NORMAL_NO", "TEST_NO", "SUBJECT_NO"});
    // The patient and test it came from, as they are here when the file
    // brought them.
    record.SetInteger(TNORMALRECORD::SubjectRecordNumber,
                      Imported(FImport->subjects, record.GetInteger(TNORMALRECORD::SubjectRecordNumber)));
    record.SetInteger(TNORMALRECORD::TestRecordNumber,
                      Imported(FImport->tests, record.GetInteger(TNORMALRECORD::TestRecordNumber)));
    const int32_t number = record.GetInteger(TNORMALRECORD::RecordNumber);
    const int32_t stored = TNormalKey::FromRecord(record).Find(Database());
    PlaceImported(record, TNORMALRECORD::RecordNumber, stored, QStringLiteral("NORMALS"), QStringLiteral("NORMAL_NO"),
                  TDMNORMALS::FieldColumns());
    const int32_t saved = Normals().SaveNormal(record, false);
    CountImported(TExchangeCounts::Normals, stored != 0, number, saved, nullptr);
    return saved;
}

// ---- diagnoses (type 80) -----------------------------------------------------------------------

bool TSQLBASE::WriteDiagnosisRecord(int32_t diagnosisNumber) {
    if (!OpenRowQuietly(Diagnoses().TADIAGNOSIS, diagnosisNumber, false)) return false;
    TDIAGNOSISRECORD record;
    if (!Diagnoses().CopyToRecord(record))
        throw ETAMRIXERROR(QStringLiteral("The diagnosis %1 could not be read").arg(RecordNumberText(diagnosisNumber)));
    return Diagnoses().WriteToStream(record, *ExportStream());
}

int32_t TSQLBASE::ImportDiagnosis(TRECORDSTREAM& stream) {
    TDIAGNOSISRECORD record;
    if (!Diagnoses().ReadFromStream(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    CheckIncomingFields(record, TDMDIAGNOSIS::FieldColumns(), {"DIAGNOSIS_NO", "SUBJECT_NO"});
    if (LeftOutWithPatient(record, TDIAGNOSISRECORD::SubjectRecordNumber, TExchangeCounts::Diagnoses)) return -1;
    const int32_t number = record.GetInteger(TDIAGNOSISRECORD::RecordNumber);
    const int32_t stored = TDiagnosisKey::FromRecord(record).Find(Database());
    PlaceImported(record, TDIAGNOSISRECORD::RecordNumber, stored, QStringLiteral("DIAGNOSIS"), QStringLiteral("DIAGNOSIS_NO"),
                  TDMDIAGNOSIS::FieldColumns());
    const bool hidden =
        HideWithPatient(record, TDIAGNOSISRECORD::SubjectRecordNumber, TDIAGNOSISRECORD::Deleted, stored);
    const int32_t saved = Diagnoses().SaveDiagnosis(record, false);
    CountImported(TExchangeCounts::Diagnoses, stored != 0, number, saved, nullptr, hidden);
    return saved;
}

// ---- report documents (type 112, read only) ------------------------------------------------------

int32_t TSQLBASE::ImportReport(TRECORDSTREAM& stream) {
    TREPORTRECORD record;
    TTempFilesGuard cleanup{record};
    if (!Reports().ImportRecord(record, stream)) throw ETAMRIXERROR(QStringLiteral("The record could not be read"));
    CheckIncomingFields(record, TDMREPORT::FieldColumns(), {"REPORT_NO", "SUBJECT_NO"});
    if (LeftOutWithPatient(record, TREPORTRECORD::SubjectRecordNumber, TExchangeCounts::Reports)) return -1;
    const int32_t number = record.GetInteger(TREPORTRECORD::RecordNumber);
    const int32_t stored = TReportKey::FromRecord(record).Find(Database());
    PlaceImported(record, TREPORTRECORD::RecordNumber, stored, QStringLiteral("REPORTS"), QStringLiteral("REPORT_NO"),
                  TDMREPORT::FieldColumns());
    const bool hidden = HideWithPatient(record, TREPORTRECORD::SubjectRecordNumber, TREPORTRECORD::Deleted, stored);
    const int32_t saved = Reports().SaveReport(record, false);
    CountImported(TExchangeCounts::Reports, stored != 0, number, saved, nullptr, hidden);
    return saved;
}
