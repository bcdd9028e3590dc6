#pragma once

#include <QString>

class QSqlError;

// Why the engine did not open a database (`databaseName` as it was given
// to it: a file of this computer, or a server's "host:path"), as the
// operator is told it: in the program's words with the engine's SQL code;
// the engine's own words go to the program's log.
QString OpenRefusalReason(const QString& databaseName, const QSqlError& error);
