#pragma once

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
// that it opens and closes itself. First the destination's generators are
// set past the record numbers used in the source (never lowered), then the
// eight tables go over in a fixed order, each row written with UPDATE OR
// INSERT by its key (rows only in the destination stay), one transaction
// per table. A table that fails is rolled back and ends the copy; a stop
// request is seen before every row and rolls the open table back.
//
// Threads: the constructor, start(), Stop(), wait() and the accessors are
// for the thread that owns the worker (the main thread); RowsDone(),
// RowsTotal() and Finished() may be read at any time; Failure(),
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

    TCopyThread(const TCopyConnection& source, const TCopyConnection& destination);
    ~TCopyThread() override;

    // Asks the worker to stop; it rolls back the table it is writing.
    void Stop() { FStop = true; }

    int64_t RowsDone() const { return FRowsDone; }
    int64_t RowsTotal() const { return FRowsTotal; }
    bool Finished() const { return FDone; }

    // Empty when every table was copied (or the copy was stopped); else
    // what went wrong, naming the table.
    QString Failure() const { return FFailure; }
    int CopiedTables() const { return FCopiedTables; }
    bool Stopped() const { return FStop; }

protected:
    void run() override;

private:
    // The last sequence number used in the source table (-1 when the table
    // is missing): the generator for databases that have UPDATEGENERATOR
    // (format 3 and later), else the highest key in the table.
    static int32_t ReadLastKey(const QString& source, int32_t format, const TTable& table);
    void Copy(const QString& source, const QString& destination);
    bool CopyTable(const QString& source, const QString& destination, const TTable& table);

    TCopyConnection FSource;
    TCopyConnection FDestination;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::atomic<int64_t> FRowsDone{0};
    std::atomic<int64_t> FRowsTotal{0};
    QString FFailure;
    int FCopiedTables = 0;
};
