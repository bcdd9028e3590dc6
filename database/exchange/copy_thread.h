#pragma once

#include "database/exchange/record_placer.h"

#include <QHash>
#include <QString>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

// Where and how the copy worker connects: handed over in memory when the
// worker is made, never written anywhere.
struct TCopyConnection {
    QString databaseName;  // as QIBASE takes it: a file, or "host:/path"
    QString userName;
    QString password;
    QString connectOptions;
};

// The database copy's worker: copies every table of the source database
// into the destination in its own thread, over connections of its own that
// it opens and closes itself. Every row is placed by the rule that places
// the records of a transfer file (record_placer.h): matched with the
// destination's rows as they were before the copy by what makes it itself,
// written over only by a newer one, added under its own number or a new one
// of this station (the site number given), its links followed only to rows
// the copy brought. A patient entered at the same moment as one of the
// destination under other names is put to the owner (Question(), Answer()):
// the same patient corrected, another one, or stop with nothing added. The
// destination's generators are first set past the record numbers used in the
// source (never lowered); then the tables go over in an order where every
// row comes after the rows it links to (patients, protocols, diagnoses,
// diagnosis codes, tests, normal values, reports, their links to tests), one
// transaction per table (rows only in the destination stay; a code there
// keeps its wording), all read from the source in one snapshot. A table that fails is rolled back and ends the copy; a
// stop request is seen before every row and rolls the open table back, the
// tables done before it staying whole. A destination file made for this
// copy is written without forced writes (the engine would sync every page it
// writes), and without its indices but those of its keys (the engine would
// update each with every row): after the last table each index is built
// again from the rows, several at once on connections of their own (the
// gauge moves with each, a stop request is seen between them), then the
// forced writes are turned back on
// and the file synced to the disk before the worker ends. An existing
// destination whose forced writes are off gets them back before any row.
//
// The source's rows of a table are read ahead on a thread of their own
// while the rows before them are written (read_ahead.h); what the placer
// asks of the source meanwhile holds that reading.
//
// Before its patients, a destination that holds patients has them read
// at once for the matching: the progress counts them, and a stop request
// is seen while they are read.
//
// Threads: the constructor, SetSiteNumber(), start(), Stop(), Answer(),
// wait() and the accessors are for the thread that owns the worker (the main
// thread); RowsDone(), RowsTotal(), Finished(), AwaitingAnswer(), Phase()
// and PhaseTable() may be read at any time; Question() only while
// AwaitingAnswer() is true;
// Failure(), CopiedTables(), CopiedRows(), Stopped() and Counts() only after
// the worker has ended (wait()).
class TCopyThread : public QThread {
public:
    // The tables in copy order, with their key and generator numbers.
    struct TTable {
        const char* name;
        const char* keys;  // MATCHING columns, comma separated
        int generator;     // -1 without one
        // The kind of record of its rows; none for the diagnosis codes,
        // which are not placed (a code here keeps its wording).
        std::optional<TExchangeCounts::Kind> kind;
    };
    static const TTable kTables[8];

    // `newDestination`: the destination file was made for this copy (from
    // the template); it is written without forced writes until the copy
    // ends.
    TCopyThread(const TCopyConnection& source, const TCopyConnection& destination, bool newDestination = false);
    ~TCopyThread() override;

    // Tests only: called on the worker's thread just before it commits the
    // rows of a table (named), so that a test can meet the commit there.
    static void SetBeforeCommitForTests(std::function<void(const QString& table)> hook);
    // Tests only: called on the worker's thread when the rows of a table
    // (named) are committed, before the next table is begun, so that a test
    // can meet the copy between two tables.
    static void SetAfterCommitForTests(std::function<void(const QString& table, const TCopyThread& worker)> hook);

    // Asks the worker to stop; it rolls back the table it is writing.
    void Stop() { FStop = true; }
    // The site of the numbers that records new to the destination get when
    // their own is taken there (the "Serial Number"); before start().
    void SetSiteNumber(int32_t site) { FSite = site; }

    // Set while the worker waits for the owner's answer about a patient of
    // the source entered at the same moment as Question()'s patient of the
    // destination under other names or date of birth.
    bool AwaitingAnswer() const { return FAwaiting; }
    const TRecordPlacer::TConflict& Question() const { return FQuestion; }
    // The answer, and whether it holds for every such patient of the copy.
    void Answer(TRecordPlacer::TSamePatient answer, bool forAll);

    // The work done and to do: the rows of the source, and the patients of
    // the destination read for the matching.
    int64_t RowsDone() const { return FRowsDone; }
    int64_t RowsTotal() const { return FRowsTotal; }
    bool Finished() const { return FDone; }

    // What the worker is at.
    enum class TPhase {
        Preparing,        // opening, counting, setting the destination's record numbers
        ReadingPatients,  // the destination's patients, for the matching; where it holds none, the source's
        Writing,          // the rows of PhaseTable()
        Keeping,          // where each patient of the source went, kept with the patients
        Committing,       // committing the rows of PhaseTable(); it then stays
        RollingBack,      // undoing what was written of PhaseTable() (stopped, or failed)
        Indexing,         // building the indices of a new file, after its rows
        Ending,           // closing, turning forced writes back on
    };
    TPhase Phase() const { return FPhase; }
    // The table of the phase (its name); empty before the first.
    QString PhaseTable() const;

    // Empty when every table was copied (or the copy was stopped); else
    // what went wrong, naming the table.
    QString Failure() const { return FFailure; }
    int CopiedTables() const { return FCopiedTables; }
    // The rows the table (its position in kTables) wrote into the
    // destination and committed there (0 when the source has no such
    // table); -1 when its rows were not copied.
    int64_t CopiedRows(int table) const { return FCopiedRows[table]; }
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
    void Copy(const QString& source, const QString& destination, const QString& lookup);
    bool CopyTable(const QString& source, const QString& destination, const QString& lookup, const TTable& table);
    // Where the destination holds no patients (TRecordPlacer::NobodyHere):
    // the source's patients and the moments of their tests read at once, in
    // the source's snapshot, and decided together; false when stopped.
    // Raises ETAMRIXERROR.
    bool DecideWithNobodyThere(const QSqlDatabase& from);
    // What the owner answers about a patient (on the worker's thread).
    TRecordPlacer::TSamePatient AskOwner(const TRecordPlacer::TConflict& conflict, bool& forAll);
    // A new number of this station for a row of the table, one that no row
    // there holds: the next of the table's generator where the destination
    // has this program's generators (the row is then written once, as every
    // other row), else made by the table's NEW procedure; 0 when that
    // procedure refuses the row (its patient or protocol is missing there,
    // or the patient of a hidden test is hidden there and NEWTEST, of an
    // older template, takes no test for him).
    int32_t NewNumber(TPreparedQueries& to, const TTable& table, const TColumnValue& value) const;
    // The indices of a new file (those of no constraint) switched off before
    // its rows are written, and built again after them (FIndices); on
    // connections of their own as the file's owner.
    void SetIndicesInactive(const QString& file, int serial);
    void SetIndicesActive(const QString& file, int serial);

    TCopyConnection FSource;
    TCopyConnection FDestination;
    bool FNewDestination = false;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::atomic<int64_t> FRowsDone{0};
    std::atomic<int64_t> FRowsTotal{0};
    // The steps of keeping where each patient went (the source's patients).
    int64_t FKeepingSteps = 0;
    // The steps of reading the source's patients and tests at once, where
    // the destination holds no patients.
    int64_t FAloneSteps = 0;
    // The indices switched off in a new file, with their tables, and the
    // steps of building one of a table again.
    QStringList FIndices;
    QStringList FIndexTables;
    QHash<QString, int64_t> FIndexSteps;
    std::atomic<TPhase> FPhase{TPhase::Preparing};
    std::atomic<int> FPhaseTable{-1};
    QString FFailure;
    int FCopiedTables = 0;
    int64_t FCopiedRows[std::size(kTables)] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t FSite = 1;
    // The question and its answer, handed between the threads: the question
    // is written before FAwaiting is set, the answer before FAnswered is.
    TRecordPlacer::TConflict FQuestion;
    std::atomic<bool> FAwaiting{false};
    std::atomic<bool> FAnswered{false};
    TRecordPlacer::TSamePatient FAnswer = TRecordPlacer::TSamePatient::Stop;
    bool FAnswerForAll = false;
    std::unique_ptr<TRecordPlacer> FPlacer;
    // Statements on the source, in its snapshot (what it brings of a
    // patient, for the placer's questions).
    std::unique_ptr<TPreparedQueries> FSourceQueries;
    // The columns of the source's patients as the copy reads them.
    QString FSourcePatientColumns;
    // The source's patients as they were read to be decided at once (where
    // the destination holds none), in those columns: written as they are.
    QList<QSqlRecord> FHeldPatients;
    // Whether the destination's NEWTEST takes the DELETED of the test.
    bool FNewTestTakesHidden = false;
    // Whether the destination is of this program's template (its
    // generators, a NEWTEST that takes a hidden test): a new number is then
    // taken from the generator without making a row.
    bool FFreshNumbers = false;
    TExchangeCounts FCounts;
};
