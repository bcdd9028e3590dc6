#include "database/exchange/record_identity.h"

#include "core/database_records.h"
#include "core/date_time.h"
#include "core/tamrix_error.h"
#include "database/sql_identifier.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

QString SqlErrorText(const QSqlError& error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

QList<QSqlRecord> QueryRows(const QSqlDatabase& db, const QString& sql, const QVariantList& values, int limit) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) throw ETAMRIXERROR(SqlErrorText(query.lastError()));
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) throw ETAMRIXERROR(SqlErrorText(query.lastError()));
    QList<QSqlRecord> rows;
    // The row's shape once, then only the values of each row.
    const QSqlRecord shape = query.record();
    while (!shape.isEmpty() && (limit < 0 || rows.size() < limit) && query.next()) {
        QSqlRecord row = shape;
        for (int i = 0; i < row.count(); ++i) row.setValue(i, query.value(i));
        rows << row;
    }
    query.finish();
    return rows;
}

namespace {

// The first row of a query; empty without one.
QSqlRecord RowOf(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    return QueryRows(db, sql, values, 1).value(0);
}

QVariant First(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    const QSqlRecord row = RowOf(db, sql, values);
    return row.isEmpty() ? QVariant() : row.value(0);
}

// The window of a moment for a query: a millisecond each side of it, and a
// little more for the rounding of its text.
QVariantList Window(double moment) {
    const QDateTime at = DateTimeToQt(moment);
    return {at.addMSecs(-2), at.addMSecs(2)};
}

// An empty text is stored as NULL.
QVariant Text(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

bool SameText(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

int32_t Integer(const QVariant& value) { return value.isNull() ? 0 : value.toInt(); }

// Rows of the window ordered with the row of the number first; the first
// one whose moment agrees (the window is a little wider than a millisecond).
int32_t FirstInWindow(const QSqlDatabase& db, const QString& table, const QString& key, const QString& momentColumn,
                      double moment, int32_t number, const QString& more, QVariantList values) {
    const QDateTime at = DateTimeToQt(moment);
    if (!at.isValid()) return 0;
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 BETWEEN ? AND ?%4 ORDER BY CASE WHEN %1 = ? "
                                       "THEN 0 ELSE 1 END, %1")
                            .arg(key, momentColumn, table, more);
    values = Window(moment) + values;
    values << number;
    for (const QSqlRecord& row : QueryRows(db, sql, values))
        if (SameMoment(MomentOf(row.value(1)), moment)) return row.value(0).toInt();
    return 0;
}

// A patient's record known by the moment it was made (a test, a report
// document): the same patient and moment, or without a moment on either
// side the same number and patient.
bool SameOfPatient(int32_t subject, double moment, int32_t number, int32_t otherSubject, double otherMoment,
                   int32_t otherNumber) {
    if (subject != otherSubject) return false;
    if (moment != 0 && otherMoment != 0) return SameMoment(moment, otherMoment);
    return number == otherNumber;
}

int32_t FindOfPatient(const QSqlDatabase& db, const QString& table, const QString& key, const QString& momentColumn,
                      int32_t number, int32_t subject, double moment) {
    if (moment != 0) {
        if (const int32_t found =
                FirstInWindow(db, table, key, momentColumn, moment, number, QStringLiteral(" AND SUBJECT_NO = ?"), {subject}))
            return found;
    }
    const QVariant stored =
        First(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND SUBJECT_NO = ?").arg(momentColumn, table, key),
              {number, subject});
    return stored.isValid() && (moment == 0 || MomentOf(stored) == 0) ? number : 0;
}

}  // namespace

// ---- protocols -----------------------------------------------------------------------------------

TProtocolKey TProtocolKey::FromRecord(const TPROTOCOLRECORD& record) {
    return {record.GetInteger(TPROTOCOLRECORD::RecordNumber), record.GetDateTime(TPROTOCOLRECORD::CreationDate),
            record.GetString(TPROTOCOLRECORD::MethodModule), record.GetString(TPROTOCOLRECORD::Description)};
}

TProtocolKey TProtocolKey::FromColumns(const TColumnValue& value) {
    return {Integer(value(QStringLiteral("PROTOCOL_NO"))), MomentOf(value(QStringLiteral("CREATION_DATE"))),
            value(QStringLiteral("METHOD_MODULE")).toString(), value(QStringLiteral("DESCRIPTION")).toString()};
}

QStringList TProtocolKey::Columns() {
    return {QStringLiteral("PROTOCOL_NO"), QStringLiteral("CREATION_DATE"), QStringLiteral("METHOD_MODULE"),
            QStringLiteral("DESCRIPTION")};
}

bool TProtocolKey::Same(const TProtocolKey& other) const {
    if (created != 0 && other.created != 0) return SameMoment(created, other.created) && SameText(method, other.method);
    return number == other.number && SameText(method, other.method) && SameText(description, other.description);
}

int32_t TProtocolKey::Find(const QSqlDatabase& db) const {
    if (created != 0) {
        const int32_t found = FirstInWindow(db, QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"),
                                            QStringLiteral("CREATION_DATE"), created, number,
                                            QStringLiteral(" AND METHOD_MODULE IS NOT DISTINCT FROM ?"), {Text(method)});
        if (found != 0) return found;
    }
    // A row of the number without a moment of its own (or this key has
    // none): its description and module tell.
    const QSqlRecord row = RowOf(db, QStringLiteral("SELECT CREATION_DATE, METHOD_MODULE, DESCRIPTION FROM PROTOCOL "
                                                    "WHERE PROTOCOL_NO = ?"),
                                 {number});
    const bool same = !row.isEmpty() && (created == 0 || MomentOf(row.value(0)) == 0) &&
                      SameText(method, row.value(1).toString()) && SameText(description, row.value(2).toString());
    return same ? number : 0;
}

// ---- tests ---------------------------------------------------------------------------------------

TTestKey TTestKey::FromRecord(const TTESTRECORD& record) {
    return {record.GetInteger(TTESTRECORD::TestRecordNumber), record.GetInteger(TTESTRECORD::SubjectRecordNumber),
            record.GetDateTime(TTESTRECORD::TestDate)};
}

TTestKey TTestKey::FromColumns(const TColumnValue& value) {
    return {Integer(value(QStringLiteral("TEST_NO"))), Integer(value(QStringLiteral("SUBJECT_NO"))),
            MomentOf(value(QStringLiteral("TEST_DATE")))};
}

QStringList TTestKey::Columns() {
    return {QStringLiteral("TEST_NO"), QStringLiteral("SUBJECT_NO"), QStringLiteral("TEST_DATE")};
}

bool TTestKey::Same(const TTestKey& other) const {
    return SameOfPatient(subject, date, number, other.subject, other.date, other.number);
}

int32_t TTestKey::Find(const QSqlDatabase& db) const {
    return FindOfPatient(db, QStringLiteral("TESTS"), QStringLiteral("TEST_NO"), QStringLiteral("TEST_DATE"), number,
                         subject, date);
}

// ---- diagnoses -----------------------------------------------------------------------------------

TDiagnosisKey TDiagnosisKey::FromRecord(const TDIAGNOSISRECORD& record) {
    return {record.GetInteger(TDIAGNOSISRECORD::RecordNumber), record.GetInteger(TDIAGNOSISRECORD::SubjectRecordNumber),
            record.GetString(TDIAGNOSISRECORD::Coding)};
}

TDiagnosisKey TDiagnosisKey::FromColumns(const TColumnValue& value) {
    return {Integer(value(QStringLiteral("DIAGNOSIS_NO"))), Integer(value(QStringLiteral("SUBJECT_NO"))),
            value(QStringLiteral("DIAGNOSIS_CODE")).toString()};
}

bool TDiagnosisKey::Same(const TDiagnosisKey& other) const { return subject == other.subject && code == other.code; }

int32_t TDiagnosisKey::Find(const QSqlDatabase& db) const {
    return Integer(First(db, QStringLiteral("SELECT DIAGNOSIS_NO FROM DIAGNOSIS WHERE SUBJECT_NO = ? AND DIAGNOSIS_CODE = ?"),
                         {subject, code}));
}

// ---- report documents ----------------------------------------------------------------------------

TReportKey TReportKey::FromRecord(const TREPORTRECORD& record) {
    return {record.GetInteger(TREPORTRECORD::RecordNumber), record.GetInteger(TREPORTRECORD::SubjectRecordNumber),
            record.GetDateTime(TREPORTRECORD::CreationDate)};
}

TReportKey TReportKey::FromColumns(const TColumnValue& value) {
    return {Integer(value(QStringLiteral("REPORT_NO"))), Integer(value(QStringLiteral("SUBJECT_NO"))),
            MomentOf(value(QStringLiteral("CREATION_DATE")))};
}

bool TReportKey::Same(const TReportKey& other) const {
    return SameOfPatient(subject, created, number, other.subject, other.created, other.number);
}

int32_t TReportKey::Find(const QSqlDatabase& db) const {
    return FindOfPatient(db, QStringLiteral("REPORTS"), QStringLiteral("REPORT_NO"), QStringLiteral("CREATION_DATE"),
                         number, subject, created);
}

// ---- normal values -------------------------------------------------------------------------------

TNormalKey TNormalKey::FromRecord(const TNORMALRECORD& record) {
    return {record.GetInteger(TNORMALRECORD::RecordNumber), record.GetDateTime(TNORMALRECORD::EnteredDate),
            record.GetString(TNORMALRECORD::Name), record.GetString(TNORMALRECORD::MethodModule),
            record.GetString(TNORMALRECORD::StimulatorModule)};
}

TNormalKey TNormalKey::FromColumns(const TColumnValue& value) {
    return {Integer(value(QStringLiteral("NORMAL_NO"))), MomentOf(value(QStringLiteral("ENTERED_DATE"))),
            value(QStringLiteral("NAME")).toString(), value(QStringLiteral("METHOD_MODULE")).toString(),
            value(QStringLiteral("STIMULUS_MODULE")).toString()};
}

QStringList TNormalKey::Columns() {
    return {QStringLiteral("NORMAL_NO"), QStringLiteral("ENTERED_DATE"), QStringLiteral("NAME"),
            QStringLiteral("METHOD_MODULE"), QStringLiteral("STIMULUS_MODULE")};
}

bool TNormalKey::Same(const TNormalKey& other) const {
    const bool described =
        SameText(name, other.name) && SameText(method, other.method) && SameText(stimulus, other.stimulus);
    if (entered != 0 && other.entered != 0) return described && SameMoment(entered, other.entered);
    return described && number == other.number;
}

int32_t TNormalKey::Find(const QSqlDatabase& db) const {
    if (entered != 0) {
        if (const int32_t found = FirstInWindow(
                db, QStringLiteral("NORMALS"), QStringLiteral("NORMAL_NO"), QStringLiteral("ENTERED_DATE"), entered,
                number,
                QStringLiteral(" AND NAME IS NOT DISTINCT FROM ? AND METHOD_MODULE IS NOT DISTINCT FROM ? AND "
                               "STIMULUS_MODULE IS NOT DISTINCT FROM ?"),
                {Text(name), Text(method), Text(stimulus)}))
            return found;
    }
    const QSqlRecord row = RowOf(
        db, QStringLiteral("SELECT ENTERED_DATE, NAME, METHOD_MODULE, STIMULUS_MODULE FROM NORMALS WHERE NORMAL_NO = ?"),
        {number});
    const bool same = !row.isEmpty() && (entered == 0 || MomentOf(row.value(0)) == 0) &&
                      Same(TNormalKey{number, 0, row.value(1).toString(), row.value(2).toString(),
                                      row.value(3).toString()});
    return same ? number : 0;
}

// ---- numbers and counts --------------------------------------------------------------------------

bool NumberTaken(const QSqlDatabase& db, const QString& table, const QString& key, int32_t number) {
    return First(db,
                 QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(CheckedIdentifier(table), CheckedIdentifier(key)),
                 {number})
        .isValid();
}

int32_t PatientHidden(const QSqlDatabase& db, int32_t subject) {
    return Integer(First(db, QStringLiteral("SELECT DELETED FROM SUBJECTS WHERE SUBJECT_NO = ?"), {subject}));
}

QHash<int32_t, int32_t> HiddenPatients(const QSqlDatabase& db) {
    QHash<int32_t, int32_t> hidden;
    for (const QSqlRecord& row : QueryRows(db, QStringLiteral("SELECT SUBJECT_NO, DELETED FROM SUBJECTS WHERE DELETED <> 0")))
        hidden.insert(row.value(0).toInt(), row.value(1).toInt());
    return hidden;
}

bool NewTestTakesHidden(const QSqlDatabase& db) {
    return First(db,
                 QStringLiteral("SELECT 1 FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = 'NEWTEST' AND "
                                "RDB$PARAMETER_NAME = 'IDELETED' AND RDB$PARAMETER_TYPE = 0"),
                 {})
        .isValid();
}

QString TExchangeCounts::Text() const {
    static const char* const kNames[KindCount] = {"Patients", "Protocols", "Tests", "Diagnoses", "Normal values",
                                                  "Reports"};
    QStringList lines;
    for (int kind = 0; kind < KindCount; ++kind) {
        const TCount& c = kinds[kind];
        if (c.added == 0 && c.renumbered == 0 && c.updated == 0 && c.leftOut == 0) continue;
        lines << QStringLiteral("%1: %2 added, %3 under a new number, %4 updated, %5 left out")
                     .arg(QLatin1String(kNames[kind]))
                     .arg(c.added)
                     .arg(c.renumbered)
                     .arg(c.updated)
                     .arg(c.leftOut);
        if (c.hidden > 0)
            lines.last() += c.hidden == 1 ? QStringLiteral(", 1 hidden with its patient")
                                          : QStringLiteral(", %1 hidden with their patients").arg(c.hidden);
    }
    return lines.isEmpty() ? QStringLiteral("Nothing was added or updated") : lines.join(QLatin1Char('\n'));
}
