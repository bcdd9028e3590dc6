#pragma once

#include <QString>

// The embedded Firebird engine keeps its lock files in the folder named by
// FIREBIRD_LOCK, read once when the first connection of the process is
// made. Unless the environment already names one, the program gives the
// engine a private folder of the user (mode 0700, owned by the user) under
// the system temporary folder. Call before the first connection; false and
// the reason when no private folder can be had.
bool PrepareEmbeddedEngine(QString* error = nullptr);

// The lock folder the engine uses (after PrepareEmbeddedEngine).
QString EmbeddedLockFolder();
