/*
 * Runs SQL for the record exchange and decides when an incoming record is one the target database
 * already holds. QueryRows runs a statement once, and TPreparedQueries keeps one prepared
 * statement for each SQL text and runs it again with new values. Each kind's key (protocol, test,
 * diagnosis, report, normal value) looks up candidate rows through FindSame or its own query, then
 * accepts the first row its Same rule allows. TComeAgainIndex groups stored records with identical
 * values into classes, indexes each class by column, and applies to candidates the per-column rule
 * that SameRecordComeAgain applies to one pair. Both count compared pairs in one shared atomic
 * counter.
 */
#include "database/exchange/record_identity.h"

#include "core/database_records.h"
#include "core/tamrix_error.h"
#include "database/exchange/identity_index.h"
#include "database/exchange/moment.h"
#include "database/save_refusal.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <numeric>

// Every statement failure this file throws is worded through this function.
QString SqlErrorText(const QSqlError& error) { return EngineRefusalText(error); }

namespace {

// Up to `limit` rows (-1: all) of the query just run, then its cursor
// closed.
QList<QSqlRecord> TakeRows(QSqlQuery& query, int limit) {
    // With limit 0 no row is read, because the size test fails before next() is called.
    QList<QSqlRecord> rows;
    // The row's shape once, then only the values of each row.
    const QSqlRecord shape = query.record();
    // An empty shape means the statement yields no columns, so nothing is read, but the cursor is
    // still closed below.
    while (!shape.isEmpty() && (limit < 0 || rows.size() < limit) && query.next()) {
        // Each row is a copy of the shape, so it keeps the column names that callers read by, as
        // FindSame does with row.value(c).
        QSqlRecord row = shape;
        for (int i = 0; i < row.count(); ++i) row.setValue(i, query.value(i));
        rows << row;
    }
    // Closing the cursor leaves a prepared statement ready to be run again with new values.
    query.finish();
    return rows;
}

}  // namespace

// Each call prepares a new statement, binds `values` in placeholder order and throws on a failed
// prepare or exec.
QList<QSqlRecord> QueryRows(const QSqlDatabase& db, const QString& sql, const QVariantList& values, int limit) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) throw ETAMRIXERROR(SqlErrorText(query.lastError()));
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) throw ETAMRIXERROR(SqlErrorText(query.lastError()));
    return TakeRows(query, limit);
}

// Statements are prepared lazily, on the first Run of each SQL text.
TPreparedQueries::TPreparedQueries(const QSqlDatabase& db) : FDb(db) {}

TPreparedQueries::~TPreparedQueries() { Clear(); }

// Finishes and deletes every cached statement. The next Run of any text prepares it again.
void TPreparedQueries::Clear() {
    for (QSqlQuery* query : std::as_const(FQueries)) {
        query->finish();
        delete query;
    }
    FQueries.clear();
}

QSqlQuery& TPreparedQueries::Run(const QString& sql, const QVariantList& values) {
    // The hook, when set, runs before every statement this object runs, cached or new.
    if (FBefore) FBefore();
    // operator[] inserts a null entry for unseen SQL, and the reference lets the new statement be
    // stored in that entry.
    QSqlQuery*& query = FQueries[sql];
    if (!query) {
        query = new QSqlQuery(FDb);
        query->setForwardOnly(true);
        // On a failed prepare the entry is removed, so the map never keeps a null or broken
        // statement and a later call tries again.
        if (!query->prepare(sql)) {
            const QString error = SqlErrorText(query->lastError());
            delete query;
            FQueries.remove(sql);
            throw ETAMRIXERROR(error);
        }
    }
    // Values bind by position, so they must follow the order of the placeholders.
    for (int i = 0; i < values.size(); ++i) query->bindValue(i, values.at(i));
    // A statement whose exec fails stays cached and is reused by the next Run of the same text.
    if (!query->exec()) throw ETAMRIXERROR(SqlErrorText(query->lastError()));
    // The same object comes back for the same text, so running that text again re-executes a
    // statement the caller may still be reading.
    return *query;
}

QList<QSqlRecord> TPreparedQueries::Rows(const QString& sql, const QVariantList& values, int limit) {
    // TakeRows closes the cursor, so the cached statement is free again once this returns.
    return TakeRows(Run(sql, values), limit);
}

// Calls `row` for each result row until it returns false, and returns whether every row was
// visited.
bool TPreparedQueries::Each(const QString& sql, const QVariantList& values,
                            const std::function<bool(const QSqlQuery&)>& row) {
    QSqlQuery& query = Run(sql, values);
    bool whole = true;
    while (whole && query.next()) whole = row(query);
    // The error is checked only when the walk was not cut short, so a next() that stopped because
    // of an error throws, after the cursor is closed.
    if (whole && query.lastError().isValid()) {
        const QString error = SqlErrorText(query.lastError());
        query.finish();
        throw ETAMRIXERROR(error);
    }
    query.finish();
    return whole;
}

// Yields a null QVariant both when there is no row and when the first value is NULL.
QVariant TPreparedQueries::Value(const QString& sql, const QVariantList& values) {
    const QList<QSqlRecord> rows = Rows(sql, values, 1);
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

namespace {

// An empty text is stored as NULL.
bool SameText(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// NULL reads as 0, so a key built from columns has 0 wherever the database holds nothing.
int32_t Integer(const QVariant& value) { return value.isNull() ? 0 : value.toInt(); }

// The candidates of a key: the rows whose moment falls within a millisecond
// of the key's (and a little more for the rounding of its text), ordered
// with the row of the key's number first, then the row of the number (whose
// moment may be unknown); `more` narrows both. Each row holds the columns
// named, moments as the engine's text. The first candidate the kind's rule
// takes as the same is the one.
template <class Key>
int32_t FindSame(TPreparedQueries& db, const Key& key, const QString& table, const QString& keyColumn,
                 const QString& momentColumn, double moment, int32_t number, const QStringList& columns,
                 const QString& more = QString(), const QVariantList& moreValues = {}) {
    // Only the moment column is selected through MomentColumn. For example, TESTS selects TEST_NO,
    // SUBJECT_NO and the MomentColumn form of TEST_DATE.
    QStringList selected;
    for (const QString& column : columns)
        selected << (column == momentColumn ? MomentColumn(column) : column);
    const QString select = QStringLiteral("SELECT ") + selected.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + table;
    // Builds the kind's key from each row by column name and returns the key-column number of the
    // first row Same accepts. 0 stands for none found.
    const auto first = [&](const QList<QSqlRecord>& rows) -> int32_t {
        for (const QSqlRecord& row : rows)
            if (key.Same(Key::FromColumns([&row](const QString& c) { return row.value(c); })))
                return row.value(keyColumn).toInt();
        return 0;
    };
    // When MomentText gives no text for the lower bound, the window search is skipped and only the
    // number search below runs.
    const QString from = MomentText(moment, -2);
    if (!from.isEmpty()) {
        QVariantList values{from, MomentText(moment, 2)};
        // The values follow the placeholders in order: the two bounds, then those of `more`, then
        // the number in ORDER BY.
        values << moreValues << number;
        if (const int32_t found = first(db.Rows(select + QStringLiteral(" WHERE ") + momentColumn +
                                                    QStringLiteral(" BETWEEN CAST(? AS TIMESTAMP) AND CAST(? AS "
                                                                   "TIMESTAMP)") +
                                                    more + QStringLiteral(" ORDER BY CASE WHEN ") + keyColumn +
                                                    QStringLiteral(" = ? THEN 0 ELSE 1 END, ") + keyColumn,
                                                values)))
            return found;
    }
    // With no moment match and a number of 0 there is nothing left to look up.
    if (number == 0) return 0;
    // Here the number binds first, because `keyColumn = ?` comes before the placeholders of
    // `more`.
    return first(db.Rows(select + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = ?") + more,
                         QVariantList{QVariant(number)} + moreValues));
}

// A patient's record known by the moment it was made (a test, a report
// document): the same patient and moment, or without a moment on either
// side the same number and patient.
bool SameOfPatient(int32_t subject, double moment, int32_t number, int32_t otherSubject, double otherMoment,
                   int32_t otherNumber) {
    // Rows of different patients are never the same, whatever their moments or numbers.
    if (subject != otherSubject) return false;
    // When both moments are known, the numbers are ignored. Only when either moment is 0 does the
    // number decide.
    if (moment != 0 && otherMoment != 0) return SameMoment(moment, otherMoment);
    return number == otherNumber;
}

}  // namespace

// ---- protocols -----------------------------------------------------------------------------------

TProtocolKey TProtocolKey::FromRecord(const TPROTOCOLRECORD& record) {
    // Builds the key from an in-memory record: its number, creation moment, method module and
    // description.
    return {record.GetInteger(TPROTOCOLRECORD::RecordNumber), record.GetDateTime(TPROTOCOLRECORD::CreationDate),
            record.GetString(TPROTOCOLRECORD::MethodModule), record.GetString(TPROTOCOLRECORD::Description)};
}

// The same key built from result columns, with a NULL number read as 0 and the moment read through
// MomentOf.
TProtocolKey TProtocolKey::FromColumns(const TColumnValue& value) {
    return {Integer(value(QStringLiteral("PROTOCOL_NO"))), MomentOf(value(QStringLiteral("CREATION_DATE"))),
            value(QStringLiteral("METHOD_MODULE")).toString(), value(QStringLiteral("DESCRIPTION")).toString()};
}

QStringList TProtocolKey::Columns() {
    return {QStringLiteral("PROTOCOL_NO"), QStringLiteral("CREATION_DATE"), QStringLiteral("METHOD_MODULE"),
            QStringLiteral("DESCRIPTION")};
}

bool TProtocolKey::Same(const TProtocolKey& other) const {
    // When both moments are known, the description is ignored. Otherwise the number and both texts
    // must match, with texts compared trimmed and without regard to case.
    if (created != 0 && other.created != 0) return SameMoment(created, other.created) && SameText(method, other.method);
    return number == other.number && SameText(method, other.method) && SameText(description, other.description);
}

// No narrowing clause: protocols belong to no patient, so the window and number searches cover the
// whole table.
int32_t TProtocolKey::Find(TPreparedQueries& db) const {
    return FindSame(db, *this, QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"),
                    QStringLiteral("CREATION_DATE"), created, number, Columns());
}

// ---- tests ---------------------------------------------------------------------------------------

TTestKey TTestKey::FromRecord(const TTESTRECORD& record) {
    // A test is keyed by its own number, its patient's number and its test date.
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

// Tests and report documents share the patient-and-moment rule.
bool TTestKey::Same(const TTestKey& other) const {
    return SameOfPatient(subject, date, number, other.subject, other.date, other.number);
}

// The extra clause keeps both searches to rows of this key's patient.
int32_t TTestKey::Find(TPreparedQueries& db) const {
    return FindSame(db, *this, QStringLiteral("TESTS"), QStringLiteral("TEST_NO"), QStringLiteral("TEST_DATE"), date,
                    number, Columns(), QStringLiteral(" AND SUBJECT_NO = ?"), {subject});
}

// ---- diagnoses -----------------------------------------------------------------------------------

TDiagnosisKey TDiagnosisKey::FromRecord(const TDIAGNOSISRECORD& record) {
    // A diagnosis is keyed by its number, its patient and its code. No moment takes part.
    return {record.GetInteger(TDIAGNOSISRECORD::RecordNumber), record.GetInteger(TDIAGNOSISRECORD::SubjectRecordNumber),
            record.GetString(TDIAGNOSISRECORD::Coding)};
}

TDiagnosisKey TDiagnosisKey::FromColumns(const TColumnValue& value) {
    return {Integer(value(QStringLiteral("DIAGNOSIS_NO"))), Integer(value(QStringLiteral("SUBJECT_NO"))),
            value(QStringLiteral("DIAGNOSIS_CODE")).toString()};
}

QStringList TDiagnosisKey::Columns() {
    return {QStringLiteral("DIAGNOSIS_NO"), QStringLiteral("SUBJECT_NO"), QStringLiteral("DIAGNOSIS_CODE")};
}

// The code is compared exactly, case and spaces included, unlike the texts of the other kinds, and
// the numbers do not take part.
bool TDiagnosisKey::Same(const TDiagnosisKey& other) const { return subject == other.subject && code == other.code; }

// The query already filters on patient and code. Column 0 is DIAGNOSIS_NO, which is the number
// returned.
int32_t TDiagnosisKey::Find(TPreparedQueries& db) const {
    // A patient carries a code once: the row of the pair is the only one.
    for (const QSqlRecord& row :
         db.Rows(QStringLiteral("SELECT DIAGNOSIS_NO, SUBJECT_NO, DIAGNOSIS_CODE FROM DIAGNOSIS WHERE SUBJECT_NO = ? AND "
                                "DIAGNOSIS_CODE = ?"),
                 {subject, code}))
        if (Same(FromColumns([&row](const QString& c) { return row.value(c); }))) return row.value(0).toInt();
    // 0: no row of this patient carries the code.
    return 0;
}

// ---- report documents ----------------------------------------------------------------------------

TReportKey TReportKey::FromColumns(const TColumnValue& value) {
    // Report documents are built only from columns here, keyed by number, patient and creation
    // moment.
    return {Integer(value(QStringLiteral("REPORT_NO"))), Integer(value(QStringLiteral("SUBJECT_NO"))),
            MomentOf(value(QStringLiteral("CREATION_DATE")))};
}

QStringList TReportKey::Columns() {
    return {QStringLiteral("REPORT_NO"), QStringLiteral("SUBJECT_NO"), QStringLiteral("CREATION_DATE")};
}

bool TReportKey::Same(const TReportKey& other) const {
    return SameOfPatient(subject, created, number, other.subject, other.created, other.number);
}

// Like tests, the search is kept to the key's patient.
int32_t TReportKey::Find(TPreparedQueries& db) const {
    return FindSame(db, *this, QStringLiteral("REPORTS"), QStringLiteral("REPORT_NO"), QStringLiteral("CREATION_DATE"),
                    created, number, Columns(), QStringLiteral(" AND SUBJECT_NO = ?"), {subject});
}

// ---- normal values -------------------------------------------------------------------------------

TNormalKey TNormalKey::FromRecord(const TNORMALRECORD& record) {
    // A normal value is keyed by number, entry moment, name and two module texts.
    return {record.GetInteger(TNORMALRECORD::RecordNumber), record.GetDateTime(TNORMALRECORD::EnteredDate),
            record.GetString(TNORMALRECORD::Name), record.GetString(TNORMALRECORD::MethodModule),
            record.GetString(TNORMALRECORD::StimulatorModule)};
}

TNormalKey TNormalKey::FromColumns(const TColumnValue& value) {
    // The stimulator module is read from the STIMULUS_MODULE column.
    return {Integer(value(QStringLiteral("NORMAL_NO"))), MomentOf(value(QStringLiteral("ENTERED_DATE"))),
            value(QStringLiteral("NAME")).toString(), value(QStringLiteral("METHOD_MODULE")).toString(),
            value(QStringLiteral("STIMULUS_MODULE")).toString()};
}

QStringList TNormalKey::Columns() {
    return {QStringLiteral("NORMAL_NO"), QStringLiteral("ENTERED_DATE"), QStringLiteral("NAME"),
            QStringLiteral("METHOD_MODULE"), QStringLiteral("STIMULUS_MODULE")};
}

// The three texts must always match. The entry moment decides when both sides know it, and the
// number decides otherwise.
bool TNormalKey::Same(const TNormalKey& other) const {
    const bool described =
        SameText(name, other.name) && SameText(method, other.method) && SameText(stimulus, other.stimulus);
    if (entered != 0 && other.entered != 0) return described && SameMoment(entered, other.entered);
    return described && number == other.number;
}

int32_t TNormalKey::Find(TPreparedQueries& db) const {
    // Normal values belong to no patient, so there is no narrowing clause.
    return FindSame(db, *this, QStringLiteral("NORMALS"), QStringLiteral("NORMAL_NO"), QStringLiteral("ENTERED_DATE"),
                    entered, number, Columns());
}

// ---- numbers and counts --------------------------------------------------------------------------

bool ZeroForNull(const QVariant& value, const QVariant& other) {
    // True only when `value` is an integer-typed zero and `other` is NULL. Int 0 against NULL
    // gives true, but Double 0 or Int 3 against NULL gives false.
    if (value.isNull() || !other.isNull()) return false;
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: return value.toLongLong() == 0;
        default: return false;
    }
}

namespace {

// Counts compared pairs across the whole process. Increments are relaxed because only the total is
// read.
std::atomic<int64_t> gPairsCompared{0};

}  // namespace

int64_t PairsComparedForTests() { return gPairsCompared.load(); }

// Called once per SameRecordComeAgain call and once per class Find compares.
void CountPairCompared() { gPairsCompared.fetch_add(1, std::memory_order_relaxed); }

namespace {

// Whether a stored value holds what the incoming one brings of the column
// (the rule of SameRecordComeAgain for one column).
bool HoldsBrought(const QString& column, const QVariant& there, const QVariant& here, bool moment) {
    // In both callers `there` is the incoming value and `here` the stored one. An incoming NULL or
    // blank brings nothing, so any stored value holds it.
    const QString a = there.isNull() ? QString() : there.toString().trimmed();
    if (a.isEmpty()) return true;
    const QString b = here.isNull() ? QString() : here.toString().trimmed();
    // Texts must match exactly after trimming, case included, unless an incoming integer 0 meets a
    // stored NULL.
    if (a == b || ZeroForNull(there, here)) return true;
    // Flag columns ignore bit 0. Incoming 5 against stored 4 gives 4 == 4 and holds, but 5 against
    // 6 gives 4 != 6 and does not.
    if (column.endsWith(QLatin1String("_FLAGS")) && (there.toInt() & ~1) == (here.toInt() & ~1)) return true;
    // Moment columns also hold when neither side reads as a moment, or when both do and SameMoment
    // accepts the pair.
    if (moment) {
        const double x = MomentOf(there);
        const double y = MomentOf(here);
        if ((x == 0 && y == 0) || (x != 0 && y != 0 && SameMoment(x, y))) return true;
    }
    return false;
}

}  // namespace

// The key column is never compared. Every other column must hold what the incoming record brings.
bool SameRecordComeAgain(const TColumnValue& incoming, const TColumnValue& stored, const QStringList& columns,
                         const QString& key, const QSet<QString>& moments) {
    CountPairCompared();
    for (const QString& column : columns) {
        if (column == key) continue;
        if (!HoldsBrought(column, incoming(column), stored(column), moments.contains(column))) return false;
    }
    return true;
}

// The key column is left out, so positions in FColumns do not line up with `columns`.
TComeAgainIndex::TComeAgainIndex(const QStringList& columns, const QString& key, const QSet<QString>& moments) {
    for (const QString& column : columns) {
        if (column == key) continue;
        TColumn of;
        of.name = column;
        of.moment = moments.contains(column);
        of.flags = column.endsWith(QLatin1String("_FLAGS"));
        FColumns << of;
    }
}

namespace {

// A value as exactly as it is held, with its type: values of one text are
// the same value to every comparison.
QString ExactText(const QVariant& value) {
    // The type id comes first, so an Int 1 and a text "1" fall into different classes.
    QString text = QString::number(value.typeId()) + QLatin1Char(':');
    if (value.isNull()) return text + QLatin1Char('N');
    switch (value.typeId()) {
    // The time spec and offset are kept, so equal instants held in different zones stay in
    // different classes.
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        return text + QString::number(moment.toMSecsSinceEpoch()) + QLatin1Char('/') +
               QString::number(int(moment.timeSpec())) + QLatin1Char('/') + QString::number(moment.offsetFromUtc());
    }
    case QMetaType::QDate:
        return text + QString::number(value.toDate().toJulianDay());
    case QMetaType::QTime:
        return text + QString::number(value.toTime().msecsSinceStartOfDay());
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits keep distinct doubles distinct in text.
        return text + QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        // Bytes are written as hex so that any content yields text.
        return text + QString::fromLatin1(value.toByteArray().toHex());
    default:
        return text + value.toString();
    }
}

}  // namespace

// `row` is the record's position in FIds. Records with identical exact texts across all columns
// form one class, which is indexed and compared once.
void TComeAgainIndex::Add(int32_t id, const TColumnValue& stored, const std::function<bool(const QString&)>& has) {
    const int row = int(FIds.size());
    FIds << id;
    QList<std::optional<QVariant>> values;
    values.reserve(FColumns.size());
    QString exact;
    for (const TColumn& column : std::as_const(FColumns)) {
        // A column `has` rejects is recorded as lacking: no value, an "L" in the class text, and
        // no conflict in Find.
        if (has && !has(column.name)) {
            values << std::nullopt;
            exact += QStringLiteral("L") + QChar(0x1f);
            continue;
        }
        values << stored(column.name);
        exact += ExactText(*values.last()) + QChar(0x1f);
    }
    // A known class only gains a member. Its columns are already indexed, and FValues keeps the
    // values of its first member.
    if (const auto known = FClassOf.constFind(exact); known != FClassOf.cend()) {
        FMembers[*known] << row;
        return;
    }
    // A new class's index is its position in both FMembers and FValues, which grow together.
    const int of = int(FMembers.size());
    FClassOf.insert(exact, of);
    FMembers << QList<int>{row};
    for (qsizetype c = 0; c < FColumns.size(); ++c) {
        TColumn& column = FColumns[c];
        if (!values.at(c)) {
            column.lacking << of;
            continue;
        }
        const QVariant& value = *values.at(c);
        if (value.isNull()) column.nulls << of;
        // NULL is filed under empty text. Find never looks that up, because an empty incoming
        // value brings nothing.
        column.byText[value.isNull() ? QString() : value.toString().trimmed()] << of;
        // Flags are filed without bit 0, to match the rule of HoldsBrought.
        if (column.flags) column.byFlags[value.toInt() & ~1] << of;
        if (column.moment) {
            int64_t ms = 0;
            const double day = MomentOf(value);
            // A value that reads as moment 0 goes to noMoment. One that MomentMilliseconds cannot
            // convert is filed only by text and nullness.
            if (day == 0) {
                column.noMoment << of;
            } else if (MomentMilliseconds(day, ms)) {
                column.byMoment[ms] << of;
            }
        }
    }
    // Appended only for new classes, in step with FMembers.
    FValues << std::move(values);
}

// Returns the ids of the stored records that hold what `incoming` brings, in the order they were
// added.
QList<int32_t> TComeAgainIndex::Find(const TColumnValue& incoming) const {
    QList<QVariant> brought;
    brought.reserve(FColumns.size());
    for (const TColumn& column : FColumns) brought << incoming(column.name);
    // The stored records that may hold what a column brings (none for a
    // column it brings nothing of, which every one holds): the records
    // holding its text, NULL where it brings a number 0, its flags, its
    // moment, or lacking the column.
    const auto parts = [](const TColumn& column, const QVariant& there) {
        QList<const QList<int>*> of;
        // Such columns are skipped by the caller before this is ever reached.
        if (there.isNull() || there.toString().trimmed().isEmpty()) return of;
        if (const auto it = column.byText.constFind(there.toString().trimmed()); it != column.byText.cend())
            of << &*it;
        // NULL classes can hold only an incoming integer zero.
        if (ZeroForNull(there, QVariant())) of << &column.nulls;
        if (column.flags)
            if (const auto it = column.byFlags.constFind(there.toInt() & ~1); it != column.byFlags.cend()) of << &*it;
        if (column.moment) {
            const double x = MomentOf(there);
            // An incoming value that reads as no moment can match only classes without a moment.
            if (x == 0) {
                of << &column.noMoment;
            } else {
                for (const int64_t ms : MillisecondsAround(x))
                    if (const auto it = column.byMoment.constFind(ms); it != column.byMoment.cend()) of << &*it;
            }
        }
        // Classes lacking the column always stay candidates, since a lacking column never
        // conflicts.
        of << &column.lacking;
        return of;
    };
    // The column that leaves the fewest.
    QList<const QList<int>*> fewest;
    // -1 means no column brings anything yet.
    qsizetype least = -1;
    // The search stops once a column leaves 0 classes, because then nothing can match.
    for (qsizetype c = 0; c < FColumns.size() && least != 0; ++c) {
        const QVariant& there = brought.at(c);
        if (there.isNull() || there.toString().trimmed().isEmpty()) continue;
        const QList<const QList<int>*> of = parts(FColumns.at(c), there);
        qsizetype count = 0;
        // Overlapping parts are counted twice, so this is only an estimate of size used for
        // picking.
        for (const QList<int>* part : of) count += part->size();
        if (least < 0 || count < least) {
            least = count;
            fewest = of;
        }
    }
    QList<int> candidates;
    // If no column brings anything, every class is a candidate.
    if (least < 0) {
        candidates.resize(FMembers.size());
        std::iota(candidates.begin(), candidates.end(), 0);
    } else {
        for (const QList<int>* part : std::as_const(fewest)) candidates += *part;
        std::sort(candidates.begin(), candidates.end());
        // Sorting and removing duplicates merges the parts, so each class is compared once, in
        // class order.
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
    // The records of the classes that hold what it brings, in the order
    // they were added.
    QList<int> rows;
    for (const int of : std::as_const(candidates)) {
        // One pair is counted per candidate class, not per record in it.
        CountPairCompared();
        const QList<std::optional<QVariant>>& values = FValues.at(of);
        bool same = true;
        // Lacking columns are skipped. Every other column must pass the same rule
        // SameRecordComeAgain uses.
        for (qsizetype c = 0; c < FColumns.size() && same; ++c)
            if (values.at(c)) same = HoldsBrought(FColumns.at(c).name, brought.at(c), *values.at(c), FColumns.at(c).moment);
        // All members of a passing class are added, since they hold identical values.
        if (same) rows += FMembers.at(of);
    }
    // Members of different classes can interleave: classes {0,2} and {1} give rows 0, 2, 1, which
    // sort back to 0, 1, 2.
    if (rows.size() > 1 && !std::is_sorted(rows.cbegin(), rows.cend())) std::sort(rows.begin(), rows.end());
    QList<int32_t> found;
    found.reserve(rows.size());
    for (const int row : std::as_const(rows)) found << FIds.at(row);
    return found;
}

// True when the engine's system table lists a parameter named IDELETED, of parameter type 0, for
// the procedure NEWTEST.
bool NewTestTakesHidden(const QSqlDatabase& db) {
    return !QueryRows(db,
                      QStringLiteral("SELECT 1 FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = 'NEWTEST' AND "
                                     "RDB$PARAMETER_NAME = 'IDELETED' AND RDB$PARAMETER_TYPE = 0"),
                      {}, 1)
                .isEmpty();
}

// Builds a line per kind that has any of five counts, then lines for joined records, then records
// held elsewhere, then reasons for records left out.
QString TExchangeCounts::Text() const {
    static const char* const kNames[KindCount] = {"Patients",      "Protocols", "Tests",        "Diagnoses",
                                                  "Normal values", "Reports",   "Report links"};
    QStringList lines;
    for (int kind = 0; kind < KindCount; ++kind) {
        const TCount& c = kinds[kind];
        // The hidden count only adds to an existing line, so a kind with nothing but hidden
        // records gets no line.
        if (c.added == 0 && c.renumbered == 0 && c.updated == 0 && c.leftOut == 0 && c.filled == 0) continue;
        // For example, added 3, renumbered 1, updated 0, left out 2, filled 1 gives "Tests: 3
        // added, 1 under a new number, 0 updated, 2 left out, 1 filled in from an older record".
        lines << QStringLiteral("%1: %2 added, %3 under a new number, %4 updated, %5 left out")
                     .arg(QLatin1String(kNames[kind]))
                     .arg(c.added)
                     .arg(c.renumbered)
                     .arg(c.updated)
                     .arg(c.leftOut);
        if (c.filled > 0)
            lines.last() += c.filled == 1 ? QStringLiteral(", 1 filled in from an older record")
                                          : QStringLiteral(", %1 filled in from older records").arg(c.filled);
        if (c.hidden > 0)
            lines.last() += c.hidden == 1 ? QStringLiteral(", 1 hidden with its patient")
                                          : QStringLiteral(", %1 hidden with their patients").arg(c.hidden);
    }
    // Joined records get lines of their own, after all the per-kind lines.
    for (int kind = 0; kind < KindCount; ++kind) {
        const int joined = kinds[kind].joined;
        if (joined == 0) continue;
        lines << QStringLiteral("%1: %2 joined as one with another of the same %3")
                     .arg(QLatin1String(kNames[kind]),
                          joined == 1 ? QStringLiteral("1 record was") : QStringLiteral("%1 records were").arg(joined),
                          KindWord(Kind(kind)));
    }
    // Records held here by another patient are reported after the joined ones.
    for (int kind = 0; kind < KindCount; ++kind) {
        const int held = kinds[kind].heldElsewhere;
        if (held == 0) continue;
        lines << QStringLiteral("%1: %2 held here by another patient and %3 not stored twice")
                     .arg(QLatin1String(kNames[kind]),
                          held == 1 ? QStringLiteral("1 record was") : QStringLiteral("%1 records were").arg(held),
                          held == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    }
    // Why records were left out, where it is known.
    for (int kind = 0; kind < KindCount; ++kind)
        for (const auto& [count, what] : {std::pair{kinds[kind].withoutPatient, "patient"},
                                          std::pair{kinds[kind].withoutProtocol, "protocol"}}) {
            // Each reason with a count above 0 gets its own line, the patient reason before the
            // protocol reason for each kind.
            if (count == 0) continue;
            lines << QLatin1String(kNames[kind]) +
                         (count == 1 ? QStringLiteral(": 1 record was left out as it came without its ")
                                     : QStringLiteral(": %1 records were left out as they came without their ").arg(count)) +
                         QLatin1String(what);
        }
    // Lines are joined with newlines. Only when every count gave no line is the fixed sentence
    // returned.
    return lines.isEmpty() ? QStringLiteral("Nothing was added or updated") : lines.join(QLatin1Char('\n'));
}
