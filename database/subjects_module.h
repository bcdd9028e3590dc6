#pragma once

#include "database/data_module_support.h"
#include "database/database_row.h"
#include "database/paged_list.h"
#include "database/structured_filter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <functional>

class TGlobal;
class TSQLBASE;
class TSUBJECTRECORD;
class TRECORDSTREAM;

// The columns of the patient screen's 31 detail fields, in the order of the
// DATABASE parameters "Subject Field Codes" and "Subject Field Names" (the
// last six repeat the address, for the Details page).
inline constexpr int kSubjectFieldCount = 31;
extern const char* const kSubjectFieldColumns[kSubjectFieldCount];
// The DATABASE parameter "Subject Field Names": the captions of those
// fields, in that order.
QStringList SubjectFieldNames(TGlobal& registry);
// The caption the patient screen gives the column's field; of the address,
// that of the page that shows it (the Address page when "Subject Address
// Entry" is on, else the Details page). Empty when it has none.
QString SubjectFieldCaption(TGlobal& registry, const QString& column);
// Whether a DATABASE parameter reads as on ("True", "On" or "1", any case).
bool SubjectParameterIsTrue(TGlobal& registry, const QString& name);

// The patients' data module (table SUBJECTS): the patient list that the
// patient screen shows, the questions about its current patient, one patient
// row to read and edit, new, saved and deleted patients, and patient records
// in memory and in transfer files. The control center makes one.
class TDMSUBJECTS {
public:
    // The record fields and the columns they are stored in.
    static std::span<const TFieldColumn> FieldColumns();
    // The list's 26 columns, in order (the sort column counts from 0 here).
    static const QStringList& ListColumns();

    explicit TDMSUBJECTS(TSQLBASE& base);

    // The patient list; its current row is "the current patient".
    TPagedList TASUBJECTSGRID;
    // One patient row, opened by OpenSubject.
    TDatabaseRow TASUBJECTS;

    // Set by the last build that used the diagnosis filter, the normals
    // filter or a filter text.
    bool Filtered = false;
    TListSort Sort{0, 0};

    // Rebuilds the list: ordered by the sort column (-1 keeps it; the stored
    // one again reverses the direction), only rows whose DELETED equals the
    // deleted value, of patients that carry every diagnosis code (with the
    // diagnosis filter on), of normal subjects only (normals only), and as
    // the filter text asks: a date or "TODAY"/"YESTERDAY" lists the patients
    // tested that day, two dates separated by a blank those tested in that
    // range (the second day included), "SQL:" a structured filter, anything
    // else a category. The list comes back at the patient that was current
    // when that patient is still listed. A filter that is not understood is
    // shown to the operator and leaves the list empty; any other failure
    // leaves it empty without a message.
    void BuildList(int32_t sortColumn, int32_t deletedValue, bool diagnosisFilter, bool normalsOnly,
                   const QString& filterText, const QStringList& diagnosisCodes);

    // The current patient (empty values for an empty list).
    QString GetName() const;
    double GetDateOfBirth() const;
    int32_t GetNormal() const;
    QString GetHospitalCode() const;
    QString GetEthnicOrigin() const;
    QString GetSex() const;
    QString GetPrintLine() const;
    int32_t GetSubjectNumber() const;
    bool IsEmpty() const { return TASUBJECTSGRID.IsEmpty(); }
    // The current patient's tests that are not hidden and the date of the
    // last one (0 when none); 0 when the count fails.
    int32_t CountTests(double& lastDate);

    bool LocateSubject(int32_t subjectNumber);
    // Reads the list again with its present conditions, then locates.
    bool ReopenAt(int32_t subjectNumber);
    // Appends the number of every listed patient, first to last.
    void ListSubjectNumbers(QList<int32_t>& numbers) const;
    // The listed patients as a condition of another list: their numbers,
    // or, for more patients than an IN list takes, the list's own query.
    TNumberSet SubjectNumbers() const;
    // Moves to the first listed patient whose family name (0), first name
    // (1) or hospital code (3) begins with the text, without regard to case,
    // or whose date of birth (2) is the date the text reads as.
    bool FindSubject(int findColumn, const QString& text);

    // Deletes the current patient by the "Delete Records" setting, then
    // reads the list again.
    void DeleteCurrent();
    // NEWSUBJECT; raises ETAMRIXERROR when it fails.
    int32_t NewSubject(int32_t subjectNumber, int32_t siteNumber, double& date, int32_t& isNew);
    // DELETESUBJECT; a hide (any deleted value but -1) also stamps the
    // patient's LAST_UPDATED. Raises ETAMRIXERROR when it fails.
    void DeleteSubject(int32_t subjectNumber, int32_t flag, int32_t deletedValue);
    // Opens the row of that patient, in edit state when asked; false when
    // there is none or it cannot be read.
    bool OpenSubject(int32_t subjectNumber, bool edit);
    // Stamps LAST_UPDATED with the present time and posts the open row;
    // raises ETAMRIXERROR when the engine refuses.
    void PostWithUpdateDate();

    // Stores the record as a patient row: NEWSUBJECT gives the row (a new
    // one for number 0 or an unknown number), then the fields are written,
    // all in one transaction. Without `skipDateCheck` an existing row that
    // was changed no earlier than the record asks the newer-record question.
    // The patient's number; 0 when nothing was saved (the reason shown).
    int32_t SaveSubject(TSUBJECTRECORD& record, bool skipDateCheck);
    // Writes the fields into the open row and posts it; "Subject database is
    // read-only" and false when no row is open for editing. Raises
    // ETAMRIXERROR when the engine refuses the values.
    bool WriteSubjectFields(const TSUBJECTRECORD& record);
    // Every column of the open row into fields 0 to 31; false when no row is
    // open or a value cannot be read.
    bool CopyToRecord(TSUBJECTRECORD& record);

    // Transfer files: a patient record is type 48, version 2, tag 0, with the
    // fields as its body. Versions 1 and 2 are read; another version is
    // passed over and gives false.
    void WriteToStream(const TSUBJECTRECORD& record, TRECORDSTREAM& stream);
    bool ReadFromStream(TSUBJECTRECORD& record, TRECORDSTREAM& stream);

    // The name and print line of any patient row, read through `value`
    // (column name to value).
    using TColumnValue = std::function<QVariant(const QString& column)>;
    static QString NameOf(const TColumnValue& value);
    QString PrintLineOf(const TColumnValue& value) const;

private:
    struct TListTables;
    static const QList<TFilterColumn>& FilterColumns();
    // The condition of the filter text; false when a structured filter is
    // not understood (`problem` says why).
    bool FilterCondition(const QString& filterText, TListTables& tables, TSqlConditions& conditions,
                         QString& problem) const;
    QVariant Current(const char* column) const;

    TSQLBASE& FBase;
};
