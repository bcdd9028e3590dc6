#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

// The characters of a text as the engine counts them for the width of a
// column (a character outside the basic plane is one, as its four bytes in
// UTF-8 are).
qsizetype CharacterCount(const QString& text);

// How many characters each text column of a table takes, as the database
// declares them. A text longer than its column is refused by the column's
// name: the engine would refuse it without the name or, where its bytes
// pass the room of the column's characters (up to four bytes each), the
// driver would cut it without a word. A text whose column's width is not
// known is refused too, never written unchecked.
class TColumnWidths {
public:
    // Reads the widths of the table's columns on the connection (in its
    // transaction when one is open); raises ETAMRIXERROR when they cannot be
    // read.
    void Read(const QSqlDatabase& db, const QString& table);
    // Whether they are read of the database the connection holds open now
    // (not of one it held before it was opened again: ConnectionOpened).
    bool IsReadFor(const QSqlDatabase& db) const;
    // The characters the column takes; 0 for a column that holds no text
    // or whose width is not known.
    int Width(const QString& column) const;
    // Raises ETAMRIXERROR naming the column when the text does not fit it,
    // or when the column is not a known column of the table ("The field
    // FAMILY_NAME holds 45 characters, more than the 40 its column takes").
    void Check(const QString& column, const QString& text) const;

private:
    QString FTable;
    QString FConnection;
    quint64 FOpening = 0;
    // By column name (in capitals): the width of a text column, 0 for
    // another column, -1 for a text column whose width is not known.
    QHash<QString, int> FWidths;
    bool FRead = false;
};

// To be called each time the connection of that name is opened (to the same
// database file or another): the widths read before are read again.
void ConnectionOpened(const QString& connectionName);
