#pragma once

#include "database/data_module_support.h"
#include "database/database_row.h"
#include "database/paged_list.h"

#include <QString>
#include <cstdint>
#include <span>

class TSQLBASE;
class TREPORTRECORD;
class TRECORDSTREAM;

// Report documents keep their file on disk in the record's first temporary
// file slot while they move between the database and a file.
constexpr int kReportDocumentSlot = 1;
// The record type of report documents in transfer files (read only).
constexpr int kReportTransferType = 112;

// The folder where documents are written for editing: per user, mode 0700,
// made when needed ("Tamrix Reports" in the user's documents folder).
QString ReportFolder();
void SetReportFolder(const QString& folder);  // tests; empty restores the default
// The file name a stored DESCRIPTION gives in the report folder: its last
// part after "/" or "\", without control characters; "REPORT.DOC" for a
// name that is empty, "." or "..".
QString ReportFileName(const QString& description);

// The report documents' data module (table REPORTS): one patient's reports,
// one report row to read and edit, new, saved and deleted reports, the
// document stored whole (deflated by "Compress Data Records") and written
// back to a file, and report records read from transfer files. The control
// center makes one.
class TDMREPORT {
public:
    // The record fields and the columns they are stored in.
    static std::span<const TFieldColumn> FieldColumns();
    explicit TDMREPORT(TSQLBASE& base);

    // DESCRIPTION, PROGRAM, REPORTING_DOCTOR, CREATION_DATE, REPORT_NO,
    // SUBJECT_NO.
    TPagedList TAReportGrid;
    TDatabaseRow TAReport;
    TListSort Sort{0, 0};

    // The patient's reports whose DELETED equals the deleted value, ordered
    // by the sort column (-1 keeps it, the stored one again reverses the
    // direction). A failure leaves the list empty.
    void BuildList(int32_t subjectNumber, int32_t sortColumn, bool keepPosition, int32_t deletedValue);
    int32_t GetReportNumber() const;
    bool IsEmpty() const { return TAReportGrid.IsEmpty(); }
    bool LocateReport(int32_t reportNumber) { return TAReportGrid.FindKey(reportNumber); }
    bool ReopenAt(int32_t reportNumber) { return TAReportGrid.ReopenAndFind(reportNumber); }
    // Deletes the current report by the "Delete Records" setting; the list
    // comes back. Raises ETAMRIXERROR when the engine refuses.
    void DeleteCurrent();
    void DeleteReport(int32_t reportNumber, int32_t deletedValue);
    bool OpenReport(int32_t reportNumber, bool edit);
    // NEWREPORT; 0 (no message) when it fails.
    int32_t NewReport(int32_t reportNumber, int32_t siteNumber, int32_t subjectNumber, const QString& doctor,
                      double& date, int32_t& isNew);
    // Stores the record with its document (NEWREPORT, fields and document in
    // one transaction); unless the date check is skipped an existing row
    // changed no earlier than the record asks the newer-record question. The
    // report's number, 0 when nothing was saved.
    int32_t SaveReport(TREPORTRECORD& record, bool skipDateCheck);
    // The record and its document into the open row, posted; "Report
    // database is read-only" and false when no row is open for editing.
    bool WriteReportFields(TREPORTRECORD& record);
    // On the open, edited row: LAST_UPDATED now, the file as the document,
    // bit 0 of REPORT_FLAGS set when it was deflated and cleared when not;
    // posted. False (the reason shown) when the file could not be stored.
    // Raises ETAMRIXERROR when the engine refuses.
    bool SaveReportFile(const QString& fileName);
    // The open row into the record, and its document into the file. Without
    // a file name the document goes into the report folder under the name
    // DESCRIPTION gives, asking first when a file of that name is there
    // (overwrite, choose another name, or cancel); the record's DESCRIPTION
    // then names the file written. True when the document was written.
    bool ReadReport(TREPORTRECORD& record, const QString& fileName);

    // A report record of a transfer file (type 112, version 1): its fields
    // and its document into the record (another version is passed over:
    // false).
    bool ImportRecord(TREPORTRECORD& record, TRECORDSTREAM& stream);
    // ImportRecord, then SaveReport with the date check.
    bool ReadFromStream(TREPORTRECORD& record, TRECORDSTREAM& stream);

private:
    TSQLBASE& FBase;
};
