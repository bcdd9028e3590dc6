#include "database/exchange/read_ahead.h"

#include "database/exchange/record_identity.h"

#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace {

// Read ahead at most this many batches, each of at most so many rows or
// bytes of values (a stored test file counts by its size).
constexpr size_t kBatchesAhead = 4;
constexpr qsizetype kBatchRows = 256;
constexpr qsizetype kBatchBytes = 4 * 1024 * 1024;

qsizetype Bytes(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    case QMetaType::QString:
        return 2 * value.toString().size();
    default:
        return 16;
    }
}

}  // namespace

TReadAhead::TReadAhead(const QSqlDatabase& db, const QString& sql, int columns)
    : FDb(db), FSql(sql), FColumns(columns), FThread([this] { Read(); }) {}

TReadAhead::~TReadAhead() {
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TReadAhead::Read() {
    // Made, run and freed only while inside the connection (FInside).
    std::optional<QSqlQuery> query;
    bool executed = false;
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [this] { return FStopping || (!FHeld && FBatches.size() < kBatchesAhead); });
            if (FStopping) break;
            FInside = true;
        }
        QList<QVariantList> batch;
        bool ended = false;
        if (!executed) {
            executed = true;
            query.emplace(FDb);
            query->setForwardOnly(true);
            ended = !query->exec(FSql);
        }
        for (qsizetype bytes = 0; !ended && batch.size() < kBatchRows && bytes < kBatchBytes;) {
            if (!query->next()) {
                ended = true;
                break;
            }
            QVariantList row;
            row.reserve(FColumns);
            for (int i = 0; i < FColumns; ++i) {
                row << query->value(i);
                bytes += Bytes(row.last());
            }
            batch << std::move(row);
        }
        QString failure;
        if (ended) {
            // The statement is freed before the connection is left to the
            // taking thread: no call of this thread may meet one of its.
            if (query->lastError().isValid()) failure = SqlErrorText(query->lastError());
            query->finish();
            query.reset();
        }
        {
            const std::lock_guard lock(FMutex);
            FInside = false;
            if (!batch.isEmpty()) FBatches.push_back(std::move(batch));
            if (ended) {
                FEnded = true;
                FFailure = failure;
            }
        }
        FChanged.notify_all();
        if (ended) break;
    }
    // Stopped before its last row: the taking thread is in the destructor,
    // waiting for this one, and out of the connection.
    if (query) query->finish();
}

bool TReadAhead::Next(QVariantList& row) {
    if (FTaken == FTaking.size()) {
        std::unique_lock lock(FMutex);
        FHeld = false;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return !FBatches.empty() || FEnded; });
        if (FBatches.empty()) return false;
        FTaking = std::move(FBatches.front());
        FBatches.pop_front();
        FTaken = 0;
        lock.unlock();
        FChanged.notify_all();
    }
    row = std::move(FTaking[FTaken++]);
    return true;
}

void TReadAhead::Hold() {
    std::unique_lock lock(FMutex);
    FHeld = true;
    FChanged.wait(lock, [this] { return !FInside; });
}

QString TReadAhead::Failure() const {
    const std::lock_guard lock(FMutex);
    return FFailure;
}
