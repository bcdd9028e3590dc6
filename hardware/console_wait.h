#pragma once

#include "core/date_time.h"

#include <cstdint>

// Console waits are busy polls against the millisecond tick count.
template <class Done>
bool WaitUntil(int64_t ms, Done done) {
    const int64_t start = TickCount();
    for (;;) {
        if (done()) return true;
        if (TickCount() - start >= ms) return false;
    }
}

inline void WaitMs(int64_t ms) {
    WaitUntil(ms, [] { return false; });
}
