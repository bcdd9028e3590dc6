#pragma once

// The engine client library's own entry of a call, for a test program that
// puts an entry of its own in front of it (engine_calls.h,
// engine_threads.h) and passes the call on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

template <typename Function>
Function EngineEntry(const char* name) {
    static_assert(sizeof(Function) == sizeof(void*));
    void* entry = dlsym(RTLD_NEXT, name);
    if (!entry) {
        std::fprintf(stderr, "The engine's client has no %s\n", name);
        std::abort();
    }
    Function f;
    std::memcpy(&f, &entry, sizeof f);
    return f;
}
