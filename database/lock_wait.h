#pragma once

#include <QSqlDatabase>
#include <QString>


// A statement that meets a row another station has written and not yet
// committed waits for that station's transaction. While a TBoundedLockWait
// lives, such a wait on its connection lasts at most LockWaitLimit(): then
// the engine is asked to cancel the statement, which fails, and Exceeded()
// tells the caller that the other station held it up (BusyText() says so to
// the operator). Made and freed on the thread that runs the statement; the
// cancel comes from one watcher thread that serves every bounded wait of
// the program (started with the first one), so that a statement bounded so
// starts no thread of its own.
class TBoundedLockWait {
public:
    explicit TBoundedLockWait(const QSqlDatabase& db);
    ~TBoundedLockWait();
    TBoundedLockWait(const TBoundedLockWait&) = delete;
    TBoundedLockWait& operator=(const TBoundedLockWait&) = delete;

    // Ends the watch (the statement has returned). True when the statement
    // was cancelled because it waited past the limit.
    bool Exceeded();

private:
    unsigned int FHandle = 0;
    int FWatch = 0;  // the watcher's number of this wait, 0 when none
    bool FEnded = false;
    bool FCancelled = false;
};

// The longest wait, in milliseconds (2000); tests set a shorter one, 0 the
// default again.
int LockWaitLimit();
void SetLockWaitLimit(int milliseconds);

// What the operator is told when another station held a save of `table` up
// past the limit.
QString BusyText(const QString& table);

// Locks the row of that key for the unit of work open on the connection
// (TDatabaseTransaction), so that no other station writes or deletes it
// until the unit ends, waiting for another station's hold at most
// LockWaitLimit(). True when the row exists. Raises ETAMRIXERROR with
// BusyText when the wait ran out, with the engine's text when it refused
// (the row changed by a station since the unit began).
bool LockRow(const QString& connectionName, const QString& table, const QString& keyColumn, qint64 key);
