#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>

class TSQLBASE;
class TDatabaseRow;
class TMODULELIST;
class TRECORDCLASS;

// The order state of a data module's list: the direction (0 descending,
// 1 ascending) and the 0-based position of the order column among the
// list's columns (-1: none).
struct TListSort {
    uint8_t direction = 0;
    int32_t column = 0;

    // The column a build orders by. A negative request keeps the stored
    // column (0 when none is stored) and changes nothing; the stored column
    // again reverses the direction; another column is stored and the
    // direction kept. A position outside the list's `count` columns means
    // column 0.
    int32_t Apply(int32_t requested, int count);
    bool Ascending() const { return direction != 0; }
};

// What a NEW procedure answers: the number of the row to write, the date it
// gives (the creation date of a new row, the last change of an existing
// one) as a day number, and whether it made the row (or, for a test, why it
// could not: below 0).
struct TNewRow {
    int32_t number = 0;
    double date = 0;
    int32_t isNew = 0;
};
// Runs a NEW procedure; raises ETAMRIXERROR when it fails.
TNewRow CallNewProcedure(TSQLBASE& base, const QString& procedure, const QVariantList& inputs);

// Whether a record's change date is later than the stored one, to the
// millisecond the database keeps (the record's text of a day number is not
// exact beyond that).
bool IsLater(double recordDate, double storedDate);

// A date-time value of a query as a day number (0 for NULL).
double VariantDayNumber(const QVariant& value);
// A column value in its ordinary text form: dates in the short date form,
// date-times with the time, NULL as the empty text.
QString VariantText(const QVariant& value);

// The kinds of record fields that map to columns.
enum class TFieldKind { Text, Integer, Date };
struct TFieldColumn {
    int field;
    const char* column;
    TFieldKind kind;
};
// Copies the columns of the open row into the record's fields.
void CopyColumnsToRecord(const TDatabaseRow& row, const TFieldColumn* map, int count, TRECORDCLASS& record);
// Sets the columns of the row (in edit state) from the record's fields; an
// empty text is stored as NULL.
void CopyRecordToColumns(const TRECORDCLASS& record, const TFieldColumn* map, int count, TDatabaseRow& row);

// The name of a temporary file slot of a record, without making one; empty
// when the record names none.
QString RecordFileName(const TRECORDCLASS& record, int slot);
// Sets or clears bit 0 (the stored files are deflated) of a flag field.
void SetDeflatedBit(TRECORDCLASS& record, int field, bool deflated);
