#pragma once

#include <QString>

// Temporary record files ("TMX*.TMP") live in a folder of their process
// inside a private per-user folder under the system temp folder: the private
// folder has mode 0700, the files 0600. The process holds an exclusive lock
// on the file "lock" in its own folder while it lives (the system frees it
// when the process ends, however it ends), so a start-up clean-up can tell
// the folders of running programs from those that a program ending badly
// left behind.
//
// The private folder is "tamrix-<uid>" in the system temp folder, used only
// when it is a real folder (not a link) of this user with mode 0700: a
// folder that another user made first, or a link, is left alone, and the
// work goes to "tamrix" in XDG_RUNTIME_DIR (when that is private) or else to
// a fresh folder of this process; the program says so once, on standard
// error. Empty only when no private folder can be had at all.
QString PrivateTempFolder();
void SetPrivateTempFolder(const QString& folder);  // tests; empty restores the default

// Whether the folder is a real folder of this user with mode 0700.
bool IsPrivateFolder(const QString& folder);
// Makes the folder (mode 0700) when it is not there; true when it is then
// private as IsPrivateFolder says.
bool MakePrivateFolder(const QString& folder);

// This process's folder inside the private folder, made and locked on first
// use (again when the private folder changes); empty when it cannot be made.
// It goes, with everything in it, when the program ends.
QString ProcessTempFolder();

// Creates a new empty file "<prefix>nnnn.TMP" in the process's folder and
// returns its path (empty on failure).
QString CreateTempFile(const QString& prefix = QStringLiteral("TMX"));

// Deletes what ended processes left in the private folder: every process
// folder whose lock is free, with the partial files its process noted there
// (TPartialFile), and loose "TMX*.TMP" files of releases that kept them
// directly in the private folder. The folder of a process that is still
// running is never touched. Failures are ignored.
void DeleteLeftoverTempFiles();
