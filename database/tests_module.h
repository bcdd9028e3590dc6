#pragma once

#include "database/data_module_support.h"
#include "database/database_row.h"
#include "database/paged_list.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

class TSQLBASE;
class TTESTRECORD;
class TRECORDSTREAM;
class TMODULELIST;

// The tests' data module (table TESTS, each row with the columns of its
// protocol): the test list of the test screen, one test row to read and
// edit, new, saved and deleted tests, and test records with their test data
// and report files in memory and in transfer files. The control center
// makes one.
class TDMTests {
public:
    // The record fields and the columns they are stored in.
    static std::span<const TFieldColumn> FieldColumns();
    // The list's 10 columns, in order (the sort column counts from 0 here).
    static const QStringList& ListColumns();

    explicit TDMTests(TSQLBASE& base);

    TPagedList TATestGrid;
    TDatabaseRow TATest;

    TListSort Sort{0, -1};

    // Rebuilds the list: ordered by the sort column (-1 keeps it; the stored
    // one again reverses the direction); without the protocols of excluded
    // methods and stimulators (a test whose protocol row is missing is not
    // listed while an exclusion is in force); of the patients of the patient
    // set when one is given (a given set without numbers adds nothing), else
    // of the single patient when that is not 0; the same for protocols;
    // normal tests only when asked; DELETED equal to the deleted value. With
    // keep position the list comes back at the current test. A failure
    // leaves the list empty without a message.
    void BuildList(int32_t sortColumn, int32_t deletedValue, int32_t subjectNumber, int32_t protocolNumber,
                   int32_t normalsOnly, const QStringList& methodExclusions, const QStringList& stimulusExclusions,
                   const TNumberSet* subjectNumbers, const TNumberSet* protocolNumbers, bool keepPosition);
    bool IsEmpty() const { return TATestGrid.IsEmpty(); }
    int CountRows() const;

    int32_t CurrentTestNumber() const;
    int32_t CurrentProtocolNumber() const;
    int32_t CurrentSubjectNumber() const;
    int32_t CurrentCompatibilityCode() const;

    bool LocateTest(int32_t testNumber);
    // Reads the list again with its present conditions, then locates.
    bool ReloadAndLocate(int32_t testNumber);
    // Deletes the current test by the "Delete Records" setting and reads the
    // list again; false (no message) when the engine refuses.
    bool DeleteCurrent();
    // DELETETEST (number, 0, deleted value); false when it fails.
    bool CallDeleteTest(int32_t testNumber, int32_t deletedValue);
    // The listed tests (first to last) that share the current test's
    // compatibility code: the test date in the short date form, the test
    // number as the line's object. Their count.
    int ListCompatibleTests(TMODULELIST& list);
    // The patient's tests that are not hidden and whose protocol carries the
    // compatibility code, newest first, the same way (at most `limit`).
    int ListPatientTests(int32_t subjectNumber, int32_t compatibilityCode, TMODULELIST& list, int limit);

    // Stamps LAST_UPDATED and posts the open row; raises ETAMRIXERROR when
    // the engine refuses.
    void StampAndPost();
    bool OpenTest(int32_t testNumber, bool edit);
    // NEWTEST; a failure shows "Error in creating a new Test record, ..." and
    // gives 0.
    int32_t CallNewTest(int32_t testNumber, int32_t siteNumber, int32_t subjectNumber, int32_t protocolNumber,
                        const QString& examiningDoctor, double& date, int32_t& isNew);

    // Stores the record with its test data and report files: NEWTEST gives
    // the row, then fields and files are written, all in one transaction. A
    // test whose patient or protocol is missing is refused with a warning.
    // Without `overwrite`, an existing row changed no earlier than the record
    // asks the newer-record question. The test's number; 0 when nothing was
    // saved.
    int32_t SaveTest(TTESTRECORD& record, bool overwrite);
    // The open row and its two files into the record (its test fields; the
    // protocol part comes from the protocol row). False without a row.
    bool CopyToRecord(TTESTRECORD& record);
    // The record and its two files into the open row, posted; "Test database
    // is read-only" and false when no row is open for editing; false when a
    // file could not be stored (the reason shown). Raises ETAMRIXERROR when
    // the engine refuses the values.
    bool WriteTestFields(TTESTRECORD& record);

    // Transfer files: type 64, version 1, tag 1 when "Compress Data Records"
    // is on; the fields, then the test data and the report files embedded.
    bool ExportRecord(TTESTRECORD& record, TRECORDSTREAM& stream);
    bool ImportRecord(TTESTRECORD& record, TRECORDSTREAM& stream);

private:
    QVariant Current(const char* column) const;
    static void AddTestLines(const QList<class QSqlRecord>& rows, TMODULELIST& list);

    TSQLBASE& FBase;
};
