#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The rows of one statement, read ahead on a thread of its own while the
// thread that takes them does other work (the copy writes the rows before
// them into another database: both sides are mostly the engine's work, on
// two files). The statement runs in the connection's open transaction, so
// the rows are those of its snapshot.
//
// Only one thread is ever inside the connection: before the taking thread
// runs a statement of its own there, Hold() waits until the reading is
// between two calls and keeps it there until the next Next(). The reading
// frees its statement before it leaves the connection after its last row,
// so that neither Hold() nor the end of the rows lets the taking thread in
// while the statement is being released. Apart from that the connection is
// left to the reading thread until the reader is destroyed, which stops
// the reading and waits for it.
class TReadAhead {
public:
    // Runs `sql` on `db` and reads the first `columns` values of each row.
    TReadAhead(const QSqlDatabase& db, const QString& sql, int columns);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next row's values; false after the last row, or when the
    // statement failed (Failure()).
    bool Next(QVariantList& row);
    // Keeps the reading out of the connection until the next Next().
    void Hold();
    // Empty unless the statement failed: the engine's words, as
    // SqlErrorText gives them. Read once Next() returned false.
    QString Failure() const;

private:
    void Read();

    const QSqlDatabase FDb;
    const QString FSql;
    const int FColumns;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    // Rows read and not yet taken, a batch at a time.
    std::deque<QList<QVariantList>> FBatches;
    QList<QVariantList> FTaking;
    qsizetype FTaken = 0;
    bool FEnded = false;     // the reading thread read its last row (or failed)
    bool FStopping = false;  // the reader is being destroyed
    bool FHeld = false;      // kept out of the connection (Hold)
    bool FInside = false;    // the reading thread is in the connection
    QString FFailure;
    std::thread FThread;
};
