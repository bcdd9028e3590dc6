/*
 * Reads each column's declared width from the engine's system tables and checks texts against it
 * before they are written, counting characters as the engine does. A count of openings per
 * connection name, guarded by a mutex, stamps each reading. IsReadFor can then see that a reading
 * taken before the connection was opened again is stale. Read must succeed before Width or Check
 * give useful answers; a failed Read leaves the reading marked unread.
 */
#include "database/column_widths.h"

#include "core/tamrix_error.h"

#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

qsizetype CharacterCount(const QString& text) {
    qsizetype count = 0;
    // A surrogate pair is counted once, at its high half: "a" followed by one emoji is three
    // QChars and counts 2.
    for (const QChar c : text)
        if (!c.isLowSurrogate()) ++count;
    return count;
}

namespace {
// How often each connection has been opened; a connection may be used from
// the copy's thread.
QMutex gOpeningsMutex;
QHash<QString, quint64> gOpenings;

quint64 Openings(const QString& connectionName) {
    const QMutexLocker lock(&gOpeningsMutex);
    // A name never opened counts 0.
    return gOpenings.value(connectionName, 0);
}
}  // namespace

void ConnectionOpened(const QString& connectionName) {
    const QMutexLocker lock(&gOpeningsMutex);
    ++gOpenings[connectionName];
}

bool TColumnWidths::IsReadFor(const QSqlDatabase& db) const {
    return FRead && FConnection == db.connectionName() && FOpening == Openings(FConnection);
}

void TColumnWidths::Read(const QSqlDatabase& db, const QString& table) {
    FTable = table.toUpper();
    FConnection = db.connectionName();
    // Everything is reset before the query runs, so a failure leaves FRead false and no widths of
    // an earlier reading.
    FOpening = Openings(FConnection);
    FWidths.clear();
    FRead = false;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The engine's types of text: CHAR 14, VARCHAR 37, CSTRING 40. An older
    // database may not give the width in characters: its bytes tell, by the
    // bytes of a character of its character set.
    const bool read =
        query.prepare(QStringLiteral(
            "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH, "
            "CS.RDB$BYTES_PER_CHARACTER FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
            "RF.RDB$FIELD_SOURCE LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
            "WHERE RF.RDB$RELATION_NAME = ?")) &&
        (query.addBindValue(FTable), query.exec());
    // read is true only when prepare and exec both succeed; the comma binds the table name between
    // the two.
    if (read) {
        while (query.next()) {
            const int type = query.value(1).toInt();
            int width = 0;
            if (type == 14 || type == 37 || type == 40) {
                const int bytesPerCharacter = query.value(4).toInt();
                // Characters when the engine declares them, else bytes divided by bytes per
                // character (160 bytes at 4 a character gives 40), else unknown.
                width = !query.value(2).isNull() ? query.value(2).toInt()
                        : bytesPerCharacter > 0  ? query.value(3).toInt() / bytesPerCharacter
                                                 : -1;
                if (width <= 0) width = -1;
            }
            FWidths.insert(query.value(0).toString(), width);
        }
    }
    // An error raised while the rows were being walked counts as well, not only a failed prepare
    // or exec.
    const bool failed = !read || query.lastError().isValid();
    query.finish();
    // No rows means no such table, which is refused like a failed query.
    if (failed || FWidths.isEmpty())
        throw ETAMRIXERROR(QStringLiteral("The widths of the columns of %1 could not be read; nothing was written")
                               .arg(FTable));
    FRead = true;
}

int TColumnWidths::Width(const QString& column) const { return std::max(FWidths.value(column.toUpper(), 0), 0); }

void TColumnWidths::Check(const QString& column, const QString& text) const {
    const auto it = FWidths.constFind(column.toUpper());
    if (it == FWidths.constEnd() || *it < 0)
        throw ETAMRIXERROR(QStringLiteral("The field %1 was not written: the width of its column in %2 is not known")
                               .arg(column, FTable));
    const qsizetype count = CharacterCount(text);
    // A non-text column has width 0 and passes any text.
    if (*it > 0 && count > *it)
        throw ETAMRIXERROR(QStringLiteral("The field %1 holds %2 characters, more than the %3 its column takes")
                               .arg(column)
                               .arg(count)
                               .arg(*it));
}
