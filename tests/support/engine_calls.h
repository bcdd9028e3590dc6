#pragma once

// Counts of the statements the engine's client prepares and the
// transactions it ends, for a benchmark that gives them per record and a
// test that compares them between runs. The program reaches the engine
// through the client library (libfbclient), the SQL driver's plugin among
// others: a program that includes this file (once) and is linked with its
// symbols exported (ENABLE_EXPORTS) puts its own entries of the three calls
// in front of the library's, each counting and passing the call on
// unchanged. With TAMRIX_BENCH_STATEMENTS set, every statement text
// prepared is counted by its text as well, and the most prepared ones are
// printed on request.
#include "tests/support/engine_entry.h"

#include <ibase.h>

#include <QHash>
#include <QMutex>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace EngineCalls {

inline std::atomic<int64_t> gPrepared{0};
inline std::atomic<int64_t> gEnded{0};
inline QMutex gTextsLock;
inline QHash<QString, int64_t> gTexts;
inline const bool kTexts = std::getenv("TAMRIX_BENCH_STATEMENTS") != nullptr;

// The library's own entry of the call.
template <typename Function>
Function Next(const char* name) {
    return EngineEntry<Function>(name);
}

struct TCounts {
    int64_t prepared = 0;
    int64_t ended = 0;
};
inline TCounts Now() { return {gPrepared.load(), gEnded.load()}; }

// Forgets the statement texts counted so far.
inline void ForgetTexts() {
    QMutexLocker lock(&gTextsLock);
    gTexts.clear();
}

// The statements prepared most often since the start (or since the texts
// were last forgotten), with their counts.
inline void PrintMostPrepared(int count) {
    if (!kTexts) return;
    QMutexLocker lock(&gTextsLock);
    QList<std::pair<int64_t, QString>> texts;
    for (auto it = gTexts.cbegin(); it != gTexts.cend(); ++it) texts.append({it.value(), it.key()});
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; i < std::min<int>(count, int(texts.size())); ++i)
        std::fprintf(stderr, "%8lld  %s\n", static_cast<long long>(texts.at(i).first),
                     qPrintable(texts.at(i).second.left(160)));
}

}  // namespace EngineCalls

extern "C" {

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                                       unsigned short length, const ISC_SCHAR* text, unsigned short dialect,
                                       XSQLDA* out) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*,
                                 unsigned short, XSQLDA*);
    static const TCall next = EngineCalls::Next<TCall>("isc_dsql_prepare");
    ++EngineCalls::gPrepared;
    if (EngineCalls::kTexts) {
        QMutexLocker lock(&EngineCalls::gTextsLock);
        ++EngineCalls::gTexts[length ? QString::fromUtf8(text, length) : QString::fromUtf8(text)];
    }
    return next(status, transaction, statement, length, text, dialect, out);
}

ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*);
    static const TCall next = EngineCalls::Next<TCall>("isc_commit_transaction");
    ++EngineCalls::gEnded;
    return next(status, transaction);
}

ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
    using TCall = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*);
    static const TCall next = EngineCalls::Next<TCall>("isc_rollback_transaction");
    ++EngineCalls::gEnded;
    return next(status, transaction);
}

}  // extern "C"
