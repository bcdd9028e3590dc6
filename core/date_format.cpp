/*
 * Keeps the short date format and the two-digit year start as process-wide values, read by every
 * format, parse and expand call made after the setters.
 */
#include "core/date_format.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
QChar gSeparator = QLatin1Char('/');
QString gFormat = QStringLiteral("DD/MM/YYYY");
int gYearStart = 1900;
}  // namespace

void SetShortDateFormat(QChar separator, const QString& format) {
    gSeparator = separator;
    gFormat = format;
}

QChar DateSeparator() { return gSeparator; }

QString ShortDateFormat() { return gFormat; }

QString FormatShortDate(const QDate& date) {
    if (!date.isValid()) return QString();
    QString qtFormat = gFormat;
    // Only the year and day letters change case for QDate::toString; MM already means the month
    // there, so DD/MM/YYYY becomes dd/MM/yyyy.
    qtFormat.replace(QLatin1String("YYYY"), QLatin1String("yyyy"));
    qtFormat.replace(QLatin1String("DD"), QLatin1String("dd"));
    return date.toString(qtFormat);
}

bool ParseShortDate(const QString& text, QDate& date) {
    static const QRegularExpression separators(QStringLiteral("[/.\\-]"));
    const QStringList parts = text.trimmed().split(separators);
    if (parts.size() != 3) return false;
    bool okA = false, okB = false, okY = false;
    const int a = parts[0].toInt(&okA);
    const int b = parts[1].toInt(&okB);
    int year = parts[2].toInt(&okY);
    if (!okA || !okB || !okY) return false;
    // Only a year typed with one or two characters is expanded; 1999 stays as typed.
    if (parts[2].size() <= 2) year = ExpandTwoDigitYear(year);
    const bool monthFirst = gFormat.startsWith(QLatin1String("MM"));
    date = monthFirst ? QDate(year, a, b) : QDate(year, b, a);
    return date.isValid();
}

void SetTwoDigitYearStart(int year) { gYearStart = year; }

int TwoDigitYearStart() { return gYearStart; }

int ExpandTwoDigitYear(int twoDigits) {
    const int yy = ((twoDigits % 100) + 100) % 100;
    // The century of the start year: with a start of 1950, 49 gives 1949, which is before the
    // start, so 2049, while 50 gives 1950.
    const int century = gYearStart - ((gYearStart % 100) + 100) % 100;
    int year = century + yy;
    if (year < gYearStart) year += 100;
    return year;
}
