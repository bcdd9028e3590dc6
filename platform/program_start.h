#pragma once

#include <QString>
#include <QStringList>

// Outside programs are started with an argument list, never through a shell.

// Splits a parameter text into arguments the way a command line does: blanks
// and tabs separate arguments, double quotes group blanks into one argument
// (the quotes themselves are dropped; "" inside quotes gives one quote).
QStringList SplitCommandLine(const QString& parameters);

// Starts the program detached with the arguments. On failure returns false and
// puts the system's message into errorText (when given).
bool StartProgram(const QString& program, const QStringList& arguments, QString* errorText = nullptr);
