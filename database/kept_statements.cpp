#include "database/kept_statements.h"

#include "database/database_transaction.h"
#include "database/lock_wait.h"

#include <QSqlError>

#include <map>

namespace {

// The most texts kept on one connection: a statement whose text changes
// with its values is prepared each time beyond them, as outside a run.
constexpr size_t kMostKept = 64;

struct TKept {
    int runs = 0;
    // The transaction of the unit the statements were prepared in.
    uint64_t unit = 0;
    std::map<QString, std::unique_ptr<QSqlQuery>> statements;
};

std::map<QString, TKept>& Kept() {
    static std::map<QString, TKept> kept;
    return kept;
}

// Numbers the unit transactions that statements are kept for.
uint64_t NextUnit() {
    static uint64_t last = 0;
    return ++last;
}

}  // namespace

TKeptStatements::TKeptStatements(const QString& connectionName) : FConnection(connectionName) {
    TKept& kept = Kept()[FConnection];
    if (kept.runs++ == 0) kept.unit = NextUnit();
}

TKeptStatements::~TKeptStatements() {
    const auto kept = Kept().find(FConnection);
    if (kept == Kept().end() || --kept->second.runs > 0) return;
    Kept().erase(kept);
    EndKeptLooks(FConnection);
}

bool TKeptStatements::Active(const QString& connectionName) { return Kept().count(connectionName) != 0; }

void TKeptStatements::UnitEnded(const QString& connectionName) {
    const auto kept = Kept().find(connectionName);
    if (kept == Kept().end()) return;
    kept->second.statements.clear();
    kept->second.unit = NextUnit();
}

TSqlStatement::TSqlStatement(const QSqlDatabase& db, const QString& sql)
    : FConnection(db.connectionName()), FText(sql) {
    const auto kept = Kept().find(FConnection);
    if (kept != Kept().end() && TDatabaseTransaction::Active(FConnection)) {
        FUnit = kept->second.unit;
        const auto it = kept->second.statements.find(sql);
        if (it != kept->second.statements.end()) {
            // Taken while it runs: the same text run meanwhile (within this
            // one's rows) prepares a statement of its own.
            FQuery = std::move(it->second);
            kept->second.statements.erase(it);
            FPrepared = true;
            return;
        }
    }
    FQuery = std::make_unique<QSqlQuery>(db);
    FQuery->setForwardOnly(true);
    FPrepared = FQuery->prepare(sql);
}

TSqlStatement::~TSqlStatement() {
    const bool whole = FPrepared && !FQuery->lastError().isValid();
    FQuery->finish();
    if (FUnit == 0 || !whole) return;
    const auto kept = Kept().find(FConnection);
    if (kept == Kept().end() || kept->second.unit != FUnit || kept->second.statements.size() >= kMostKept) return;
    // (One of that text already kept meanwhile stays, and this one goes.)
    kept->second.statements.try_emplace(FText, std::move(FQuery));
}

bool TSqlStatement::Exec(const QVariantList& values) {
    if (!FPrepared) return false;
    for (qsizetype i = 0; i < values.size(); ++i) FQuery->bindValue(int(i), values.at(i));
    return FQuery->exec();
}

TEngineRefusal TSqlStatement::Refusal() const {
    return RefusalOf(QSqlDatabase::database(FConnection, false), FQuery->lastError());
}
