#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>

// A stored date-time is a double: days since 1899-12-30 in local time, the
// fraction being the time of day. 0 means "no date"; a value outside the
// years 1 to 9999 converts to no date (an invalid QDateTime).
double DateTimeFromQt(const QDateTime& dt);
QDateTime DateTimeToQt(double value);

// The same day numbers as a wall-clock reading, without any time zone: the
// day and the milliseconds since its midnight (the fraction after the day,
// also before 1899-12-30). False for a value outside the years 1 to 9999.
// Every valid day number has one, also an hour that a local time zone
// skips; a moment read back from the database compares equal to itself.
bool DayNumberParts(double value, QDate& day, int& milliseconds);
// A day number from a day and the milliseconds since its midnight; 0 for
// an invalid day.
double DayNumberFromParts(const QDate& day, int64_t milliseconds);

// The 64-bit monotonic millisecond clock behind every tick, wait and
// countdown, and the wall-clock "now". Tests replace both.
int64_t TickCount();
double NowDateTime();

using TickSource = std::function<int64_t()>;
using NowSource = std::function<double()>;
// An empty function restores the system clock.
void SetTickSource(TickSource source);
void SetNowSource(NowSource source);
