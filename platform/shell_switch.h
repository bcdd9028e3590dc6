#pragma once

#include <QString>

// Making the program the system's shell (the "Shell" entry of the [Boot]
// section of "SYSTEM.INI" elsewhere) or giving the shell back. This system
// has no such entry: the call changes nothing, returns false and says why in
// `error`.
bool SetSystemShell(bool restore, const QString& programPath, QString* error);
