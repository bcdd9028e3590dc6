#pragma once

#include "database/patient_identity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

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
// that it opens and closes itself. First it looks for patients of the
// source whose number a different patient holds in the destination (every
// station numbers from the same start); when there are some it waits for
// the owner's answer: leave them out, with their tests, diagnoses and
// reports, or stop before anything is written. A test or report whose
// number a row of another patient holds in the destination is never written
// over either: it is left out and counted. Then the destination's
// generators are set past the record numbers used in the source (never
// lowered), then the eight tables go over in a fixed order, each row written
// with UPDATE OR INSERT by its key (rows only in the destination stay), one
// transaction per table. A table that fails is rolled back and ends the
// copy; a stop request is seen before every row and rolls the open table
// back. A destination file made for this copy is written without forced
// writes (the engine would sync every page it writes); they are turned back
// on and the file synced to the disk before the worker ends. An existing
// destination whose forced writes are off gets them back before any row.
//
// Threads: the constructor, start(), Stop(), Answer(), wait() and the
// accessors are for the thread that owns the worker (the main thread);
// RowsDone(), RowsTotal(), Finished() and AwaitingAnswer() may be read at
// any time; Conflicts() only while AwaitingAnswer() is true; Failure(),
// CopiedTables() and Stopped() only after the worker has ended (wait()).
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

    // A patient of the source whose number a different patient holds in
    // the destination.
    struct TConflict {
        int32_t number;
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
    // Tests and reports left out because another patient's row holds their
    // number in the destination.
    int LeftOutRecords() const { return FLeftOutRecords; }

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
    // Whether a row of the table belongs to what is left out (a patient
    // left out, or a test or report of one); notes the tests and reports.
    bool LeftOut(const TTable& table, int32_t subject, int32_t test, int32_t report);
    // The patient of each row of the destination table (by its key).
    static QHash<int32_t, int32_t> PatientsOf(const QString& destination, const TTable& table);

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
    // Written by Answer() before FAnswered is set, read by the worker after.
    QSet<int32_t> FLeftOutSubjects;
    QSet<int32_t> FLeftOutTests;
    QSet<int32_t> FLeftOutReports;
    // The destination's patient of each test or report number, while that
    // table is copied.
    QHash<int32_t, int32_t> FDestinationPatients;
    int FLeftOutRecords = 0;
};
