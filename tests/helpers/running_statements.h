#pragma once

// The engine's statements under way on other connections, as the tests and
// the helper programs that wait for another station's statement see them.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// Whether a connection other than `looking`'s runs a statement whose text
// holds `part`, as the engine's running statements show. (The part is
// bound, so that no look of them is such a statement.)
inline bool AnotherRuns(const QSqlDatabase& looking, const QString& part) {
    QSqlQuery query(looking);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                                 "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING ?"));
    query.addBindValue(part);
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}
