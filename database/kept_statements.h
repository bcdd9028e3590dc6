#pragma once

#include "database/save_refusal.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>

// An import writes its records through the data modules' saves, each of
// which runs its statements as a save of its own does. While a
// TKeptStatements lives for a connection, a statement run on it inside the
// unit of work open on it (TSqlStatement) is prepared the first time its
// text runs and run again for every record after that, and the looks at
// another station's hold on a row that do not wait (WaitForRow) share one
// reading transaction and their prepared statements. A statement belongs to
// the transaction of the unit it was prepared in: it is dropped when that
// transaction ends or begins afresh (TDatabaseTransaction), and prepared
// again in the next one; one that failed is dropped as well. Made and ended
// on the main thread, within the connection's life.
class TKeptStatements {
public:
    explicit TKeptStatements(const QString& connectionName);
    ~TKeptStatements();
    TKeptStatements(const TKeptStatements&) = delete;
    TKeptStatements& operator=(const TKeptStatements&) = delete;

    // Whether statements are kept on the connection.
    static bool Active(const QString& connectionName);
    // The transaction of the unit of work open on the connection ends or
    // begins afresh: the statements prepared in it are dropped.
    static void UnitEnded(const QString& connectionName);

private:
    QString FConnection;
};

// One statement on a connection: the kept one of its text while statements
// are kept for the unit of work open on the connection, else one prepared
// now and dropped at the end. Forward only.
class TSqlStatement {
public:
    TSqlStatement(const QSqlDatabase& db, const QString& sql);
    ~TSqlStatement();
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;

    // False when the engine would not prepare it (Refusal() says why).
    bool Prepared() const { return FPrepared; }
    // Runs it with the values bound by position; false when it was not
    // prepared or the engine refused (Refusal() says why).
    bool Exec(const QVariantList& values = {});
    // The query, positioned on its rows after Exec.
    QSqlQuery& Query() { return *FQuery; }
    // The engine's refusal of the last failure.
    TEngineRefusal Refusal() const;

private:
    QString FConnection;
    QString FText;
    std::unique_ptr<QSqlQuery> FQuery;
    uint64_t FUnit = 0;  // the transaction of the unit it is kept for, 0 when none
    bool FPrepared = false;
};
