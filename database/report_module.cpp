/*
 * Keeps the report rows of the database: the list query for one subject, the single REPORTS row
 * opened to read or edit, and the moves of a document file into and out of the REPORT_DATA blob.
 * SaveReport runs inside SaveInOneUnit. There NEWREPORT makes or claims the row, the row is opened
 * for edit, and WriteReportFields stores the document file and copies the record's fields before
 * posting. The lowest bit of REPORT_FLAGS says whether the blob was deflated; it is set when
 * storing and read by ReadReport. Documents read back without a target file go into the report
 * folder under a name made by ReportFileName.
 */
#include "database/report_module.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Maps record fields to columns. REPORT_NO comes first: WriteReportFields skips that entry, while
// ReadReport copies all of them.
constexpr TFieldColumn kFields[] = {
    {TREPORTRECORD::RecordNumber, "REPORT_NO", TFieldKind::Integer},
    {TREPORTRECORD::SubjectRecordNumber, "SUBJECT_NO", TFieldKind::Integer},
    {TREPORTRECORD::CreationDate, "CREATION_DATE", TFieldKind::Date},
    {TREPORTRECORD::ReportingDoctor, "REPORTING_DOCTOR", TFieldKind::Text},
    {TREPORTRECORD::Description, "DESCRIPTION", TFieldKind::Text},
    {TREPORTRECORD::ProgramName, "PROGRAM", TFieldKind::Text},
    {TREPORTRECORD::Flags, "REPORT_FLAGS", TFieldKind::Integer},
    {TREPORTRECORD::LastUpdated, "LAST_UPDATED", TFieldKind::Date},
    {TREPORTRECORD::Deleted, "DELETED", TFieldKind::Integer},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));
constexpr TSaveFields kSaveFields{TREPORTRECORD::RecordNumber, TREPORTRECORD::CreationDate,
                                  TREPORTRECORD::LastUpdated, "Report"};
// The index of REPORT_NO in BuildList's column list, which counts from DESCRIPTION at 0.
constexpr int kReportNoColumn = 4;
const QString kData = QStringLiteral("REPORT_DATA");
const QString kFlags = QStringLiteral("REPORT_FLAGS");

QString& ReportFolderSetting() {
    // Empty until SetReportFolder sets it, and ReportFolder then uses the default folder.
    static QString folder;
    return folder;
}

}  // namespace

std::span<const TFieldColumn> TDMREPORT::FieldColumns() { return kFields; }

QString ReportFolder() {
    QString folder = ReportFolderSetting();
    if (folder.isEmpty()) {
        // When the system has no documents location, the home folder is used instead.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        folder = QDir(documents.isEmpty() ? QDir::homePath() : documents).filePath(QStringLiteral("Tamrix Reports"));
    }
    // Only a folder made here gets owner-only permissions; a folder that already exists is left as
    // it is.
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder;
}

void SetReportFolder(const QString& folder) { ReportFolderSetting() = folder; }

QString ReportFileName(const QString& description) {
    // Keeps what follows the last slash or backslash, so "C:\\Reports\\a.doc" gives "a.doc". With
    // no separator, both searches give -1 and the whole text stays.
    QString name = description.mid(std::max(description.lastIndexOf(QLatin1Char('/')),
                                            description.lastIndexOf(QLatin1Char('\\'))) +
                                   1);
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    name = name.trimmed();
    // An empty name, "." or ".." could not name a file in the folder, so a fixed name is used.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("REPORT.DOC");
    return name;
}

TDMREPORT::TDMREPORT(TSQLBASE& base)
    : TAReportGrid(base.ConnectionName(), 12),
      TAReport(base.ConnectionName(), QStringLiteral("REPORTS"), QStringLiteral("REPORT_NO")),
      FBase(base) {}

void TDMREPORT::BuildList(int32_t subjectNumber, int32_t sortColumn, bool keepPosition, int32_t deletedValue) {
    TListQuery query;
    for (const char* name :
         {"DESCRIPTION", "PROGRAM", "REPORTING_DOCTOR", "CREATION_DATE", "REPORT_NO", "SUBJECT_NO"})
        query.columns.append({QLatin1String(name), QLatin1String(name), {}, true});
    query.columns[kReportNoColumn].nullable = false;
    query.from = QStringLiteral("REPORTS");
    query.where.Add(QStringLiteral("SUBJECT_NO = ?"), {subjectNumber});
    query.where.Add(QStringLiteral("DELETED = ?"), {deletedValue});
    // The four columns that the sort buttons name.
    query.orderColumn = Sort.Apply(sortColumn, 4);
    query.ascending = Sort.Ascending();
    query.keyColumn = kReportNoColumn;
    std::optional<qint64> at;
    // The list reopens on the report that was current, found by its key.
    if (keepPosition && !TAReportGrid.IsEmpty()) at = TAReportGrid.CurrentKey();
    try {
        // A failed query leaves the list closed and empty instead of raising.
        TAReportGrid.Open(query, at);
    } catch (const ETAMRIXERROR&) {
        TAReportGrid.Close();
    }
}

int32_t TDMREPORT::GetReportNumber() const { return TAReportGrid.Value(QStringLiteral("REPORT_NO")).toInt(); }

void TDMREPORT::DeleteCurrent() {
    // The registry's integer 6 is the value DELETEREPORT gets for a delete from the list. The list
    // then reopens.
    DeleteReport(GetReportNumber(), FBase.Registry().GetInteger(6));
    ReopenAt(0);
}

void TDMREPORT::DeleteReport(int32_t reportNumber, int32_t deletedValue) {
    FBase.ExecuteProcedure(QStringLiteral("DELETEREPORT"), {reportNumber, deletedValue});
}

bool TDMREPORT::OpenReport(int32_t reportNumber, bool edit) { return OpenRowQuietly(TAReport, reportNumber, edit); }

int32_t TDMREPORT::NewReport(int32_t reportNumber, int32_t siteNumber, int32_t subjectNumber, const QString& doctor,
                             double& date, int32_t& isNew) {
    try {
        // Any failure of NEWREPORT gives 0, which SaveReport treats as a failed save.
        const TNewRow row =
            CallNewProcedure(FBase, QStringLiteral("REPORTS"), QStringLiteral("NEWREPORT"),
                             {reportNumber, siteNumber, subjectNumber, doctor});
        date = row.date;
        isNew = row.isNew;
        return row.number;
    } catch (const ETAMRIXERROR&) {
        return 0;
    }
}

int32_t TDMREPORT::SaveReport(TREPORTRECORD& record, bool skipDateCheck) {
    const TSavedRow saved{record.GetInteger(TREPORTRECORD::RecordNumber)};
    return SaveInOneUnit(FBase, TAReport, "Report", saved, [&]() -> TSaveOutcome {
        TNewRow row;
        row.number = NewReport(record.GetInteger(TREPORTRECORD::RecordNumber), FBase.Registry().GetInteger(5),
                               record.GetInteger(TREPORTRECORD::SubjectRecordNumber),
                               record.GetString(TREPORTRECORD::ReportingDoctor), row.date, row.isNew);
        // An empty outcome means the save failed.
        if (row.number == 0) return {};
        int32_t result = 0;
        if (!AcceptNewRow(FBase, record, row, kSaveFields, skipDateCheck, result)) return {result, false};
        // The record's fields are written only when the row opens for edit.
        if (OpenReport(row.number, true) && !WriteReportFields(record)) return {};
        return {row.number, true};
    });
}

bool TDMREPORT::WriteReportFields(TREPORTRECORD& record) {
    if (!TAReport.IsOpen() || !TAReport.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Report database is read-only"), 0);
        return false;
    }
    const std::optional<bool> deflated =
        FBase.FileToBlob(RecordFileName(record, kReportDocumentSlot), TAReport, kData);
    if (!deflated) {
        TAReport.Cancel();
        return false;
    }
    SetDeflatedBit(record, TREPORTRECORD::Flags, *deflated);
    // Starts after REPORT_NO, so the key column is never overwritten from the record.
    CopyRecordToColumns(record, kFields + 1, kFieldCount - 1, TAReport);
    TAReport.Post();
    return true;
}

bool TDMREPORT::SaveReportFile(const QString& fileName) {
    if (!TAReport.IsOpen() || !TAReport.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Report database is read-only"), 0);
        return false;
    }
    const std::optional<bool> deflated = FBase.FileToBlob(fileName, TAReport, kData);
    if (!deflated) return false;
    // The other flag bits are kept; only the lowest bit changes.
    const int32_t flags = TAReport.Value(kFlags).toInt();
    TAReport.SetValue(kFlags, *deflated ? (flags | 1) : (flags & ~1));
    StampAndPostRow(TAReport);
    return true;
}

bool TDMREPORT::ReadReport(TREPORTRECORD& record, const QString& fileName) {
    if (!TAReport.IsOpen()) return false;
    try {
        CopyColumnsToRecord(TAReport, kFields, kFieldCount, record);
        const bool deflated = (record.GetInteger(TREPORTRECORD::Flags) & 1) != 0;
        // A given file name is written directly, with no report folder and no prompts; View Report
        // uses this.
        if (!fileName.isEmpty()) return FBase.BlobToFile(fileName, deflated, TAReport, kData);

        // The stored name is a name, not a place: the document goes into
        // the report folder, unless the operator chooses another file.
        QString target = QDir(ReportFolder()).filePath(ReportFileName(record.GetString(TREPORTRECORD::Description)));
        // Answer 6 overwrites. Answer 7 browses for another name, which the loop checks again. Any
        // other answer gives up.
        while (QFileInfo::exists(target)) {
            const int answer = TouchMessageDlg(&FBase, QString(),
                                               QStringLiteral("File already exists, do you want to overwrite it (YES), "
                                                              "select a new filename (NO), or cancel"),
                                               35);
            if (answer == 6) break;
            if (answer != 7) return false;
            const QFileInfo info(target);
            QString chosen;
            if (!FBase.BrowseForFile(QStringLiteral("Select a new filename"), chosen, false, QStringLiteral("Save"),
                                     QStringLiteral(".DOC"), info.completeBaseName(), info.absolutePath(),
                                     QStringLiteral("Report Files (*.DOC)|*.DOC")))
                return false;
            target = chosen;
        }
        // Description now holds the full path written, which Modify Report stores again.
        record.SetString(TREPORTRECORD::Description, target);
        return FBase.BlobToFile(target, deflated, TAReport, kData);
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

bool TDMREPORT::ImportRecord(TREPORTRECORD& record, TRECORDSTREAM& stream) {
    return ReadTransferRecord(FBase, record, stream, kReportTransferType,
                              {{kReportDocumentSlot, "REPORTS", "REPORT_DATA"}});
}

bool TDMREPORT::ReadFromStream(TREPORTRECORD& record, TRECORDSTREAM& stream) {
    if (!ImportRecord(record, stream)) return false;
    // SaveReport's result is not checked: true means only that the transfer record was read.
    SaveReport(record, false);
    return true;
}
