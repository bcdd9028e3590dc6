#pragma once

#include <QChar>
#include <QDate>
#include <QString>

// How dates show on screen: the short date format ("DD/MM/YYYY" or
// "MM-DD-YYYY") with its separator, and the window in which a two-digit year
// is read. The main screen sets both from the settings when it loads them.
void SetShortDateFormat(QChar separator, const QString& format);
QChar DateSeparator();
QString ShortDateFormat();
// A date in the short date format.
QString FormatShortDate(const QDate& date);
// Reads a date typed in the short date format (day, month and year in its
// order, separated by "/", "." or "-"; a two-digit year is expanded). False
// when the text is not such a date.
bool ParseShortDate(const QString& text, QDate& date);

// A two-digit year is the first year with those last two digits that is not
// before the start year (1900 until set).
void SetTwoDigitYearStart(int year);
int TwoDigitYearStart();
int ExpandTwoDigitYear(int twoDigits);
