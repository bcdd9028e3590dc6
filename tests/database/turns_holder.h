#pragma once

// Another station holding turns of rows, as a station holds them: on a
// connection of its own (made and used in a thread of its own), in a
// transaction of its own that waits for nothing, each taken by TAKETURN. It
// lets go of them all once another connection waits for the turn before its
// own (seen among the engine's running statements), when told to, or at the
// latest after `ceiling` milliseconds, whichever comes first.
#include "database/engine_status.h"
#include "database/lock_wait.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

// Whether a connection other than `looking`'s runs a statement whose text
// holds `part`, as the engine's running statements show. (The part is
// bound, so that no look of them is such a statement.)
inline bool AnotherRuns(const QSqlDatabase& looking, const QString& part) {
    QSqlQuery query(looking);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                                 "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING ?"));
    query.addBindValue(part);
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

// The text of the wait of a save for the turn before its own.
const QString kTurnBeforeWait = QStringLiteral("SELECT SLOT FROM TURNS");

class TTurnsHolder {
public:
    TTurnsHolder(const QString& station, const QList<TRowKey>& rows, int ceiling) {
        FThread = std::thread([this, station, rows, ceiling] {
            {
                QSqlDatabase db = QSqlDatabase::cloneDatabase(station, QStringLiteral("TURNS HOLDER"));
                QSqlDatabase looking = QSqlDatabase::cloneDatabase(station, QStringLiteral("TURNS LOOKER"));
                isc_db_handle attachment = db.open() && looking.open() ? AttachmentOf(db) : 0;
                const char parameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                           isc_tpb_rec_version, isc_tpb_nowait};
                ISC_STATUS_ARRAY status{};
                isc_tr_handle turns = 0;
                if (attachment != 0 &&
                    !isc_start_transaction(status, &turns, 1, &attachment, short(sizeof parameters), parameters)) {
                    for (const TRowKey& row : rows) {
                        const QByteArray take = QStringLiteral("EXECUTE PROCEDURE TAKETURN('%1', %2)")
                                                    .arg(row.table)
                                                    .arg(row.key)
                                                    .toLatin1();
                        if (isc_dsql_execute_immediate(status, &attachment, &turns, 0, take.constData(),
                                                       SQL_DIALECT_V6, nullptr))
                            break;
                        ++FTaken;
                    }
                    FHolding = true;
                    QElapsedTimer held;
                    held.start();
                    while (!FWaitedFor && !FLetGo && held.elapsed() < ceiling) {
                        FWaitedFor = AnotherRuns(looking, kTurnBeforeWait);
                        if (!FWaitedFor) QThread::msleep(2);
                    }
                    isc_rollback_transaction(status, &turns);
                }
                FHolding = true;  // (also when it could not)
                looking.close();
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("TURNS LOOKER"));
            QSqlDatabase::removeDatabase(QStringLiteral("TURNS HOLDER"));
        });
        if (!QTest::qWaitFor([this] { return FHolding.load(); }, 60000))
            ADD_FAILURE() << "the other station took no turns";
    }
    ~TTurnsHolder() {
        FLetGo = true;
        FThread.join();
    }
    TTurnsHolder(const TTurnsHolder&) = delete;
    TTurnsHolder& operator=(const TTurnsHolder&) = delete;

    // How many of the turns it took.
    int Taken() const { return FTaken; }
    // Whether another connection waited for one of its turns before it let
    // go of them.
    bool WaitedFor() const { return FWaitedFor; }
    void LetGo() { FLetGo = true; }

private:
    std::atomic<int> FTaken{0};
    std::atomic<bool> FHolding{false};
    std::atomic<bool> FWaitedFor{false};
    std::atomic<bool> FLetGo{false};
    std::thread FThread;
};
