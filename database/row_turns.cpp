#include "database/row_turns.h"

#include "database/engine_status.h"
#include "database/lock_wait.h"
#include "database/sql_identifier.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <utility>

namespace {

// The turns of a connection, on the attachment they were taken on: the
// transaction that holds them beside the unit of work, the rows they are
// of, and the statements, each prepared once.
struct TTurns {
    isc_db_handle attachment = 0;
    isc_tr_handle holding = 0;
    QList<TRowKey> held;
    std::map<QByteArray, isc_stmt_handle> statements;
    // The database has no turns (one made before them).
    bool absent = false;
};

std::map<QString, TTurns>& Turns() {
    static std::map<QString, TTurns> turns;
    return turns;
}

std::function<void(TTurnStep)> gTurnStep;

// The values of a turns' statement: a text (a row's table) when given, then
// numbers; `answers` numbers answered. The areas point at their own
// values, so they stay where they were made.
class TTurnAreas {
public:
    TTurnAreas(std::optional<QByteArray> text, std::vector<qint64> numbers, int answers = 1)
        : FText(text.value_or(QByteArray())), FNumbers(std::move(numbers)), FAnswers(size_t(answers), 0),
          FAnswerNulls(size_t(answers), 0) {
        const int inputs = (text ? 1 : 0) + int(FNumbers.size());
        FNulls.assign(size_t(inputs), 0);
        FIn.reset(new char[XSQLDA_LENGTH(inputs)]());
        FOut.reset(new char[XSQLDA_LENGTH(answers)]());
        XSQLDA* in = In();
        in->version = SQLDA_VERSION1;
        in->sqln = in->sqld = short(inputs);
        int i = 0;
        if (text) {
            in->sqlvar[0].sqltype = SQL_TEXT + 1;
            in->sqlvar[0].sqllen = short(FText.size());
            in->sqlvar[0].sqldata = FText.data();
            in->sqlvar[0].sqlind = &FNulls[0];
            i = 1;
        }
        for (qint64& number : FNumbers) Number(in->sqlvar[i], number, FNulls[size_t(i)]), ++i;
        XSQLDA* out = Out();
        out->version = SQLDA_VERSION1;
        out->sqln = out->sqld = short(answers);
        for (int a = 0; a < answers; ++a) Number(out->sqlvar[a], FAnswers[size_t(a)], FAnswerNulls[size_t(a)]);
    }
    TTurnAreas(const TTurnAreas&) = delete;
    TTurnAreas& operator=(const TTurnAreas&) = delete;
    XSQLDA* In() { return reinterpret_cast<XSQLDA*>(FIn.get()); }
    XSQLDA* Out() { return reinterpret_cast<XSQLDA*>(FOut.get()); }
    qint64 Answer(int i = 0) const { return FAnswerNulls[size_t(i)] ? 0 : FAnswers[size_t(i)]; }
    bool Null(int i) const { return FAnswerNulls[size_t(i)] != 0; }

private:
    static void Number(XSQLVAR& var, qint64& value, short& null) {
        var.sqltype = SQL_INT64 + 1;
        var.sqllen = sizeof(ISC_INT64);
        var.sqldata = reinterpret_cast<ISC_SCHAR*>(&value);
        var.sqlind = &null;
    }
    QByteArray FText;
    std::vector<qint64> FNumbers;
    std::vector<qint64> FAnswers;
    std::vector<short> FAnswerNulls;
    std::vector<short> FNulls;
    std::unique_ptr<char[]> FIn;
    std::unique_ptr<char[]> FOut;
};

enum class TRun { Done, NotPrepared, Refused };

// Runs a statement of one answer (a procedure's, or a singleton select's)
// in the transaction, prepared the first time its text runs on the
// attachment; `status` says why when it was not done.
TRun Run(ISC_STATUS* status, TTurns& turns, isc_tr_handle& transaction, const QByteArray& sql, TTurnAreas& areas) {
    isc_stmt_handle& statement = turns.statements[sql];
    if (statement == 0 && (isc_dsql_allocate_statement(status, &turns.attachment, &statement) ||
                           isc_dsql_prepare(status, &transaction, &statement, 0, sql.constData(), SQL_DIALECT_V6,
                                            nullptr))) {
        ISC_STATUS_ARRAY freed{};
        if (statement != 0) isc_dsql_free_statement(freed, &statement, DSQL_drop);
        turns.statements.erase(sql);
        return TRun::NotPrepared;
    }
    if (isc_dsql_execute2(status, &transaction, &statement, SQLDA_VERSION1, areas.In(), areas.Out()))
        return TRun::Refused;
    return TRun::Done;
}

// Begins a transaction of the turns on the attachment: false (said in the
// log) when the engine refuses.
bool Begin(TTurns& turns, isc_tr_handle& transaction, const QByteArray& parameters, const TRowKey& row) {
    ISC_STATUS_ARRAY status{};
    if (!isc_start_transaction(status, &transaction, 1, &turns.attachment, short(parameters.size()),
                               parameters.constData()))
        return true;
    transaction = 0;
    qWarning().noquote() << QStringLiteral("No turn taken for %1: %2").arg(row.table, EngineStatusText(status));
    return false;
}

// Whether another station holds the row, or a turn of it (turns are never
// committed: one that is there is in use), as the look finds them. None
// when the database has no turns, or the look is refused otherwise.
TTurn Look(TTurns& turns, const TRowKey& row, const QByteArray& table) {
    isc_tr_handle look = 0;
    if (!Begin(turns, look, LookParameters(false), row)) return TTurn::None;
    TTurnAreas areas(table, {row.key, row.key});
    ISC_STATUS_ARRAY status{};
    const TRun run = Run(status, turns, look,
                         QStringLiteral("SELECT (SELECT COUNT(*) FROM TURNS WHERE ROW_TABLE = ? AND ROW_KEY = ?) + "
                                        "(SELECT COUNT(*) FROM %1 WHERE %2 = ?) FROM RDB$DATABASE")
                             .arg(row.table, row.keyColumn)
                             .toLatin1(),
                         areas);
    ISC_STATUS_ARRAY ended{};
    isc_commit_transaction(ended, &look);
    if (run == TRun::Done) return TTurn::Free;
    // A database made before turns has no TURNS.
    if (run == TRun::NotPrepared) {
        turns.absent = true;
        return TTurn::None;
    }
    if (HeldByAnother(EngineCodes(status))) return TTurn::Waited;
    qWarning().noquote() << QStringLiteral("No turn taken for %1: %2").arg(row.table, EngineStatusText(status));
    return TTurn::None;
}

// The slot of the turn of the row that came last before `turn`, as the
// slots say, committed (read in the holding, which waits for none): -1 when
// there is none (or the read is refused).
qint64 SlotBefore(TTurns& turns, const TRowKey& row, const QByteArray& table, qint64 turn) {
    TTurnAreas areas(table, {row.key, turn});
    ISC_STATUS_ARRAY status{};
    const TRun run = Run(status, turns, turns.holding,
                         "SELECT COALESCE((SELECT FIRST 1 SLOT FROM TURNS WHERE ROW_TABLE = ? AND ROW_KEY = ? AND "
                         "TURN < ? ORDER BY TURN DESC), -1) FROM RDB$DATABASE",
                         areas);
    if (run == TRun::Done) return areas.Answer();
    qWarning().noquote()
        << QStringLiteral("The turn before of %1 not found: %2").arg(row.table, EngineStatusText(status));
    return -1;
}

// Waits, at most `limit` milliseconds, until the save that holds the slot
// has let go of it; false when it still held it then.
bool WaitForSlot(const QSqlDatabase& db, TTurns& turns, const TRowKey& row, qint64 slot, qint64 limit) {
    // (It reads the slot, as the engine queues those who wait for a row,
    // until the save that holds it has let go.)
    isc_tr_handle waiting = 0;
    if (!Begin(turns, waiting, LookParameters(true), row)) return true;
    TTurnAreas areas(std::nullopt, {slot});
    ISC_STATUS_ARRAY status{};
    TBoundedLockWait bound(db, int(std::max<qint64>(limit, 1)));
    const TRun run = Run(status, turns, waiting, "SELECT SLOT FROM TURNS WHERE SLOT = ?", areas);
    const bool exceeded = bound.Exceeded();
    ISC_STATUS_ARRAY ended{};
    isc_commit_transaction(ended, &waiting);
    if (run != TRun::Done && !exceeded)
        qWarning().noquote()
            << QStringLiteral("The turn before of %1 not waited for: %2").arg(row.table, EngineStatusText(status));
    return !exceeded;
}

}  // namespace

QByteArray HoldingParameters() {
    const char parameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_nowait};
    return QByteArray(parameters, sizeof parameters);
}

TTurn TakeTurn(const QSqlDatabase& db, const TRowKey& given, qint64 limit, bool raced) {
    const isc_db_handle attachment = AttachmentOf(db);
    if (attachment == 0) return TTurn::None;
    TTurns& turns = Turns()[db.connectionName()];
    // (Those of an earlier attachment went with it, statements and all.)
    if (turns.attachment != attachment) {
        turns = TTurns{};
        turns.attachment = attachment;
    }
    const TRowKey row{CheckedIdentifier(given.table), CheckedIdentifier(given.keyColumn), given.key};
    // A turn of the row this unit holds already has been waited for.
    if (turns.absent || turns.held.contains(row)) return TTurn::None;
    QElapsedTimer waited;
    waited.start();
    const QByteArray table = row.table.toLatin1();
    if (!raced) {
        const TTurn found = Look(turns, row, table);
        if (found != TTurn::Waited) return found;
    }

    if (turns.holding == 0 && !Begin(turns, turns.holding, HoldingParameters(), row)) return TTurn::None;
    ISC_STATUS_ARRAY status{};
    TTurnAreas taking(table, {row.key}, 2);
    const TRun taken = Run(status, turns, turns.holding, "EXECUTE PROCEDURE TAKETURN (?, ?)", taking);
    if (taken != TRun::Done) {
        // (Users that may look at the turns but not take them.)
        if (taken == TRun::NotPrepared) turns.absent = true;
        // A database made by an earlier build takes the slot its turn's
        // number picks, which another turn may hold: no turn then.
        if (taken == TRun::NotPrepared || !HeldByAnother(EngineCodes(status)))
            qWarning().noquote() << QStringLiteral("No turn taken for %1: %2").arg(row.table, EngineStatusText(status));
        return TTurn::None;
    }
    // (Every slot was taken each time it looked.)
    if (taking.Null(1)) return TTurn::None;
    turns.held << row;
    TellTurnStep(TTurnStep::Taken);
    // The save of the turn before holds its slot until it is done (which it
    // is only once the saves before it are). (A slot is never removed, so
    // the wait is for that slot alone, whatever other turns come and go
    // meanwhile.)
    const qint64 before = SlotBefore(turns, row, table, taking.Answer(0));
    if (before >= 0 && !WaitForSlot(db, turns, row, before, limit - waited.elapsed())) throw ERowBusy(row, false);
    TellTurnStep(TTurnStep::TurnBefore);
    return TTurn::Waited;
}

void EndTurns(const QString& connectionName) {
    const auto found = Turns().find(connectionName);
    if (found == Turns().end()) return;
    TTurns& turns = found->second;
    turns.held.clear();
    if (turns.holding == 0) return;
    ISC_STATUS_ARRAY status{};
    // Never committed: the turns held go with it.
    isc_rollback_transaction(status, &turns.holding);
    turns.holding = 0;
}

void SetTurnStepsForTests(std::function<void(TTurnStep)> hook) { gTurnStep = std::move(hook); }

void TellTurnStep(TTurnStep step) {
    if (gTurnStep) gTurnStep(step);
}
