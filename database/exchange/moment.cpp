/*
 * Converts moments between day numbers (days since 1899-12-30, the time of day as the fraction),
 * the engine's timestamp text and milliseconds, never through a time zone. MomentOf reads a column
 * value, trying the fixed 24-character text of EngineText before slower parsing.
 * MomentMilliseconds gives the exact form on which MomentText, MillisecondsAround and SameMoment
 * rely. NoMomentCondition and MomentColumn build pieces of SQL that match these readings.
 */
#include "database/exchange/moment.h"

#include "core/date_time.h"

#include <QDateTime>

#include <cstdlib>

namespace {

const QDate kEpoch(1899, 12, 30);

// The engine's own text of a timestamp read without the general parsers
// (a copy reads every moment of every row this way): "yyyy-MM-dd
// HH:mm:ss.zzzz", its tenths of a millisecond kept as the day number can.
// False for any other text.
bool EngineText(const QString& text, double& day) {
    // Any other length is not the engine's text, and MomentOf falls back to the general parsers.
    if (text.size() != 24) return false;
    const auto digits = [&](int at, int count, int& out) {
        out = 0;
        for (int i = at; i < at + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9') return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, date = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    if (!digits(0, 4, year) || text.at(4) != u'-' || !digits(5, 2, month) || text.at(7) != u'-' ||
        !digits(8, 2, date) || text.at(10) != u' ' || !digits(11, 2, hour) || text.at(13) != u':' ||
        !digits(14, 2, minute) || text.at(16) != u':' || !digits(17, 2, second) || text.at(19) != u'.' ||
        !digits(20, 4, fraction) || hour > 23 || minute > 59 || second > 59)
        return false;
    const QDate on(year, month, date);
    if (!on.isValid()) return false;
    // The last four digits are tenths of a millisecond: "09:30:15.2500" gives (570*60+15)*1000 +
    // 250 = 34215250 ms.
    const double ms = ((hour * 60 + minute) * 60 + second) * 1000.0 + fraction / 10.0;
    const double start = DayNumberFromParts(on, 0);
    // Before the epoch the day number is negative and the time of day is subtracted, so its
    // fraction counts away from zero.
    day = start >= 0 ? start + ms / 86400000.0 : start - ms / 86400000.0;
    return true;
}

}  // namespace

double MomentOf(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return 0;
    switch (value.typeId()) {
        case QMetaType::QDateTime: {
            // The wall-clock reading, as the engine holds it.
            const QDateTime at = value.toDateTime();
            // A date and time without a valid time counts as midnight.
            return DayNumberFromParts(at.date(), at.time().isValid() ? at.time().msecsSinceStartOfDay() : 0);
        }
        case QMetaType::QDate: return DayNumberFromParts(value.toDate(), 0);
        case QMetaType::QString: {
            // "2026-03-01 09:30:15.2500", or a date alone.
            const QString text = value.toString().trimmed();
            if (double day = 0; EngineText(text, day)) return day;
            const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid()) return 0;
            if (text.size() <= 10) return DayNumberFromParts(day, 0);
            const QTime whole = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
            if (!whole.isValid()) return 0;
            // Tenths of a millisecond are kept as the day number can.
            bool ok = false;
            // "...15.2500" reads "0.2500" as 0.25 seconds, which adds 250 ms; a fraction that
            // cannot be read adds nothing.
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
    // Day number 0 means no moment, so it is never converted to a millisecond count.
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
    // The division truncates toward zero, so a negative remainder is corrected below: -1 ms
    // becomes day -1 with a rest of 86399999, which is 1899-12-29 23:59:59.999.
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

QString NoMomentCondition(const QString& column) {
    return QStringLiteral("(%1 IS NULL OR %1 = CAST('1899-12-30 00:00:00' AS TIMESTAMP))").arg(column);
}

QString MomentColumn(const QString& column) {
    return QStringLiteral("CAST(%1 AS VARCHAR(24)) AS %1").arg(column);
}

QList<int64_t> MillisecondsAround(double day) {
    int64_t ms = 0;
    if (!MomentMilliseconds(day, ms)) return {};
    // The moment and a millisecond either side, because SameMoment takes values up to 1 ms apart
    // as one moment.
    return {ms - 1, ms, ms + 1};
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
    // A difference of up to 1 ms still counts as the same moment: 1000 and 1001 are the same, but
    // 1000 and 1002 are not.
    return std::llabs(x - y) <= 1;
}
