/*
 * Backs the test screen with the TESTS table: a paged list of tests joined to their protocols, one
 * test row opened to read or edit, and the saving, deleting and transfer of test records.
 * BuildList assembles the list query from exclusion, patient, protocol, normals and DELETED
 * conditions and can reopen it at the current test. The Current getters and ListCompatibleTests
 * read that list's current row. A save runs in one unit that holds the patient row, calls NEWTEST,
 * checks that the patient and protocol exist, and then writes the columns and both data files into
 * the open row. The kFields table ties record fields to columns for both writing and reading.
 */
#include "database/tests_module.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/module_list.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"
#include "database/database_transaction.h"
#include "database/lock_wait.h"
#include "database/exchange/record_identity.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"

#include <QDateTime>

namespace {

// Order matters here: TEST_NO must stay first, because WriteTestFields writes every entry after
// the first while CopyToRecord reads all of them.
constexpr TFieldColumn kFields[] = {
    {TTESTRECORD::TestRecordNumber, "TEST_NO", TFieldKind::Integer},
    {TTESTRECORD::SubjectRecordNumber, "SUBJECT_NO", TFieldKind::Integer},
    {TPROTOCOLRECORD::RecordNumber, "PROTOCOL_NO", TFieldKind::Integer},
    {TTESTRECORD::Technician, "EXAMINING_DOCTOR", TFieldKind::Text},
    {TTESTRECORD::TestDate, "TEST_DATE", TFieldKind::Date},
    {TTESTRECORD::Comment, "COMMENT", TFieldKind::Text},
    {TTESTRECORD::LastUpdated, "LAST_UPDATED", TFieldKind::Date},
    {TTESTRECORD::FromNormal, "NORMAL", TFieldKind::Integer},
    {TTESTRECORD::TestDeleted, "DELETED", TFieldKind::Integer},
    {TTESTRECORD::TestFlags, "TEST_FLAGS", TFieldKind::Integer},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));

// Position of TEST_NO in ListColumns (the ninth of ten, counted from 0). It is the list's key and
// its only non-nullable column, and it must move with any change to that list.
constexpr int kTestNoColumn = 8;
// The record's number, creation and last-updated fields and the caption "Test", which AcceptNewRow
// receives when a save meets a row.
constexpr TSaveFields kSaveFields{TTESTRECORD::TestRecordNumber, TPROTOCOLRECORD::CreationDate,
                                  TTESTRECORD::LastUpdated, "Test"};
// Blob columns holding the test's data file and its report file.
const QString kTestData = QStringLiteral("TEST_DATA");
const QString kReportData = QStringLiteral("REPORT_DATA");

// The tests of protocols whose module column is none of the excluded
// names; a test without its protocol row is not one of them.
void AddExclusion(TSqlConditions& conditions, const QString& column, const QStringList& excluded) {
    // With no exclusions nothing is added, so tests without a protocol row stay listed; a single
    // exclusion is enough to drop them.
    if (excluded.isEmpty()) return;
    TSqlConditions none;
    // The explicit IS NULL test keeps protocols whose module column is empty, which a negated IN
    // comparison alone would not match under SQL's NULL rules.
    none.AddIn(column, TextValues(excluded), true);
    conditions.Add(QStringLiteral("P.PROTOCOL_NO IS NOT NULL AND (") + column + QStringLiteral(" IS NULL OR ") +
                       none.Text() + QLatin1Char(')'),
                   none.Values());
}

// The numbers of a set, or the single number when no set is given.
void AddNumbers(TSqlConditions& conditions, const QString& column, int32_t number, const TNumberSet* numbers) {
    // A given set takes the place of the number, and a set that has no numbers adds no condition
    // at all. Without a set, number 0 also adds none.
    if (numbers) {
        if (numbers->HasNumbers()) numbers->AddCondition(conditions, column);
    } else if (number != 0) {
        conditions.Add(column + QStringLiteral(" = ?"), {number});
    }
}

bool RowExists(const QString& connection, const QString& table, const QString& key, int32_t number) {
    // At most one row is read, since only its presence counts.
    return !ReadRows(connection, QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE ") + key +
                                     QStringLiteral(" = ?"),
                     {number}, 1)
                .isEmpty();
}

}  // namespace

std::span<const TFieldColumn> TDMTests::FieldColumns() { return kFields; }

const QStringList& TDMTests::ListColumns() {
    // These are the list's columns, in order. Headings of the test screen index into this list,
    // and the key (8) and test date (6) positions are fixed by constants elsewhere.
    static const QStringList columns{
        QStringLiteral("METHOD_MODULE"), QStringLiteral("STIMULUS_MODULE"),    QStringLiteral("NORMAL"),
        QStringLiteral("DESCRIPTION"),   QStringLiteral("COMMENT"),            QStringLiteral("SUBJECT_NO"),
        QStringLiteral("TEST_DATE"),     QStringLiteral("COMPATIBILITY_CODE"), QStringLiteral("TEST_NO"),
        QStringLiteral("PROTOCOL_NO"),
    };
    return columns;
}

TDMTests::TDMTests(TSQLBASE& base)
    : TATestGrid(base.ConnectionName(), 10),
      TATest(base.ConnectionName(), QStringLiteral("TESTS"), QStringLiteral("TEST_NO")),
      FBase(base) {}

// ---- the list --------------------------------------------------------------------------------

void TDMTests::BuildList(int32_t sortColumn, int32_t deletedValue, int32_t subjectNumber, int32_t protocolNumber,
                         int32_t normalsOnly, const QStringList& methodExclusions,
                         const QStringList& stimulusExclusions, const TNumberSet* subjectNumbers,
                         const TNumberSet* protocolNumbers, bool keepPosition) {
    // Sort.Apply turns the requested column, checked against the column count, into the column to
    // order by.
    const int32_t orderColumn = Sort.Apply(sortColumn, int(ListColumns().size()));
    TListQuery query;
    for (const QString& name : ListColumns()) {
        // Module, description and compatibility code come from the joined PROTOCOL row, and
        // everything else from TESTS. Each is aliased to its bare name, so rows are read by the
        // same names whichever table supplies the column.
        const bool ofProtocol = name == QLatin1String("METHOD_MODULE") || name == QLatin1String("STIMULUS_MODULE") ||
                                name == QLatin1String("DESCRIPTION") || name == QLatin1String("COMPATIBILITY_CODE");
        query.columns.append({(ofProtocol ? QStringLiteral("P.") : QStringLiteral("T.")) + name, name, {}, true});
    }
    // Through the left join, every column may be NULL except TEST_NO, the key the list locates by.
    query.columns[kTestNoColumn].nullable = false;
    // The LEFT JOIN keeps tests whose protocol row is gone, unless an exclusion asks for the
    // protocol.
    query.from = QStringLiteral("TESTS T LEFT JOIN PROTOCOL P ON P.PROTOCOL_NO = T.PROTOCOL_NO");
    AddExclusion(query.where, QStringLiteral("P.METHOD_MODULE"), methodExclusions);
    AddExclusion(query.where, QStringLiteral("P.STIMULUS_MODULE"), stimulusExclusions);
    AddNumbers(query.where, QStringLiteral("T.SUBJECT_NO"), subjectNumber, subjectNumbers);
    AddNumbers(query.where, QStringLiteral("T.PROTOCOL_NO"), protocolNumber, protocolNumbers);
    // A normalsOnly value of 0 or below leaves NORMAL unrestricted.
    if (normalsOnly > 0) query.where.Add(QStringLiteral("T.NORMAL = 1"));
    // DELETED is always matched exactly, so one build lists one deleted value only.
    query.where.Add(QStringLiteral("T.DELETED = ?"), {deletedValue});
    query.orderColumn = orderColumn;
    query.ascending = Sort.Ascending();
    query.keyColumn = kTestNoColumn;

    std::optional<qint64> at;
    // The current TEST_NO is taken before Open so that the rebuilt list can come back at that
    // test.
    if (keepPosition && !TATestGrid.IsEmpty()) at = TATestGrid.CurrentKey();
    try {
        TATestGrid.Open(query, at);
    } catch (const ETAMRIXERROR&) {
        // An empty list, without a message.
    }
}

int TDMTests::CountRows() const { return TATestGrid.CountQuietly(); }

QVariant TDMTests::Current(const char* column) const { return TATestGrid.Value(QString::fromLatin1(column)); }

int32_t TDMTests::CurrentTestNumber() const { return Current("TEST_NO").toInt(); }
int32_t TDMTests::CurrentProtocolNumber() const { return Current("PROTOCOL_NO").toInt(); }
int32_t TDMTests::CurrentSubjectNumber() const { return Current("SUBJECT_NO").toInt(); }
int32_t TDMTests::CurrentCompatibilityCode() const { return Current("COMPATIBILITY_CODE").toInt(); }

bool TDMTests::LocateTest(int32_t testNumber) { return TATestGrid.FindKey(testNumber); }

bool TDMTests::ReloadAndLocate(int32_t testNumber) { return TATestGrid.ReopenAndFind(testNumber); }

bool TDMTests::DeleteCurrent() {
    // Registry integer 6 supplies the deleted value, and the middle argument of DELETETEST is
    // always 0 here. After a successful call, the list is read again through ReloadAndLocate(0),
    // whose result is returned.
    if (!CallDeleteTest(CurrentTestNumber(), FBase.Registry().GetInteger(6))) return false;
    return ReloadAndLocate(0);
}

bool TDMTests::CallDeleteTest(int32_t testNumber, int32_t deletedValue) {
    try {
        // An engine failure becomes false, with no message shown.
        FBase.ExecuteProcedure(QStringLiteral("DELETETEST"), {testNumber, 0, deletedValue});
        return true;
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

void TDMTests::AddTestLines(const QList<QSqlRecord>& rows, TMODULELIST& list) {
    // Each line shows the test date in short form and carries the test number as its object.
    for (const QSqlRecord& row : rows)
        list.AddObject(FormatShortDate(row.value(QStringLiteral("TEST_DATE")).toDateTime().date()),
                       row.value(QStringLiteral("TEST_NO")).toInt());
}

int TDMTests::ListCompatibleTests(TMODULELIST& list) {
    list.Clear();
    if (TATestGrid.IsEmpty()) return 0;
    const QVariant code = Current("COMPATIBILITY_CODE");
    TSqlConditions same;
    // A NULL code is matched with IS NULL, because "= ?" bound to NULL matches no row in SQL.
    if (code.isNull()) {
        same.Add(QStringLiteral("P.COMPATIBILITY_CODE IS NULL"));
    } else {
        same.Add(QStringLiteral("P.COMPATIBILITY_CODE = ?"), {code});
    }
    try {
        // The rows come from the list's own query narrowed by the code, at most
        // TTRANSFERBUFFER::MaxLines of them.
        AddTestLines(TATestGrid.Rows(same, TTRANSFERBUFFER::MaxLines), list);
    } catch (const ETAMRIXERROR&) {
        // On failure the list is cleared, so the count returned is 0.
        list.Clear();
    }
    return list.Count();
}

int TDMTests::ListPatientTests(int32_t subjectNumber, int32_t compatibilityCode, TMODULELIST& list, int limit) {
    list.Clear();
    try {
        // Results are sorted newest first, by date and then by number, and include only visible
        // tests (DELETED = 0) with the given compatibility code. The limit is written into the
        // ROWS clause, so a limit of 5 gives "ROWS 5", and a negative limit becomes "ROWS 0".
        AddTestLines(ReadRows(FBase.ConnectionName(),
                              QStringLiteral("SELECT T.TEST_DATE, T.TEST_NO FROM TESTS T "
                                             "JOIN PROTOCOL P ON P.PROTOCOL_NO = T.PROTOCOL_NO "
                                             "WHERE T.SUBJECT_NO = ? AND T.DELETED = 0 AND P.COMPATIBILITY_CODE = ? "
                                             "ORDER BY T.TEST_DATE DESC, T.TEST_NO DESC ROWS ") +
                                  QString::number(std::max(0, limit)),
                              {subjectNumber, compatibilityCode}, limit),
                     list);
    } catch (const ETAMRIXERROR&) {
        list.Clear();
    }
    return list.Count();
}

// ---- single rows ------------------------------------------------------------------------------

void TDMTests::StampAndPost() { StampAndPostRow(TATest); }

bool TDMTests::OpenTest(int32_t testNumber, bool edit) { return OpenRowQuietly(TATest, testNumber, edit); }

int32_t TDMTests::CallNewTest(int32_t testNumber, int32_t siteNumber, int32_t subjectNumber, int32_t protocolNumber,
                              const QString& examiningDoctor, double& date, int32_t& isNew, int32_t deleted) {
    try {
        // An empty doctor name is passed as NULL.
        QVariantList inputs{testNumber, siteNumber, subjectNumber, protocolNumber,
                            examiningDoctor.isEmpty() ? QVariant() : QVariant(examiningDoctor)};
        // The deleted mark is sent as a sixth input only when it is non-zero and the database's
        // NEWTEST takes it; otherwise NEWTEST gets five inputs.
        if (deleted != 0 && NewTestTakesHidden(FBase.Database())) inputs << deleted;
        const TNewRow row = CallNewProcedure(FBase, QStringLiteral("TESTS"), QStringLiteral("NEWTEST"), inputs);
        date = row.date;
        isNew = row.isNew;
        return row.number;
    } catch (const ETAMRIXERROR& e) {
        // The failure is shown to the operator and reported as number 0 with isNew 0, which
        // SaveTest treats as nothing stored.
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Error in creating a new Test record, ") + e.Message(), 48);
        isNew = 0;
        return 0;
    }
}

int32_t TDMTests::SaveTest(TTESTRECORD& record, bool overwrite) {
    const int32_t subject = record.GetInteger(TTESTRECORD::SubjectRecordNumber);
    const int32_t protocol = record.GetInteger(TPROTOCOLRECORD::RecordNumber);
    // A test recorded here, not brought in by an import.
    const bool recorded = !FBase.Importing();
    // The patient's hidden mark when a test recorded here was stored hidden
    // with him (another station hid him while it was recorded).
    int32_t hiddenWith = 0;
    // The record's own mark is captured once, before the unit, because each run of the unit body
    // may overwrite it with the patient's mark.
    const int32_t ownMark = record.GetInteger(TTESTRECORD::TestDeleted);
    // The test row is held by its patient, which the save holds first.
    const TSavedRow itsRow{record.GetInteger(TTESTRECORD::TestRecordNumber), false};
    const int32_t saved = SaveInOneUnit(FBase, TATest, "Test", itsRow, [&]() -> TSaveOutcome {
        // (Begun afresh, the save sees the patient as he is then.)
        hiddenWith = 0;
        // Restoring the mark undoes what a previous run of the body set, so a retry starts from
        // the record as it came in.
        record.SetInteger(TTESTRECORD::TestDeleted, ownMark);
        // The patient is held until the test is stored: a station that
        // deletes or hides him waits for this save (or this save, briefly,
        // for it, and then finds him gone or hidden); a test of his that
        // another station is storing is waited for, and then this one is
        // stored. (Nothing of the save is done before: the unit may begin
        // afresh.)
        const bool there =
            LockRow(FBase.ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), subject);
        // A test recorded here for a patient who is hidden goes hidden with
        // him, as the hide would have taken it had it come first; a test
        // brought from another database (saved without overwrite when new
        // here) keeps its own mark, and a hidden one may join its hidden
        // patient.
        if (recorded && there) {
            const QList<QSqlRecord> him =
                ReadRows(FBase.ConnectionName(), QStringLiteral("SELECT DELETED FROM SUBJECTS WHERE SUBJECT_NO = ?"),
                         {subject}, 1);
            // A patient row that cannot be read counts as not hidden.
            hiddenWith = him.isEmpty() ? 0 : him.first().value(0).toInt();
            if (hiddenWith != 0) record.SetInteger(TTESTRECORD::TestDeleted, hiddenWith);
        }
        TNewRow row;
        // Registry integer 5 is passed as the site number. With overwrite, the deleted argument is
        // only the patient's mark; without it, the argument is the record's mark, which the
        // patient's mark may have replaced. Example: for a test recorded here for a patient with
        // DELETED 3, both cases pass 3. For an import with its own mark 2, no overwrite passes 2,
        // while overwrite passes 0.
        row.number = CallNewTest(record.GetInteger(TTESTRECORD::TestRecordNumber), FBase.Registry().GetInteger(5),
                                 subject, protocol, record.GetString(TTESTRECORD::Technician), row.date, row.isNew,
                                 overwrite ? hiddenWith : record.GetInteger(TTESTRECORD::TestDeleted));
        // A stored test always belongs to a patient and a protocol that
        // exist, also when an existing row is written again.
        if (row.isNew >= 0 && row.number != 0) {
            // Only a row that NEWTEST gave (isNew not negative and a non-zero number) is checked.
            // isNew -1 marks a missing patient and -2 a missing protocol.
            if (!RowExists(FBase.ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), subject))
                row.isNew = -1;
            else if (!RowExists(FBase.ConnectionName(), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"),
                                protocol))
                row.isNew = -2;
            // A missing reference zeroes the number, so nothing is written and the outcome carries
            // 0.
            if (row.isNew < 0) row.number = 0;
        }
        if (row.isNew < 0) {
            QString text = (row.isNew == -1 ? QStringLiteral("Subject") : QStringLiteral("Protocol")) +
                           QStringLiteral(
                               " record referenced by test being added not found in database, "
                               "ignoring current record");
            // Of a test recorded here, the patient was there when it began.
            if (recorded && row.isNew == -1 && !there && subject != 0)
                text += QStringLiteral(": patient %1 has been deleted for good").arg(RecordNumberText(subject));
            else if (recorded && row.isNew == -1 && hiddenWith != 0)
                text = QStringLiteral(
                           "Another station has hidden patient %1: this database cannot store the test "
                           "hidden with him")
                           .arg(RecordNumberText(subject));
            TouchMessageDlg(&FBase, QString(), text, 48);
            // The unit ends with the number and false, after the message has been shown.
            return {row.number, false};
        }
        // A failed NEWTEST (number 0) ends the unit with an empty outcome; CallNewTest has already
        // shown why.
        if (row.number == 0) return {};
        int32_t result = 0;
        // AcceptNewRow, given overwrite and kSaveFields, decides whether the row may be written.
        // When it declines, its result is returned with false.
        if (!AcceptNewRow(FBase, record, row, kSaveFields, overwrite, result)) return {result, false};
        // A failed field write gives an empty outcome.
        if (OpenTest(row.number, true) && !WriteTestFields(record)) return {};
        return {row.number, true};
    });
    // Told once it is stored; an operator who works among the hidden
    // records sees it there.
    if (saved > 0 && hiddenWith != 0 && FBase.Registry().GetInteger(7) != hiddenWith)
        TouchMessageDlg(&FBase, QString(),
                        QStringLiteral("Another station has hidden patient %1: this test is stored hidden with him, as "
                                       "test %2 (listed when \"Show Hidden Records\" is on)")
                            .arg(RecordNumberText(subject), RecordNumberText(saved)),
                        48);
    // The number is returned whether or not the hidden-patient message was shown. That message
    // appears only after a save with a number above 0, and only when registry integer 7, the
    // DELETED value the test screen lists, differs from the patient's mark.
    return saved;
}

bool TDMTests::WriteTestFields(TTESTRECORD& record) {
    // A row that is closed or not in edit state is refused with the read-only message, and nothing
    // is written.
    if (!TATest.IsOpen() || !TATest.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Test database is read-only"), 0);
        return false;
    }
    // FileToBlob gives nullopt on failure and otherwise whether it stored the file deflated. The
    // report file is tried only after the test file succeeded.
    const std::optional<bool> test = FBase.FileToBlob(RecordFileName(record, kTestDataSlot), TATest, kTestData);
    const std::optional<bool> report =
        test ? FBase.FileToBlob(RecordFileName(record, kReportFileSlot), TATest, kReportData) : std::nullopt;
    if (!test || !report) {
        // Cancel drops the row's pending edits, so a half-stored file pair is never posted.
        TATest.Cancel();
        return false;
    }
    // One bit for both files: with compression on every stored file is
    // deflated (an empty one stores nothing).
    SetDeflatedBit(record, TTESTRECORD::TestFlags, *test || *report);
    // Every column but the number itself.
    CopyRecordToColumns(record, kFields + 1, kFieldCount - 1, TATest);
    // The row is posted only after both blobs, the flag bit and every column are set. TEST_FLAGS
    // carries the bit because SetDeflatedBit runs before the columns are copied.
    TATest.Post();
    return true;
}

bool TDMTests::CopyToRecord(TTESTRECORD& record) {
    // An open row is enough; edit state is not needed to read.
    if (!TATest.IsOpen()) return false;
    try {
        CopyColumnsToRecord(TATest, kFields, kFieldCount, record);
        // Bit 0 of TEST_FLAGS, just copied from the row, tells BlobToFile to inflate both files.
        const bool deflated = (record.GetInteger(TTESTRECORD::TestFlags) & 1) != 0;
        const bool test = FBase.BlobToFile(record.GetTempFile(kTestDataSlot), deflated, TATest, kTestData);
        // Both files are written out before the results are combined, so a failed test file does
        // not stop the report file from being tried.
        const bool report = FBase.BlobToFile(record.GetTempFile(kReportFileSlot), deflated, TATest, kReportData);
        return test && report;
    } catch (const ETAMRIXERROR&) {
        // Any engine error while reading columns or blobs gives false.
        return false;
    }
}

// ---- transfer files -----------------------------------------------------------------------------

bool TDMTests::ExportRecord(TTESTRECORD& record, TRECORDSTREAM& stream) {
    // Both file slots travel with the record, and export always reports true.
    WriteTransferRecord(FBase, record, stream, TTESTRECORD::kType, {kTestDataSlot, kReportFileSlot});
    return true;
}

bool TDMTests::ImportRecord(TTESTRECORD& record, TRECORDSTREAM& stream) {
    // Each file slot is paired with the TESTS column that holds its data.
    return ReadTransferRecord(FBase, record, stream, TTESTRECORD::kType,
                              {{kTestDataSlot, "TESTS", "TEST_DATA"}, {kReportFileSlot, "TESTS", "REPORT_DATA"}});
}
