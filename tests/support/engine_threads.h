#pragma once

// Which threads are inside the engine's client on one connection at once.
// The client serves a connection to one thread at a time as this program
// uses it: a statement of one thread run, fetched or freed while another
// thread's call on the same connection is under way is an overlap. A test
// program that includes this file (once) and is linked with its symbols
// exported (ENABLE_EXPORTS) puts its own entries of the statement and blob
// calls in front of the library's (as engine_calls.h does for others):
// each notes its thread inside the call's connection, counts an overlap
// when another thread is inside it already, and passes the call on
// unchanged. A test may have every release of a statement, or every fetch
// of a row, take longer, so that a thread let into the connection while
// another is still there meets it.
#include "tests/support/engine_entry.h"

#include <ibase.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace EngineThreads {

inline std::mutex gLock;
// The connection of each statement and of each blob open.
inline std::unordered_map<isc_stmt_handle, isc_db_handle> gStatementOf;
inline std::unordered_map<isc_blob_handle, isc_db_handle> gBlobOf;
// The threads inside a call on each connection, each with its depth.
inline std::unordered_map<isc_db_handle, std::unordered_map<std::thread::id, int>> gInside;
inline std::atomic<int64_t> gOverlaps{0};
inline std::atomic<int> gReleaseDelayMs{0};
inline std::atomic<int> gReleasing{0};  // threads in a release made slow
inline std::atomic<int> gFetchDelayUs{0};

// The library's own entry of the call.
template <typename Function>
Function Next(const char* name) {
    return EngineEntry<Function>(name);
}

// How many calls met another thread's on their connection so far.
inline int64_t Overlaps() { return gOverlaps.load(); }
// How many threads are in a release of a statement made slow.
inline int Releasing() { return gReleasing.load(); }

// Every release of a statement (closing its cursor or dropping it) takes
// this much longer, inside the connection; 0 for none.
inline void SlowReleases(std::chrono::milliseconds by) { gReleaseDelayMs = int(by.count()); }

// Every fetch of a row takes this much longer, inside the connection; 0
// for none.
inline void SlowFetches(std::chrono::microseconds by) { gFetchDelayUs = int(by.count()); }

// The calling thread inside a call on the connection, while it lasts.
class TInside {
public:
    explicit TInside(isc_db_handle connection) : FConnection(connection) {
        if (!FConnection) return;
        const std::lock_guard lock(gLock);
        auto& threads = gInside[FConnection];
        for (const auto& [thread, depth] : threads)
            if (thread != std::this_thread::get_id() && depth > 0) ++gOverlaps;
        ++threads[std::this_thread::get_id()];
    }
    ~TInside() {
        if (!FConnection) return;
        const std::lock_guard lock(gLock);
        auto& threads = gInside[FConnection];
        if (--threads[std::this_thread::get_id()] == 0) threads.erase(std::this_thread::get_id());
    }
    TInside(const TInside&) = delete;
    TInside& operator=(const TInside&) = delete;

private:
    isc_db_handle FConnection;
};

// The blob just opened or made on the connection.
inline void NoteBlob(const isc_db_handle* db, const isc_blob_handle* blob) {
    if (!db || !blob || !*blob) return;
    const std::lock_guard lock(gLock);
    gBlobOf[*blob] = *db;
}

inline isc_db_handle OfStatement(const isc_stmt_handle* statement) {
    if (!statement) return 0;
    const std::lock_guard lock(gLock);
    const auto it = gStatementOf.find(*statement);
    return it == gStatementOf.end() ? 0 : it->second;
}

inline isc_db_handle OfBlob(const isc_blob_handle* blob) {
    if (!blob) return 0;
    const std::lock_guard lock(gLock);
    const auto it = gBlobOf.find(*blob);
    return it == gBlobOf.end() ? 0 : it->second;
}

}  // namespace EngineThreads

extern "C" {

ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db, isc_stmt_handle* statement) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*, isc_stmt_handle*);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_allocate_statement");
    const EngineThreads::TInside inside(db ? *db : 0);
    const ISC_STATUS result = next(status, db, statement);
    if (db && statement && *statement) {
        const std::lock_guard lock(EngineThreads::gLock);
        EngineThreads::gStatementOf[*statement] = *db;
    }
    return result;
}

ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short option) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_free_statement");
    const EngineThreads::TInside inside(EngineThreads::OfStatement(statement));
    if (const int delay = EngineThreads::gReleaseDelayMs.load(); delay > 0) {
        ++EngineThreads::gReleasing;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        --EngineThreads::gReleasing;
    }
    return next(status, statement, option);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                       unsigned short dialect, const XSQLDA* in) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_execute");
    const EngineThreads::TInside inside(EngineThreads::OfStatement(statement));
    return next(status, transaction, statement, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                        unsigned short dialect, const XSQLDA* in, const XSQLDA* out) {
    using TCall =
        ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*, const XSQLDA*);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_execute2");
    const EngineThreads::TInside inside(EngineThreads::OfStatement(statement));
    return next(status, transaction, statement, dialect, in, out);
}

ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                     const XSQLDA* out) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, const XSQLDA*);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_fetch");
    const EngineThreads::TInside inside(EngineThreads::OfStatement(statement));
    if (const int delay = EngineThreads::gFetchDelayUs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
    return next(status, statement, dialect, out);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                        XSQLDA* out) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, XSQLDA*);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_describe");
    const EngineThreads::TInside inside(EngineThreads::OfStatement(statement));
    return next(status, statement, dialect, out);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe_bind(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                                             XSQLDA* in) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, XSQLDA*);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_describe_bind");
    const EngineThreads::TInside inside(EngineThreads::OfStatement(statement));
    return next(status, statement, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS* status, isc_stmt_handle* statement, short items,
                                        const ISC_SCHAR* item, short length, ISC_SCHAR* buffer) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, short, const ISC_SCHAR*, short, ISC_SCHAR*);
    static const TCall next = EngineThreads::Next<TCall>("isc_dsql_sql_info");
    const EngineThreads::TInside inside(EngineThreads::OfStatement(statement));
    return next(status, statement, items, item, length, buffer);
}

ISC_STATUS ISC_EXPORT isc_open_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                     isc_blob_handle* blob, ISC_QUAD* id, ISC_USHORT length, const ISC_UCHAR* bpb) {
    using TCall =
        ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*, isc_blob_handle*, ISC_QUAD*, ISC_USHORT, const ISC_UCHAR*);
    static const TCall next = EngineThreads::Next<TCall>("isc_open_blob2");
    const EngineThreads::TInside inside(db ? *db : 0);
    const ISC_STATUS result = next(status, db, transaction, blob, id, length, bpb);
    EngineThreads::NoteBlob(db, blob);
    return result;
}

ISC_STATUS ISC_EXPORT isc_create_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* transaction,
                                       isc_blob_handle* blob, ISC_QUAD* id, short length, const ISC_SCHAR* bpb) {
    using TCall =
        ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*, isc_blob_handle*, ISC_QUAD*, short, const ISC_SCHAR*);
    static const TCall next = EngineThreads::Next<TCall>("isc_create_blob2");
    const EngineThreads::TInside inside(db ? *db : 0);
    const ISC_STATUS result = next(status, db, transaction, blob, id, length, bpb);
    EngineThreads::NoteBlob(db, blob);
    return result;
}

ISC_STATUS ISC_EXPORT isc_get_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short* read,
                                      unsigned short length, ISC_SCHAR* buffer) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_blob_handle*, unsigned short*, unsigned short, ISC_SCHAR*);
    static const TCall next = EngineThreads::Next<TCall>("isc_get_segment");
    const EngineThreads::TInside inside(EngineThreads::OfBlob(blob));
    return next(status, blob, read, length, buffer);
}

ISC_STATUS ISC_EXPORT isc_put_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short length,
                                      const ISC_SCHAR* buffer) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_blob_handle*, unsigned short, const ISC_SCHAR*);
    static const TCall next = EngineThreads::Next<TCall>("isc_put_segment");
    const EngineThreads::TInside inside(EngineThreads::OfBlob(blob));
    return next(status, blob, length, buffer);
}

ISC_STATUS ISC_EXPORT isc_close_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_blob_handle*);
    static const TCall next = EngineThreads::Next<TCall>("isc_close_blob");
    const EngineThreads::TInside inside(EngineThreads::OfBlob(blob));
    return next(status, blob);
}

}  // extern "C"
