#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>

// The moments of records (when a patient was entered, a protocol or report
// made, a test recorded, a record last changed) as two databases and the
// transfer files between them hold them: a day number (days since
// 1899-12-30, the fraction the time of day after the day), read from and
// written to the database as the engine's own text of a timestamp
// ("2026-03-01 09:30:15.2500"). Neither way passes through a time zone, so
// every valid moment survives: an hour that the station's time zone skips,
// and a moment before 1900, read back the same as they were written.

// A value of a moment column (the engine's text, a date and time or a date
// by its wall-clock reading, a day number) as a day number; 0 when there is
// none or it is not a moment.
double MomentOf(const QVariant& value);
// The engine's text of the day number ("2026-03-01 09:30:15.250"), moved
// by `shift` milliseconds, for a statement that casts it to a timestamp;
// empty for none (0) or a value outside the years 1 to 9999.
QString MomentText(double day, int shift = 0);
// The condition that a moment column holds no moment, as MomentOf reads
// one: NULL, or day number 0 (1899-12-30 00:00), which a record of an
// older build may hold for none: "(ENTERED_DATE IS NULL OR ENTERED_DATE =
// ...)".
QString NoMomentCondition(const QString& column);
// The column as the engine's text of its moment, named as the column:
// "CAST(ENTERED_DATE AS VARCHAR(24)) AS ENTERED_DATE".
QString MomentColumn(const QString& column);
// The moment as milliseconds since 1899-12-30 00:00, counted without a time
// zone; false for none (0) or a value outside the years 1 to 9999.
bool MomentMilliseconds(double day, int64_t& milliseconds);
// The milliseconds of the moment (as MomentMilliseconds) and of those a
// millisecond either way, where a moment SameMoment takes for it is kept;
// none for none.
QList<int64_t> MillisecondsAround(double day);
// The date of the moment; invalid for none.
QDate MomentDate(double day);
// The same moment to the millisecond (the day numbers of transfer files
// are not exact beyond that); false when either is unknown (0).
bool SameMoment(double a, double b);
