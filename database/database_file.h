#pragma once

#include <QString>

// Database files on this computer.

// True when both names lead to the same file (links and "." or ".." parts
// resolved; two names of one existing file compare by device and inode).
bool SameDatabaseFile(const QString& a, const QString& b);

// An exclusive lock on a database file. The embedded engine holds one on
// every file it has attached, so the lock is had only while no connection
// of any program uses the file, and it keeps the engine out meanwhile.
class TDatabaseFileLock {
public:
    TDatabaseFileLock() = default;
    ~TDatabaseFileLock() { Release(); }
    TDatabaseFileLock(const TDatabaseFileLock&) = delete;
    TDatabaseFileLock& operator=(const TDatabaseFileLock&) = delete;

    // Does not wait; false when the file cannot be opened or is in use.
    bool Acquire(const QString& fileName);
    void Release();
    bool Held() const { return FHandle >= 0; }

private:
    int FHandle = -1;
};
