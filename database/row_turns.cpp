#include "database/row_turns.h"

#include "database/engine_status.h"
#include "database/lock_wait.h"
#include "database/sql_identifier.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// The turns of a connection: the transaction that holds them beside the
// unit of work, on the attachment it was begun on.
struct TTurns {
    isc_db_handle attachment = 0;
    isc_tr_handle transaction = 0;
    // The database has no turns (one made before them).
    bool absent = false;
};

std::map<QString, TTurns>& Turns() {
    static std::map<QString, TTurns> turns;
    return turns;
}

std::function<void()> gTurnTaken;

// The values of a turn's statements: the row's table and key, and a turn
// (given in, or answered); the areas point at their own values, so they
// stay where they were made.
class TTurnAreas {
public:
    TTurnAreas(const QByteArray& table, qint64 key, int32_t turn) : FTable(table), FKey(key), FTurn(turn) {
        XSQLDA* in = In();
        in->version = SQLDA_VERSION1;
        in->sqln = in->sqld = turn > 0 ? 3 : 2;
        in->sqlvar[0].sqltype = SQL_TEXT + 1;
        in->sqlvar[0].sqllen = short(FTable.size());
        in->sqlvar[0].sqldata = FTable.data();
        in->sqlvar[1].sqltype = SQL_INT64 + 1;
        in->sqlvar[1].sqllen = sizeof(ISC_INT64);
        in->sqlvar[1].sqldata = reinterpret_cast<ISC_SCHAR*>(&FKey);
        in->sqlvar[2].sqltype = SQL_LONG + 1;
        in->sqlvar[2].sqllen = sizeof(ISC_LONG);
        in->sqlvar[2].sqldata = reinterpret_cast<ISC_SCHAR*>(&FTurn);
        for (int i = 0; i < 3; ++i) in->sqlvar[i].sqlind = &FNull[i];
        XSQLDA* out = Out();
        out->version = SQLDA_VERSION1;
        out->sqln = out->sqld = 1;
        out->sqlvar[0].sqltype = SQL_LONG + 1;
        out->sqlvar[0].sqllen = sizeof(ISC_LONG);
        out->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&FAnswer);
        out->sqlvar[0].sqlind = &FAnswerNull;
    }
    TTurnAreas(const TTurnAreas&) = delete;
    TTurnAreas& operator=(const TTurnAreas&) = delete;
    XSQLDA* In() { return reinterpret_cast<XSQLDA*>(FInArea); }
    XSQLDA* Out() { return reinterpret_cast<XSQLDA*>(FOutArea); }
    int32_t Answer() const { return FAnswerNull ? 0 : int32_t(FAnswer); }

private:
    alignas(XSQLDA) char FInArea[XSQLDA_LENGTH(3)] = {};
    alignas(XSQLDA) char FOutArea[XSQLDA_LENGTH(1)] = {};
    QByteArray FTable;
    ISC_INT64 FKey;
    ISC_LONG FTurn;
    ISC_LONG FAnswer = 0;
    short FNull[3] = {};
    short FAnswerNull = 0;
};

enum class TRun { Done, NotPrepared, Refused };

// Runs a statement in the turns' transaction (with an answer when asked);
// `status` says why when it was not done.
TRun Run(ISC_STATUS* status, TTurns& turns, const char* sql, TTurnAreas& areas, bool answer) {
    isc_stmt_handle statement = 0;
    TRun run = TRun::Done;
    if (isc_dsql_allocate_statement(status, &turns.attachment, &statement) ||
        isc_dsql_prepare(status, &turns.transaction, &statement, 0, sql, SQL_DIALECT_V6, nullptr)) {
        run = TRun::NotPrepared;
    } else if (answer
                   ? isc_dsql_execute2(status, &turns.transaction, &statement, SQLDA_VERSION1, areas.In(), areas.Out())
                   : isc_dsql_execute(status, &turns.transaction, &statement, SQLDA_VERSION1, areas.In())) {
        run = TRun::Refused;
    }
    ISC_STATUS_ARRAY freed{};
    if (statement != 0) isc_dsql_free_statement(freed, &statement, DSQL_drop);
    return run;
}

// Runs it bounded by what is left of the limit: raises ERowBusy when the
// bound ran out while it waited.
TRun RunBounded(const QSqlDatabase& db, ISC_STATUS* status, TTurns& turns, const char* sql, TTurnAreas& areas,
                bool answer, const TRowKey& row, qint64 left) {
    TBoundedLockWait bound(db, int(std::max<qint64>(left, 1)));
    const TRun run = Run(status, turns, sql, areas, answer);
    if (bound.Exceeded()) throw ERowBusy(row, false);
    return run;
}

// Whether another save holds the turn (written and not committed), as a
// reading transaction of its own finds it that reads no row another has
// written and not yet committed, and waits for none (a turn is never
// committed: one that is not held is not there). A look the engine refuses
// for another reason counts as held.
bool TurnHeld(TTurns& turns, TTurnAreas& areas) {
    const char parameters[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_no_rec_version,
                               isc_tpb_nowait};
    ISC_STATUS_ARRAY status{};
    isc_tr_handle look = 0;
    if (isc_start_transaction(status, &look, 1, &turns.attachment, short(sizeof parameters), parameters)) return true;
    isc_stmt_handle statement = 0;
    const bool held =
        isc_dsql_allocate_statement(status, &turns.attachment, &statement) ||
        isc_dsql_prepare(status, &look, &statement, 0,
                         "SELECT TURN FROM TURNS WHERE ROW_TABLE = ? AND ROW_KEY = ? AND TURN = ?", SQL_DIALECT_V6,
                         nullptr) ||
        isc_dsql_execute(status, &look, &statement, SQLDA_VERSION1, areas.In()) ||
        isc_dsql_fetch(status, &statement, SQLDA_VERSION1, areas.Out()) > 100;  // 100: no row
    ISC_STATUS_ARRAY ended{};
    if (statement != 0) isc_dsql_free_statement(ended, &statement, DSQL_drop);
    isc_commit_transaction(ended, &look);
    return held;
}

void EndTransaction(TTurns& turns) {
    if (turns.transaction == 0) return;
    ISC_STATUS_ARRAY status{};
    // Never committed: the turns held go, the counts stay.
    isc_rollback_transaction(status, &turns.transaction);
    turns.transaction = 0;
}

}  // namespace

bool TakeTurn(const QSqlDatabase& db, const TRowKey& row, qint64 limit) {
    const isc_db_handle attachment = AttachmentOf(db);
    if (attachment == 0) return false;
    TTurns& turns = Turns()[db.connectionName()];
    // (Those of an earlier attachment went with it.)
    if (turns.attachment != attachment) {
        turns = TTurns{};
        turns.attachment = attachment;
    }
    if (turns.absent) return false;
    QElapsedTimer waited;
    waited.start();
    ISC_STATUS_ARRAY status{};
    if (turns.transaction == 0) {
        // It reads what others committed as they commit it, and waits for
        // what they hold: a second at a time (EngineWaitParameters).
        const QByteArray parameters =
            EngineWaitParameters({isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version});
        if (isc_start_transaction(status, &turns.transaction, 1, &turns.attachment, short(parameters.size()),
                                  parameters.constData())) {
            turns.transaction = 0;
            qWarning().noquote() << QStringLiteral("No turn taken for %1: %2").arg(row.table, EngineStatusText(status));
            return false;
        }
    }
    const QByteArray table = CheckedIdentifier(row.table).toLatin1();
    TTurnAreas taking(table, row.key, 0);
    const TRun taken =
        RunBounded(db, status, turns, "EXECUTE PROCEDURE TAKETURN (?, ?)", taking, true, row, limit - waited.elapsed());
    if (taken != TRun::Done) {
        // A database made before turns has no TAKETURN.
        if (taken == TRun::NotPrepared) turns.absent = true;
        if (taken == TRun::Refused)
            qWarning().noquote() << QStringLiteral("No turn taken for %1: %2").arg(row.table, EngineStatusText(status));
        return false;
    }
    const int32_t turn = taking.Answer();
    if (gTurnTaken) gTurnTaken();
    if (turn <= 1) return false;
    // The save of the turn before holds its turn until it is done: this one
    // waits in the engine until it lets go (or it was done already, and
    // this holds that turn too, which nobody else waits for by then). Only
    // a save that found that turn still held waited for another.
    TTurnAreas before(table, row.key, turn - 1);
    const bool held = TurnHeld(turns, before);
    for (;;) {
        if (RunBounded(db, status, turns, "INSERT INTO TURNS (ROW_TABLE, ROW_KEY, TURN) VALUES (?, ?, ?)", before,
                       false, row, limit - waited.elapsed()) == TRun::Done)
            return held;
        // A wait that ended while the turn before was still held (its
        // second ran out, or that save let go of it that instant) is
        // reported as that turn being there: waited for again.
        if (!EngineCodes(status).contains(isc_unique_key_violation)) break;
    }
    qWarning().noquote()
        << QStringLiteral("The turn before of %1 not waited for: %2").arg(row.table, EngineStatusText(status));
    return true;
}

void EndTurns(const QString& connectionName) {
    const auto turns = Turns().find(connectionName);
    if (turns == Turns().end()) return;
    EndTransaction(turns->second);
}

void SetTurnTakenForTests(std::function<void()> hook) { gTurnTaken = std::move(hook); }
