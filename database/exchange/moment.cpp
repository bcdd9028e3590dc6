#include "database/exchange/moment.h"

#include "core/date_time.h"

#include <QDateTime>

#include <cstdlib>

namespace {

const QDate kEpoch(1899, 12, 30);

}  // namespace

double MomentOf(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return 0;
    switch (value.typeId()) {
        case QMetaType::QDateTime: {
            // The wall-clock reading, as the engine holds it.
            const QDateTime at = value.toDateTime();
            return DayNumberFromParts(at.date(), at.time().isValid() ? at.time().msecsSinceStartOfDay() : 0);
        }
        case QMetaType::QDate: return DayNumberFromParts(value.toDate(), 0);
        case QMetaType::QString: {
            // "2026-03-01 09:30:15.2500", or a date alone.
            const QString text = value.toString().trimmed();
            const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid()) return 0;
            if (text.size() <= 10) return DayNumberFromParts(day, 0);
            const QTime whole = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
            if (!whole.isValid()) return 0;
            // Tenths of a millisecond are kept as the day number can.
            bool ok = false;
            const double fraction = text.size() > 20 ? (QStringLiteral("0.") + text.mid(20)).toDouble(&ok) : 0;
            const double ms = whole.msecsSinceStartOfDay() + (ok ? fraction * 1000.0 : 0);
            const double start = DayNumberFromParts(day, 0);
            return start >= 0 ? start + ms / 86400000.0 : start - ms / 86400000.0;
        }
        default: {
            bool ok = false;
            const double day = value.toDouble(&ok);
            return ok ? day : 0;
        }
    }
}

bool MomentMilliseconds(double day, int64_t& milliseconds) {
    if (day == 0) return false;
    QDate date;
    int ms = 0;
    if (!DayNumberParts(day, date, ms)) return false;
    milliseconds = kEpoch.daysTo(date) * int64_t(86400000) + ms;
    return true;
}

QString MomentText(double day, int shift) {
    int64_t ms = 0;
    if (!MomentMilliseconds(day, ms)) return QString();
    ms += shift;
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        days -= 1;
    }
    const QDate date = kEpoch.addDays(days);
    if (!date.isValid()) return QString();
    return date.toString(QStringLiteral("yyyy-MM-dd ")) +
           QTime::fromMSecsSinceStartOfDay(int(rest)).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString MomentColumn(const QString& column) {
    return QStringLiteral("CAST(%1 AS VARCHAR(24)) AS %1").arg(column);
}

QDate MomentDate(double day) {
    QDate date;
    int ms = 0;
    if (day == 0 || !DayNumberParts(day, date, ms)) return QDate();
    return date;
}

bool SameMoment(double a, double b) {
    int64_t x = 0;
    int64_t y = 0;
    if (!MomentMilliseconds(a, x) || !MomentMilliseconds(b, y)) return false;
    return std::llabs(x - y) <= 1;
}
