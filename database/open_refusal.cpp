/*
 * Turns the engine's refusal to open a database into the operator's sentence, logging the engine's
 * own code and text and naming either an unreadable local file or the server that did not answer.
 */
#include "database/open_refusal.h"

#include "core/database_path.h"
#include "database/save_refusal.h"

#include <QDebug>
#include <QSqlError>

QString OpenRefusalReason(const QString& databaseName, const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    // The engine's own words are for the maintainer, in the log.
    qWarning().noquote() << QStringLiteral("The database %1 could not be opened: the engine said (SQL code %2): %3")
                                .arg(databaseName, code.isEmpty() ? QStringLiteral("none") : code,
                                     error.text().simplified());
    // No server name means a local file. The server name loses its last character before it is
    // shown, and a code that is empty or not a number reaches WithEngineCode as 0.
    const QString server = ExtractServerName(databaseName);
    const QString reason =
        server.isEmpty() ? QStringLiteral("the file is not a database this program can open, or it could not be read")
                         : QStringLiteral("the server %1 did not answer, or did not take the log-in or the "
                                          "database's path")
                               .arg(server.chopped(1));
    return WithEngineCode(reason, code.toInt());
}
