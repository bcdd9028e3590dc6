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
