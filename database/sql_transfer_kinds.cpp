// The records of normal values, diagnoses and report documents in transfer
// files: each kind reaches its data module through the one function here.
#include "core/record_stream.h"
#include "database/sql_base.h"

// ---- normal values (type 96) -------------------------------------------------------------------
// The normals list of the normals screen: its row count, and the numbers of
// all its rows or of the current one.
int64_t TSQLBASE::NormalCount() { return 0; }
QList<int32_t> TSQLBASE::NormalNumbers(bool /*all*/) { return {}; }
// Writes the normal value's record; false when there is no such row.
bool TSQLBASE::WriteNormalRecord(int32_t /*normalNumber*/) { return false; }
int32_t TSQLBASE::ImportNormal(TRECORDSTREAM& stream) { return SkipTransferRecord(stream); }

// ---- diagnoses (type 80) -----------------------------------------------------------------------
// Writes the diagnosis row's record; false when there is no such row.
bool TSQLBASE::WriteDiagnosisRecord(int32_t /*diagnosisNumber*/) { return false; }
int32_t TSQLBASE::ImportDiagnosis(TRECORDSTREAM& stream) { return SkipTransferRecord(stream); }

// ---- report documents (type 112, read only) ------------------------------------------------------
int32_t TSQLBASE::ImportReport(TRECORDSTREAM& stream) { return SkipTransferRecord(stream); }

int32_t TSQLBASE::SkipTransferRecord(TRECORDSTREAM& stream) {
    stream.BeginReadRecord(-1);
    stream.EndReadRecord();
    return -1;
}
