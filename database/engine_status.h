#pragma once

#include "database/save_refusal.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <ibase.h>

// The engine's text of a status vector that one of its calls filled in,
// its lines joined by blanks; "unknown error" when it has none. For the
// database library's own sources (the engine's header is theirs only).
QString EngineStatusText(const ISC_STATUS* status);

// The attachment behind an open QIBASE connection; 0 when there is none.
isc_db_handle AttachmentOf(const QSqlDatabase& db);

// Whether the attachment still answers the engine's questions (one about
// the database, which reads and writes nothing).
bool AttachmentAnswers(isc_db_handle attachment);

// The engine's codes (isc_arg_gds) in a status vector that one of its
// calls filled in, in order.
QList<qint64> EngineCodes(const ISC_STATUS* status);

// The refusal a status vector of one of the engine's calls on the
// attachment holds: its codes, its SQL code and its text; the attachment is
// asked whether it still answers.
TEngineRefusal RefusalOf(const ISC_STATUS* status, isc_db_handle attachment);
