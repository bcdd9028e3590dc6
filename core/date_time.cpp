#include "core/date_time.h"

#include <QElapsedTimer>
#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);

TickSource& Ticks() {
    static TickSource source;
    return source;
}
NowSource& Now() {
    static NowSource source;
    return source;
}

}  // namespace

double DateTimeFromQt(const QDateTime& dt) {
    if (!dt.isValid()) return 0;
    const QDateTime local = dt.toLocalTime();
    return DayNumberFromParts(local.date(), local.time().msecsSinceStartOfDay());
}

QDateTime DateTimeToQt(double value) {
    QDate date;
    int ms = 0;
    if (!DayNumberParts(value, date, ms)) return QDateTime();
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

bool DayNumberParts(double value, QDate& day, int& milliseconds) {
    // What a date can hold: 1 January of year 1 to 31 December 9999. Any
    // other stored value (a damaged field holding 1e300) is no date.
    constexpr double kBeforeFirstDay = -693594;  // 0001-01-01 is -693593
    constexpr double kAfterLastDay = 2958466;    // 9999-12-31 is 2958465
    if (!(value > kBeforeFirstDay && value < kAfterLastDay)) return false;
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    int64_t ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
    int64_t days = static_cast<int64_t>(whole);
    // The fraction is the time of day after the whole day, also before
    // 1899-12-30 (-1.25 is 06:00 on the 29th): a time that rounds up to
    // midnight is the start of the next day, whatever the sign.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += 1;
    }
    day = kEpoch.addDays(days);
    milliseconds = static_cast<int>(ms);
    return day.isValid();
}

double DayNumberFromParts(const QDate& day, int64_t milliseconds) {
    if (!day.isValid()) return 0;
    const int64_t days = kEpoch.daysTo(day) + milliseconds / 86400000;
    const double fraction = double(milliseconds % 86400000) / 86400000.0;
    // Before the epoch the fraction still counts forward within the day.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

int64_t TickCount() {
    if (Ticks()) return Ticks()();
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

double NowDateTime() {
    if (Now()) return Now()();
    return DateTimeFromQt(QDateTime::currentDateTime());
}

void SetTickSource(TickSource source) { Ticks() = std::move(source); }
void SetNowSource(NowSource source) { Now() = std::move(source); }
