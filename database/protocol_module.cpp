/*
 * Reads and writes the PROTOCOL table for TDMProtocol: a filtered, sorted list built as one query
 * with per-test subqueries, and single rows opened for reading or editing. kFields ties each
 * record field to its column, so the same table drives copying both ways between a row and a
 * TPROTOCOLRECORD. Saving runs NEWPROTOCOL to get a row and then writes the fields and the
 * protocol data file as one unit. The protocol data file travels as the PROTOCOL_DATA blob, and
 * PROTOCOL_FLAGS records whether that blob is compressed.
 */
#include "database/protocol_module.h"

#include "core/database_records.h"
#include "core/date_time.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/database_transaction.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"

namespace {

// PROTOCOL_NO must stay the first entry: WriteProtocolFields skips exactly the first entry so that
// the number is never written back.
constexpr TFieldColumn kFields[] = {
    {TPROTOCOLRECORD::RecordNumber, "PROTOCOL_NO", TFieldKind::Integer},
    {TPROTOCOLRECORD::CompatibilityNumber, "COMPATIBILITY_CODE", TFieldKind::Integer},
    {TPROTOCOLRECORD::MethodModule, "METHOD_MODULE", TFieldKind::Text},
    {TPROTOCOLRECORD::StimulatorModule, "STIMULUS_MODULE", TFieldKind::Text},
    {4, "EXTRA_MODULE", TFieldKind::Text},
    {TPROTOCOLRECORD::Description, "DESCRIPTION", TFieldKind::Text},
    {TPROTOCOLRECORD::CreationDate, "CREATION_DATE", TFieldKind::Date},
    {TPROTOCOLRECORD::Category, "CATEGORY", TFieldKind::Text},
    {TPROTOCOLRECORD::TotalChannels, "TOTAL_CHANNELS", TFieldKind::Integer},
    {TPROTOCOLRECORD::ModificationDate, "LAST_UPDATED", TFieldKind::Date},
    {TPROTOCOLRECORD::Deleted, "DELETED", TFieldKind::Integer},
    {TPROTOCOLRECORD::Flags, "PROTOCOL_FLAGS", TFieldKind::Integer},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));

// PROTOCOL_NO's position in ListColumns (the 13th name, counting from 0); it must move with that
// list because it is the grid's key and is forced non-null.
constexpr int kProtocolNoColumn = 12;
constexpr TSaveFields kSaveFields{TPROTOCOLRECORD::RecordNumber, TPROTOCOLRECORD::CreationDate,
                                  TPROTOCOLRECORD::ModificationDate, "Protocol"};
const QString kData = QStringLiteral("PROTOCOL_DATA");

// The per-patient and all-patient test counts of a protocol row PL.
QString TestsOfProtocol(const QString& what, bool ofPatient) {
    // Builds a correlated subquery over the protocol row's live tests; with ofPatient it ends in a
    // "?" that BuildList binds to the subject number. For example, ("COUNT(*)", false) gives
    // "(SELECT COUNT(*) FROM TESTS X WHERE X.PROTOCOL_NO = PL.PROTOCOL_NO AND X.DELETED = 0)".
    return QStringLiteral("(SELECT ") + what +
           QStringLiteral(" FROM TESTS X WHERE X.PROTOCOL_NO = PL.PROTOCOL_NO AND X.DELETED = 0") +
           (ofPatient ? QStringLiteral(" AND X.SUBJECT_NO = ?)") : QStringLiteral(")"));
}

}  // namespace

// The array converts to a span of all its entries, so callers see every field, the number
// included.
std::span<const TFieldColumn> TDMProtocol::FieldColumns() { return kFields; }

const QStringList& TDMProtocol::ListColumns() {
    static const QStringList columns{
        QStringLiteral("METHOD_MODULE"),  QStringLiteral("STIMULUS_MODULE"), QStringLiteral("PROTOCOL_FLAGS"),
        QStringLiteral("EXTRA_MODULE"),   QStringLiteral("DESCRIPTION"),     QStringLiteral("CATEGORY"),
        QStringLiteral("TOTAL_CHANNELS"), QStringLiteral("LAST_DATE"),       QStringLiteral("SUBJECT_TOTAL"),
        QStringLiteral("TESTS_TOTAL"),    QStringLiteral("COMPATIBILITY_CODE"), QStringLiteral("CREATION_DATE"),
        QStringLiteral("PROTOCOL_NO"),
    };
    return columns;
}

TDMProtocol::TDMProtocol(TSQLBASE& base)
    : TAProtocolGrid(base.ConnectionName(), 10),
      TAProtocol(base.ConnectionName(), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO")),
      FBase(base) {}

// ---- the list --------------------------------------------------------------------------------

void TDMProtocol::BuildList(int32_t subjectNumber, int32_t sortColumn, int32_t deletedValue,
                            const QString& moduleFilter, const QString& category,
                            const QStringList& methodExclusions, const QStringList& stimulusExclusions,
                            bool showHidden, bool keepPosition) {
    // Reset first so that a build whose filters add no condition reports an unfiltered list.
    ListFiltered = false;
    // Resolved before the query is built, so the sort state also holds across reloads.
    const int32_t orderColumn = Sort.Apply(sortColumn, int(ListColumns().size()));
    TListQuery query;
    for (const QString& name : ListColumns()) query.columns.append({QStringLiteral("PL.") + name, name, {}, true});
    // Entries 7 to 9 of ListColumns are not PROTOCOL columns: they are replaced here by the test
    // subqueries, so their positions in ListColumns must stay 7, 8 and 9.
    query.columns[7] = {TestsOfProtocol(QStringLiteral("MAX(X.TEST_DATE)"), true), QStringLiteral("LAST_DATE"),
                        {subjectNumber}, true};
    query.columns[8] = {TestsOfProtocol(QStringLiteral("COUNT(*)"), true), QStringLiteral("SUBJECT_TOTAL"),
                        {subjectNumber}, false};
    query.columns[9] = {TestsOfProtocol(QStringLiteral("COUNT(*)"), false), QStringLiteral("TESTS_TOTAL"), {}, false};
    query.columns[kProtocolNoColumn].nullable = false;
    query.from = QStringLiteral("PROTOCOL PL");

    if (moduleFilter.isEmpty()) {
        // The IS NULL branch keeps protocols without a method module listed, because a NULL column
        // never satisfies an SQL IN test.
        if (!methodExclusions.isEmpty()) {
            TSqlConditions none;
            none.AddIn(QStringLiteral("PL.METHOD_MODULE"), TextValues(methodExclusions), true);
            query.where.Add(QStringLiteral("PL.METHOD_MODULE IS NULL OR ") + none.Text(), none.Values());
        }
        if (!stimulusExclusions.isEmpty()) {
            TSqlConditions none;
            none.AddIn(QStringLiteral("PL.STIMULUS_MODULE"), TextValues(stimulusExclusions), true);
            query.where.Add(QStringLiteral("PL.STIMULUS_MODULE IS NULL OR ") + none.Text(), none.Values());
        }
    } else if (moduleFilter.compare(QLatin1String("Compatible Protocols"), Qt::CaseInsensitive) == 0) {
        query.where.Add(QStringLiteral("PL.COMPATIBILITY_CODE = ?"), {CurrentCompatibilityCode()});
        ListFiltered = true;
    } else if (const TModule* module = FBase.Registry().FindModule(moduleFilter)) {
        if (module->GetFlag(-2)) {
            query.where.Add(QStringLiteral("PL.METHOD_MODULE = ?"), {moduleFilter});
            ListFiltered = true;
        } else if (module->GetFlag(-1)) {
            query.where.Add(QStringLiteral("PL.STIMULUS_MODULE = ?"), {moduleFilter});
            ListFiltered = true;
        }
    }
    // Hidden protocols have bit 1 set; flags of 16 and above are not listed either.
    if (!showHidden) query.where.Add(QStringLiteral("PL.PROTOCOL_FLAGS IN (0, 1, 4, 5, 8, 9, 12, 13)"));
    if (!category.isEmpty()) {
        query.where.Add(QStringLiteral("PL.CATEGORY = ?"), {category});
        ListFiltered = true;
    }
    // Every build adds this condition, so deleted and live protocols are never mixed in one list.
    query.where.Add(QStringLiteral("PL.DELETED = ?"), {deletedValue});
    query.orderColumn = orderColumn;
    query.ascending = Sort.Ascending();
    query.keyColumn = kProtocolNoColumn;

    std::optional<qint64> at;
    // The key is taken before the reopen; an empty list has no key, so it reopens without a
    // position.
    if (keepPosition && !TAProtocolGrid.IsEmpty()) at = TAProtocolGrid.CurrentKey();
    try {
        TAProtocolGrid.Open(query, at);
    } catch (const ETAMRIXERROR&) {
        // An empty list, without a message.
    }
}

void TDMProtocol::GetProtocolNumbers(QList<int32_t>& numbers) const { numbers << TAProtocolGrid.Numbers(); }

TNumberSet TDMProtocol::ProtocolNumbers() const { return TAProtocolGrid.NumberSet(); }

int TDMProtocol::CountRows() const { return TAProtocolGrid.CountQuietly(); }

QVariant TDMProtocol::Current(const char* column) const { return TAProtocolGrid.Value(QString::fromLatin1(column)); }

int32_t TDMProtocol::CurrentNumber() const { return Current("PROTOCOL_NO").toInt(); }
int32_t TDMProtocol::CurrentCompatibilityCode() const { return Current("COMPATIBILITY_CODE").toInt(); }
QString TDMProtocol::CurrentMethodModule() const { return Current("METHOD_MODULE").toString(); }
int32_t TDMProtocol::CurrentTotalChannels() const { return Current("TOTAL_CHANNELS").toInt(); }
QString TDMProtocol::CurrentCategory() const { return Current("CATEGORY").toString(); }
QString TDMProtocol::CurrentDescription() const { return Current("DESCRIPTION").toString(); }
QString TDMProtocol::CurrentStimulusModule() const { return Current("STIMULUS_MODULE").toString(); }
QString TDMProtocol::CurrentExtraModule() const { return Current("EXTRA_MODULE").toString(); }
int32_t TDMProtocol::CurrentTestsTotal() const { return Current("TESTS_TOTAL").toInt(); }

bool TDMProtocol::LocateProtocol(int32_t protocolNumber) { return TAProtocolGrid.FindKey(protocolNumber); }

bool TDMProtocol::ReloadAndLocate(int32_t protocolNumber) { return TAProtocolGrid.ReopenAndFind(protocolNumber); }

// ---- single rows ------------------------------------------------------------------------------

bool TDMProtocol::DeleteCurrent(bool testsOnly) {
    // The deleted value comes from registry integer 6; an error from the procedure propagates
    // before the reload.
    CallDeleteProtocol(CurrentNumber(), testsOnly, FBase.Registry().GetInteger(6));
    // Reloads with the list's present conditions and then locates number 0.
    return ReloadAndLocate(0);
}

bool TDMProtocol::CallDeleteProtocol(int32_t protocolNumber, bool testsOnly, int32_t deletedValue) {
    // Always returns true; a refusal by the engine surfaces only as the exception from
    // ExecuteProcedure.
    FBase.ExecuteProcedure(QStringLiteral("DELETEPROTOCOL"), {protocolNumber, testsOnly ? 1 : 0, deletedValue});
    return true;
}

void TDMProtocol::StampAndPost() { StampAndPostRow(TAProtocol); }

bool TDMProtocol::OpenProtocol(int32_t protocolNumber, bool edit) { return OpenRowQuietly(TAProtocol, protocolNumber, edit); }

int32_t TDMProtocol::CallNewProtocol(int32_t protocolNumber, int32_t siteNumber, double& date, int32_t& isNew) {
    try {
        const TNewRow row = CallNewProcedure(FBase, QStringLiteral("PROTOCOL"), QStringLiteral("NEWPROTOCOL"),
                                             {protocolNumber, siteNumber});
        // date and isNew are set only when the procedure succeeds; on failure they keep the
        // caller's values.
        date = row.date;
        isNew = row.isNew;
        return row.number;
    } catch (const ETAMRIXERROR&) {
        return 0;
    }
}

int32_t TDMProtocol::SaveProtocol(TPROTOCOLRECORD& record, bool overwrite) {
    const TSavedRow saved{record.GetInteger(TPROTOCOLRECORD::RecordNumber)};
    // Every step runs inside SaveInOneUnit. An empty outcome means nothing was saved; {result,
    // false} carries AcceptNewRow's answer when the existing row is not replaced.
    return SaveInOneUnit(FBase, TAProtocol, "Protocol", saved, [&]() -> TSaveOutcome {
        TNewRow row;
        // Registry integer 5 is passed as the site number.
        row.number = CallNewProtocol(record.GetInteger(TPROTOCOLRECORD::RecordNumber), FBase.Registry().GetInteger(5),
                                     row.date, row.isNew);
        if (row.number == 0) return {};
        int32_t result = 0;
        if (!AcceptNewRow(FBase, record, row, kSaveFields, overwrite, result)) return {result, false};
        if (OpenProtocol(row.number, true) && !WriteProtocolFields(record)) return {};
        return {row.number, true};
    });
}

bool TDMProtocol::WriteProtocolFields(TPROTOCOLRECORD& record) {
    if (!TAProtocol.IsOpen() || !TAProtocol.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Protocol database is read-only"), 0);
        return false;
    }
    // The file goes into the blob before any column is copied, so a failed store cancels the edit
    // with no column changed.
    const std::optional<bool> deflated =
        FBase.FileToBlob(RecordFileName(record, kProtocolDataSlot), TAProtocol, kData);
    if (!deflated) {
        TAProtocol.Cancel();
        return false;
    }
    // The compression bit is put into Flags before the columns are copied, so the stored
    // PROTOCOL_FLAGS matches the blob just written.
    SetDeflatedBit(record, TPROTOCOLRECORD::Flags, *deflated);
    // Every column but the number itself.
    CopyRecordToColumns(record, kFields + 1, kFieldCount - 1, TAProtocol);
    TAProtocol.Post();
    return true;
}

bool TDMProtocol::CopyToRecord(TPROTOCOLRECORD& record) {
    if (!TAProtocol.IsOpen()) return false;
    try {
        // The columns are copied first because the compression bit passed to BlobToFile is read
        // from the Flags value they fill.
        CopyColumnsToRecord(TAProtocol, kFields, kFieldCount, record);
        return FBase.BlobToFile(record.GetTempFile(kProtocolDataSlot),
                                (record.GetInteger(TPROTOCOLRECORD::Flags) & 1) != 0, TAProtocol, kData);
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

// ---- transfer files -----------------------------------------------------------------------------

bool TDMProtocol::ExportRecord(TPROTOCOLRECORD& record, TRECORDSTREAM& stream) {
    // Only the protocol data slot is embedded; the result is always true.
    WriteTransferRecord(FBase, record, stream, TPROTOCOLRECORD::kType, {kProtocolDataSlot});
    return true;
}

bool TDMProtocol::ImportRecord(TPROTOCOLRECORD& record, TRECORDSTREAM& stream) {
    // The data slot is paired with its PROTOCOL table and PROTOCOL_DATA column so that the
    // embedded file can be restored into it.
    return ReadTransferRecord(FBase, record, stream, TPROTOCOLRECORD::kType,
                              {{kProtocolDataSlot, "PROTOCOL", "PROTOCOL_DATA"}});
}
