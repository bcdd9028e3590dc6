#include "database/engine_status.h"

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
