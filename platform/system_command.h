#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Runs one of the system's tools with an argument list (never through a
// shell) and waits for it. Returns the exit code, or -1 when the tool could
// not be started or did not finish; `output` receives what it wrote to its
// error and standard output (or the reason it did not run).
int RunSystemCommand(const QString& program, const QStringList& arguments, QString* output);

// Tests put a recorder in place of the system's tools; an empty function
// restores them.
using SystemCommandRunner = std::function<int(const QString& program, const QStringList& arguments, QString* output)>;
void SetSystemCommandRunner(SystemCommandRunner runner);
