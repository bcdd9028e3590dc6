#pragma once

#include "database/column_widths.h"
#include "database/save_refusal.h"
#include "touchkit/data_source.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QSqlField;

// What a row held when its editing began, for the row of that key: each
// column's value by name, a file column by a digest of its bytes, a NULL or
// an empty text as no value.
struct TRowBasis {
    qint64 key = 0;
    QHash<QString, QVariant> values;
    bool IsEmpty() const { return values.isEmpty(); }
};

// One row of a table held in memory: read by one SELECT of its key, edited
// here, written back by one UPDATE with bound values of the columns that
// this editing changed from its basis and that differ from what is stored.
// Outside a unit of work (TDatabaseTransaction) each read and each write is
// a transaction of its own, committed before the call returns, so no
// transaction stays open between operations; inside one they run in the
// unit's transaction.
//
// Texts: a DATE column shows as a short date (an unknown date, NULL, is the
// date-time 0), a TIMESTAMP as a short date and a time; integers as decimal
// text; a blob as "(BLOB)" when it holds data. Main thread only.
class TDatabaseRow : public TDataSource {
public:
    // Table and key column are the program's own names (letters, digits
    // and "_"); anything else raises ETAMRIXERROR.
    TDatabaseRow(const QString& connectionName, const QString& table, const QString& keyColumn);

    // Reads the row of that key; false (and no row) when there is none. A
    // failing read raises EEngineRefused with the engine's text.
    bool Open(qint64 key);
    void Close();
    bool IsOpen() const { return FOpen; }
    qint64 Key() const { return FKey; }
    QString Table() const { return FTable; }
    QString KeyColumn() const { return FKeyColumn; }

    // Edit state; raises ETAMRIXERROR when no row is open.
    void Edit();
    // Writes what this editing changed (the columns set to other values than
    // the row held when its editing began: Basis) onto the row as it is stored
    // now, in one UPDATE, and leaves the edit state; the row then shows what is
    // stored (a file that this editing did not change as it was read: it is not
    // read again). Another station's hold on the row is waited for
    // (WaitForRow); on its own the row is then locked in a unit of work of its
    // own, in its turn among the saves of the row (LockRow), inside a unit of
    // work it is written in the unit's view. Where another station changed a
    // column since the editing began and this editing changed it to something
    // else, nothing is written: ETAMRIXERROR names the fields (as the screen
    // captions them: SetCaptions) and what they hold now, and their values
    // now become the basis, so that a second Post writes what was typed (LAST_UPDATED, the moment of the last change, is
    // no such column). Raises ETAMRIXERROR (nothing written, still editing)
    // when a text is longer than its column (naming the column) or when the
    // row was removed meanwhile; ESaveRefused, in the system's words, when
    // the engine refuses (SaveRefused); ERowBusy when another station's hold
    // outlasts the wait, or (inside a unit of work) when another station
    // changed the row since the unit began.
    void Post();
    // Drops the changes and shows the stored values again.
    void Cancel();
    // Where the screen's captions of the columns come from, for the
    // messages that name a field (FieldCaption of the table unless given;
    // a column without a caption is named by itself).
    void SetCaptions(std::function<QString(const QString& column)> captions);

    // What the open row held when its editing began (taken by Edit); while
    // it is not edited, what it holds as read (a hand-out's basis, taken by
    // this call: each file is digested). A basis kept stays until
    // ReleaseBasis.
    TRowBasis Basis() const;
    // Until ReleaseBasis, the row of the basis's key is edited from that
    // basis, however often it is opened again (a save that begins afresh
    // writes what its own record changed from what it began with).
    void KeepBasis(const TRowBasis& basis);
    void ReleaseBasis();

    // Typed access; the setters raise ETAMRIXERROR outside the edit state
    // or for an unknown column.
    QVariant Value(const QString& column) const;
    void SetValue(const QString& column, const QVariant& value);
    // Date-times as day numbers; 0 reads from NULL and writes NULL, as does a
    // number outside the calendar.
    double DateTime(const QString& column) const;
    void SetDateTime(const QString& column, double value);
    QByteArray Blob(const QString& column) const;
    void SetBlob(const QString& column, const QByteArray& data);

    // TDataSource
    bool HasField(const QString& name) const override;
    QString FieldText(const QString& name) const override;
    void SetFieldText(const QString& name, const QString& text) override;
    // The character length of a text column, read once from the database's
    // catalogue; 0 for other columns (and while it cannot be read).
    int FieldWidth(const QString& name) const override;
    bool Editing() const override { return FEditing; }
    bool Modified() const override { return FModified; }
    void SetModified(bool value) override { FModified = value; }

private:
    int ColumnIndex(const QString& column) const;
    int WritableColumn(const QString& column) const;
    void Read(qint64 key, bool notify);
    void Clear();
    // Reads the row of that key into the record, in the transaction open on
    // the connection: false when there is none or the engine refused
    // (`refusal` then says why).
    // (`columns`: "*" or the columns' names, by commas.)
    bool Select(const QSqlDatabase& db, qint64 key, const QString& columns, QSqlRecord& record,
                std::optional<TEngineRefusal>& refusal) const;
    // Reads the row as it is stored now, in the transaction open on the
    // connection: the columns `changed` (by index) and every column that
    // holds no file. Raises ETAMRIXERROR when it was removed meanwhile,
    // ESaveRefused when the engine refuses.
    QSqlRecord StoredNow(const QSqlDatabase& db, const QHash<int, QVariant>& changed) const;
    // Writes the columns changed (by index, with what each holds now as a
    // save compares it; `columns`: their indexes in order) onto the row as it
    // is stored now (Post's work, in the transaction open on the connection);
    // the row as stored before, as StoredNow reads it (none when it was read
    // in that transaction: as read).
    QSqlRecord WriteOnto(const QSqlDatabase& db, const QHash<int, QVariant>& changed, const QList<int>& columns);
    // The widths of the table's columns, read when first asked; raises
    // ETAMRIXERROR when they cannot be read.
    const TColumnWidths& Widths() const;

    QString FConnection;
    QString FTable;
    QString FKeyColumn;
    QSqlRecord FRecord;
    QSet<int> FChanged;
    TRowBasis FBasis;
    bool FBasisKept = false;
    // The unit's transaction the row was read in (0: none).
    quint64 FReadIn = 0;
    mutable TColumnWidths FWidths;
    std::function<QString(const QString&)> FCaptions;
    qint64 FKey = 0;
    bool FOpen = false;
    bool FEditing = false;
    bool FModified = false;
};

// A column value as the screens show it: a DATE as a short date, a TIMESTAMP
// as a short date and "HH:mm:ss", a blob as "(BLOB)" when it holds data, NULL
// as the empty text, anything else as its plain text.
QString FieldDisplayText(const QSqlField& field);
