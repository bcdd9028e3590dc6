#include "database/database_row.h"

#include "core/date_format.h"
#include "core/date_time.h"
#include "core/tamrix_error.h"
#include "database/data_module_support.h"
#include "database/database_transaction.h"
#include "database/exchange/identity_index.h"
#include "database/field_captions.h"
#include "database/kept_statements.h"
#include "database/lock_wait.h"
#include "database/save_refusal.h"
#include "database/sql_identifier.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool IsDateType(const QMetaType& type) { return type.id() == QMetaType::QDate; }
bool IsDateTimeType(const QMetaType& type) { return type.id() == QMetaType::QDateTime; }
bool IsBlobType(const QMetaType& type) { return type.id() == QMetaType::QByteArray; }
bool IsIntegerType(const QMetaType& type) {
    switch (type.id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: return true;
        default: return false;
    }
}

// The values an integer column holds.
std::pair<qlonglong, qlonglong> IntegerRange(const QMetaType& type) {
    switch (type.id()) {
        case QMetaType::Short: return {std::numeric_limits<short>::min(), std::numeric_limits<short>::max()};
        case QMetaType::UShort: return {0, std::numeric_limits<unsigned short>::max()};
        case QMetaType::Int: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
        case QMetaType::UInt: return {0, std::numeric_limits<uint32_t>::max()};
        case QMetaType::ULongLong: return {0, std::numeric_limits<qlonglong>::max()};
        default: return {std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max()};
    }
}

// Whether a column holds no value: NULL, an empty text or an empty file.
bool HoldsNothing(const QSqlField& field) {
    if (field.isNull()) return true;
    if (IsBlobType(field.metaType())) return field.value().toByteArray().isEmpty();
    return field.metaType().id() == QMetaType::QString && field.value().toString().isEmpty();
}

// A column's value as a save compares it: NULL and an empty text are no
// value, a file is known by a digest of its bytes.
QVariant Fingerprint(const QSqlField& field) {
    if (HoldsNothing(field)) return QVariant();
    const QVariant value = field.value();
    if (IsBlobType(field.metaType()))
        return QVariant(QCryptographicHash::hash(value.toByteArray(), QCryptographicHash::Sha256));
    return value;
}

TRowBasis BasisOf(const QSqlRecord& record, qint64 key) {
    TRowBasis basis;
    basis.key = key;
    for (int i = 0; i < record.count(); ++i) basis.values.insert(record.fieldName(i), Fingerprint(record.field(i)));
    return basis;
}

// The first `count` characters of the text as a reader counts them (a
// letter with its marks, a character outside the basic plane, an emoji with
// its modifiers each one), followed by "..." where the text goes on: never
// cut inside a character.
QString FirstCharacters(const QString& text, int count) {
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < count; ++n) {
        end = characters.toNextBoundary();
        if (end < 0 || end >= text.size()) return text;
    }
    return text.left(end) + QStringLiteral("...");
}

// The operator is told which fields another station changed meanwhile and
// what they hold now.
QString ChangedMeanwhileText(const QString& table, const QSqlRecord& now, const QStringList& columns,
                             const std::function<QString(const QString&)>& captions) {
    constexpr int kShown = 60;
    QStringList fields;
    for (const QString& name : columns) {
        const QSqlField field = now.field(name);
        const QString caption = captions ? captions(name) : FieldCaption(table, name);
        const QString column = caption.isEmpty() ? name : caption;
        if (IsBlobType(field.metaType())) {
            fields << (HoldsNothing(field) ? column + QStringLiteral(" now holds no file")
                                           : column + QStringLiteral(" now holds another file"));
            continue;
        }
        const QString text = FieldDisplayText(field);
        if (text.isEmpty()) {
            fields << column + QStringLiteral(" is now empty");
            continue;
        }
        fields << QStringLiteral("%1 is now \"%2\"").arg(column, FirstCharacters(text, kShown));
    }
    return QStringLiteral(
               "Another station has changed this %1 meanwhile: %2. What was typed is kept and was not "
               "saved; save again to store it in place of that change")
        .arg(TableWord(table), fields.join(QStringLiteral(", ")));
}

const QString kLastUpdated = QStringLiteral("LAST_UPDATED");

// A save whose row another station removed meanwhile: nothing was written.
ETAMRIXERROR RemovedMeanwhile(const QString& table) {
    return ETAMRIXERROR(QStringLiteral("Cannot save ") + table + QStringLiteral(": the record was removed meanwhile"));
}

}  // namespace

TDatabaseRow::TDatabaseRow(const QString& connectionName, const QString& table, const QString& keyColumn)
    : FConnection(connectionName), FTable(CheckedIdentifier(table)), FKeyColumn(CheckedIdentifier(keyColumn)) {}

bool TDatabaseRow::Open(qint64 key) {
    Read(key, true);
    return FOpen;
}

void TDatabaseRow::Read(qint64 key, bool notify) {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    Clear();
    {
        TStatementTransaction transaction(db, QStringLiteral("Cannot read ") + FTable);
        std::optional<TEngineRefusal> refusal;
        if (Select(db, key, QStringLiteral("*"), FRecord, refusal)) {
            FKey = key;
            FOpen = true;
            FReadIn = TDatabaseTransaction::Transaction(FConnection);
        }
        if (refusal) transaction.Fail(*refusal);
        transaction.Commit();
    }
    if (notify) NotifyRecordChanged();
}

void TDatabaseRow::Clear() {
    FOpen = false;
    FReadIn = 0;
    FEditing = false;
    FModified = false;
    FChanged.clear();
    FRecord = QSqlRecord();
    FKey = 0;
    if (!FBasisKept) FBasis = TRowBasis();
}

void TDatabaseRow::KeepBasis(const TRowBasis& basis) {
    FBasis = basis;
    FBasisKept = true;
}

void TDatabaseRow::ReleaseBasis() {
    FBasisKept = false;
    if (!FOpen || FBasis.key != FKey) FBasis = TRowBasis();
}

void TDatabaseRow::Close() {
    Clear();
    NotifyRecordChanged();
}

TRowBasis TDatabaseRow::Basis() const {
    if (FEditing || FBasisKept || !FOpen) return FBasis;
    return BasisOf(FRecord, FKey);
}

void TDatabaseRow::Edit() {
    if (!FOpen) throw ETAMRIXERROR(FTable + QStringLiteral(": no record to edit"));
    // The editing begins from the row as read, unless it is edited from a
    // basis kept for it.
    if (!FEditing && (!FBasisKept || FBasis.key != FKey)) FBasis = BasisOf(FRecord, FKey);
    FEditing = true;
}

void TDatabaseRow::Post() {
    if (!FEditing) return;
    // What this editing changed: the columns set to other values than the
    // row held when it began, each by what it holds now (a file's digest is
    // taken once for the save).
    QHash<int, QVariant> mine;
    for (int i : std::as_const(FChanged)) {
        const QVariant print = Fingerprint(FRecord.field(i));
        if (print != FBasis.values.value(FRecord.fieldName(i))) mine.insert(i, print);
    }
    QList<int> columns = mine.keys();
    std::sort(columns.begin(), columns.end());
    if (columns.isEmpty()) {
        FChanged.clear();
        FEditing = false;
        FModified = false;
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (!db.isOpen()) throw ETAMRIXERROR(QStringLiteral("The database is not connected"));
    // A text longer than its column is refused by the column's name, and
    // so is one whose column's width cannot be read.
    for (int i : columns) {
        const QSqlField field = FRecord.field(i);
        if (field.isNull() || field.metaType().id() != QMetaType::QString) continue;
        Widths().Check(field.name(), field.value().toString());
    }
    QSqlRecord stored;
    if (TDatabaseTransaction::Active(FConnection)) {
        // Part of a unit of work (a data module's save, an import): written
        // in the unit's view of the database, once another station's hold
        // on the row has been waited for.
        WaitForRow(db, FTable, FKeyColumn, FKey);
        stored = WriteOnto(db, mine, columns);
    } else {
        // On its own: the row is locked first, in its turn, in a unit of
        // work that begins afresh after another station's save of it (and
        // then sees what that station stored), and then written.
        TDatabaseTransaction unit(FConnection);
        if (!LockRow(FConnection, FTable, FKeyColumn, FKey))
            throw RemovedMeanwhile(FTable);
        stored = WriteOnto(db, mine, columns);
        unit.Commit();
    }
    // The row is what is stored now: this editing's changes on what other
    // stations stored meanwhile (a file it did not change stays as read).
    bool others = false;
    for (int i = 0; i < FRecord.count(); ++i) {
        const QString name = FRecord.fieldName(i);
        if (mine.contains(i) || stored.indexOf(name) < 0) continue;
        const QSqlField now = stored.field(name);
        if (Fingerprint(now) == Fingerprint(FRecord.field(i))) continue;
        others = true;
        if (now.isNull()) {
            FRecord.setNull(i);
        } else {
            FRecord.setValue(i, now.value());
        }
    }
    if (FBasisKept) {
        // The editing is outside the row (a record being saved), and holds
        // what it wrote as it held the rest.
        for (const auto& [i, print] : mine.asKeyValueRange()) FBasis.values.insert(FRecord.fieldName(i), print);
    } else {
        // The next editing begins from the row as it is then.
        FBasis = TRowBasis();
    }
    FChanged.clear();
    FEditing = false;
    FModified = false;
    if (others) NotifyRecordChanged();
}

bool TDatabaseRow::Select(const QSqlDatabase& db, qint64 key, const QString& columns, QSqlRecord& record,
                          std::optional<TEngineRefusal>& refusal) const {
    TSqlStatement statement(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(columns, FTable, FKeyColumn));
    if (!statement.Exec({key})) {
        refusal = statement.Refusal();
        return false;
    }
    if (statement.Query().next()) {
        record = statement.Query().record();
        return true;
    }
    if (statement.Query().lastError().isValid()) refusal = statement.Refusal();
    return false;
}

QSqlRecord TDatabaseRow::StoredNow(const QSqlDatabase& db, const QHash<int, QVariant>& changed) const {
    // The columns changed and those that hold no file: a file the editing
    // did not change is not read again.
    QStringList columns;
    for (int i = 0; i < FRecord.count(); ++i)
        if (changed.contains(i) || !IsBlobType(FRecord.field(i).metaType())) columns << FRecord.fieldName(i);
    std::optional<TEngineRefusal> refusal;
    QSqlRecord now;
    const bool found = Select(db, FKey, columns.join(QStringLiteral(", ")), now, refusal);
    if (refusal) throw SaveRefused(FTable, *refusal);
    if (!found) throw RemovedMeanwhile(FTable);
    return now;
}

QSqlRecord TDatabaseRow::WriteOnto(const QSqlDatabase& db, const QHash<int, QVariant>& changed,
                                   const QList<int>& columns) {
    // Read in the transaction it is written in, from the row as read there
    // (an import's records, a save's record), it is stored as it was read.
    const bool asRead = !FBasisKept && FReadIn != 0 && FReadIn == TDatabaseTransaction::Transaction(FConnection);
    const QSqlRecord now = asRead ? QSqlRecord() : StoredNow(db, changed);
    // What the changed columns hold as stored now.
    QHash<int, QVariant> theirs;
    if (!asRead)
        for (int i : columns) theirs.insert(i, Fingerprint(now.field(FRecord.fieldName(i))));
    // Where another station changed a column since this editing began, and
    // this editing changed it to something else, the operator decides.
    QStringList changedMeanwhile;
    for (int i : asRead ? QList<int>() : columns) {
        const QString name = FRecord.fieldName(i);
        if (name == kLastUpdated) continue;
        if (theirs.value(i) == FBasis.values.value(name) || theirs.value(i) == changed.value(i)) continue;
        changedMeanwhile << name;
        FBasis.values.insert(name, theirs.value(i));
    }
    if (!changedMeanwhile.isEmpty())
        throw ETAMRIXERROR(ChangedMeanwhileText(FTable, now, changedMeanwhile, FCaptions));
    QList<int> written;
    for (int i : columns)
        if (asRead || changed.value(i) != theirs.value(i)) written << i;
    if (written.isEmpty()) return now;
    QStringList assignments;
    for (int i : written) assignments << FRecord.fieldName(i) + QStringLiteral(" = ?");
    std::optional<TEngineRefusal> refusal;
    int affected = 0;
    {
        TSqlStatement statement(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                        .arg(FTable, assignments.join(QStringLiteral(", ")), FKeyColumn));
        QVariantList values;
        for (int i : written) {
            const QSqlField field = FRecord.field(i);
            values << (field.isNull() ? QVariant(field.metaType()) : field.value());
        }
        values << FKey;
        if (statement.Exec(values)) {
            affected = statement.Query().numRowsAffected();
        } else {
            refusal = statement.Refusal();
        }
    }
    if (refusal) {
        // Another station's change committed since the unit of work began:
        // the unit, begun afresh, may write it.
        if (KindOf(*refusal) == TRefusalKind::Conflict) throw ERowBusy({FTable, FKeyColumn, FKey}, true);
        // A value that does not fit is in one of the texts or numbers written.
        QStringList fitting;
        for (int i : written) {
            const QMetaType type = FRecord.field(i).metaType();
            if (type.id() == QMetaType::QString || IsIntegerType(type) || type.id() == QMetaType::Double)
                fitting << FRecord.fieldName(i);
        }
        throw SaveRefused(FTable, *refusal, fitting);
    }
    if (affected == 0) throw RemovedMeanwhile(FTable);
    return now;
}

void TDatabaseRow::SetCaptions(std::function<QString(const QString&)> captions) { FCaptions = std::move(captions); }

void TDatabaseRow::Cancel() {
    if (!FOpen) return;
    Read(FKey, true);
}

int TDatabaseRow::ColumnIndex(const QString& column) const { return FRecord.indexOf(column); }

int TDatabaseRow::WritableColumn(const QString& column) const {
    if (!FEditing) throw ETAMRIXERROR(FTable + QStringLiteral(" is not in edit mode"));
    const int i = ColumnIndex(column);
    if (i < 0) throw ETAMRIXERROR(FTable + QStringLiteral(": field '") + column + QStringLiteral("' not found"));
    return i;
}

QVariant TDatabaseRow::Value(const QString& column) const {
    const int i = ColumnIndex(column);
    return i < 0 ? QVariant() : FRecord.value(i);
}

void TDatabaseRow::SetValue(const QString& column, const QVariant& value) {
    const int i = WritableColumn(column);
    if (value.isNull()) {
        FRecord.setNull(i);
    } else {
        QVariant converted = value;
        const QMetaType type = FRecord.field(i).metaType();
        if (!converted.convert(type))
            throw ETAMRIXERROR(QStringLiteral("'%1' is not a valid value for %2").arg(value.toString(), column));
        FRecord.setValue(i, converted);
    }
    FChanged.insert(i);
    FModified = true;
    NotifyRecordChanged(FRecord.fieldName(i));
}

double TDatabaseRow::DateTime(const QString& column) const {
    return VariantDayNumber(Value(column));
}

void TDatabaseRow::SetDateTime(const QString& column, double value) {
    const int i = WritableColumn(column);
    QDate date;
    int ms = 0;
    // No date, or a day number outside the calendar (from a damaged record).
    if (value == 0.0 || !DayNumberParts(value, date, ms)) {
        SetValue(column, QVariant());
        return;
    }
    if (IsDateType(FRecord.field(i).metaType())) {
        SetValue(column, date);
        return;
    }
    // The engine stores the reading: a moment in an hour that the local time
    // zone skips goes as that reading too, without a zone.
    const QTime time = QTime::fromMSecsSinceStartOfDay(ms);
    const QDateTime local(date, time);
    SetValue(column, local.isValid() ? local : QDateTime(date, time, Qt::UTC));
}

QByteArray TDatabaseRow::Blob(const QString& column) const { return Value(column).toByteArray(); }

void TDatabaseRow::SetBlob(const QString& column, const QByteArray& data) {
    const int i = WritableColumn(column);
    if (!IsBlobType(FRecord.field(i).metaType()))
        throw ETAMRIXERROR(FTable + QStringLiteral(": field '") + column + QStringLiteral("' holds no file"));
    if (data.isEmpty()) {
        SetValue(column, QVariant());
    } else {
        SetValue(column, data);
    }
}

bool TDatabaseRow::HasField(const QString& name) const { return FOpen && ColumnIndex(name) >= 0; }

const TColumnWidths& TDatabaseRow::Widths() const {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (!FWidths.IsReadFor(db)) {
        TStatementTransaction transaction(db, QStringLiteral("Cannot read the columns of ") + FTable);
        FWidths.Read(db, FTable);
        transaction.Commit();
    }
    return FWidths;
}

int TDatabaseRow::FieldWidth(const QString& name) const {
    try {
        return Widths().Width(name);
    } catch (const ETAMRIXERROR&) {
        return 0;
    }
}

QString TDatabaseRow::FieldText(const QString& name) const {
    const int i = ColumnIndex(name);
    if (!FOpen || i < 0) return QString();
    return FieldDisplayText(FRecord.field(i));
}

QString FieldDisplayText(const QSqlField& field) {
    if (field.isNull()) return QString();
    const QMetaType type = field.metaType();
    const QVariant value = field.value();
    if (IsDateType(type)) return FormatShortDate(value.toDate());
    if (IsDateTimeType(type)) {
        const QDateTime dt = value.toDateTime();
        return FormatShortDate(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
    }
    if (IsBlobType(type)) return value.toByteArray().isEmpty() ? QString() : QStringLiteral("(BLOB)");
    return value.toString();
}

void TDatabaseRow::SetFieldText(const QString& name, const QString& text) {
    const int i = WritableColumn(name);
    const QMetaType type = FRecord.field(i).metaType();
    const QString trimmed = text.trimmed();
    if (IsBlobType(type)) throw ETAMRIXERROR(FTable + QStringLiteral(": field '") + name +
                                             QStringLiteral("' holds a file, not a text"));
    if (trimmed.isEmpty() && !(type.id() == QMetaType::QString)) {
        SetValue(name, QVariant());
        return;
    }
    if (IsIntegerType(type)) {
        bool ok = false;
        const qlonglong n = trimmed.toLongLong(&ok);
        if (!ok) throw ETAMRIXERROR(QStringLiteral("'%1' is not a valid integer value").arg(text));
        // A number the column cannot hold is refused, never cut down.
        const auto [low, high] = IntegerRange(type);
        if (n < low || n > high)
            throw ETAMRIXERROR(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                   .arg(trimmed, name)
                                   .arg(low)
                                   .arg(high));
        SetValue(name, n);
        return;
    }
    if (IsDateType(type) || IsDateTimeType(type)) {
        const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QDate date;
        QTime time(0, 0);
        if (parts.size() > 1) {
            time = QTime::fromString(parts[1], QStringLiteral("H:mm:ss"));
            if (!time.isValid()) time = QTime::fromString(parts[1], QStringLiteral("H:mm"));
        }
        if (parts.isEmpty() || parts.size() > 2 || !ParseShortDate(parts[0], date) || !time.isValid())
            throw ETAMRIXERROR(QStringLiteral("'%1' is not a valid date").arg(text));
        if (IsDateType(type)) {
            SetValue(name, date);
        } else {
            SetValue(name, QDateTime(date, time));
        }
        return;
    }
    SetValue(name, text);
}
