#pragma once

// Quellbox, the console test and service program: shows the splash, makes
// the program folder the working folder and runs the main screen until it
// closes. With "--simulate" it runs on the simulated station instead of the
// configured console. Returns the process's exit code.
int QuellboxEntry(int argc, char** argv);
