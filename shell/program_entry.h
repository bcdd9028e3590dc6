#pragma once

#include <QSize>
#include <QString>

class TBackgroundForm;
class TSingleInstance;

// The main program: refuses a screen smaller than 800 x 600, lets only one
// instance run (a second start brings the first to the front and ends),
// shows the splash while the main screen loads the system, makes the program
// folder the working folder and runs the main screen. Returns the process's
// exit code.
int ProgramEntry(int argc, char** argv);

// True for a screen of at least 800 x 600 pixels.
bool ScreenSizeAccepted(const QSize& size);
// "Screen resolution must be 800*600 or greater"
QString ScreenTooSmallText();

// "Tamrix is already running on this display: it has been brought to the
// front." (written to standard output by a start that only did that)
QString AlreadyRunningText();

// False when start-up may continue (this is the only instance on this
// display, now listening); otherwise the running instance has been asked to
// come to the front (which is said on standard output), or the start lock
// could not be had, and this process must end.
bool CheckSingleInstance(TSingleInstance& instance);
