/*
 * Shows one ordered SQL query as a list with a current row, keeping only a window of its rows in
 * memory. Open stores the query and reads the first page or the page at a given key. Next, Prior
 * and VisibleRows extend the window a page at a time from the anchor (order value and key) of its
 * first or last row, and Trim drops rows far from the current one. FIndex, FTop, FAtStart, FAtEnd,
 * FBof and FEof describe that window and are set together by SetWindow and the moves, which end in
 * Moved. The whole-list questions run their own queries without touching the window.
 */
#include "database/paged_list.h"

#include "core/tamrix_error.h"
#include "database/database_row.h"
#include "database/database_transaction.h"
#include "database/kept_statements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <algorithm>
#include <climits>
#include <optional>

namespace {
// The window keeps at most this many pages of rows.
constexpr int kWindowPages = 8;

QString Direction(bool ascending) { return ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"); }
}  // namespace

// A page size below 1 becomes 1, so every page fetch asks for at least one row.
TPagedList::TPagedList(const QString& connectionName, int pageSize)
    : FConnection(connectionName), FPageSize(std::max(1, pageSize)) {}

// ---- opening -----------------------------------------------------------------------------

void TPagedList::Open(const TListQuery& query, std::optional<qint64> at) {
    // The column indexes are checked before anything changes, so a bad query leaves the list as it
    // was.
    if (query.columns.isEmpty() || query.orderColumn < 0 || query.orderColumn >= query.columns.size() ||
        query.keyColumn < 0 || query.keyColumn >= query.columns.size())
        throw ETAMRIXERROR(QStringLiteral("A list needs its columns, its order and its key"));
    // The query is stored and the list marked open first, because RowWithKey and First read FQuery
    // and First refuses a closed list.
    FQuery = query;
    FOpen = true;
    try {
        // With a key the list opens at that row when it still meets the query; otherwise, or
        // without a key, it opens at the first row.
        if (at) {
            if (const std::optional<QSqlRecord> row = RowWithKey(*at)) {
                PlaceAt(*row);
                return;
            }
        }
        First();
    } catch (const ETAMRIXERROR&) {
        // An engine error closes the list, so no half-built window stays open, and the error is
        // passed on.
        Close();
        throw;
    }
}

void TPagedList::Reopen(std::optional<qint64> at) {
    // A closed list stays closed; otherwise the stored query is run again, at the given key when
    // there is one.
    if (!FOpen) return;
    const TListQuery query = FQuery;
    Open(query, at);
}

void TPagedList::Close() {
    FOpen = false;
    SetWindow({}, -1, true, true);
    FBof = FEof = true;
    Moved();
}

void TPagedList::SetWindow(QList<QSqlRecord> rows, int current, bool atStart, bool atEnd) {
    FRows = std::move(rows);
    // An empty window always gets index -1, whatever was asked, so FIndex < 0 is the test for no
    // current row throughout.
    FIndex = FRows.isEmpty() ? -1 : current;
    FAtStart = atStart;
    FAtEnd = atEnd;
    // The first shown row starts at the current one; VisibleRows moves it later as the grid needs.
    FTop = std::max(0, FIndex);
}

// Every change of position ends here, so the record-changed notice goes out once per move.
void TPagedList::Moved() { NotifyRecordChanged(); }

// ---- moving ------------------------------------------------------------------------------

bool TPagedList::First() {
    if (!FOpen) return false;
    const QList<QSqlRecord> rows = Fetch(std::nullopt, true, FPageSize);
    // A short first page means the list has no more rows: with a page of 20 and 7 rows read, the
    // window holds the whole list.
    SetWindow(rows, 0, true, rows.size() < FPageSize);
    FTop = 0;
    FBof = true;
    // At the first row Eof is set only for an empty list.
    FEof = rows.isEmpty();
    Moved();
    return !rows.isEmpty();
}

bool TPagedList::Last() {
    if (!FOpen) return false;
    QList<QSqlRecord> rows = Fetch(std::nullopt, false, FPageSize);
    // Reading backwards from the end gives the rows last first; reversed, the window is in list
    // order with the last row current.
    std::reverse(rows.begin(), rows.end());
    SetWindow(rows, int(rows.size()) - 1, rows.size() < FPageSize, true);
    FBof = rows.isEmpty();
    FEof = true;
    Moved();
    return !rows.isEmpty();
}

bool TPagedList::Next() {
    if (FIndex < 0) return false;
    // Past the window's last row the next page is read after that row's anchor, unless the end is
    // already known; a short page marks the end.
    if (FIndex + 1 >= FRows.size()) {
        QList<QSqlRecord> more;
        if (!FAtEnd) more = Fetch(AnchorOf(FRows.last()), true, FPageSize);
        if (more.size() < FPageSize) FAtEnd = true;
        if (more.isEmpty()) {
            FEof = true;
            return false;
        }
        FRows << more;
    }
    ++FIndex;
    FBof = FEof = false;
    // Trim runs after the move, so the new current row is among the rows kept.
    Trim();
    Moved();
    return true;
}

bool TPagedList::Prior() {
    if (FIndex < 0) return false;
    // Before the window's first row the previous page is read backwards, reversed and put in
    // front; index and top move by the rows added, so 20 rows added at index 0 give 20, then 19
    // after the step.
    if (FIndex == 0) {
        QList<QSqlRecord> more;
        if (!FAtStart) more = Fetch(AnchorOf(FRows.first()), false, FPageSize);
        if (more.size() < FPageSize) FAtStart = true;
        if (more.isEmpty()) {
            FBof = true;
            return false;
        }
        std::reverse(more.begin(), more.end());
        const int added = int(more.size());
        more << FRows;
        FRows = more;
        FIndex += added;
        FTop += added;
    }
    --FIndex;
    FBof = FEof = false;
    Trim();
    Moved();
    return true;
}

void TPagedList::Trim() {
    // With a page of 20 the window may hold 160 rows; beyond that it keeps 80 rows on either side
    // of the span from the current or top row to a page past the top.
    const int limit = kWindowPages * FPageSize;
    if (FRows.size() <= limit) return;
    const int keep = limit / 2;
    // For example, 161 rows, index 160, top 150: first is 70 and last stays 160, so 70 rows go and
    // index and top become 90 and 80.
    const int first = std::max(0, std::min(FIndex, FTop) - keep);
    const int last = std::min(int(FRows.size()) - 1, std::max(FIndex, FTop + FPageSize) + keep);
    if (last < FRows.size() - 1) {
        FRows.erase(FRows.begin() + last + 1, FRows.end());
        // Rows dropped at the end mean the window no longer reaches the list's end; rows dropped
        // at the start below do the same for its start.
        FAtEnd = false;
    }
    if (first > 0) {
        FRows.erase(FRows.begin(), FRows.begin() + first);
        FIndex -= first;
        FTop -= first;
        FAtStart = false;
    }
}

bool TPagedList::Locate(qint64 key) {
    if (!FOpen) return false;
    // A key already in the window is found without a query.
    for (int i = 0; i < FRows.size(); ++i) {
        if (FRows[i].value(FQuery.keyColumn).toLongLong() == key) {
            FIndex = i;
            FBof = FEof = false;
            Moved();
            return true;
        }
    }
    // Otherwise the row is read by key within the query's conditions and the window is rebuilt to
    // start at it; false when the key is not in the list.
    const std::optional<QSqlRecord> row = RowWithKey(key);
    if (!row) return false;
    PlaceAt(*row);
    return true;
}

void TPagedList::PlaceAt(const QSqlRecord& row) {
    QList<QSqlRecord> rows{row};
    // The rows before it are unknown, so the window starts here without being at the list's start,
    // filled with up to a page less one following rows.
    const QList<QSqlRecord> after = Fetch(AnchorOf(row), true, FPageSize - 1);
    rows << after;
    SetWindow(rows, 0, false, after.size() < FPageSize - 1);
    FBof = FEof = false;
    Moved();
}

bool TPagedList::FindKey(qint64 key) noexcept {
    try {
        // Engine errors become false, so a caller cannot tell a failed read from a missing key.
        return Locate(key);
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

bool TPagedList::ReopenAndFind(qint64 key) noexcept {
    try {
        // Reopen already places the window at the key when it is found, and FindKey then finds it
        // there or reports false; a failed Reopen has closed the list.
        Reopen(key);
    } catch (const ETAMRIXERROR&) {
        return false;
    }
    return FindKey(key);
}

bool TPagedList::LocateFirst(const QString& condition, const QVariantList& values) {
    if (!FOpen) return false;
    TSqlConditions extra;
    extra.Add(condition, values);
    // Only the first row in list order that meets the extra condition is read; the list then moves
    // to it by its key, rebuilding the window when it lies outside.
    const QList<QSqlRecord> found = Fetch(std::nullopt, true, 1, &extra);
    if (found.isEmpty()) return false;
    return Locate(found.first().value(FQuery.keyColumn).toLongLong());
}

// ---- the current row -----------------------------------------------------------------------

QSqlRecord TPagedList::Current() const { return FIndex < 0 ? QSqlRecord() : FRows.at(FIndex); }

QVariant TPagedList::Value(const QString& name) const {
    // No current row gives an empty value, as CurrentKey below gives 0.
    if (FIndex < 0) return QVariant();
    return FRows.at(FIndex).value(name);
}

qint64 TPagedList::CurrentKey() const {
    return FIndex < 0 ? 0 : FRows.at(FIndex).value(FQuery.keyColumn).toLongLong();
}

QList<QSqlRecord> TPagedList::VisibleRows(int count, int* currentIndex) {
    if (currentIndex) *currentIndex = -1;
    if (FIndex < 0 || count <= 0) return {};
    // The top moves just far enough to bring the current row among the count rows shown.
    if (FIndex < FTop) FTop = FIndex;
    if (FIndex >= FTop + count) FTop = FIndex - count + 1;
    // Pages are read after the window's last row until the shown rows are there or the list ends.
    while (FRows.size() < FTop + count && !FAtEnd) {
        const QList<QSqlRecord> more = Fetch(AnchorOf(FRows.last()), true, FPageSize);
        if (more.size() < FPageSize) FAtEnd = true;
        FRows << more;
    }
    if (FRows.size() < FTop + count) {
        // The end of the list: the grid shows its last rows.
        if (FRows.size() < count && !FAtStart) {
            QList<QSqlRecord> more = Fetch(AnchorOf(FRows.first()), false, count - int(FRows.size()));
            if (more.size() < count - FRows.size()) FAtStart = true;
            std::reverse(more.begin(), more.end());
            const int added = int(more.size());
            more << FRows;
            FRows = more;
            FIndex += added;
        }
        // The grid then shows the window's last count rows: with 25 rows and 10 shown, the top
        // becomes 15.
        FTop = std::max(0, int(FRows.size()) - count);
    }
    // The current row's place among the returned rows; -1 when there is none.
    if (currentIndex) *currentIndex = FIndex - FTop;
    return FRows.mid(FTop, count);
}

// ---- whole-list questions ------------------------------------------------------------------

int TPagedList::CountRows() const {
    if (!FOpen) return 0;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + FQuery.from;
    if (!FQuery.where.IsEmpty()) sql += QStringLiteral(" WHERE ") + FQuery.where.Text();
    // The FROM values come before the WHERE values because their placeholders come first in the
    // text.
    const QList<QSqlRecord> rows = ReadRows(FConnection, sql, FQuery.fromValues + FQuery.where.Values(), 1);
    return rows.isEmpty() ? 0 : rows.first().value(0).toInt();
}

QList<QSqlRecord> TPagedList::Rows(const TSqlConditions& extra, int limit) const {
    if (!FOpen) return {};
    // A negative limit reads every row; INT_MAX also keeps the ROWS clause out of the query.
    return Fetch(std::nullopt, true, limit < 0 ? INT_MAX : limit, &extra);
}

QList<qint64> TPagedList::Keys() const {
    QList<qint64> keys;
    if (!FOpen) return keys;
    const TListColumn& key = FQuery.columns.at(FQuery.keyColumn);
    const TListColumn& order = FQuery.columns.at(FQuery.orderColumn);
    // Values follow the placeholders in the text: the key expression's, the FROM's, the WHERE's,
    // then the order's and the key's again for ORDER BY.
    QVariantList values = key.values + FQuery.fromValues + FQuery.where.Values();
    QString sql = QStringLiteral("SELECT ") + key.expression + QStringLiteral(" FROM ") + FQuery.from;
    if (!FQuery.where.IsEmpty()) sql += QStringLiteral(" WHERE ") + FQuery.where.Text();
    sql += QStringLiteral(" ORDER BY ");
    if (!OrderedByKey()) {
        // NULLs are placed as in FetchFromEnd, so the keys come in the list's order.
        sql += order.expression + Direction(FQuery.ascending) +
               (FQuery.ascending ? QStringLiteral(" NULLS FIRST, ") : QStringLiteral(" NULLS LAST, "));
        values << order.values;
    }
    sql += key.expression + Direction(FQuery.ascending);
    values << key.values;
    for (const QSqlRecord& row : ReadRows(FConnection, sql, values, -1)) keys << row.value(0).toLongLong();
    return keys;
}

QString TPagedList::KeySelect(QVariantList& values) const {
    const TListColumn& key = FQuery.columns.at(FQuery.keyColumn);
    // The values are replaced, not appended, and the text has no ORDER BY so it can serve as a
    // subselect.
    values = key.values + FQuery.fromValues + FQuery.where.Values();
    QString sql = QStringLiteral("SELECT ") + key.expression + QStringLiteral(" FROM ") + FQuery.from;
    if (!FQuery.where.IsEmpty()) sql += QStringLiteral(" WHERE ") + FQuery.where.Text();
    return sql;
}

int TPagedList::CountQuietly() const noexcept {
    try {
        return CountRows();
    } catch (const ETAMRIXERROR&) {
        // An engine error counts as 0, the same as an empty or closed list.
        return 0;
    }
}

QList<int32_t> TPagedList::Numbers() const noexcept {
    QList<int32_t> numbers;
    try {
        // Keys are narrowed to 32 bits; on an engine error the result is empty.
        for (qint64 key : Keys()) numbers << int32_t(key);
    } catch (const ETAMRIXERROR&) {
        numbers.clear();
    }
    return numbers;
}

TNumberSet TPagedList::NumberSet() const noexcept {
    TNumberSet set;
    try {
        // Above kInListLimit rows the set carries the key subselect and its values instead of the
        // numbers; when counting fails the set is returned empty.
        if (CountRows() > TSqlConditions::kInListLimit) {
            set.subSelect = KeySelect(set.subSelectValues);
            return set;
        }
    } catch (const ETAMRIXERROR&) {
        return set;
    }
    set.numbers = Numbers();
    return set;
}

// ---- fetching ------------------------------------------------------------------------------

QString TPagedList::KeyExpression() const { return FQuery.columns.at(FQuery.keyColumn).expression; }
// A NULL segment matters only when the list is not ordered by its key and the order column is
// marked nullable.
bool TPagedList::OrderNullable() const { return !OrderedByKey() && FQuery.columns.at(FQuery.orderColumn).nullable; }

TPagedList::Anchor TPagedList::AnchorOf(const QSqlRecord& row) const {
    // The record's columns are in the query's column order, so the column indexes read the order
    // value and key.
    return Anchor{row.value(FQuery.orderColumn), row.value(FQuery.keyColumn).toLongLong()};
}

QString TPagedList::SelectList(QVariantList& values) const {
    QStringList items;
    for (const TListColumn& column : FQuery.columns) {
        // Each column is named by its alias so rows can be read by name, and its values are added
        // in the order its placeholders appear.
        items << column.expression + QStringLiteral(" AS ") + column.name;
        values << column.values;
    }
    return QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + FQuery.from;
}

std::optional<QSqlRecord> TPagedList::RowWithKey(qint64 key) const {
    QVariantList values;
    QString sql = SelectList(values);
    values << FQuery.fromValues;
    // The key is looked for within the query's conditions, so a row that no longer meets them is
    // not found.
    TSqlConditions conditions = FQuery.where;
    conditions.Add(KeyExpression() + QStringLiteral(" = ?"),
                   FQuery.columns.at(FQuery.keyColumn).values + QVariantList{key});
    sql += QStringLiteral(" WHERE ") + conditions.Text();
    values << conditions.Values();
    const QList<QSqlRecord> rows = ReadRows(FConnection, sql + QStringLiteral(" ROWS 1"), values, 1);
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

// The list order is the order column's values (NULLs as one segment before
// them when ascending, after them when descending), then the key. Each
// segment is read with a condition that starts it at the anchor, so the
// engine walks the indexes of the order and key from there.
QList<QSqlRecord> TPagedList::Fetch(const std::optional<Anchor>& anchor, bool forward, int count,
                                    const TSqlConditions* extra) const {
    QList<QSqlRecord> rows;
    if (count <= 0) return rows;
    if (!anchor) return FetchFromEnd(forward, count, extra);
    // Ascending, the NULL segment comes before the values; descending, after them; reading
    // backwards reverses that.
    QList<Segment> segments{Segment::Values};
    if (OrderNullable()) {
        if (FQuery.ascending) {
            segments.prepend(Segment::Nulls);
        } else {
            segments.append(Segment::Nulls);
        }
    }
    if (!forward) std::reverse(segments.begin(), segments.end());
    // The SQL direction: forward in an ascending list or backward in a descending one reads
    // ascending.
    const bool ascending = FQuery.ascending == forward;
    const QString up = ascending ? QStringLiteral(" > ?") : QStringLiteral(" < ?");
    const TListColumn& order = FQuery.columns.at(FQuery.orderColumn);
    const TListColumn& key = FQuery.columns.at(FQuery.keyColumn);
    const QString orderPosition = QString::number(FQuery.orderColumn + 1);
    const QString keyPosition = QString::number(FQuery.keyColumn + 1);

    // Reading starts in the anchor's own segment; segments before it are skipped.
    const Segment own = OrderNullable() && anchor->order.isNull() ? Segment::Nulls : Segment::Values;
    const int start = int(segments.indexOf(own));
    for (int s = start; s < segments.size() && rows.size() < count; ++s) {
        const Segment segment = segments.at(s);
        TSqlConditions conditions = FQuery.where;
        if (segment == Segment::Nulls) {
            conditions.Add(order.expression + QStringLiteral(" IS NULL"), order.values);
        } else if (OrderNullable()) {
            conditions.Add(order.expression + QStringLiteral(" IS NOT NULL"), order.values);
        }
        // Only the first segment starts after the anchor; later segments are read from their
        // beginning.
        if (s == start) {
            // In the NULL segment or a key-ordered list the key alone orders the rows, so reading
            // starts past the anchor's key.
            if (segment == Segment::Nulls || OrderedByKey()) {
                conditions.Add(key.expression + up, key.values + QVariantList{anchor->key});
            } else {
                // Otherwise rows after (order, key) of the anchor, with a plain order bound the
                // order index can serve: ascending from order 5, key 12, this reads order 5 with
                // keys above 12, then orders above 5.
                const QString from = ascending ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?");
                conditions.Add(order.expression + from + QStringLiteral(" AND (") + order.expression + up +
                                   QStringLiteral(" OR ") + key.expression + up + QLatin1Char(')'),
                               order.values + QVariantList{anchor->order} + order.values +
                                   QVariantList{anchor->order} + key.values + QVariantList{anchor->key});
            }
        }
        if (extra) conditions.Append(*extra);
        QVariantList values;
        QString sql = SelectList(values);
        values << FQuery.fromValues << conditions.Values();
        if (!conditions.IsEmpty()) sql += QStringLiteral(" WHERE ") + conditions.Text();
        sql += QStringLiteral(" ORDER BY ");
        // ORDER BY uses column positions; the NULL segment is ordered by key only.
        if (segment == Segment::Values && !OrderedByKey()) sql += orderPosition + Direction(ascending) + QStringLiteral(", ");
        sql += keyPosition + Direction(ascending);
        // Each segment asks only for the rows still wanted; an unlimited count gets no ROWS
        // clause.
        const int wanted = count - int(rows.size());
        if (wanted < INT_MAX / 2) sql += QStringLiteral(" ROWS ") + QString::number(wanted);
        rows << ReadRows(FConnection, sql, values, wanted);
    }
    return rows;
}

// From the first or the last row: one query in the whole order, NULLs
// where the engine puts them (first ascending, last descending).
QList<QSqlRecord> TPagedList::FetchFromEnd(bool forward, int count, const TSqlConditions* extra) const {
    TSqlConditions conditions = FQuery.where;
    if (extra) conditions.Append(*extra);
    QVariantList values;
    QString sql = SelectList(values);
    values << FQuery.fromValues << conditions.Values();
    if (!conditions.IsEmpty()) sql += QStringLiteral(" WHERE ") + conditions.Text();
    const bool ascending = FQuery.ascending == forward;
    sql += QStringLiteral(" ORDER BY ");
    // NULLs first ascending and last descending, matching Fetch's segments, so paging on from
    // these rows keeps the same order.
    if (!OrderedByKey())
        sql += QString::number(FQuery.orderColumn + 1) + Direction(ascending) +
               (ascending ? QStringLiteral(" NULLS FIRST, ") : QStringLiteral(" NULLS LAST, "));
    sql += QString::number(FQuery.keyColumn + 1) + Direction(ascending);
    if (count < INT_MAX / 2) sql += QStringLiteral(" ROWS ") + QString::number(count);
    return ReadRows(FConnection, sql, values, count);
}

QList<QSqlRecord> ReadRows(const QString& connectionName, const QString& sql, const QVariantList& values, int limit) {
    // The connection is looked up without being opened.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TStatementTransaction transaction(db, QStringLiteral("Cannot read the list"));
    QList<QSqlRecord> rows;
    std::optional<TEngineRefusal> refusal;
    {
        TSqlStatement statement(db, sql);
        QSqlQuery& query = statement.Query();
        if (!statement.Exec(values)) {
            // The refusal is kept and handed to the transaction once the statement's scope has
            // ended.
            refusal = statement.Refusal();
        } else {
            // The row's shape once, then only the values of each row.
            const QSqlRecord shape = query.record();
            // A negative limit reads every row.
            while ((limit < 0 || rows.size() < limit) && query.next()) {
                // Each row copies the shape's fields and takes this row's values.
                QSqlRecord row = shape;
                for (int i = 0; i < row.count(); ++i) row.setValue(i, query.value(i));
                rows << row;
            }
        }
    }
    if (refusal) transaction.Fail(*refusal);
    transaction.Commit();
    return rows;
}

// ---- data source ---------------------------------------------------------------------------

bool TPagedList::HasField(const QString& name) const {
    // Column names match without regard to case.
    return std::any_of(FQuery.columns.begin(), FQuery.columns.end(),
                       [&name](const TListColumn& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
}

QString TPagedList::FieldText(const QString& name) const {
    // Empty text when there is no current row or the field is not in it.
    if (FIndex < 0) return QString();
    const QSqlRecord& row = FRows.at(FIndex);
    const int i = row.indexOf(name);
    return i < 0 ? QString() : FieldDisplayText(row.field(i));
}

void TPagedList::SetFieldText(const QString& name, const QString&) {
    // The list is read-only: every change is refused with an error naming the field.
    throw ETAMRIXERROR(QStringLiteral("The list cannot be changed (field '") + name + QStringLiteral("')"));
}
