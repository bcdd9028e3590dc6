#pragma once

#include <QSqlDatabase>
#include <QString>

#include <ibase.h>

// The engine's text of a status vector that one of its calls filled in,
// its lines joined by blanks; "unknown error" when it has none. For the
// database library's own sources (the engine's header is theirs only).
QString EngineStatusText(const ISC_STATUS* status);

// The attachment behind an open QIBASE connection; 0 when there is none.
isc_db_handle AttachmentOf(const QSqlDatabase& db);
