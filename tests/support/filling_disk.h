#pragma once

#include "support/test_support.h"

#include <QString>

#include <memory>
#include <string>

// A folder on a disk that takes `room` more bytes (the real one up to a page
// more) and then refuses the rest,
// as a disk that fills does: part of a write taken, the rest refused with
// "No space left on device".
//
// Two kinds: a small real file system (a tmpfs of its own, mounted in the
// test program's own mount namespace, so that nothing outside the test sees
// it), where the test may mount one; and a stand-in
// that counts the bytes written into the folder and makes the system's own
// write fall short at the room's end (FillDiskUnder), which every test can
// use. A test runs its case on both; the real one is skipped with the
// reason where mounting is not allowed.
enum class TDiskKind { SmallFileSystem, StandIn };

class TFillingDisk {
public:
    TFillingDisk(TDiskKind kind, qint64 room);
    ~TFillingDisk();
    TFillingDisk(const TFillingDisk&) = delete;
    TFillingDisk& operator=(const TFillingDisk&) = delete;

    // Whether the disk is there; else why not (`Why`).
    bool Ready() const { return why_.isEmpty(); }
    QString Why() const { return why_; }
    QString Path() const { return path_; }
    QString File(const QString& name) const { return path_ + QLatin1Char('/') + name; }
    // Writes a file onto it before it fills (the room is taken after).
    void Put(const QString& name, const QByteArray& bytes) const;
    // What stands in the folder, hidden files too, the filler aside.
    QStringList Names() const;

private:
    TDiskKind kind_;
    qint64 room_;
    TestFolder base_;
    QString path_;
    QString why_;
    bool mounted_ = false;
};

// Puts the test program into a mount namespace of its own, whose mounts
// nothing outside it sees: once, at its start, before any thread is there
// (a namespace made later holds only the thread that made it). Empty when
// it is there, else why the test may not mount here.
QString OwnMountNamespace();

// The name of a kind, for parameterised tests.
std::string DiskKindName(TDiskKind kind);
