#include "database/normals_module.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"

namespace {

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

constexpr int kNormalNoColumn = 10;
// The list column of each sort number.
constexpr int kSortColumns[] = {0, 1, 2, 3, 4, 5, 9, 6, 7};
constexpr int kSortCount = int(sizeof(kSortColumns) / sizeof(kSortColumns[0]));
constexpr TSaveFields kSaveFields{TNORMALRECORD::RecordNumber, TNORMALRECORD::EnteredDate,
                                  TNORMALRECORD::LastUpdated, "Normal"};

TListQuery ListQuery() {
    TListQuery query;
    for (const QString& name : TDMNORMALS::ListColumns()) query.columns.append({name, name, {}, true});
    query.columns[kNormalNoColumn].nullable = false;
    query.from = QStringLiteral("NORMALS");
    query.keyColumn = kNormalNoColumn;
    return query;
}

void AddEqual(TSqlConditions& where, const char* column, const QString& text) {
    if (!text.isEmpty()) where.Add(QLatin1String(column) + QStringLiteral(" = ?"), {text});
}

}  // namespace

std::span<const TFieldColumn> TDMNORMALS::FieldColumns() { return kFields; }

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
    const int32_t sortNumber = Sort.Apply(sortColumn, kSortCount);
    TListQuery query = ListQuery();
    if (totals == 1) query.where.Add(QStringLiteral("TOTAL_NORMALS = 1"));
    if (totals == 2) query.where.Add(QStringLiteral("TOTAL_NORMALS > 1"));
    AddEqual(query.where, "NAME", name);
    AddEqual(query.where, "SEX", sex);
    AddEqual(query.where, "METHOD_MODULE", methodModule);
    AddEqual(query.where, "STIMULUS_MODULE", stimulusModule);
    query.where.Add(QStringLiteral("DELETED = ?"), {deletedValue});
    query.orderColumn = kSortColumns[sortNumber];
    query.ascending = Sort.Ascending();

    std::optional<qint64> at;
    if (keepPosition && !TANORMALSGRID.IsEmpty()) at = TANORMALSGRID.CurrentKey();
    try {
        TANORMALSGRID.Open(query, at);
    } catch (const ETAMRIXERROR&) {
        // An empty list, without a message.
    }
}

void TDMNORMALS::SelectMatching(const QString& methodModule, const QString& stimulusModule,
                                const QString& stimulusData, const QString& name, const QString& sex,
                                const QString& ethnicOrigin, const QString& electrodeType, int32_t ageDays,
                                int32_t pupilSize) {
    TListQuery query = ListQuery();
    query.where.Add(QStringLiteral("TOTAL_NORMALS > 1"));
    AddEqual(query.where, "METHOD_MODULE", methodModule);
    AddEqual(query.where, "STIMULUS_MODULE", stimulusModule);
    AddEqual(query.where, "NAME", name);
    AddEqual(query.where, "STIMULUS_DATA", stimulusData);
    AddEqual(query.where, "ETHNIC_ORIGIN", ethnicOrigin);
    AddEqual(query.where, "ELECTRODE_TYPE", electrodeType);
    if (!sex.isEmpty()) query.where.Add(QStringLiteral("(SEX = ? OR SEX = 'B')"), {sex});
    if (pupilSize != 0)
        query.where.Add(QStringLiteral("PUPIL_SIZE <= ? AND PUPIL_SIZE + PUPIL_RANGE >= ?"), {pupilSize, pupilSize});
    if (ageDays != 0) query.where.Add(QStringLiteral("AGE <= ? AND AGE + AGE_RANGE >= ?"), {ageDays, ageDays});
    // Hidden normals are not offered to the tests.
    query.where.Add(QStringLiteral("DELETED = 0"));
    // One answer for one question: the oldest matching normal comes first.
    query.orderColumn = kNormalNoColumn;
    query.ascending = true;
    try {
        TANORMALSGRID.Open(query);
    } catch (const ETAMRIXERROR&) {
        TANORMALSGRID.Close();
    }
}

int32_t TDMNORMALS::CurrentNumber() const {
    return TANORMALSGRID.Value(QStringLiteral("NORMAL_NO")).toInt();
}

// ---- single rows ---------------------------------------------------------------------------------

bool TDMNORMALS::OpenNormal(int32_t normalNumber, bool edit) { return OpenRowQuietly(TANORMALS, normalNumber, edit); }

bool TDMNORMALS::CopyToRecord(TNORMALRECORD& record) {
    if (!TANORMALS.IsOpen()) return false;
    try {
        CopyColumnsToRecord(TANORMALS, kFields + 1, kFieldCount - 1, record);
        return true;
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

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
    const TSavedRow saved{record.GetInteger(TNORMALRECORD::RecordNumber)};
    return SaveInOneUnit(FBase, TANORMALS, "Normal", saved, [&]() -> TSaveOutcome {
        TNewRow row;
        row.number = CallNewNormal(record.GetInteger(TNORMALRECORD::RecordNumber), FBase.Registry().GetInteger(5),
                                   row.date, row.isNew);
        if (row.number == 0) return {};
        int32_t result = 0;
        if (!AcceptNewRow(FBase, record, row, kSaveFields, programMode, result)) return {result, false};
        if (OpenNormal(row.number, true) && !WriteNormalFields(record)) return {};
        return {row.number, true};
    });
}

bool TDMNORMALS::WriteNormalFields(const TNORMALRECORD& record) {
    if (!TANORMALS.IsOpen() || !TANORMALS.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Normal database is read-only"), 0);
        return false;
    }
    CopyRecordToColumns(record, kFields + 1, kFieldCount - 1, TANORMALS);
    TANORMALS.Post();
    return true;
}

void TDMNORMALS::CallDeleteNormal(int32_t normalNumber, int32_t deletedValue) {
    FBase.ExecuteProcedure(QStringLiteral("DELETENORMAL"), {normalNumber, deletedValue});
}

void TDMNORMALS::DeleteCurrent() {
    CallDeleteNormal(CurrentNumber(), FBase.Registry().GetInteger(6));
    ReloadAndLocate(0);
}

void TDMNORMALS::StampAndPost() { StampAndPostRow(TANORMALS); }

// ---- transfer files -------------------------------------------------------------------------------

bool TDMNORMALS::ExportRecord(TNORMALRECORD& record, TRECORDSTREAM& stream) {
    WriteFieldRecord(record, stream, TNORMALRECORD::kType);
    return true;
}

bool TDMNORMALS::ImportRecord(TNORMALRECORD& record, TRECORDSTREAM& stream) {
    return ReadTransferRecord(FBase, record, stream, TNORMALRECORD::kType, {});
}
