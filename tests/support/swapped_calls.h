#pragma once

#include <QString>

#include <functional>

// The system's open and write as a test needs them to go wrong, in the
// test's own process (a test program that uses these stands in front of
// the C library's calls; unarmed, every call goes through unchanged).

// Runs `swap` once, at the next opening of `path` by this process, just
// before the system opens it: whatever checked the file before finds
// something else there at the opening (a pipe, a link to a device).
void SwapBeforeNextOpen(const QString& path, std::function<void()> swap);

// Writes into files in `folder` fail with the system's `error` (ENOSPC, as
// on a full disk) until FailWritesUnder is called with an empty folder.
void FailWritesUnder(const QString& folder, int error);

// The files in `folder` lie on a disk with `room` bytes left, as a disk
// that fills does: bytes written past a file's end take the room (bytes
// written over what it holds take none) until it is used; the write that
// reaches past it takes only what fits (a short write), every later one
// fails with ENOSPC ("No space left on device"), and room asked for ahead
// (fallocate) past what is left is refused the same way, or, on a disk
// that sets no room aside (`roomAside` false), refused as a call the file
// system does not offer (EOPNOTSUPP). Until FailWritesUnder is called with
// an empty folder.
void FillDiskUnder(const QString& folder, qint64 room, bool roomAside = true);
