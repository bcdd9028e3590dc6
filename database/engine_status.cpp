#include "database/engine_status.h"

#include <QSqlDriver>
#include <QVariant>

#include <cstring>

QString EngineStatusText(const ISC_STATUS* status) {
    QString text;
    char line[512];
    const ISC_STATUS* vector = status;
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
    if (handle.isValid() && handle.metaType().sizeOf() == sizeof attachment)
        std::memcpy(&attachment, handle.constData(), sizeof attachment);
    return attachment;
}
