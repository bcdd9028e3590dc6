#include "database/lock_wait.h"

#include "core/tamrix_error.h"
#include "database/database_transaction.h"
#include "database/engine_status.h"
#include "database/kept_statements.h"
#include "database/row_turns.h"
#include "database/save_refusal.h"
#include "database/sql_identifier.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {
constexpr int kDefaultLimitMs = 2000;
std::atomic<int> gLimitMs{kDefaultLimitMs};
}  // namespace

int LockWaitLimit() { return gLimitMs.load(); }

void SetLockWaitLimit(int milliseconds) { gLimitMs.store(milliseconds > 0 ? milliseconds : kDefaultLimitMs); }

QString BusyText(const QString& table) {
    const QString upper = table.toUpper();
    const bool patient = upper == QLatin1String("SUBJECTS") || upper == QLatin1String("TESTS") ||
                         upper == QLatin1String("DIAGNOSIS") || upper == QLatin1String("REPORTS") ||
                         upper == QLatin1String("NEWTEST") || upper == QLatin1String("DELETESUBJECT") ||
                         upper == QLatin1String("DELETETEST");
    return patient ? QStringLiteral("Another station is saving this patient; try again")
                   : QStringLiteral("Another station is saving this record; try again");
}

QByteArray LookParameters(bool wait) {
    const char parameters[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_no_rec_version,
                               wait ? char(isc_tpb_wait) : char(isc_tpb_nowait)};
    return QByteArray(parameters, sizeof parameters);
}

namespace {

// The one watcher of the bounded waits: each wait is a deadline with its
// attachment; when one passes while its statement still runs, the engine
// is asked to cancel the statement (under the lock, so that the owner,
// which ends its wait under the same lock, is still inside it).
class TWatcher {
public:
    static TWatcher& Instance() {
        static TWatcher watcher;
        return watcher;
    }
    int Add(isc_db_handle handle, std::chrono::steady_clock::time_point deadline) {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
        const int number = ++FLast;
        FWaits.emplace(number, TWait{handle, deadline, false});
        FChanged.notify_all();
        return number;
    }
    // Ends the wait; true when its statement was cancelled.
    bool Remove(int number) {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto it = FWaits.find(number);
        if (it == FWaits.end()) return false;
        const bool cancelled = it->second.cancelled;
        FWaits.erase(it);
        return cancelled;
    }
    ~TWatcher() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FQuit = true;
        }
        FChanged.notify_all();
        if (FThread.joinable()) FThread.join();
    }

private:
    struct TWait {
        isc_db_handle handle;
        std::chrono::steady_clock::time_point deadline;
        bool cancelled;
    };
    void Run() {
        std::unique_lock<std::mutex> lock(FMutex);
        while (!FQuit) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (auto& [number, wait] : FWaits) {
                if (wait.cancelled) continue;
                if (wait.deadline <= now) {
                    // Still inside its statement: the engine ends it with
                    // "operation was cancelled".
                    isc_db_handle handle = wait.handle;
                    ISC_STATUS_ARRAY status{};
                    wait.cancelled = fb_cancel_operation(status, &handle, fb_cancel_raise) == 0;
                } else {
                    next = std::min(next, wait.deadline);
                }
            }
            if (next == std::chrono::steady_clock::time_point::max())
                FChanged.wait(lock);
            else
                FChanged.wait_until(lock, next);
        }
    }
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::map<int, TWait> FWaits;
    int FLast = 0;
    bool FQuit = false;
    std::thread FThread;
};

}  // namespace

TBoundedLockWait::TBoundedLockWait(const QSqlDatabase& db, int milliseconds) : FHandle(AttachmentOf(db)) {
    if (FHandle != 0)
        FWatch = TWatcher::Instance().Add(
            FHandle, std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(milliseconds > 0 ? milliseconds : LockWaitLimit()));
}

TBoundedLockWait::~TBoundedLockWait() { Exceeded(); }

bool TBoundedLockWait::Exceeded() {
    if (FWatch != 0 && !FEnded) {
        FEnded = true;
        FCancelled = TWatcher::Instance().Remove(FWatch);
        if (FCancelled) {
            // A cancel that came as the statement was ending waits for the
            // next call on the connection: a harmless question takes it.
            AttachmentAnswers(FHandle);
        }
    }
    return FCancelled;
}

namespace {

// Whether the status vector says that another transaction holds the row,
// and which one (0 when it does not say).
bool HeldBy(const ISC_STATUS* status, qint64& holder) {
    bool held = false;
    holder = 0;
    for (const ISC_STATUS* at = status; *at != isc_arg_end;) {
        const ISC_STATUS kind = at[0];
        if (kind == isc_arg_gds) {
            if (HeldByAnother({at[1]})) held = true;
            // The number comes as a number or as a text.
            if (at[1] == isc_concurrent_transaction && (at[2] == isc_arg_number || at[2] == isc_arg_string)) {
                holder = at[2] == isc_arg_number ? qint64(at[3])
                                                 : QByteArray(reinterpret_cast<const char*>(at[3])).toLongLong();
                at += 4;
                continue;
            }
            at += 2;
        } else if (kind == isc_arg_cstring) {
            at += 3;
        } else {
            at += 2;
        }
    }
    return held;
}

// One number in, one out: the areas of a look's statement. Stays where it
// was made (the areas point at its own numbers).
class TLookAreas {
public:
    explicit TLookAreas(qint64 key) : FIn(key) {
        XSQLDA* areas[] = {In(), Out()};
        for (XSQLDA* area : areas) {
            area->version = SQLDA_VERSION1;
            area->sqln = area->sqld = 1;
            area->sqlvar[0].sqltype = SQL_INT64 + 1;
            area->sqlvar[0].sqllen = sizeof(ISC_INT64);
        }
        In()->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&FIn);
        In()->sqlvar[0].sqlind = &FInNull;
        Out()->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&FOut);
        Out()->sqlvar[0].sqlind = &FOutNull;
    }
    TLookAreas(const TLookAreas&) = delete;
    TLookAreas& operator=(const TLookAreas&) = delete;
    XSQLDA* In() { return reinterpret_cast<XSQLDA*>(FInArea); }
    XSQLDA* Out() { return reinterpret_cast<XSQLDA*>(FOutArea); }

private:
    alignas(XSQLDA) char FInArea[XSQLDA_LENGTH(1)] = {};
    alignas(XSQLDA) char FOutArea[XSQLDA_LENGTH(1)] = {};
    ISC_INT64 FIn;
    ISC_INT64 FOut = 0;
    short FInNull = 0;
    short FOutNull = 0;
};

// Prepares a look's statement, and runs it: each true when the engine
// refused (`status` says why).
bool LookPrepareFails(ISC_STATUS* status, isc_db_handle& attachment, isc_tr_handle& transaction,
                      isc_stmt_handle& query, const QByteArray& statement, TLookAreas& areas) {
    return isc_dsql_allocate_statement(status, &attachment, &query) ||
           isc_dsql_prepare(status, &transaction, &query, 0, statement.constData(), SQL_DIALECT_V6, areas.Out());
}
bool LookFails(ISC_STATUS* status, isc_tr_handle& transaction, isc_stmt_handle& query, TLookAreas& areas) {
    return isc_dsql_execute(status, &transaction, &query, SQLDA_VERSION1, areas.In()) ||
           isc_dsql_fetch(status, &query, SQLDA_VERSION1, areas.Out()) > 100;  // 100: no row
}

// Raises EEngineRefused with what the status of a call on the attachment
// holds.
[[noreturn]] void LookRefused(const ISC_STATUS* status, isc_db_handle attachment) {
    const TEngineRefusal refusal = RefusalOf(status, attachment);
    throw EEngineRefused(refusal.text, refusal);
}

// What a look found: 0 when no one holds the row, else the holder's number
// (-1 when the engine does not tell). Raises EEngineRefused when it refused
// for another reason.
qint64 LookResult(bool failed, const ISC_STATUS* status, isc_db_handle attachment) {
    if (!failed) return 0;
    qint64 holder = 0;
    if (!HeldBy(status, holder)) LookRefused(status, attachment);
    return holder > 0 ? holder : -1;
}

// Another transaction's hold on the row, as a reading transaction of its
// own on the attachment finds it: one that reads no row another has written
// and not yet committed. Without `wait` it waits for none: the holder's
// number, -1 when the engine does not tell, 0 when no one holds the row.
// With `wait` it waits, as the engine queues those who wait for a row,
// until the holder has ended (0 then). Raises EEngineRefused on any other
// refusal (a cancel among them).
qint64 RowHolder(isc_db_handle attachment, const QByteArray& statement, qint64 key, bool wait) {
    const QByteArray parameters = LookParameters(wait);
    TLookAreas areas(key);
    isc_tr_handle transaction = 0;
    isc_stmt_handle query = 0;
    ISC_STATUS_ARRAY status{};
    if (isc_start_transaction(status, &transaction, 1, &attachment, short(parameters.size()), parameters.constData()))
        LookRefused(status, attachment);
    const bool failed = LookPrepareFails(status, attachment, transaction, query, statement, areas) ||
                        LookFails(status, transaction, query, areas);
    ISC_STATUS_ARRAY ended{};
    if (query != 0) isc_dsql_free_statement(ended, &query, DSQL_drop);
    isc_commit_transaction(ended, &transaction);
    return LookResult(failed, status, attachment);
}

// The looks without a wait of a run that keeps its statements
// (TKeptStatements), by connection: one reading transaction of the run,
// begun at its first look, and each look's statement prepared once. Read
// only and read committed, it sees each change as it is committed, and the
// engine lets it hold back no other station's work however long it stays.
// (A look that waits has a transaction of its own each time: a wait is
// what its transaction's mode says, and one is rare.)
struct TKeptLooks {
    isc_db_handle attachment = 0;
    isc_tr_handle transaction = 0;
    std::map<QByteArray, isc_stmt_handle> statements;
};

std::map<QString, TKeptLooks>& KeptLooks() {
    static std::map<QString, TKeptLooks> looks;
    return looks;
}

void EndLooks(TKeptLooks& looks) {
    ISC_STATUS_ARRAY ended{};
    for (auto& [text, query] : looks.statements) isc_dsql_free_statement(ended, &query, DSQL_drop);
    looks.statements.clear();
    if (looks.transaction != 0) isc_commit_transaction(ended, &looks.transaction);
    looks.transaction = 0;
}

// RowHolder without a wait, in the run's kept transaction.
qint64 KeptRowHolder(const QString& connection, isc_db_handle attachment, const QByteArray& statement, qint64 key) {
    TKeptLooks& looks = KeptLooks()[connection];
    // (Those of an earlier attachment went with it.)
    if (looks.attachment != attachment) {
        looks = TKeptLooks{};
        looks.attachment = attachment;
    }
    ISC_STATUS_ARRAY status{};
    if (looks.transaction == 0) {
        const QByteArray parameters = LookParameters(false);
        if (isc_start_transaction(status, &looks.transaction, 1, &attachment, short(parameters.size()),
                                  parameters.constData())) {
            looks.transaction = 0;
            LookRefused(status, attachment);
        }
    }
    TLookAreas areas(key);
    isc_stmt_handle& query = looks.statements[statement];
    if (query == 0 && LookPrepareFails(status, attachment, looks.transaction, query, statement, areas)) {
        // (EndLooks has a status of its own: this one still says why.)
        EndLooks(looks);
        LookRefused(status, attachment);
    }
    const bool failed = LookFails(status, looks.transaction, query, areas);
    // The cursor is closed for the next look (there is none after a failed
    // start).
    ISC_STATUS_ARRAY closed{};
    isc_dsql_free_statement(closed, &query, DSQL_close);
    try {
        return LookResult(failed, status, attachment);
    } catch (const ETAMRIXERROR&) {
        // Anything but another's hold begins the looks afresh.
        EndLooks(looks);
        throw;
    }
}

// The number of the transaction that the connection's statements run in.
qint64 OwnTransaction(const QSqlDatabase& db) {
    TSqlStatement statement(db, QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
    return statement.Exec() && statement.Query().next() ? statement.Query().value(0).toLongLong() : 0;
}

}  // namespace

void WaitForRow(const QSqlDatabase& db, const QString& table, const QString& keyColumn, qint64 key) {
    const TRowKey row{CheckedIdentifier(table), CheckedIdentifier(keyColumn), key};
    const isc_db_handle attachment = AttachmentOf(db);
    if (attachment == 0) return;
    const QByteArray statement =
        QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ?").arg(row.keyColumn, row.table).toLatin1();
    QElapsedTimer waited;
    waited.start();
    try {
        for (;;) {
            const qint64 holder = TKeptStatements::Active(db.connectionName())
                                      ? KeptRowHolder(db.connectionName(), attachment, statement, key)
                                      : RowHolder(attachment, statement, key, false);
            if (holder == 0) return;
            // This station's own unit of work may hold it (a patient it has
            // just brought in, whose test it stores now).
            if (holder > 0 && TDatabaseTransaction::Active(db.connectionName()) && holder == OwnTransaction(db))
                return;
            // Another station's: waited for as long as the bound allows. The
            // read that waits writes nothing, so its cancel leaves nothing
            // behind.
            const qint64 left = LockWaitLimit() - waited.elapsed();
            if (left <= 0) throw ERowBusy(row, false);
            TBoundedLockWait bound(db, int(left));
            try {
                RowHolder(attachment, statement, key, true);
            } catch (const ETAMRIXERROR&) {
                if (!bound.Exceeded()) throw;
            }
            if (bound.Exceeded()) throw ERowBusy(row, false);
            // That station is done; another one may have taken the row
            // since (one that waited for the same station): then this one
            // waits again here, where a wait may be ended cleanly.
        }
    } catch (const EEngineRefused& e) {
        throw SaveRefused(row.table, e.Refusal());
    }
}

int LockTurnsLimit() { return 5 * LockWaitLimit(); }

bool HeldByAnother(const QList<qint64>& codes) {
    for (const qint64 code : codes)
        if (code == isc_lock_conflict || code == isc_deadlock || code == isc_update_conflict ||
            code == isc_read_conflict)
            return true;
    return false;
}

namespace {

std::function<void()> gBeforeLock;

// One try at the lock: whether the row is there, or the engine's refusal
// (`refusal`). The lock waits for a station that took the row after
// WaitForRow saw it free. A lock cancelled while it waits leaves an
// unreachable copy of the row behind (the database check warns of it; the
// data stay whole), so it is cancelled only as the last resort, when that
// station has kept the row for all of `limit` milliseconds (`cancelled`
// then): a save never waits unbounded for another station's long unit of
// work (an import) that took the row in that instant.
bool TryLock(QSqlDatabase& db, const QString& table, const QString& column, qint64 key, qint64 limit,
             std::optional<TEngineRefusal>& refusal, bool& cancelled) {
    if (gBeforeLock) std::exchange(gBeforeLock, nullptr)();
    bool found = false;
    TBoundedLockWait bound(db, int(std::max<qint64>(limit, 1)));
    {
        TSqlStatement statement(db, QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ? WITH LOCK").arg(column, table));
        // The row is locked as it is fetched.
        if (!statement.Exec({key})) {
            refusal = statement.Refusal();
        } else {
            found = statement.Query().next();
            if (!found && statement.Query().lastError().isValid()) refusal = statement.Refusal();
        }
    }
    cancelled = bound.Exceeded();
    return found;
}

}  // namespace

void SetBeforeLockForTests(std::function<void()> hook) { gBeforeLock = std::move(hook); }

QList<TRowKey> LockRows(const QString& connectionName, const QList<TRowKey>& rows, bool firstSteps, bool inTurn) {
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QElapsedTimer turns;
    turns.start();
    // Takes the turns of the rows (those not taken yet); the rows looked at
    // just now, free, or held by nobody since the saves before this one let
    // go of them: their lock does not look again (it waits itself for a
    // station that took one in that instant).
    const auto takeTurns = [&](bool lost) {
        QList<TRowKey> looked;
        if (!firstSteps || !inTurn || !TDatabaseTransaction::Alone(connectionName)) return looked;
        // In the order the saves of each row came; the rows in one order,
        // so that two units that take turns on the same rows never wait for
        // each other's.
        QList<TRowKey> ordered = rows;
        std::sort(ordered.begin(), ordered.end(), [](const TRowKey& a, const TRowKey& b) {
            return std::pair(a.table.toUpper(), a.key) < std::pair(b.table.toUpper(), b.key);
        });
        bool waited = false;
        for (const TRowKey& row : std::as_const(ordered)) {
            const TTurn turn = TakeTurn(db, row, LockTurnsLimit() - turns.elapsed(), lost);
            if (turn == TTurn::Free) looked << row;
            waited = turn == TTurn::Waited || waited;
        }
        if (waited) {
            // The last save before this one may still be committing: the
            // rows are waited for, and then the unit sees what it stored.
            for (const TRowKey& row : std::as_const(ordered)) WaitForRow(db, row.table, row.keyColumn, row.key);
            TellTurnStep(TTurnStep::Row);
            looked = ordered;
            TDatabaseTransaction::Restart(connectionName);
            TellTurnStep(TTurnStep::Afresh);
        }
        return looked;
    };
    bool raced = false;
    for (;;) {
        // A save that found a row free but met another station's change of
        // it at the lock (a station that took it in that instant) takes its
        // turn among the saves that came meanwhile, here, before it waits:
        // always, as the row was busy (a look could find it free again
        // between two saves of that station, and lose it to the next).
        const QList<TRowKey> looked = takeTurns(raced);
        QList<TRowKey> found;
        bool afresh = false;
        for (const TRowKey& given : rows) {
            const TRowKey row{CheckedIdentifier(given.table), CheckedIdentifier(given.keyColumn), given.key};
            // A lock outside a unit of work would end with its statement.
            if (!TDatabaseTransaction::Active(connectionName))
                throw ETAMRIXERROR(QStringLiteral("Cannot lock ") + row.table +
                                   QStringLiteral(": no unit of work is open"));
            // The waiting is done first, where the engine ends it cleanly;
            // the lock itself then seldom waits.
            if (!looked.contains(given)) {
                WaitForRow(db, row.table, row.keyColumn, row.key);
                TellTurnStep(TTurnStep::Row);
            }
            std::optional<TEngineRefusal> refusal;
            bool cancelled = false;
            const bool there =
                TryLock(db, row.table, row.keyColumn, row.key,
                        std::max<qint64>(LockWaitLimit(), LockTurnsLimit() - turns.elapsed()), refusal, cancelled);
            if (cancelled) throw ERowBusy(given, false);
            if (!refusal) {
                if (there) found << given;
                continue;
            }
            if (KindOf(*refusal) != TRefusalKind::Conflict) throw SaveRefused(row.table, *refusal);
            // Another station's change came first: with a fresh view the
            // row is this station's turn, unless the unit holds more than
            // these locks or the other stations keep the row too long.
            if (!firstSteps || turns.elapsed() >= LockTurnsLimit() || !TDatabaseTransaction::Restart(connectionName))
                throw ERowBusy(given, true);
            TellTurnStep(TTurnStep::Afresh);
            afresh = true;
            raced = true;
            break;
        }
        if (!afresh) return found;
    }
}

bool LockRow(const QString& connectionName, const QString& table, const QString& keyColumn, qint64 key) {
    return !LockRows(connectionName, {TRowKey{table, keyColumn, key}}, true, true).isEmpty();
}

void EndKeptLooks(const QString& connectionName) {
    const auto looks = KeptLooks().find(connectionName);
    if (looks == KeptLooks().end()) return;
    EndLooks(looks->second);
    KeptLooks().erase(looks);
}
