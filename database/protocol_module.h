#pragma once

#include "database/data_module_support.h"
#include "database/database_row.h"
#include "database/paged_list.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

class TSQLBASE;
class TPROTOCOLRECORD;
class TRECORDSTREAM;

// The protocols' data module (table PROTOCOL): the protocol list of the
// protocol and test screens, one protocol row to read and edit, new, saved
// and deleted protocols, and protocol records with their protocol data file
// in memory and in transfer files. The control center makes one.
class TDMProtocol {
public:
    // The record fields and the columns they are stored in.
    static std::span<const TFieldColumn> FieldColumns();
    // The list's 13 columns, in order (the sort column counts from 0 here).
    static const QStringList& ListColumns();

    explicit TDMProtocol(TSQLBASE& base);

    TPagedList TAProtocolGrid;
    TDatabaseRow TAProtocol;

    TListSort Sort{0, 0};
    // Set by a build that applied a module, compatibility or category filter.
    bool ListFiltered = false;

    // Rebuilds the list for the patient (whose tests give LAST_DATE and
    // SUBJECT_TOTAL): ordered by the sort column (-1 keeps it; the stored
    // one again reverses the direction); without a module filter the
    // protocols of excluded methods and stimulators are left out; the module
    // filter "Compatible Protocols" lists those compatible with the current
    // protocol, the name of a test-method or stimulus module those of that
    // module; hidden protocols only with show hidden; the category when one
    // is given; DELETED equal to the deleted value. With keep position the
    // list comes back at the current protocol. A failure leaves the list
    // empty without a message.
    void BuildList(int32_t subjectNumber, int32_t sortColumn, int32_t deletedValue, const QString& moduleFilter,
                   const QString& category, const QStringList& methodExclusions,
                   const QStringList& stimulusExclusions, bool showHidden, bool keepPosition);
    // Appends PROTOCOL_NO of every listed row, in list order.
    void GetProtocolNumbers(QList<int32_t>& numbers) const;
    // The listed protocols as a condition of another list.
    TNumberSet ProtocolNumbers() const;
    int CountRows() const;

    // The current row (0 or empty for an empty list).
    int32_t CurrentNumber() const;
    int32_t CurrentCompatibilityCode() const;
    QString CurrentMethodModule() const;
    int32_t CurrentTotalChannels() const;
    QString CurrentCategory() const;
    QString CurrentDescription() const;
    QString CurrentStimulusModule() const;
    QString CurrentExtraModule() const;
    int32_t CurrentTestsTotal() const;
    bool IsEmpty() const { return TAProtocolGrid.IsEmpty(); }

    bool LocateProtocol(int32_t protocolNumber);
    // Reads the list again with its present conditions, then locates.
    bool ReloadAndLocate(int32_t protocolNumber);
    // Deletes the current protocol (or only its tests) by the "Delete
    // Records" setting and reads the list again. Raises ETAMRIXERROR when
    // the engine refuses.
    bool DeleteCurrent(bool testsOnly);
    bool CallDeleteProtocol(int32_t protocolNumber, bool testsOnly, int32_t deletedValue);
    // Stamps LAST_UPDATED and posts the open row; raises ETAMRIXERROR when
    // the engine refuses.
    void StampAndPost();
    bool OpenProtocol(int32_t protocolNumber, bool edit);
    // NEWPROTOCOL; 0 (no message) when it fails.
    int32_t CallNewProtocol(int32_t protocolNumber, int32_t siteNumber, double& date, int32_t& isNew);

    // Stores the record with its protocol data file: NEWPROTOCOL gives the
    // row, then fields and file are written, all in one transaction. Without
    // `overwrite`, an existing row changed no earlier than the record asks
    // the newer-record question. The protocol's number, 0 when nothing was
    // saved.
    int32_t SaveProtocol(TPROTOCOLRECORD& record, bool overwrite);
    // The open row and its protocol data file into the record; false when no
    // row is open or a value cannot be read.
    bool CopyToRecord(TPROTOCOLRECORD& record);
    // The record and its protocol data file into the open row, posted;
    // "Protocol database is read-only" and false when no row is open for
    // editing; false when the file could not be stored (the reason shown).
    // Raises ETAMRIXERROR when the engine refuses the values.
    bool WriteProtocolFields(TPROTOCOLRECORD& record);

    // Transfer files: type 32, version 1, tag 1 when "Compress Data Records"
    // is on; the fields, then the protocol data file embedded.
    bool ExportRecord(TPROTOCOLRECORD& record, TRECORDSTREAM& stream);
    // Reads such a record (another version is passed over: false).
    bool ImportRecord(TPROTOCOLRECORD& record, TRECORDSTREAM& stream);

private:
    QVariant Current(const char* column) const;

    TSQLBASE& FBase;
};
