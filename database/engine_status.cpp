/*
 * Turns a status vector from an engine call into what the program reports: the joined text, the
 * isc_arg_gds codes, the SQL code, and whether the attachment still answers. AttachmentOf takes
 * the native handle from a QIBASE connection so that RefusalOf can ask the attachment.
 */
#include "database/engine_status.h"

#include <QSqlDriver>
#include <QVariant>

#include <cstring>

QString EngineStatusText(const ISC_STATUS* status) {
    QString text;
    char line[512];
    const ISC_STATUS* vector = status;
    // fb_interpret moves `vector` past each message it formats and returns 0 at the end, so each
    // pass adds the next line.
    while (fb_interpret(line, sizeof line, &vector) > 0) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QString::fromLocal8Bit(line);
    }
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

isc_db_handle AttachmentOf(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver()) return 0;
    const QVariant handle = db.driver()->handle();
    isc_db_handle attachment = 0;
    // The size check keeps memcpy from copying a handle of another size; such a handle gives 0.
    if (handle.isValid() && handle.metaType().sizeOf() == sizeof attachment)
        std::memcpy(&attachment, handle.constData(), sizeof attachment);
    return attachment;
}

bool AttachmentAnswers(isc_db_handle attachment) {
    if (attachment == 0) return false;
    ISC_STATUS_ARRAY status{};
    char item = isc_info_page_size;
    char answer[16] = {};
    return isc_database_info(status, &attachment, 1, &item, short(sizeof answer), answer) == 0;
}

QList<qint64> EngineCodes(const ISC_STATUS* status) {
    QList<qint64> codes;
    for (const ISC_STATUS* at = status; *at != isc_arg_end;) {
        if (at[0] == isc_arg_gds) codes << qint64(at[1]);
        // An isc_arg_cstring entry holds a length and a pointer after its type, so it takes three
        // slots; every other kind takes two.
        at += at[0] == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

TEngineRefusal RefusalOf(const ISC_STATUS* status, isc_db_handle attachment) {
    TEngineRefusal refusal;
    refusal.sqlCode = int(isc_sqlcode(status));
    refusal.text = EngineStatusText(status);
    refusal.engineCodes = EngineCodes(status);
    // A zero attachment also counts as lost, because AttachmentAnswers returns false for it.
    refusal.connectionLost = !AttachmentAnswers(attachment);
    return refusal;
}
