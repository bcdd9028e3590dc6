#pragma once

#include "core/dll_server.h"

#include <cstdint>

// Entries that serve several module names on one shared server object (the
// pattern stimulus variants, the full-field stimulus models) select their
// variant for the length of one call. The previous selection comes back when
// the call returns (also by an exception), so a nested call that reaches the
// same server through another entry cannot change the selection under the
// outer call.
template <typename Selection>
int32_t ForwardWithSelection(TDLLSERVER& server, Selection& current, const Selection& wanted, intptr_t user,
                             int32_t command, intptr_t x, intptr_t y) {
    struct Restore {
        Selection& target;
        Selection saved;
        ~Restore() { target = saved; }
    } restore{current, current};
    current = wanted;
    return server.Dispatch(user, command, x, y);
}
