#pragma once

#include "database/save_refusal.h"

#include <QSqlDatabase>
#include <QString>

// A unit of work on one connection: everything done on the connection from
// its start until Commit is one database transaction, so a save that makes a
// row, writes its fields and stores its files lands whole or not at all.
// Units nest: an inner unit joins the outer one and only the outermost
// commits. Leaving a unit without Commit rolls the whole transaction back.
// The statements kept for the unit (TKeptStatements) end with its
// transaction, and the turns taken for it (TakeTurn) once it has ended.
// Main thread only.
class TDatabaseTransaction {
public:
    // Begins the transaction (or joins an open unit). Raises ETAMRIXERROR
    // when the connection is closed, ESaveRefused when the engine refuses.
    explicit TDatabaseTransaction(const QString& connectionName);
    ~TDatabaseTransaction();
    TDatabaseTransaction(const TDatabaseTransaction&) = delete;
    TDatabaseTransaction& operator=(const TDatabaseTransaction&) = delete;

    // Commits when this is the outermost unit. Raises ESaveRefused when the
    // engine refuses the commit; everything is rolled back then.
    void Commit();

    // Whether a unit of work is open on the connection.
    static bool Active(const QString& connectionName);
    // Whether a unit of work is open on the connection and no inner one
    // joins it (it may begin afresh).
    static bool Alone(const QString& connectionName);
    // Which transaction the unit open on the connection runs in (a number of
    // its own, new when it begins afresh); 0 when no unit is open.
    static quint64 Transaction(const QString& connectionName);
    // Rolls back the transaction of the unit open on the connection and
    // begins a fresh one for it, when that unit is not joined by inner ones
    // (a unit inside another, an import's, is never begun afresh): for a
    // unit whose first step found that the engine needs a newer view of the
    // database (another station's change committed since the unit began).
    // False when it cannot. Raises ESaveRefused when the engine refuses to
    // begin (no unit is open then: its owner's end does nothing more).
    static bool Restart(const QString& connectionName);
    // How many units have begun afresh (Restart) in this program (for the
    // tests).
    static quint64 Restarts();

private:
    QString FConnection;
    bool FOutermost = false;
    bool FDone = false;
};

// The transaction of one statement or one short series of statements: its
// own transaction, committed by Commit, unless a unit of work is open on the
// connection, which then carries the statements (and commits them itself).
class TStatementTransaction {
public:
    // `what` begins the error texts ("Cannot read SUBJECTS"). Raises
    // ETAMRIXERROR when the connection is closed, EEngineRefused when the
    // engine refuses.
    TStatementTransaction(const QSqlDatabase& db, const QString& what);
    ~TStatementTransaction();
    TStatementTransaction(const TStatementTransaction&) = delete;
    TStatementTransaction& operator=(const TStatementTransaction&) = delete;

    // Raises EEngineRefused when the commit fails (rolled back then).
    void Commit();
    // Raises EEngineRefused with `what` and the engine's text, after rolling
    // the own transaction back.
    [[noreturn]] void Fail(const TEngineRefusal& refusal);

private:
    QSqlDatabase FDb;
    QString FWhat;
    bool FOwn = false;
    bool FDone = false;
};
