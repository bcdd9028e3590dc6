#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP (a system shut-down, Ctrl+C, a closed terminal)
// end a program as its own Finish does. The signal handler only writes the
// signal's number into a pipe; the event loop of the main thread reads it and
// makes the call that the program installed (by default one that ends every
// running event loop, modal ones included, so the program's start-up code
// returns and closes everything as after Finish).
//
// The embedded database engine installs handlers of its own for SIGTERM and
// SIGINT when the first database of the process is attached; they shut every
// attachment down and leave the program running on dead connections. Code
// that attaches a database calls KeepTerminationSignals() after attaching, so
// that this program's handlers hold again.

// Catches the three signals from now on, before the application object
// exists (a program's entry calls it first): a signal that comes while the
// program starts is kept, and the program ends as on its own exit once the
// application is there. A signal that was ignored when the program started
// (nohup, a background job of a shell) stays ignored.
void CatchTerminationSignals();

// Catches the signals (as above, when not yet) and hands them to the event
// loop; needs the application object. `onSignal` runs on the main thread's
// event loop with the signal's number. A signal caught before this call is
// taken at once: TerminationSignal() tells it when this returns.
void InstallTerminationSignals(std::function<void(int signal)> onSignal = {});

// Puts this program's handlers back where a library replaced them. Does
// nothing while the signals are not caught (tests, libraries).
// May be called from any thread.
void KeepTerminationSignals();

// The signal that asked the program to end; 0 while none has.
int TerminationSignal();

// Runs the application's event loop, unless a signal has already asked the
// program to end (during start-up). Once a signal has ended it, every event
// loop that the closing code starts (a message box, a modal form) returns at
// once as if cancelled: the program closes without asking anything.
int RunEventLoop();
