#pragma once

// The machine's load, which the benchmarks give with their figures.
#include <QFile>

// The average number of runnable tasks over the last minute, as
// /proc/loadavg says (-1 where it cannot be read).
inline double Load() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    bool read = false;
    const double load = file.readAll().split(' ').value(0).toDouble(&read);
    return read ? load : -1;
}
