// Loaded into a program (LD_PRELOAD) by the tests of a signal that comes
// while the program starts: when the program first connects to its X
// display (the application object is then being made, before any window),
// it sends itself the signal named by TAMRIX_SIGNAL_AT_DISPLAY (a number)
// and says so on standard error ("signalled at the display connection"),
// then connects as asked.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> sent{false};

void SignalOnce() {
    if (sent.exchange(true)) return;
    const char* number = getenv("TAMRIX_SIGNAL_AT_DISPLAY");
    const int signal = number ? atoi(number) : 0;
    if (signal <= 0) return;
    std::fputs("signalled at the display connection\n", stderr);
    std::fflush(stderr);
    kill(getpid(), signal);
}

}  // namespace

extern "C" {

struct xcb_connection_t;
struct xcb_auth_info_t;
struct _XDisplay;

xcb_connection_t* xcb_connect(const char* display, int* screen) {
    SignalOnce();
    using Function = xcb_connection_t* (*)(const char*, int*);
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, "xcb_connect"))(display, screen);
}

xcb_connection_t* xcb_connect_to_display_with_auth_info(const char* display, xcb_auth_info_t* auth, int* screen) {
    SignalOnce();
    using Function = xcb_connection_t* (*)(const char*, xcb_auth_info_t*, int*);
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, "xcb_connect_to_display_with_auth_info"))(display, auth, screen);
}

_XDisplay* XOpenDisplay(const char* display) {
    SignalOnce();
    using Function = _XDisplay* (*)(const char*);
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, "XOpenDisplay"))(display);
}
}
