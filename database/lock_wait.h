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
// starts no thread of its own. A statement cancelled while it waits for a
// row may leave an unreachable copy of the row behind (the database check
// warns of an orphan back version): the waiting is done first by
// WaitForRow, which the engine ends cleanly, and this bound is kept for a
// wait that begins only after it (another station taking the row at that
// very moment).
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

// Waits, at most LockWaitLimit(), until no other transaction holds the row
// of that key (written and not yet committed) against the connection's
// statements; a hold of the connection's own unit of work does not count. A
// reading transaction of its own on the same attachment, one that reads no
// row written and not yet committed, looks first without waiting and then,
// when another station holds the row, waits for it as the engine queues
// those who wait for a row. It writes nothing, so a wait that runs out and
// is cancelled leaves nothing behind in the database (a statement cancelled
// while it waits to write a row may leave an unreachable copy of the row,
// which the database check reports). Raises ETAMRIXERROR with BusyText
// when the row stays held, and with the engine's text when it refuses for
// another reason.
void WaitForRow(const QSqlDatabase& db, const QString& table, const QString& keyColumn, qint64 key);

// Locks the row of that key for the unit of work open on the connection
// (TDatabaseTransaction), so that no other station writes or deletes it
// until the unit ends. Another station's hold on the row is waited for
// (WaitForRow), at most LockWaitLimit() each time. When the lock is the
// `firstStep` of its unit and the station it waited for has committed a
// change of the row since the unit began (the engine then refuses the lock
// until the unit sees that change), the unit begins afresh
// (TDatabaseTransaction::Restart) and the row is locked again; so for as
// long as other stations keep taking their turns on the row, up to
// LockTurnsLimit() in all. True when the row exists. Raises ETAMRIXERROR
// with BusyText when a wait or the turns ran out, or the unit could not
// begin afresh, and with the engine's text for any other refusal.
bool LockRow(const QString& connectionName, const QString& table, const QString& keyColumn, qint64 key,
             bool firstStep = false);
// How long a lock waits in all while other stations take their turns on the
// row, in milliseconds (five times LockWaitLimit()).
int LockTurnsLimit();

// Whether the engine's text says that the row was changed by a transaction
// committed since this one began (its view of the row is too old to change
// it).
bool IsUpdateConflict(const QString& engineText);
