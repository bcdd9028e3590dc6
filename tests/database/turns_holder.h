#pragma once

// Another station holding turns of rows, as a station holds them: on a
// connection of its own (made and used in a thread of its own), in a
// transaction of its own that waits for nothing, each taken by TAKETURN. It
// lets go of them all when told to, at the latest after `ceiling`
// milliseconds, and (`whenWaitedFor`) as soon as another connection waits
// for the turn before its own (seen among the engine's running statements),
// whichever comes first. One that does not let go when waited for holds
// its turns until it is dropped (or its ceiling), so that a save that waits
// for one of them runs to its bound.
#include "helpers/running_statements.h"

#include "database/engine_status.h"
#include "database/lock_wait.h"
#include "database/row_turns.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

// The text of the wait of a save for the turn before its own.
const QString kTurnBeforeWait = QStringLiteral("SELECT SLOT FROM TURNS");

class TTurnsHolder {
public:
    TTurnsHolder(const QString& station, const QList<TRowKey>& rows, int ceiling, bool whenWaitedFor = true) {
        FThread = std::thread([this, station, rows, ceiling, whenWaitedFor] {
            // (Each holder's connections have names of their own, as two
            // may hold turns at once.)
            const QString name = QStringLiteral("TURNS HOLDER %1").arg(quintptr(this));
            const QString lookingName = QStringLiteral("TURNS LOOKER %1").arg(quintptr(this));
            {
                QSqlDatabase db = QSqlDatabase::cloneDatabase(station, name);
                QSqlDatabase looking = QSqlDatabase::cloneDatabase(station, lookingName);
                isc_db_handle attachment = db.open() && looking.open() ? AttachmentOf(db) : 0;
                const QByteArray parameters = HoldingParameters();
                ISC_STATUS_ARRAY status{};
                isc_tr_handle turns = 0;
                if (attachment != 0 && !isc_start_transaction(status, &turns, 1, &attachment,
                                                              short(parameters.size()), parameters.constData())) {
                    for (const TRowKey& row : rows) {
                        const QByteArray take = QStringLiteral("EXECUTE PROCEDURE TAKETURN('%1', %2)")
                                                    .arg(row.table)
                                                    .arg(row.key)
                                                    .toLatin1();
                        // The turn and its slot: no slot (NULL) is no turn.
                        ISC_INT64 answers[2] = {};
                        short nulls[2] = {};
                        alignas(XSQLDA) char area[XSQLDA_LENGTH(2)] = {};
                        XSQLDA* out = reinterpret_cast<XSQLDA*>(area);
                        out->version = SQLDA_VERSION1;
                        out->sqln = out->sqld = 2;
                        for (int i = 0; i < 2; ++i) {
                            out->sqlvar[i].sqltype = SQL_INT64 + 1;
                            out->sqlvar[i].sqllen = sizeof(ISC_INT64);
                            out->sqlvar[i].sqldata = reinterpret_cast<ISC_SCHAR*>(&answers[i]);
                            out->sqlvar[i].sqlind = &nulls[i];
                        }
                        if (isc_dsql_exec_immed2(status, &attachment, &turns, 0, take.constData(), SQL_DIALECT_V6,
                                                 nullptr, out))
                            break;
                        if (nulls[1] == 0) ++FTaken;
                    }
                    FHolding = true;
                    QElapsedTimer held;
                    held.start();
                    while (!FWaitedFor && !FLetGo && held.elapsed() < ceiling) {
                        if (whenWaitedFor) FWaitedFor = AnotherRuns(looking, kTurnBeforeWait);
                        if (!FWaitedFor) QThread::msleep(2);
                    }
                    isc_rollback_transaction(status, &turns);
                }
                FHolding = true;  // (also when it could not)
                looking.close();
                db.close();
            }
            QSqlDatabase::removeDatabase(lookingName);
            QSqlDatabase::removeDatabase(name);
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

    // How many turns it took (those given a slot).
    int Taken() const { return FTaken; }
    // Whether another connection waited for one of its turns before it let
    // go of them (never seen by one that does not let go when waited for).
    bool WaitedFor() const { return FWaitedFor; }
    void LetGo() { FLetGo = true; }

private:
    std::atomic<int> FTaken{0};
    std::atomic<bool> FHolding{false};
    std::atomic<bool> FWaitedFor{false};
    std::atomic<bool> FLetGo{false};
    std::thread FThread;
};
