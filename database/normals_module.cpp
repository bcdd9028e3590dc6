/*
 * Maps the columns of the NORMALS table to the fields of a normal record and builds the queries
 * behind the normals list. It also finds the normal that gives a test's marker its limits, and
 * explains why none matched. MatchStages is shared by SelectMatching, which applies all its
 * conditions in one query, and by WhyNoMatch, which adds them one at a time and reports the first
 * that leaves no rows. Single normals are opened on TANORMALS, copied into records, numbered by
 * the NEWNORMAL procedure, saved, deleted through DELETENORMAL, and written to or read from
 * transfer streams. The list and the lookups run on TANORMALSGRID.
 */
#include "database/normals_module.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"

#include <QSqlQuery>

namespace {

// The column and kind of each record field. The copies in CopyToRecord and WriteNormalFields start
// at kFields + 1, so the first entry (the record number) is never copied between row and record.
constexpr TFieldColumn kFields[] = {
    {TNORMALRECORD::RecordNumber, "NORMAL_NO", TFieldKind::Integer},
    {TNORMALRECORD::TestRecordNumber, "TEST_NO", TFieldKind::Integer},
    {TNORMALRECORD::SubjectRecordNumber, "SUBJECT_NO", TFieldKind::Integer},
    {TNORMALRECORD::Name, "NAME", TFieldKind::Text},
    {TNORMALRECORD::MethodModule, "METHOD_MODULE", TFieldKind::Text},
    {TNORMALRECORD::StimulatorModule, "STIMULUS_MODULE", TFieldKind::Text},
    {TNORMALRECORD::StimulusModuleData, "STIMULUS_DATA", TFieldKind::Text},
    {TNORMALRECORD::Sex, "SEX", TFieldKind::Text},
    {TNORMALRECORD::Age, "AGE", TFieldKind::Integer},
    {TNORMALRECORD::AgeRange, "AGE_RANGE", TFieldKind::Integer},
    {TNORMALRECORD::TotalInAverage, "TOTAL_NORMALS", TFieldKind::Integer},
    {TNORMALRECORD::EthnicOrigin, "ETHNIC_ORIGIN", TFieldKind::Text},
    {TNORMALRECORD::ElectrodeType, "ELECTRODE_TYPE", TFieldKind::Text},
    {TNORMALRECORD::PupilSize, "PUPIL_SIZE", TFieldKind::Integer},
    {TNORMALRECORD::PupilRange, "PUPIL_RANGE", TFieldKind::Integer},
    {TNORMALRECORD::AmplitudeMean, "AMP_MEAN", TFieldKind::Integer},
    {TNORMALRECORD::AmplitudeDeviation, "AMP_DEVIATION", TFieldKind::Integer},
    {TNORMALRECORD::TimeMean, "TIME_MEAN", TFieldKind::Integer},
    {TNORMALRECORD::TimeDeviation, "TIME_DEVIATION", TFieldKind::Integer},
    {TNORMALRECORD::Flags, "NORMAL_FLAGS", TFieldKind::Integer},
    {TNORMALRECORD::EnteredDate, "ENTERED_DATE", TFieldKind::Date},
    {TNORMALRECORD::Comment, "COMMENT", TFieldKind::Text},
    {TNORMALRECORD::LastUpdated, "LAST_UPDATED", TFieldKind::Date},
    {TNORMALRECORD::Deleted, "DELETED", TFieldKind::Integer},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));

// Index of NORMAL_NO in ListColumns (its last of eleven entries); it is the key that keeps or
// finds the list's current row.
constexpr int kNormalNoColumn = 10;
// The list column of each sort number.
constexpr int kSortColumns[] = {0, 1, 2, 3, 4, 5, 9, 6, 7};
// Nine sort numbers, in the order of the nine sort buttons. For example, sort number 6 (Range)
// gives list column 9, AGE_RANGE, and 7 (Origin) gives column 6, ETHNIC_ORIGIN.
constexpr int kSortCount = int(sizeof(kSortColumns) / sizeof(kSortColumns[0]));
constexpr TSaveFields kSaveFields{TNORMALRECORD::RecordNumber, TNORMALRECORD::EnteredDate,
                                  TNORMALRECORD::LastUpdated, "Normal"};

// Each list column is selected under its own name, and all are nullable except the key column
// NORMAL_NO.
TListQuery ListQuery() {
    TListQuery query;
    for (const QString& name : TDMNORMALS::ListColumns()) query.columns.append({name, name, {}, true});
    query.columns[kNormalNoColumn].nullable = false;
    query.from = QStringLiteral("NORMALS");
    query.keyColumn = kNormalNoColumn;
    return query;
}

// Empty text adds no condition, so an empty filter matches every value rather than only empty
// ones.
void AddEqual(TSqlConditions& where, const char* column, const QString& text) {
    if (!text.isEmpty()) where.Add(QLatin1String(column) + QStringLiteral(" = ?"), {text});
}

}  // namespace

std::span<const TFieldColumn> TDMNORMALS::FieldColumns() { return kFields; }

// Built once on first use; kNormalNoColumn and kSortColumns index into it, so its order must not
// change without them.
const QStringList& TDMNORMALS::ListColumns() {
    static const QStringList columns{
        QStringLiteral("METHOD_MODULE"), QStringLiteral("STIMULUS_MODULE"), QStringLiteral("TOTAL_NORMALS"),
        QStringLiteral("NAME"),          QStringLiteral("SEX"),             QStringLiteral("AGE"),
        QStringLiteral("ETHNIC_ORIGIN"), QStringLiteral("ELECTRODE_TYPE"),  QStringLiteral("STIMULUS_DATA"),
        QStringLiteral("AGE_RANGE"),     QStringLiteral("NORMAL_NO"),
    };
    return columns;
}

QString TDMNORMALS::SortColumnName(int32_t sortNumber) {
    // A sort number out of range falls back to 0, which sorts by METHOD_MODULE.
    if (sortNumber < 0 || sortNumber >= kSortCount) sortNumber = 0;
    return ListColumns().at(kSortColumns[sortNumber]);
}

TDMNORMALS::TDMNORMALS(TSQLBASE& base)
    : TANORMALSGRID(base.ConnectionName(), 12),
      TANORMALS(base.ConnectionName(), QStringLiteral("NORMALS"), QStringLiteral("NORMAL_NO")),
      FBase(base) {}

// ---- the lists ---------------------------------------------------------------------------------

void TDMNORMALS::BuildList(int32_t sortColumn, int32_t deletedValue, int32_t totals, const QString& name,
                           const QString& sex, const QString& methodModule, const QString& stimulusModule,
                           bool keepPosition) {
    // The sort number that Sort.Apply returns picks the order column, and Sort.Ascending gives the
    // direction.
    const int32_t sortNumber = Sort.Apply(sortColumn, kSortCount);
    TListQuery query = ListQuery();
    // Totals 1 lists only single normals and 2 only group normals; any other value, such as 0,
    // adds no condition.
    if (totals == 1) query.where.Add(QStringLiteral("TOTAL_NORMALS = 1"));
    if (totals == 2) query.where.Add(QStringLiteral("TOTAL_NORMALS > 1"));
    AddEqual(query.where, "NAME", name);
    AddEqual(query.where, "SEX", sex);
    AddEqual(query.where, "METHOD_MODULE", methodModule);
    AddEqual(query.where, "STIMULUS_MODULE", stimulusModule);
    // The deleted flag is always filtered, by the caller's value, unlike the text filters.
    query.where.Add(QStringLiteral("DELETED = ?"), {deletedValue});
    query.orderColumn = kSortColumns[sortNumber];
    query.ascending = Sort.Ascending();

    std::optional<qint64> at;
    // The current key is read before reopening so that Open can return to that row; an empty grid
    // gives no key.
    if (keepPosition && !TANORMALSGRID.IsEmpty()) at = TANORMALSGRID.CurrentKey();
    try {
        TANORMALSGRID.Open(query, at);
    } catch (const ETAMRIXERROR&) {
        // An empty list, without a message.
    }
}

namespace {

// One condition that a stored normal meets to give a test's marker its
// limits, and what the stored normals lack when none meets it together with
// the conditions before it.
struct TMatchStage {
    // An SQL condition whose ? marks are bound, in order, from values.
    QString condition;
    QVariantList values;
    // The text reported by WhyNoMatch when this stage is the first to leave no rows.
    QString lack;
};

// The conditions of the match, one rule for the match itself and for the
// words of a failed one, in the order the operator is told what is missing:
// each narrows the ones before.
QList<TMatchStage> MatchStages(const QString& methodModule, const QString& stimulusModule,
                               const QString& stimulusData, const QString& name, const QString& sex,
                               const QString& ethnicOrigin, const QString& electrodeType, int32_t ageDays,
                               int32_t pupilSize) {
    QList<TMatchStage> stages;
    // An empty text drops its stage, so that condition is neither applied nor reported.
    const auto equal = [&stages](const char* column, const QString& text, const QString& lack) {
        if (!text.isEmpty()) stages.append({QLatin1String(column) + QStringLiteral(" = ?"), {text}, lack});
    };
    equal("METHOD_MODULE", methodModule, QStringLiteral("no normal value of it is stored for this test method"));
    equal("NAME", name, QStringLiteral("no normal value of it is stored for this test method"));
    // Hidden normals are not offered to the tests.
    stages.append({QStringLiteral("DELETED = 0"), {}, QStringLiteral("its normal values are hidden")});
    equal("STIMULUS_MODULE", stimulusModule, QStringLiteral("no normal value of it is stored for this stimulator"));
    stages.append({QStringLiteral("TOTAL_NORMALS > 1"),
                   {},
                   QStringLiteral("only single normals of it are stored (Total Normals 1); the limits come from "
                                  "a group normal (Total Normals above 1)")});
    equal("STIMULUS_DATA", stimulusData,
          QStringLiteral("its group normals are for other stimulus settings than this step's"));
    equal("ETHNIC_ORIGIN", ethnicOrigin, QStringLiteral("no group normal of it is for this ethnic origin"));
    equal("ELECTRODE_TYPE", electrodeType, QStringLiteral("no group normal of it is for this electrode type"));
    // A stored sex of 'B' matches any asked sex. An empty sex adds no stage.
    if (!sex.isEmpty())
        stages.append({QStringLiteral("SEX = ? OR SEX = 'B'"), {sex},
                       QStringLiteral("no group normal of it is for the sex %1").arg(sex)});
    // The stored size and range give an interval. For example, PUPIL_SIZE 4 and PUPIL_RANGE 2
    // match asked sizes 4 to 6. An asked size of 0 adds no pupil stage.
    if (pupilSize != 0)
        stages.append({QStringLiteral("PUPIL_SIZE <= ? AND PUPIL_SIZE + PUPIL_RANGE >= ?"),
                       {pupilSize, pupilSize},
                       QStringLiteral("no group normal of it is for a pupil size of %1 mm").arg(pupilSize)});
    // Likewise for age: AGE 365 with AGE_RANGE 365 matches 365 to 730 days. An age of 0 days adds
    // no age stage.
    if (ageDays != 0)
        stages.append({QStringLiteral("AGE <= ? AND AGE + AGE_RANGE >= ?"),
                       {ageDays, ageDays},
                       QStringLiteral("no group normal of it is for the patient's age (%1 days)").arg(ageDays)});
    return stages;
}

}  // namespace

// Every stage applies at once. When the query fails, the grid is closed, so callers find no
// matching row.
void TDMNORMALS::SelectMatching(const QString& methodModule, const QString& stimulusModule,
                                const QString& stimulusData, const QString& name, const QString& sex,
                                const QString& ethnicOrigin, const QString& electrodeType, int32_t ageDays,
                                int32_t pupilSize) {
    TListQuery query = ListQuery();
    for (const TMatchStage& stage : MatchStages(methodModule, stimulusModule, stimulusData, name, sex, ethnicOrigin,
                                                electrodeType, ageDays, pupilSize))
        query.where.Add(stage.condition, stage.values);
    // One answer for one question: the oldest matching normal comes first.
    query.orderColumn = kNormalNoColumn;
    query.ascending = true;
    try {
        TANORMALSGRID.Open(query);
    } catch (const ETAMRIXERROR&) {
        TANORMALSGRID.Close();
    }
}

// The stages are added cumulatively, with one existence query after each. The lack of the first
// stage that leaves no rows is returned. The result is empty when all stages still match, or when
// a query cannot be prepared or run. For example, with normals for the method and name that are
// all deleted, the third query finds nothing and the answer is "its normal values are hidden".
QString TDMNORMALS::WhyNoMatch(const QString& methodModule, const QString& stimulusModule,
                               const QString& stimulusData, const QString& name, const QString& sex,
                               const QString& ethnicOrigin, const QString& electrodeType, int32_t ageDays,
                               int32_t pupilSize) const {
    TSqlConditions where;
    for (const TMatchStage& stage : MatchStages(methodModule, stimulusModule, stimulusData, name, sex, ethnicOrigin,
                                                electrodeType, ageDays, pupilSize)) {
        where.Add(stage.condition, stage.values);
        // A new forward-only query for each stage; values are bound positionally, in the order of
        // the ? marks in where.Text().
        QSqlQuery query(FBase.Database());
        query.setForwardOnly(true);
        // FIRST 1 asks for at most one row, which is enough to know whether any exists.
        if (!query.prepare(QStringLiteral("SELECT FIRST 1 1 FROM NORMALS WHERE ") + where.Text())) return {};
        for (const QVariant& value : where.Values()) query.addBindValue(value);
        if (!query.exec()) return {};
        if (!query.next()) return stage.lack;
    }
    return {};
}

int32_t TDMNORMALS::CurrentNumber() const {
    // The key of the grid's current row; toInt gives 0 for a null or missing value.
    return TANORMALSGRID.Value(QStringLiteral("NORMAL_NO")).toInt();
}

// ---- single rows ---------------------------------------------------------------------------------

bool TDMNORMALS::OpenNormal(int32_t normalNumber, bool edit) { return OpenRowQuietly(TANORMALS, normalNumber, edit); }

// Fails quietly, without a message, when the single-row table is not open or the copy throws.
bool TDMNORMALS::CopyToRecord(TNORMALRECORD& record) {
    if (!TANORMALS.IsOpen()) return false;
    try {
        CopyColumnsToRecord(TANORMALS, kFields + 1, kFieldCount - 1, record);
        return true;
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

// Gets the number from the NEWNORMAL procedure and passes its date and isNew back through the
// references. On an error it shows the message and returns 0, leaving date and isNew unchanged;
// callers treat 0 as failure.
int32_t TDMNORMALS::CallNewNormal(int32_t normalNumber, int32_t siteNumber, double& date, int32_t& isNew) {
    try {
        const TNewRow row = CallNewProcedure(FBase, QStringLiteral("NORMALS"), QStringLiteral("NEWNORMAL"),
                                             {normalNumber, siteNumber});
        date = row.date;
        isNew = row.isNew;
        return row.number;
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Error in creating a new Normal record, ") + e.Message(),
                        48);
        return 0;
    }
}

int32_t TDMNORMALS::SaveNormal(TNORMALRECORD& record, bool programMode) {
    // The record's number before the save, handed to SaveInOneUnit.
    const TSavedRow saved{record.GetInteger(TNORMALRECORD::RecordNumber)};
    return SaveInOneUnit(FBase, TANORMALS, "Normal", saved, [&]() -> TSaveOutcome {
        TNewRow row;
        // The registry integer is passed as the site number.
        row.number = CallNewNormal(record.GetInteger(TNORMALRECORD::RecordNumber), FBase.Registry().GetInteger(5),
                                   row.date, row.isNew);
        // No number from NEWNORMAL means an empty outcome.
        if (row.number == 0) return {};
        int32_t result = 0;
        // AcceptNewRow can stop the save; its result is returned with a false outcome.
        if (!AcceptNewRow(FBase, record, row, kSaveFields, programMode, result)) return {result, false};
        // The row must be opened for editing before WriteNormalFields, which refuses a row that is
        // not being edited.
        if (OpenNormal(row.number, true) && !WriteNormalFields(record)) return {};
        return {row.number, true};
    });
}

bool TDMNORMALS::WriteNormalFields(const TNORMALRECORD& record) {
    // Requires the row to be open and in edit mode, as OpenNormal with edit true leaves it;
    // otherwise it shows a message and returns false.
    if (!TANORMALS.IsOpen() || !TANORMALS.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Normal database is read-only"), 0);
        return false;
    }
    // Every field but the record number is copied into the columns, then the row is posted.
    CopyRecordToColumns(record, kFields + 1, kFieldCount - 1, TANORMALS);
    TANORMALS.Post();
    return true;
}

void TDMNORMALS::CallDeleteNormal(int32_t normalNumber, int32_t deletedValue) {
    FBase.ExecuteProcedure(QStringLiteral("DELETENORMAL"), {normalNumber, deletedValue});
}

void TDMNORMALS::DeleteCurrent() {
    // The deleted value comes from the registry, not from the caller; the list is reloaded
    // afterwards.
    CallDeleteNormal(CurrentNumber(), FBase.Registry().GetInteger(6));
    ReloadAndLocate(0);
}

void TDMNORMALS::StampAndPost() { StampAndPostRow(TANORMALS); }

// ---- transfer files -------------------------------------------------------------------------------

bool TDMNORMALS::ExportRecord(TNORMALRECORD& record, TRECORDSTREAM& stream) {
    // Always reports success; the record is written under the normal record type.
    WriteFieldRecord(record, stream, TNORMALRECORD::kType);
    return true;
}

bool TDMNORMALS::ImportRecord(TNORMALRECORD& record, TRECORDSTREAM& stream) {
    // The result is whether a record of the normal type could be read from the stream.
    return ReadTransferRecord(FBase, record, stream, TNORMALRECORD::kType, {});
}
