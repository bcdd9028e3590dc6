#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>

// A stored date-time is a double: days since 1899-12-30 in local time, the
// fraction being the time of day. 0 means "no date"; a value outside the
// years 1 to 9999 converts to no date (an invalid QDateTime).
double DateTimeFromQt(const QDateTime& dt);
QDateTime DateTimeToQt(double value);

// The 64-bit monotonic millisecond clock behind every tick, wait and
// countdown, and the wall-clock "now". Tests replace both.
int64_t TickCount();
double NowDateTime();

using TickSource = std::function<int64_t()>;
using NowSource = std::function<double()>;
// An empty function restores the system clock.
void SetTickSource(TickSource source);
void SetNowSource(NowSource source);
