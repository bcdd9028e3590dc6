#pragma once

#include <QDateTime>
#include <QString>

// Sets the computer's clock to a local date and time (to the second) with
// "timedatectl set-time". True when the system took it; otherwise false with
// the system's answer in `error` (no right to set the clock, or automatic
// time synchronisation switched on).
bool SetSystemLocalTime(const QDateTime& local, QString* error);
