#include "core/date_format.h"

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
    qtFormat.replace(QLatin1String("YYYY"), QLatin1String("yyyy"));
    qtFormat.replace(QLatin1String("DD"), QLatin1String("dd"));
    return date.toString(qtFormat);
}

void SetTwoDigitYearStart(int year) { gYearStart = year; }

int TwoDigitYearStart() { return gYearStart; }

int ExpandTwoDigitYear(int twoDigits) {
    const int yy = ((twoDigits % 100) + 100) % 100;
    const int century = gYearStart - ((gYearStart % 100) + 100) % 100;
    int year = century + yy;
    if (year < gYearStart) year += 100;
    return year;
}
