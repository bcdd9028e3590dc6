/*
 * Checks every field of a record read from a transfer file against the kind of its column before
 * anything is stored, throwing ETAMRIXERROR at the first field that fails, with its column and its
 * shown value. Among looks a column up in the `positive` or `optional` list by C string
 * comparison. Shown makes the refused value readable in the message.
 */
#include "database/exchange/incoming_fields.h"

#include "core/date_time.h"
#include "core/record_class.h"
#include "core/tamrix_error.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

bool Among(const char* column, std::initializer_list<const char*> columns) {
    for (const char* c : columns)
        if (qstrcmp(c, column) == 0) return true;
    return false;
}

// The value as the message shows it: control characters by their codes.
QString Shown(const QString& text) {
    QString shown;
    // Only the first 40 characters are shown, so a text of 50 shows 40 and then "..."; a control
    // character appears as its code, so "ab" followed by character 1 shows "ab<1>".
    for (const QChar c : text.left(40))
        shown += c.category() == QChar::Other_Control ? QStringLiteral("<%1>").arg(c.unicode()) : QString(c);
    return shown + (text.size() > 40 ? QStringLiteral("...") : QString());
}

}  // namespace

void CheckIncomingFields(const TRECORDCLASS& record, std::span<const TFieldColumn> columns,
                         std::initializer_list<const char*> positive, std::initializer_list<const char*> optional) {
    // Nineteen digits may still overflow 32 bits: "3000000000" matches here but is then refused by
    // the range check below.
    static const QRegularExpression kInteger(QStringLiteral("^-?[0-9]{1,19}$"));
    for (const TFieldColumn& field : columns) {
        const QString text = record.GetString(field.field);
        const QString column = QLatin1String(field.column);
        const auto refuse = [&](const QString& why) {
            throw ETAMRIXERROR(QStringLiteral("The field %1 (\"%2\") %3").arg(column, Shown(text), why));
        };
        switch (field.kind) {
            case TFieldKind::Integer: {
                const bool needed = Among(field.column, positive);
                // An empty field passes only where it is not needed; a needed empty one fails the
                // pattern below.
                if (text.isEmpty() && !needed) break;
                if (!kInteger.match(text).hasMatch()) refuse(QStringLiteral("is not a whole number"));
                bool ok = false;
                const qlonglong value = text.toLongLong(&ok);
                if (!ok || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
                    refuse(QStringLiteral("is past the 32 bits of its column"));
                if (needed && value <= 0) refuse(QStringLiteral("is not a record number (above 0)"));
                // An optional reference may be 0, so only values below 0 are refused here.
                if (Among(field.column, optional) && value < 0) refuse(QStringLiteral("is below 0"));
                if (column == QLatin1String("DELETED") && (value < 0 || value > 3))
                    refuse(QStringLiteral("is neither 0 nor a hide level from 1 to 3"));
                break;
            }
            case TFieldKind::Date: {
                if (text.isEmpty()) break;
                bool ok = false;
                const double day = text.toDouble(&ok);
                // Day 0 is accepted as "no date" without being converted; NaN and infinite values
                // are refused because they fail the isfinite check.
                if (!ok || !std::isfinite(day) || (day != 0 && !DateTimeToQt(day).isValid()))
                    refuse(QStringLiteral("is not a date"));
                break;
            }
            case TFieldKind::Text:
                // Tabs and line breaks pass; any other control character refuses the field.
                for (const QChar c : text)
                    if (c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\r') &&
                        c != QLatin1Char('\n'))
                        refuse(QStringLiteral("holds a control character (code %1)").arg(c.unicode()));
                break;
        }
    }
}
