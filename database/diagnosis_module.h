#pragma once

#include "database/data_module_support.h"
#include "database/database_row.h"
#include "database/paged_list.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <span>
#include <functional>

class TSQLBASE;
class TDIAGNOSISRECORD;
class TRECORDSTREAM;

// The code that marks a diagnosis made by New before a code was chosen.
inline const QString kBlankDiagnosisCode = QStringLiteral("**BLANK**");

// The list of every diagnosis code in use with the number of rows (patients)
// carrying it. It is short (one row per code), so it is read whole.
class TCodeCountList {
public:
    struct TRow {
        QString code;
        int32_t subjects = 0;
    };
    const QList<TRow>& Rows() const { return FRows; }
    int Index() const { return FIndex; }
    bool IsEmpty() const { return FRows.isEmpty(); }
    // The current row's code (empty for an empty list).
    QString CurrentCode() const { return FIndex >= 0 ? FRows.at(FIndex).code : QString(); }
    bool First() { return MoveTo(0); }
    bool Last() { return MoveTo(int(FRows.size()) - 1); }
    bool Next() { return MoveTo(FIndex + 1); }
    bool Prior() { return MoveTo(FIndex - 1); }
    bool MoveTo(int index);
    void SetRows(QList<TRow> rows, const QString& atCode);
    void Clear() { SetRows({}, QString()); }

private:
    QList<TRow> FRows;
    int FIndex = -1;
};

// The diagnoses' data module (table DIAGNOSIS): the diagnoses of one
// patient (or of a list of patients), the list of all codes in use with
// their counts, one diagnosis row to read and edit, new, saved and deleted
// diagnoses, and diagnosis records in transfer files. A patient carries a
// code at most once. The control center makes one.
class TDMDIAGNOSIS {
public:
    // The record fields and the columns they are stored in.
    static std::span<const TFieldColumn> FieldColumns();
    // The patient list's sort numbers: the screen's buttons Code,
    // Description, Diagnosed By and Date.
    enum : int32_t { SortCode = 0, SortDescription = 1, SortDoctor = 2, SortDate = 3 };
    // At most this many codes are sorted by their description; a list with
    // more codes is sorted by the codes themselves.
    static constexpr int kMaxDescribedCodes = 200;

    explicit TDMDIAGNOSIS(TSQLBASE& base);

    // The patient's diagnoses: DIAGNOSIS_CODE, EXAMINING_DOCTOR,
    // DIAGNOSIS_DATE, SUBJECT_NO, DIAGNOSIS_NO (and DESCRIPTION while the
    // list is sorted by it).
    TPagedList TADIAGNOSISGRID;
    TDatabaseRow TADIAGNOSIS;
    TCodeCountList TAALLDIAGNOSISGRID;

    TListSort SubjectSort{0, 0};
    TListSort AllSort{0, 0};
    // The description of a code, for the sort by description (the code tree
    // of the diagnosis screen gives it).
    std::function<QString(const QString&)> Describe;

    // Rebuilds the patient's list: the patients of the list when one is given
    // and holds numbers, else the patient when not 0; DELETED equal to the
    // deleted value; ordered by the sort number (-1 keeps it, the stored one
    // again reverses the direction). A failure leaves the list empty.
    void BuildSubjectList(int32_t subjectNumber, int32_t sortColumn, bool keepPosition,
                          const QList<int32_t>* subjects, int32_t deletedValue);
    // Rebuilds the all-codes list: by description (0) or by count (1); a
    // negative column takes the patient list's stored one and changes
    // nothing.
    void BuildAllList(int32_t sortColumn, int32_t deletedValue, bool dontRestorePosition);

    bool IsEmpty() const { return TADIAGNOSISGRID.IsEmpty(); }
    int32_t GetSubjectNumber() const;
    int32_t GetDiagnosisNumber() const;
    QString GetCode() const;
    QString GetAllListCode() const { return TAALLDIAGNOSISGRID.CurrentCode(); }
    int CountRows() const { return TADIAGNOSISGRID.CountQuietly(); }
    bool LocateDiagnosis(const QString& code, int32_t subjectNumber);
    bool ReopenAt(const QString& code, int32_t subjectNumber);
    // Deletes the current diagnosis by the "Delete Records" setting; the
    // list comes back. Raises ETAMRIXERROR when the engine refuses.
    void DeleteCurrent();

    // NEWDIAGNOSIS; raises ETAMRIXERROR when it fails.
    int32_t NewDiagnosis(int32_t diagnosisNumber, int32_t siteNumber, int32_t subjectNumber, const QString& code,
                         const QString& doctor, double& date, int32_t& isNew);
    // DELETEDIAGNOSIS: -1 removes the row, another value hides it. Raises
    // ETAMRIXERROR when the engine refuses.
    void DeleteDiagnosis(const QString& code, int32_t subjectNumber, int32_t deletedValue);
    // The patient's row of that code, in edit state when asked.
    bool OpenDiagnosis(const QString& code, int32_t subjectNumber, bool edit);
    // Raises ETAMRIXERROR when the engine refuses (the patient carries the
    // code already).
    void PostWithUpdateDate();
    // The number of the patient's row of that code that a delete has hidden
    // (DELETED not 0), other than the open row; 0 when there is none (also
    // for a code longer than its column).
    int32_t HiddenDiagnosis(const QString& code, int32_t subjectNumber);
    // Gives a hidden code again from the open row (in edit): in one unit of
    // work the hidden row comes back (DELETED 0) with the open row's date
    // and doctor, changed now, and the open row (a blank one made by New, or
    // one whose code was changed) goes for good. Raises ETAMRIXERROR, with
    // nothing changed, when the engine refuses.
    void BringBack(int32_t hiddenNumber);
    // Stores the record (NEWDIAGNOSIS, then the fields, in one transaction);
    // unless the date check is skipped an existing row changed no earlier
    // than the record asks the newer-record question. The diagnosis number,
    // 0 when nothing was saved.
    int32_t SaveDiagnosis(TDIAGNOSISRECORD& record, bool skipDateCheck);
    // The record into the open row, posted; "Diagnosis database is
    // read-only" and false when no row is open for editing.
    bool WriteDiagnosisFields(const TDIAGNOSISRECORD& record);
    bool CopyToRecord(TDIAGNOSISRECORD& record);

    // Transfer files: type 80, version 1, tag 0; the seven fields.
    bool WriteToStream(TDIAGNOSISRECORD& record, TRECORDSTREAM& stream);
    // Reads such a record (another version is passed over: false).
    bool ReadFromStream(TDIAGNOSISRECORD& record, TRECORDSTREAM& stream);

private:
    TSQLBASE& FBase;
};
