#pragma once

#include "database/exchange/record_identity.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

class QSqlQuery;

// Where and how the copy worker connects: handed over in memory when the
// worker is made, never written anywhere.
struct TCopyConnection {
    QString databaseName;  // as QIBASE takes it: a file, or "host:/path"
    QString userName;
    QString password;
    QString connectOptions;
};

// The database copy's worker: copies every table of the source database
// into the destination in its own thread, over two connections of its own
// that it opens and closes itself. Every row is matched with the
// destination's rows by what makes it itself (record_identity.h), as an
// import matches the records of a transfer file: the same record is written
// over only when the source's is newer (keeping what the patient there has
// and the source's lacks, and whether it is hidden), a new one keeps its
// number when no row holds it and otherwise gets a new number of this
// station (the site number given), and the rows that refer to it follow
// it; a test, diagnosis or report new there of a patient hidden there comes
// hidden with him. First it looks for patients of the source that were
// entered at the same moment as a patient of the destination under other
// names; when there are some it waits for the owner's answer: leave them
// out, with their tests, diagnoses and reports, or stop before anything is
// written. Then the destination's generators are set past the record
// numbers used in the source (never lowered), then the eight tables go over
// in a fixed order, one transaction per table (rows only in the destination
// stay). A table that fails is rolled back and ends the copy; a stop
// request is seen before every row and rolls the open table back. A destination file made for this
// copy is written without forced writes (the engine would sync every page it
// writes); they are turned back on and the file synced to the disk before
// the worker ends. An existing destination whose forced writes are off gets
// them back before any row.
//
// Threads: the constructor, SetSiteNumber(), start(), Stop(), Answer(),
// wait() and the accessors are for the thread that owns the worker (the main
// thread); RowsDone(), RowsTotal(), Finished() and AwaitingAnswer() may be
// read at any time; Conflicts() only while AwaitingAnswer() is true;
// Failure(), CopiedTables(), Stopped() and Counts() only after the worker has
// ended (wait()).
class TCopyThread : public QThread {
public:
    // The tables in copy order, with their key and generator numbers.
    struct TTable {
        const char* name;
        const char* keys;  // MATCHING columns, comma separated
        int generator;     // -1 without one
    };
    static const TTable kTables[8];

    // `newDestination`: the destination file was made for this copy (from
    // the template); it is written without forced writes until the copy
    // ends.
    TCopyThread(const TCopyConnection& source, const TCopyConnection& destination, bool newDestination = false);
    ~TCopyThread() override;

    // Asks the worker to stop; it rolls back the table it is writing.
    void Stop() { FStop = true; }
    // The site of the numbers that records new to the destination get when
    // their own is taken there (the "Serial Number"); before start().
    void SetSiteNumber(int32_t site) { FSite = site; }

    // A patient of the source entered at the same moment as a patient of
    // the destination, whose names or date of birth differ.
    struct TConflict {
        int32_t number;        // in the source
        int32_t storedNumber;  // in the destination
        TPatientIdentity stored;    // in the destination
        TPatientIdentity incoming;  // in the source
    };
    // Set while the worker waits for the answer about the conflicts found.
    bool AwaitingAnswer() const { return FAwaiting; }
    const QList<TConflict>& Conflicts() const { return FConflicts; }
    // The answer: the source patients to leave out (with their tests,
    // diagnoses and reports), or stop with nothing written.
    void Answer(const QSet<int32_t>& leaveOut, bool stop);

    int64_t RowsDone() const { return FRowsDone; }
    int64_t RowsTotal() const { return FRowsTotal; }
    bool Finished() const { return FDone; }

    // Empty when every table was copied (or the copy was stopped); else
    // what went wrong, naming the table.
    QString Failure() const { return FFailure; }
    int CopiedTables() const { return FCopiedTables; }
    bool Stopped() const { return FStop; }
    // What the copy did, by kind of record.
    const TExchangeCounts& Counts() const { return FCounts; }

protected:
    void run() override;

private:
    // The last sequence number used in the source table (-1 when the table
    // is missing): the generator for databases that have UPDATEGENERATOR
    // (format 3 and later), else the highest key in the table.
    static int32_t ReadLastKey(const QString& source, int32_t format, const TTable& table);
    void Copy(const QString& source, const QString& destination);
    bool CopyTable(const QString& source, const QString& destination, const TTable& table);
    // The conflicts between the two SUBJECTS tables; raises ETAMRIXERROR.
    QList<TConflict> FindConflicts(const QString& source, const QString& destination) const;
    // The row of a table as it is to be written into the destination, by
    // its columns: the references mapped to what they became there, the key
    // the row's own, that of the same record there, or a new one. False when
    // the row is not to be written (left out, or the same record there is
    // not older); counts what it does. Raises ETAMRIXERROR.
    // Where the key and the references stand among a table's columns (-1:
    // not there), found once per table. `selectStored`, prepared once per
    // table, reads a destination row by its key in the form the source's
    // rows are read (of a patient every column, else the key, LAST_UPDATED
    // and DELETED); null when the destination's table had no rows (nothing
    // to match).
    struct TRowColumns {
        int key, subject, protocol, test, report, deleted;
    };
    bool PlaceRow(const QSqlDatabase& to, const TTable& table, const QStringList& columns, const TRowColumns& at,
                  QVariantList& row, QSqlQuery* selectStored);
    // A new number of this station for a row of the table, made by the
    // table's NEW procedure in the destination; 0 when the procedure
    // refuses the row (its patient or protocol is missing there, or the
    // patient of a hidden test is hidden there and NEWTEST, of an older
    // template, takes no test for him).
    int32_t NewNumber(const QSqlDatabase& to, const TTable& table, const TColumnValue& value) const;

    TCopyConnection FSource;
    TCopyConnection FDestination;
    bool FNewDestination = false;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::atomic<int64_t> FRowsDone{0};
    std::atomic<int64_t> FRowsTotal{0};
    QString FFailure;
    int FCopiedTables = 0;
    QList<TConflict> FConflicts;
    std::atomic<bool> FAwaiting{false};
    std::atomic<bool> FAnswered{false};
    int32_t FSite = 1;
    // Written by Answer() before FAnswered is set, read by the worker after:
    // the source patients left out (the worker adds any it leaves out
    // itself).
    QSet<int32_t> FLeftOutSubjects;
    // Source tests and reports left out (with their patient, or refused).
    QSet<int32_t> FLeftOutTests;
    QSet<int32_t> FLeftOutReports;
    // Source numbers whose record has another number in the destination.
    QHash<int32_t, int32_t> FSubjects;
    QHash<int32_t, int32_t> FProtocols;
    QHash<int32_t, int32_t> FTests;
    QHash<int32_t, int32_t> FReports;
    // Normal values written, with the source test they came from: their
    // test follows it once the tests are copied.
    QList<QPair<int32_t, int32_t>> FNormalTests;
    // The destination's hidden patients (with their DELETED values), read
    // when a table of their records begins: a test, diagnosis or report new
    // there that is shown comes hidden with its patient hidden there.
    QHash<int32_t, int32_t> FHiddenPatients;
    // Whether the destination's NEWTEST takes the DELETED of the test.
    bool FNewTestTakesHidden = false;
    TExchangeCounts FCounts;
};
