/*
 * Provides the data behind the diagnosis screen: a paged grid of diagnosis rows, a list of every
 * code in use with its patient count, and a single-row view (TADIAGNOSIS) for saving, editing,
 * bringing back deleted rows and stream transfer. The lists are rebuilt by BuildSubjectList and
 * BuildAllList, which keep the current row by key or by code. A save asks the NEWDIAGNOSIS
 * procedure for the row, then opens it for editing and writes the record's fields through kFields.
 * kFields is the one mapping between record fields and columns, shared by writing, copying and
 * FieldColumns. Many of the methods turn an ETAMRIXERROR into a closed list, an empty list, false
 * or 0 instead of passing it on.
 */
#include "database/diagnosis_module.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/date_time.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/column_widths.h"
#include "database/database_transaction.h"
#include "database/paged_list.h"
#include "database/save_refusal.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"

#include <QHash>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace {

// CopyToRecord copies every entry; WriteDiagnosisFields copies all but RecordNumber.
constexpr TFieldColumn kFields[] = {
    {TDIAGNOSISRECORD::SubjectRecordNumber, "SUBJECT_NO", TFieldKind::Integer},
    {TDIAGNOSISRECORD::RecordNumber, "DIAGNOSIS_NO", TFieldKind::Integer},
    {TDIAGNOSISRECORD::Coding, "DIAGNOSIS_CODE", TFieldKind::Text},
    {TDIAGNOSISRECORD::DiagnosisDate, "DIAGNOSIS_DATE", TFieldKind::Date},
    {TDIAGNOSISRECORD::Doctor, "EXAMINING_DOCTOR", TFieldKind::Text},
    {TDIAGNOSISRECORD::LastUpdated, "LAST_UPDATED", TFieldKind::Date},
    {TDIAGNOSISRECORD::Deleted, "DELETED", TFieldKind::Integer},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));
constexpr TSaveFields kSaveFields{TDIAGNOSISRECORD::RecordNumber, TDIAGNOSISRECORD::DiagnosisDate,
                                  TDIAGNOSISRECORD::LastUpdated, "Diagnosis"};
// These are positions in the columns built by BuildSubjectList: DIAGNOSIS_NO is the fifth of the
// five named columns, and the description is appended as the sixth only when sorting by
// description.
constexpr int kDiagnosisNoColumn = 4;
constexpr int kDescriptionColumn = 5;
// The list column of each sort number.
constexpr int kSortColumns[] = {0, kDescriptionColumn, 1, 2};

}  // namespace

// Exposes the same table that the copy and write methods below use.
std::span<const TFieldColumn> TDMDIAGNOSIS::FieldColumns() { return kFields; }

// ---- the all-codes list ---------------------------------------------------------------------

bool TCodeCountList::MoveTo(int index) {
    // An out-of-range index leaves the current row as it was.
    if (index < 0 || index >= FRows.size()) return false;
    FIndex = index;
    return true;
}

void TCodeCountList::SetRows(QList<TRow> rows, const QString& atCode) {
    FRows = std::move(rows);
    // The list starts at its first row (-1 when empty) and moves to the row whose code matches
    // atCode exactly, case included; the loop does not stop, so the last match wins.
    FIndex = FRows.isEmpty() ? -1 : 0;
    for (int i = 0; i < FRows.size() && !atCode.isEmpty(); ++i)
        if (FRows.at(i).code == atCode) FIndex = i;
}

// ---- the module ------------------------------------------------------------------------------

TDMDIAGNOSIS::TDMDIAGNOSIS(TSQLBASE& base)
    : TADIAGNOSISGRID(base.ConnectionName(), 12),
      TADIAGNOSIS(base.ConnectionName(), QStringLiteral("DIAGNOSIS"), QStringLiteral("DIAGNOSIS_NO")),
      FBase(base) {}

void TDMDIAGNOSIS::BuildSubjectList(int32_t subjectNumber, int32_t sortColumn, bool keepPosition,
                                    const QList<int32_t>* subjects, int32_t deletedValue) {
    const int32_t sortNumber = SubjectSort.Apply(sortColumn, 4);
    TListQuery query;
    for (const char* name : {"DIAGNOSIS_CODE", "EXAMINING_DOCTOR", "DIAGNOSIS_DATE", "SUBJECT_NO", "DIAGNOSIS_NO"})
        query.columns.append({QLatin1String(name), QLatin1String(name), {}, true});
    // The code, subject and diagnosis-number columns are read as never null; doctor and date may
    // be.
    query.columns[0].nullable = false;
    query.columns[3].nullable = false;
    query.columns[kDiagnosisNoColumn].nullable = false;
    query.from = QStringLiteral("DIAGNOSIS");
    // A subject list that is given but empty adds no subject condition, and neither does subject
    // number 0 without a list; in both cases every patient's rows are listed.
    if (subjects) {
        if (!subjects->isEmpty()) query.where.AddIn(QStringLiteral("SUBJECT_NO"), NumberValues(*subjects));
    } else if (subjectNumber != 0) {
        query.where.Add(QStringLiteral("SUBJECT_NO = ?"), {subjectNumber});
    }
    // This condition is always present, so query.where.Text() below is never empty after "WHERE ".
    query.where.Add(QStringLiteral("DELETED = ?"), {deletedValue});
    query.keyColumn = kDiagnosisNoColumn;
    query.orderColumn = kSortColumns[sortNumber];
    query.ascending = SubjectSort.Ascending();

    std::optional<qint64> at;
    // The current row is kept by its DIAGNOSIS_NO only when asked and when the grid has rows.
    if (keepPosition && !TADIAGNOSISGRID.IsEmpty()) at = TADIAGNOSISGRID.CurrentKey();
    try {
        if (sortNumber == SortDescription) {
            // The description is not stored: the listed codes are given
            // theirs as bound values, or the list goes by code when there are
            // too many.
            const QString where = query.where.Text();
            const QList<QSqlRecord> codes =
                ReadRows(FBase.ConnectionName(),
                         QStringLiteral("SELECT DISTINCT DIAGNOSIS_CODE FROM DIAGNOSIS WHERE ") + where,
                         query.where.Values(), kMaxDescribedCodes + 1);
            TListColumn description{QStringLiteral("CAST('' AS VARCHAR(255))"), QStringLiteral("DESCRIPTION"), {},
                                    false};
            // When there are too many codes or no describer, the list is ordered by code and the
            // description column stays the constant empty string; it is still appended so that
            // column 5 exists.
            if (codes.size() > kMaxDescribedCodes || !Describe) {
                query.orderColumn = 0;
            } else if (!codes.isEmpty()) {
                QString expression = QStringLiteral("CASE DIAGNOSIS_CODE");
                // For codes A and B this builds "CASE DIAGNOSIS_CODE WHEN ? THEN ? WHEN ? THEN ?
                // ELSE '' END" and binds A, the description of A, B and the description of B, in
                // that order.
                for (const QSqlRecord& row : codes) {
                    const QString code = row.value(0).toString();
                    expression += QStringLiteral(" WHEN CAST(? AS VARCHAR(20)) THEN CAST(? AS VARCHAR(255))");
                    description.values << code << Describe(code);
                }
                description.expression = expression + QStringLiteral(" ELSE CAST('' AS VARCHAR(255)) END");
            }
            query.columns.append(description);
        }
        TADIAGNOSISGRID.Open(query, at);
    } catch (const ETAMRIXERROR&) {
        // Any database error leaves the grid closed.
        TADIAGNOSISGRID.Close();
    }
}

void TDMDIAGNOSIS::BuildAllList(int32_t sortColumn, int32_t deletedValue, bool dontRestorePosition) {
    int32_t column;
    // Without a sort column, the subject list's column is used as it stands when it is 0 or 1 and
    // 0 otherwise, and AllSort is not applied; the direction still comes from AllSort.
    if (sortColumn < 0) {
        column = SubjectSort.column < 0 ? 0 : SubjectSort.column;
        if (column > 1) column = 0;
    } else {
        column = AllSort.Apply(sortColumn, 2);
    }
    const bool ascending = AllSort.Ascending();
    // The position is kept by code unless the caller asks for the first row.
    const QString at = dontRestorePosition ? QString() : TAALLDIAGNOSISGRID.CurrentCode();
    QList<TCodeCountList::TRow> rows;
    try {
        for (const QSqlRecord& row :
             ReadRows(FBase.ConnectionName(),
                      QStringLiteral("SELECT DIAGNOSIS_CODE, COUNT(*) FROM DIAGNOSIS WHERE DELETED = ? "
                                     "GROUP BY DIAGNOSIS_CODE ORDER BY 1"),
                      {deletedValue}))
            rows.append({row.value(0).toString(), row.value(1).toInt()});
    } catch (const ETAMRIXERROR&) {
        // On a database error the rows are still set, so the list shows empty.
        rows.clear();
    }
    // The list is short: it is put in order here, by the description (the
    // code without a describer) or by the count, the codes in order within.
    QHash<QString, QString> descriptions;
    if (column == 0)
        for (const auto& row : rows) descriptions.insert(row.code, Describe ? Describe(row.code) : row.code);
    // The rows arrive ordered by code and the sort is stable, so ties keep code order in both
    // directions: counts A 3, B 5, C 3 give A, C, B ascending and B, A, C descending.
    std::stable_sort(rows.begin(), rows.end(), [&](const TCodeCountList::TRow& a, const TCodeCountList::TRow& b) {
        const int order = column == 0 ? QString::compare(descriptions.value(a.code), descriptions.value(b.code),
                                                         Qt::CaseInsensitive)
                                      : (a.subjects < b.subjects ? -1 : a.subjects > b.subjects ? 1 : 0);
        return ascending ? order < 0 : order > 0;
    });
    TAALLDIAGNOSISGRID.SetRows(rows, at);
}

// These read the grid's current row; a null value reads as 0 or an empty string.
int32_t TDMDIAGNOSIS::GetSubjectNumber() const { return TADIAGNOSISGRID.Value(QStringLiteral("SUBJECT_NO")).toInt(); }

int32_t TDMDIAGNOSIS::GetDiagnosisNumber() const {
    return TADIAGNOSISGRID.Value(QStringLiteral("DIAGNOSIS_NO")).toInt();
}

QString TDMDIAGNOSIS::GetCode() const { return TADIAGNOSISGRID.Value(QStringLiteral("DIAGNOSIS_CODE")).toString(); }

bool TDMDIAGNOSIS::LocateDiagnosis(const QString& code, int32_t subjectNumber) {
    try {
        return TADIAGNOSISGRID.LocateFirst(QStringLiteral("DIAGNOSIS_CODE = ? AND SUBJECT_NO = ?"),
                                           {code, subjectNumber});
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

// Gives false when the reopen fails or when no row of that code and subject is found.
bool TDMDIAGNOSIS::ReopenAt(const QString& code, int32_t subjectNumber) {
    try {
        TADIAGNOSISGRID.Reopen();
    } catch (const ETAMRIXERROR&) {
        return false;
    }
    return LocateDiagnosis(code, subjectNumber);
}

void TDMDIAGNOSIS::DeleteCurrent() {
    // The subject is read before the delete, because the current row changes once the grid is
    // reopened.
    const int32_t subject = GetSubjectNumber();
    DeleteDiagnosis(GetCode(), subject, FBase.Registry().GetInteger(6));
    ReopenAt(kBlankDiagnosisCode, subject);
}

int32_t TDMDIAGNOSIS::NewDiagnosis(int32_t diagnosisNumber, int32_t siteNumber, int32_t subjectNumber,
                                   const QString& code, const QString& doctor, double& date, int32_t& isNew) {
    const TNewRow row = CallNewProcedure(FBase, QStringLiteral("DIAGNOSIS"), QStringLiteral("NEWDIAGNOSIS"),
                                         {diagnosisNumber, siteNumber, subjectNumber, code, doctor});
    date = row.date;
    isNew = row.isNew;
    return row.number;
}

void TDMDIAGNOSIS::DeleteDiagnosis(const QString& code, int32_t subjectNumber, int32_t deletedValue) {
    // The procedure's arguments are subject, code and deleted value, in that order; its errors
    // pass to the caller.
    FBase.ExecuteProcedure(QStringLiteral("DELETEDIAGNOSIS"), {subjectNumber, code, deletedValue});
}

bool TDMDIAGNOSIS::OpenDiagnosis(const QString& code, int32_t subjectNumber, bool edit) {
    try {
        // There is no DELETED condition, so a deleted row of the same subject and code is opened
        // too.
        const QList<QSqlRecord> rows = ReadRows(
            FBase.ConnectionName(),
            QStringLiteral("SELECT DIAGNOSIS_NO FROM DIAGNOSIS WHERE SUBJECT_NO = ? AND DIAGNOSIS_CODE = ?"),
            {subjectNumber, code}, 1);
        if (rows.isEmpty()) {
            // Closes the single-row view so that no earlier row stays open when the code has no
            // row.
            TADIAGNOSIS.Close();
            return false;
        }
        return OpenRowQuietly(TADIAGNOSIS, rows.first().value(0).toLongLong(), edit);
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

void TDMDIAGNOSIS::PostWithUpdateDate() { StampAndPostRow(TADIAGNOSIS); }

int32_t TDMDIAGNOSIS::HiddenDiagnosis(const QString& code, int32_t subjectNumber) {
    // A code longer than its column is the code of no row (the engine would
    // refuse to compare it; the save then names the column).
    const int width = TADIAGNOSIS.FieldWidth(QStringLiteral("DIAGNOSIS_CODE"));
    if (width > 0 && CharacterCount(code) > width) return 0;
    // The open row is excluded by its key; with no open row the key 0 is excluded instead.
    const qint64 open = TADIAGNOSIS.IsOpen() ? TADIAGNOSIS.Key() : 0;
    const QList<QSqlRecord> rows =
        ReadRows(FBase.ConnectionName(),
                 QStringLiteral("SELECT DIAGNOSIS_NO FROM DIAGNOSIS WHERE SUBJECT_NO = ? AND DIAGNOSIS_CODE = ? AND "
                                "DELETED <> 0 AND DIAGNOSIS_NO <> ?"),
                 {subjectNumber, code, open}, 1);
    // Gives the number of a deleted row of the same subject and code, or 0 when there is none.
    return rows.isEmpty() ? 0 : rows.first().value(0).toInt();
}

void TDMDIAGNOSIS::BringBack(int32_t hiddenNumber) {
    TDatabaseRow& row = TADIAGNOSIS;
    // The open row must be in edit mode, since its date and doctor are carried over and the row
    // itself is removed.
    if (!row.IsOpen() || !row.Editing()) throw ETAMRIXERROR(QStringLiteral("Diagnosis database is read-only"));
    QSqlDatabase db = FBase.Database();
    TDatabaseTransaction unit(FBase.ConnectionName());
    const auto run = [&](const QString& sql, const QVariantList& values) {
        QSqlQuery query(db);
        if (!query.prepare(sql)) throw SaveRefused(row.Table(), RefusalOf(db, query.lastError()));
        for (const QVariant& value : values) query.addBindValue(value);
        if (!query.exec()) throw SaveRefused(row.Table(), RefusalOf(db, query.lastError()));
        query.finish();
    };
    const QVariant date = row.Value(QStringLiteral("DIAGNOSIS_DATE"));
    const QVariant doctor = row.Value(QStringLiteral("EXAMINING_DOCTOR"));
    run(QStringLiteral("UPDATE DIAGNOSIS SET DELETED = 0, DIAGNOSIS_DATE = ?, EXAMINING_DOCTOR = ?, LAST_UPDATED = ? "
                       "WHERE DIAGNOSIS_NO = ?"),
        {date.isNull() ? QVariant(QMetaType(QMetaType::QDateTime)) : date,
         doctor.isNull() ? QVariant(QMetaType(QMetaType::QString)) : doctor, DateTimeToQt(NowDateTime()),
         hiddenNumber});
    // The hidden row is restored before the open row is deleted; if either statement throws,
    // Commit is never reached.
    run(QStringLiteral("DELETE FROM DIAGNOSIS WHERE DIAGNOSIS_NO = ?"), {row.Key()});
    unit.Commit();
}

int32_t TDMDIAGNOSIS::SaveDiagnosis(TDIAGNOSISRECORD& record, bool skipDateCheck) {
    const TSavedRow saved{record.GetInteger(TDIAGNOSISRECORD::RecordNumber)};
    return SaveInOneUnit(FBase, TADIAGNOSIS, "Diagnosis", saved, [&]() -> TSaveOutcome {
        TNewRow row;
        const int32_t subject = record.GetInteger(TDIAGNOSISRECORD::SubjectRecordNumber);
        const QString code = record.GetString(TDIAGNOSISRECORD::Coding);
        try {
            // The second procedure argument comes from registry entry 5; an error here is reported
            // and ends the save with an empty outcome.
            row.number = NewDiagnosis(record.GetInteger(TDIAGNOSISRECORD::RecordNumber), FBase.Registry().GetInteger(5),
                                      subject, code, record.GetString(TDIAGNOSISRECORD::Doctor), row.date, row.isNew);
        } catch (const ETAMRIXERROR& e) {
            TouchMessageDlg(&FBase, QString(),
                            QStringLiteral("Error in creating a new Diagnosis record, ") + e.Message(), 48);
            return {};
        }
        // A negative isNew means the procedure found no subject row.
        if (row.isNew < 0) {
            TouchMessageDlg(&FBase, QString(),
                            QStringLiteral("Subject record not found in database for diagnosis being saved, "
                                           "ignoring current record"),
                            48);
            return {};
        }
        if (row.number == 0) return {};
        int32_t result = 0;
        // AcceptNewRow can stop the save and give the result to return.
        if (!AcceptNewRow(FBase, record, row, kSaveFields, skipDateCheck, result)) return {result, false};
        // Fields are written only when the row opens for editing; when it does not open, the
        // outcome still carries the new number.
        if (OpenDiagnosis(code, subject, true) && !WriteDiagnosisFields(record)) return {};
        return {row.number, true};
    });
}

bool TDMDIAGNOSIS::WriteDiagnosisFields(const TDIAGNOSISRECORD& record) {
    if (!TADIAGNOSIS.IsOpen() || !TADIAGNOSIS.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Diagnosis database is read-only"), 0);
        return false;
    }
    // The row's number is its key and stays.
    for (const TFieldColumn& field : kFields) {
        if (field.field == TDIAGNOSISRECORD::RecordNumber) continue;
        CopyRecordToColumns(record, &field, 1, TADIAGNOSIS);
    }
    TADIAGNOSIS.Post();
    return true;
}

bool TDMDIAGNOSIS::CopyToRecord(TDIAGNOSISRECORD& record) {
    if (!TADIAGNOSIS.IsOpen()) return false;
    try {
        // Copies every kFields entry, key included; a database error gives false.
        CopyColumnsToRecord(TADIAGNOSIS, kFields, kFieldCount, record);
        return true;
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

bool TDMDIAGNOSIS::WriteToStream(TDIAGNOSISRECORD& record, TRECORDSTREAM& stream) {
    // The record is written as it stands, without reading the open row, so the caller fills it
    // first (for example with CopyToRecord).
    WriteFieldRecord(record, stream, TDIAGNOSISRECORD::kType);
    return true;
}

bool TDMDIAGNOSIS::ReadFromStream(TDIAGNOSISRECORD& record, TRECORDSTREAM& stream) {
    return ReadTransferRecord(FBase, record, stream, TDIAGNOSISRECORD::kType, {});
}
