#include "database/lock_wait.h"

#include "core/tamrix_error.h"
#include "database/database_transaction.h"
#include "database/sql_identifier.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <ibase.h>

namespace {
constexpr int kDefaultLimitMs = 2000;
std::atomic<int> gLimitMs{kDefaultLimitMs};

// The attachment behind a QIBASE connection; 0 when there is none.
isc_db_handle AttachmentOf(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver()) return 0;
    const QVariant handle = db.driver()->handle();
    isc_db_handle attachment = 0;
    if (handle.isValid() && handle.metaType().sizeOf() == sizeof attachment)
        std::memcpy(&attachment, handle.constData(), sizeof attachment);
    return attachment;
}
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

TBoundedLockWait::TBoundedLockWait(const QSqlDatabase& db) : FHandle(AttachmentOf(db)) {
    if (FHandle != 0)
        FWatch = TWatcher::Instance().Add(FHandle, std::chrono::steady_clock::now() +
                                                       std::chrono::milliseconds(LockWaitLimit()));
}

TBoundedLockWait::~TBoundedLockWait() { Exceeded(); }

bool TBoundedLockWait::Exceeded() {
    if (FWatch != 0 && !FEnded) {
        FEnded = true;
        FCancelled = TWatcher::Instance().Remove(FWatch);
        if (FCancelled) {
            // A cancel that came as the statement was ending waits for the
            // next call on the connection: a harmless question takes it.
            isc_db_handle handle = FHandle;
            ISC_STATUS_ARRAY status{};
            char item = isc_info_page_size;
            char answer[16] = {};
            isc_database_info(status, &handle, 1, &item, short(sizeof answer), answer);
        }
    }
    return FCancelled;
}

bool LockRow(const QString& connectionName, const QString& table, const QString& keyColumn, qint64 key) {
    const QString name = CheckedIdentifier(table);
    const QString column = CheckedIdentifier(keyColumn);
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // A lock outside a unit of work would end with its statement.
    if (!TDatabaseTransaction::Active(connectionName))
        throw ETAMRIXERROR(QStringLiteral("Cannot lock ") + name + QStringLiteral(": no unit of work is open"));
    QString error;
    bool found = false;
    bool exceeded = false;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ? WITH LOCK").arg(column, name))) {
            error = query.lastError().text();
        } else {
            query.addBindValue(key);
            TBoundedLockWait bound(db);
            // The row is locked as it is fetched.
            if (!query.exec()) {
                error = query.lastError().text();
            } else {
                found = query.next();
                if (!found && query.lastError().isValid()) error = query.lastError().text();
            }
            exceeded = bound.Exceeded();
        }
        query.finish();
    }
    if (exceeded) throw ETAMRIXERROR(BusyText(name));
    if (!error.isEmpty()) throw ETAMRIXERROR(QStringLiteral("Cannot save ") + name + QStringLiteral(": ") + error);
    return found;
}
