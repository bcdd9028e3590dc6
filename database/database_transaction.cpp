#include "database/database_transaction.h"

#include "core/tamrix_error.h"
#include "database/kept_statements.h"
#include "database/row_turns.h"
#include "database/save_refusal.h"

#include <QHash>
#include <QSqlError>

namespace {
// Open units of work by connection name, with their nesting depth.
QHash<QString, int>& OpenUnits() {
    static QHash<QString, int> units;
    return units;
}

// The transaction each open unit runs in now, by connection name: a number
// of its own for each one begun (also afresh).
QHash<QString, quint64>& UnitTransactions() {
    static QHash<QString, quint64> transactions;
    return transactions;
}
quint64 gRestarts = 0;

void NewUnitTransaction(const QString& connectionName) {
    static quint64 last = 0;
    UnitTransactions()[connectionName] = ++last;
}
}  // namespace

TDatabaseTransaction::TDatabaseTransaction(const QString& connectionName) : FConnection(connectionName) {
    int& depth = OpenUnits()[FConnection];
    if (depth > 0) {
        ++depth;
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (!db.isOpen()) {
        OpenUnits().remove(FConnection);
        throw ETAMRIXERROR(QStringLiteral("The database is not connected"));
    }
    if (!db.transaction()) {
        OpenUnits().remove(FConnection);
        throw SaveRefused(QString(), RefusalOf(db, db.lastError()));
    }
    depth = 1;
    FOutermost = true;
    NewUnitTransaction(FConnection);
}

TDatabaseTransaction::~TDatabaseTransaction() {
    if (!FOutermost) {
        if (int* depth = &OpenUnits()[FConnection]; --*depth <= 0) OpenUnits().remove(FConnection);
        return;
    }
    OpenUnits().remove(FConnection);
    UnitTransactions().remove(FConnection);
    TKeptStatements::UnitEnded(FConnection);
    if (!FDone) QSqlDatabase::database(FConnection, false).rollback();
    EndTurns(FConnection);
}

void TDatabaseTransaction::Commit() {
    if (!FOutermost || FDone) return;
    FDone = true;
    TKeptStatements::UnitEnded(FConnection);
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    const bool committed = db.commit();
    const TEngineRefusal refusal = committed ? TEngineRefusal() : RefusalOf(db, db.lastError());
    if (!committed) db.rollback();
    // The next save of the rows goes on once this one is done (and sees
    // what it stored); a station whose work takes no turns (an import) that
    // waits for the rows meets this commit as soon as that save.
    EndTurns(FConnection);
    if (!committed) throw SaveRefused(QString(), refusal);
}

bool TDatabaseTransaction::Active(const QString& connectionName) { return OpenUnits().value(connectionName) > 0; }

bool TDatabaseTransaction::Alone(const QString& connectionName) { return OpenUnits().value(connectionName) == 1; }

quint64 TDatabaseTransaction::Transaction(const QString& connectionName) {
    return UnitTransactions().value(connectionName, 0);
}

bool TDatabaseTransaction::Restart(const QString& connectionName) {
    if (!Alone(connectionName)) return false;
    ++gRestarts;
    TKeptStatements::UnitEnded(connectionName);
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.rollback();
    NewUnitTransaction(connectionName);
    // (The outermost unit then finds nothing to roll back.)
    if (!db.transaction()) throw SaveRefused(QString(), RefusalOf(db, db.lastError()));
    return true;
}

quint64 TDatabaseTransaction::Restarts() { return gRestarts; }

TStatementTransaction::TStatementTransaction(const QSqlDatabase& db, const QString& what) : FDb(db), FWhat(what) {
    if (!FDb.isOpen()) throw ETAMRIXERROR(QStringLiteral("The database is not connected"));
    if (TDatabaseTransaction::Active(FDb.connectionName())) return;
    if (!FDb.transaction()) Fail(RefusalOf(FDb, FDb.lastError()));
    FOwn = true;
}

TStatementTransaction::~TStatementTransaction() {
    if (FOwn && !FDone) FDb.rollback();
}

void TStatementTransaction::Commit() {
    if (!FOwn || FDone) return;
    FDone = true;
    if (!FDb.commit()) {
        const TEngineRefusal refusal = RefusalOf(FDb, FDb.lastError());
        FDb.rollback();
        throw EEngineRefused(FWhat + QStringLiteral(": ") + refusal.text, refusal);
    }
}

void TStatementTransaction::Fail(const TEngineRefusal& refusal) {
    if (FOwn && !FDone) {
        FDone = true;
        FDb.rollback();
    }
    throw EEngineRefused(FWhat + QStringLiteral(": ") + refusal.text, refusal);
}
