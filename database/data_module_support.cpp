#include "database/data_module_support.h"

#include "core/conversions.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/record_class.h"
#include "database/database_row.h"
#include "database/sql_base.h"

#include <QDateTime>

int32_t TListSort::Apply(int32_t requested, int count) {
    if (requested < 0) return column < 0 || column >= count ? 0 : column;
    if (requested >= count) requested = 0;
    if (requested == column) {
        direction = direction == 0 ? 1 : 0;
    } else {
        column = requested;
    }
    return column;
}

TNewRow CallNewProcedure(TSQLBASE& base, const QString& procedure, const QVariantList& inputs) {
    const QVariantList out = base.ExecuteProcedure(procedure, inputs);
    TNewRow row;
    if (out.size() >= 3) {
        row.number = out.at(0).toInt();
        row.date = VariantDayNumber(out.at(1));
        row.isNew = out.at(2).toInt();
    }
    return row;
}

bool IsLater(double recordDate, double storedDate) {
    const QDateTime record = DateTimeToQt(recordDate);
    const QDateTime stored = DateTimeToQt(storedDate);
    if (!record.isValid()) return false;
    return !stored.isValid() || record > stored;
}

double VariantDayNumber(const QVariant& value) {
    if (value.isNull()) return 0;
    if (value.typeId() == QMetaType::QDate) return DateTimeFromQt(QDateTime(value.toDate(), QTime(0, 0)));
    const QDateTime dt = value.toDateTime();
    return dt.isValid() ? DateTimeFromQt(dt) : 0;
}

QString VariantText(const QVariant& value) {
    if (value.isNull()) return QString();
    if (value.typeId() == QMetaType::QDate) return FormatShortDate(value.toDate());
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return FormatShortDate(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
    }
    return value.toString();
}

void CopyColumnsToRecord(const TDatabaseRow& row, const TFieldColumn* map, int count, TRECORDCLASS& record) {
    for (int i = 0; i < count; ++i) {
        const QString column = QString::fromLatin1(map[i].column);
        switch (map[i].kind) {
            case TFieldKind::Text: record.SetString(map[i].field, row.Value(column).toString()); break;
            case TFieldKind::Integer: record.SetInteger(map[i].field, row.Value(column).toInt()); break;
            case TFieldKind::Date: record.SetDateTime(map[i].field, row.DateTime(column)); break;
        }
    }
}

void CopyRecordToColumns(const TRECORDCLASS& record, const TFieldColumn* map, int count, TDatabaseRow& row) {
    for (int i = 0; i < count; ++i) {
        const QString column = QString::fromLatin1(map[i].column);
        switch (map[i].kind) {
            case TFieldKind::Text: {
                const QString text = record.GetString(map[i].field);
                row.SetValue(column, text.isEmpty() ? QVariant() : QVariant(text));
                break;
            }
            case TFieldKind::Integer: row.SetValue(column, record.GetInteger(map[i].field)); break;
            case TFieldKind::Date: row.SetDateTime(column, record.GetDateTime(map[i].field)); break;
        }
    }
}

QString RecordFileName(const TRECORDCLASS& record, int slot) {
    return slot > 0 ? ExtractFieldText(record.GetHeader(), record.Separator(), slot - 1) : QString();
}

void SetDeflatedBit(TRECORDCLASS& record, int field, bool deflated) {
    const int32_t flags = record.GetInteger(field);
    record.SetInteger(field, deflated ? (flags | 1) : (flags & ~1));
}
