#pragma once

#include "database/data_module_support.h"
#include "database/database_row.h"
#include "database/paged_list.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

class TSQLBASE;
class TNORMALRECORD;
class TRECORDSTREAM;

// The normal values' data module (table NORMALS): the list of the normals
// screen, the selection of the group normals that match a measured marker,
// one normal row to read and edit, and normal records in memory and in
// transfer files. The control center makes one.
class TDMNORMALS {
public:
    // The record fields and the columns they are stored in.
    static std::span<const TFieldColumn> FieldColumns();
    // The list's 11 columns, in order.
    static const QStringList& ListColumns();
    // The table column that a sort number (0 to 8: the sort buttons Method,
    // Stimulus, Totals, Name, Sex, Age, Range, Origin, Electrode Type) orders
    // by.
    static QString SortColumnName(int32_t sortNumber);

    explicit TDMNORMALS(TSQLBASE& base);

    TPagedList TANORMALSGRID;
    TDatabaseRow TANORMALS;

    // The sort number and direction; they last between showings.
    TListSort Sort{0, 0};

    // Rebuilds the list: ordered by the sort number's column (-1 keeps it,
    // the stored one again reverses the direction); totals 1 lists single
    // normals, 2 group normals; the name, sex and the two module names when
    // given; DELETED equal to the deleted value. With keep position the
    // list comes back at the current normal. A failure leaves the list empty
    // without a message.
    void BuildList(int32_t sortColumn, int32_t deletedValue, int32_t totals, const QString& name, const QString& sex,
                   const QString& methodModule, const QString& stimulusModule, bool keepPosition);
    // Opens the group normals (TOTAL_NORMALS above 1, not hidden) that
    // match a measurement, in the order of their numbers: each non-empty
    // text must be equal, a sex matches itself or "B", a pupil size other
    // than 0 must lie in PUPIL_SIZE .. PUPIL_SIZE + PUPIL_RANGE and an age
    // other than 0 in AGE .. AGE + AGE_RANGE. A failure leaves the list
    // empty.
    void SelectMatching(const QString& methodModule, const QString& stimulusModule, const QString& stimulusData,
                        const QString& name, const QString& sex, const QString& ethnicOrigin,
                        const QString& electrodeType, int32_t ageDays, int32_t pupilSize);
    // What the stored normals lack when SelectMatching finds none, by the
    // same conditions taken one after the other: the words of the first
    // that no stored normal meets with those before it (for a marker: "only
    // single normals of it are stored ..."); empty when a normal matches or
    // the normals cannot be read.
    QString WhyNoMatch(const QString& methodModule, const QString& stimulusModule, const QString& stimulusData,
                       const QString& name, const QString& sex, const QString& ethnicOrigin,
                       const QString& electrodeType, int32_t ageDays, int32_t pupilSize) const;

    bool IsEmpty() const { return TANORMALSGRID.IsEmpty(); }
    int32_t CurrentNumber() const;
    int CountRows() const { return TANORMALSGRID.CountQuietly(); }
    bool LocateNormal(int32_t normalNumber) { return TANORMALSGRID.FindKey(normalNumber); }
    bool ReloadAndLocate(int32_t normalNumber) { return TANORMALSGRID.ReopenAndFind(normalNumber); }

    // The row of that number, in edit state when asked; false when there is
    // none.
    bool OpenNormal(int32_t normalNumber, bool edit);
    // Every column of the open row but NORMAL_NO into the record; false
    // when no row is open or a value cannot be read.
    bool CopyToRecord(TNORMALRECORD& record);
    // Stores the record: NEWNORMAL gives the row, then the fields are
    // written, in one transaction. Outside program mode an existing row
    // changed no earlier than the record asks the newer-record question.
    // The normal's number, 0 when nothing was saved.
    int32_t SaveNormal(TNORMALRECORD& record, bool programMode);
    // NEWNORMAL; "Error in creating a new Normal record, ..." and 0 when it
    // fails.
    int32_t CallNewNormal(int32_t normalNumber, int32_t siteNumber, double& date, int32_t& isNew);
    // DELETENORMAL: -1 removes the row, another value hides it. Raises
    // ETAMRIXERROR when the engine refuses.
    void CallDeleteNormal(int32_t normalNumber, int32_t deletedValue);
    // Deletes the current normal by the "Delete Records" setting and reads
    // the list again.
    void DeleteCurrent();
    // Stamps LAST_UPDATED and posts the open row; raises ETAMRIXERROR when
    // the engine refuses.
    void StampAndPost();
    // Every column but NORMAL_NO from the record into the open row, posted;
    // "Normal database is read-only" and false when no row is open for
    // editing. Raises ETAMRIXERROR when the engine refuses the values.
    bool WriteNormalFields(const TNORMALRECORD& record);

    // Transfer files: type 96, version 1, tag 0; the field list.
    bool ExportRecord(TNORMALRECORD& record, TRECORDSTREAM& stream);
    // Reads such a record (another version is passed over: false).
    bool ImportRecord(TNORMALRECORD& record, TRECORDSTREAM& stream);

private:
    TSQLBASE& FBase;
};
