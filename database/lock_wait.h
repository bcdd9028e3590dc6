#pragma once

#include "core/tamrix_error.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// A statement that meets a row another station has written and not yet
// committed waits for that station's transaction. While a TBoundedLockWait
// lives, such a wait on its connection lasts at most its limit
// (LockWaitLimit() unless given): then the engine is asked to cancel the
// statement, which fails, and Exceeded() tells the caller that the other
// station held it up (BusyText() says so to the operator). Made and freed
// on the thread that runs the statement; the cancel comes from one watcher
// thread that serves every bounded wait of the program (started with the
// first one), so that a statement bounded so starts no thread of its own.
// A statement that writes nothing is bounded so: one cancelled while it
// waits to write or lock a row leaves an unreachable copy of the row behind
// (the database check warns of an orphan back version). WaitForRow waits
// that way; a lock is bounded only as the last resort (LockRows).
class TBoundedLockWait {
public:
    explicit TBoundedLockWait(const QSqlDatabase& db, int milliseconds = 0);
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

// The transaction parameters of a look at a row: it reads no row another
// has written and not yet committed; without `wait` it waits for none, with
// it, as the engine queues those who wait for a row, until the holder ends.
QByteArray LookParameters(bool wait);

// A row of a table, by its key column.
struct TRowKey {
    QString table;
    QString keyColumn;
    qint64 key = 0;
    bool operator==(const TRowKey&) const = default;
};

// Another station kept this one from writing a row: it held the row past
// the wait, or it changed the row and committed the change since this
// station's unit of work began (Afresh(): the unit, begun again, sees that
// change and may write the row). The message is BusyText of the table.
class ERowBusy : public ETAMRIXERROR {
public:
    ERowBusy(const TRowKey& row, bool afresh) : ETAMRIXERROR(BusyText(row.table)), FRow(row), FAfresh(afresh) {}
    const TRowKey& Row() const { return FRow; }
    bool Afresh() const { return FAfresh; }

private:
    TRowKey FRow;
    bool FAfresh;
};

// Waits, at most LockWaitLimit() in all, until no other transaction holds
// the row of that key (written and not yet committed) against the
// connection's statements; a hold of the connection's own unit of work does
// not count. A reading transaction of its own on the same attachment, one
// that reads no row written and not yet committed, looks first without
// waiting and then, when another station holds the row, waits for it as the
// engine queues those who wait for a row; when that station is done it
// looks again, and waits again should another one have taken the row
// meanwhile. It writes nothing, so a wait that runs out and
// is cancelled leaves nothing behind in the database. Raises ERowBusy when
// the row stays held, and ESaveRefused (SaveRefused) when the engine refuses
// for another reason.
void WaitForRow(const QSqlDatabase& db, const QString& table, const QString& keyColumn, qint64 key);
// Ends the reading transaction and the statements that the looks without a
// wait kept on the connection while its statements were kept
// (TKeptStatements ends them with its run).
void EndKeptLooks(const QString& connectionName);

// Locks the rows for the unit of work open on the connection
// (TDatabaseTransaction), so that no other station writes or deletes them
// until the unit ends. A save of its own (`inTurn`, the first steps of a
// unit that no other joins) first takes its turn on each row that another
// save holds or waits for (TakeTurn) and waits for the saves that came
// before it, then for the rows, and then begins afresh; a row that nobody
// held as it looked is locked at once. Another station's hold on a row is
// waited for
// (WaitForRow); the lock itself waits only for a station that took the row
// at the very moment the wait ended, and is cancelled only as the last
// resort, when that station keeps the row past the whole of
// LockTurnsLimit() (see TBoundedLockWait). When the locks are the first steps of their unit and
// a station waited for has committed a change of a row since the unit
// began (the engine then refuses the lock until the unit sees that change),
// the unit begins afresh (TDatabaseTransaction::Restart) and the rows are
// locked again from the first; so for as long as other stations keep taking
// their turns, up to LockTurnsLimit() in all. The rows that exist (a row
// that is not there is not locked). Raises ERowBusy when a wait or the
// turns ran out or the unit may not begin afresh (afresh then), and
// ESaveRefused (SaveRefused) for any other refusal.
QList<TRowKey> LockRows(const QString& connectionName, const QList<TRowKey>& rows, bool firstSteps = false,
                        bool inTurn = false);
// The same for one row, as the first steps of a save of its own (in its
// turn): true when it exists.
bool LockRow(const QString& connectionName, const QString& table, const QString& keyColumn, qint64 key);
// Tests only: called once, in the instant between the wait for a row and
// its lock, so that another station can take the row there.
void SetBeforeLockForTests(std::function<void()> hook);
// How long a lock waits in all while other stations take their turns on the
// row, in milliseconds (five times LockWaitLimit()).
int LockTurnsLimit();

// Whether the engine's codes of a refusal say that another transaction
// holds the row (it has written it and not yet committed), or changed it
// since the refused one began.
bool HeldByAnother(const QList<qint64>& codes);
