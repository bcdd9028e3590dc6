/*
 * Caches each moment's tests by patient number, reading them through the given function only the
 * first time that moment's milliseconds are asked for.
 */
#include "database/exchange/moment_patients.h"

#include "database/exchange/moment.h"

TMomentPatients::TMomentPatients(TReadTests tests) : FReadTests(std::move(tests)) {}

QList<double> TMomentPatients::Tests(double moment, int32_t number) {
    int64_t ms = 0;
    MomentMilliseconds(moment, ms);
    auto at = FAt.find(ms);
    if (at == FAt.end()) {
        // Inserted even without a reader, so an empty moment is not read again.
        at = FAt.insert(ms, {});
        if (FReadTests)
            for (const auto& [patient, test] : FReadTests(moment)) (*at)[patient] << test;
    }
    return at->value(number);
}
