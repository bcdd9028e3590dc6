#pragma once

#include "database/sql_conditions.h"
#include "touchkit/data_source.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <optional>

// One column of a list query: the SQL text of its value, the name it has in
// the rows, the bound values of its "?" marks, and whether it can be NULL.
struct TListColumn {
    QString expression;
    QString name;
    QVariantList values;
    bool nullable = true;
};

// What a list shows: its columns, the tables (a FROM clause with its own
// bound values), the conditions, the column that orders it and its direction,
// and the column that tells its rows apart (a record number).
struct TListQuery {
    QList<TListColumn> columns;
    QString from;
    QVariantList fromValues;
    TSqlConditions where;
    int orderColumn = 0;
    bool ascending = true;
    int keyColumn = 0;
};

// A list of database rows with a current row, as the database screens show
// it. It never reads the whole table: it holds a window of rows around the
// current one and fetches the rows next to the window, a page at a time, by
// their place in the order (the order column, then the key; NULLs first when
// ascending and last when descending, as the engine orders them). Each fetch
// is one short read of its own. The current row's columns are the list's
// data-source fields; moving to another row tells the links. Main thread only.
class TPagedList : public TDataSource {
public:
    explicit TPagedList(const QString& connectionName, int pageSize = 16);

    // Opens the list on the query, at the row with the key `at` when that row
    // is listed, else at the first row. Raises ETAMRIXERROR when the engine
    // refuses the query; the list is closed then.
    void Open(const TListQuery& query, std::optional<qint64> at = std::nullopt);
    // The same query again (the rows may have changed meanwhile).
    void Reopen(std::optional<qint64> at = std::nullopt);
    void Close();
    bool IsOpen() const { return FOpen; }
    // No current row (closed, or open without rows).
    bool IsEmpty() const { return FRows.isEmpty(); }
    const TListQuery& Query() const { return FQuery; }

    // Moving; false (and no move) when there is no row there. Bof and Eof are
    // true after a move failed at the start or end of the list.
    bool First();
    bool Last();
    bool Next();
    bool Prior();
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    // Moves to the listed row with that key; false (no move) when it is not
    // listed.
    bool Locate(qint64 key);
    // Moves to the first row, in list order, that also meets the condition.
    bool LocateFirst(const QString& condition, const QVariantList& values);
    // For the data modules, whose lists fail quietly: Locate, and Reopen at
    // the key then Locate, where a list that cannot be read is "not found".
    bool FindKey(qint64 key) noexcept;
    bool ReopenAndFind(qint64 key) noexcept;

    // The current row; an empty record without one.
    QSqlRecord Current() const;
    QVariant Value(const QString& name) const;
    qint64 CurrentKey() const;

    // Up to `count` rows for a screen's grid, the current row among them: the
    // rows from the grid's top row on, the top moving only as far as needed
    // to keep the current row in view. `currentIndex` gets the current row's
    // place (-1 for an empty list).
    QList<QSqlRecord> VisibleRows(int count, int* currentIndex = nullptr);

    // Counts the listed rows.
    int CountRows() const;
    // Rows of the list, in list order, that also meet the extra condition
    // (none: every row), at most `limit` (-1: no limit). The current row does
    // not change.
    QList<QSqlRecord> Rows(const TSqlConditions& extra, int limit = -1) const;
    // The key of every listed row, in list order.
    QList<qint64> Keys() const;
    // "SELECT key FROM ... WHERE ..." of the listed rows with its values, for
    // a condition of another list.
    QString KeySelect(QVariantList& values) const;
    // The same quietly: the row count (0), the keys as record numbers (none)
    // and the listed rows as a condition of another list: their numbers, or
    // for more rows than an IN list takes, the list's own query (an empty
    // set) when the list cannot be read.
    int CountQuietly() const noexcept;
    QList<int32_t> Numbers() const noexcept;
    TNumberSet NumberSet() const noexcept;

    // TDataSource: the current row, read only.
    bool HasField(const QString& name) const override;
    QString FieldText(const QString& name) const override;
    void SetFieldText(const QString& name, const QString& text) override;
    bool Editing() const override { return false; }
    bool Modified() const override { return false; }
    void SetModified(bool) override {}

private:
    enum class Segment { Values, Nulls };
    struct Anchor {
        QVariant order;
        qint64 key = 0;
    };

    // Up to `count` rows that follow the anchor in list order (forward) or
    // precede it (backward, nearest first); without an anchor from the
    // start or the end.
    QList<QSqlRecord> Fetch(const std::optional<Anchor>& anchor, bool forward, int count,
                            const TSqlConditions* extra = nullptr) const;
    QList<QSqlRecord> FetchFromEnd(bool forward, int count, const TSqlConditions* extra) const;
    QString SelectList(QVariantList& values) const;
    Anchor AnchorOf(const QSqlRecord& row) const;
    std::optional<QSqlRecord> RowWithKey(qint64 key) const;
    QString KeyExpression() const;
    bool OrderedByKey() const { return FQuery.orderColumn == FQuery.keyColumn; }
    bool OrderNullable() const;
    void SetWindow(QList<QSqlRecord> rows, int current, bool atStart, bool atEnd);
    // A window that starts at the row and goes on for a page.
    void PlaceAt(const QSqlRecord& row);
    void Trim();
    void Moved();

    QString FConnection;
    int FPageSize;
    TListQuery FQuery;
    bool FOpen = false;
    // The window: rows in list order, the current one, whether the window
    // begins at the first row and ends at the last row of the list, and the
    // grid's top row.
    QList<QSqlRecord> FRows;
    int FIndex = -1;
    bool FAtStart = false;
    bool FAtEnd = false;
    int FTop = 0;
    bool FBof = true;
    bool FEof = true;
};

// Runs one SELECT with the values bound by position and gives up to `limit`
// rows (-1: all), in a read of its own unless a unit of work is open.
// Raises ETAMRIXERROR with the engine's text when it fails.
QList<QSqlRecord> ReadRows(const QString& connectionName, const QString& sql, const QVariantList& values,
                           int limit = -1);
