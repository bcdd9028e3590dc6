#pragma once

#include "core/record_class.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <initializer_list>

class TSQLBASE;
class TDatabaseRow;
class TMODULELIST;
class TRECORDSTREAM;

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
// Runs the NEW procedure of the table; raises ESaveRefused (SaveRefused) when
// the engine refuses it, ETAMRIXERROR when the database is not connected.
TNewRow CallNewProcedure(TSQLBASE& base, const QString& table, const QString& procedure, const QVariantList& inputs);

// The fields of a record that a save fills from its NEW procedure, and the
// word of the newer-record question.
struct TSaveFields {
    int number;
    int created;
    int updated;
    const char* kind;
    // A record brought in without a moment of making keeps none (a
    // patient's entry moment, by which stations know him, is never made up).
    bool keepsUnknownCreated = false;
};
// After the NEW procedure of a save: a new row (or another number) gives the
// record its number and both dates (without `overwrite`, the moments of
// making and of the last change that the record has stay); an existing row changed no earlier than
// the record asks the newer-record question unless `overwrite`. True when
// the row is to be written; otherwise `result` is the save's answer (the
// number after No, 0 after Cancel).
bool AcceptNewRow(TSQLBASE& base, TRECORDCLASS& record, const TNewRow& row, const TSaveFields& fields,
                  bool overwrite, int32_t& result);

// What one save did: the number to answer, and whether its changes stay.
struct TSaveOutcome {
    int32_t number = 0;
    bool commit = false;
};
// The row a save writes when the record names one: its key (0 for a new
// record), and whether the save holds it first, in its turn among the saves
// of that row (a test's save holds its patient instead).
struct TSavedRow {
    qint64 key = 0;
    bool heldFirst = true;
};
// Runs a save as one unit of work: its changes stay only when it says so
// (the base is told whether it wrote). A save of its own of a record that
// names a stored row writes what the record changed from what its editing
// began with (what the database services handed out of that row for it, or
// else the row as the save first finds it) onto the row as it is then
// (TDatabaseRow::Post), however long it waits and however often it begins
// afresh; it holds the row first, in its turn. Such a save whose row
// another station changed since it began (ERowBusy, afresh) begins afresh,
// within LockTurnsLimit(). An engine refusal on the way rolls everything
// back, closes the row and is shown as "Unable to save the <kind> record,
// ..."; the answer is 0 then. During an import a refusal because another
// station writes the same rows is not shown but noted in the base (the row
// that another station's save held, or that another station imports).
// EImportStop rolls back, closes the row and goes on to the import.
// A new row saved without overwrite keeps the record's moment of making
// (ENTERED_DATE, CREATION_DATE, ...) when it has one.
int32_t SaveInOneUnit(TSQLBASE& base, TDatabaseRow& row, const char* kind, TSavedRow saved,
                      const std::function<TSaveOutcome()>& save);

// A database record in a transfer file: its fields, then the files of its
// slots embedded, deflated when "Compress Data Records" is on (the record's
// tag says so).
void WriteTransferRecord(TSQLBASE& base, TRECORDCLASS& record, TRECORDSTREAM& stream, int type,
                         std::initializer_list<int> fileSlots);
// A database record of fields only: version 1, tag 0, the field list.
void WriteFieldRecord(TRECORDCLASS& record, TRECORDSTREAM& stream, int type);
// A file slot of a record, with the table and blob column that store its
// file (which say what it is to the operator).
struct TFileSlot {
    int slot;
    const char* table;
    const char* column;
};
// Reads one of version 1 into the record's fields and files (made when
// missing); another version is passed over and gives false.
bool ReadTransferRecord(TSQLBASE& base, TRECORDCLASS& record, TRECORDSTREAM& stream, int type,
                        std::initializer_list<TFileSlot> files);

// Whether a record's change date is later than the stored one, to the
// millisecond the database keeps (the record's text of a day number is not
// exact beyond that).
bool IsLater(double recordDate, double storedDate);

// Opens the row of that key, in edit state when asked; false when there is
// none or it cannot be read.
bool OpenRowQuietly(TDatabaseRow& row, qint64 key, bool edit);
// Sets LAST_UPDATED of the open row to the present time and posts it;
// raises ETAMRIXERROR when the engine refuses.
void StampAndPostRow(TDatabaseRow& row);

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
