#pragma once

#include <QString>
#include <QStringList>

// The tests that Tamrix kept without the save question when a signal ended
// it, told once at its next start: one line per test in KEPTTEST.TXT of the
// program folder, added when the test is stored and taken (read and
// removed) at the start that tells them.

// The note's file.
QString KeptTestsNoteFile();
// Adds a line (the file is written whole beside the old one and put in
// its place). False and why when it cannot be written.
bool AddKeptTestNote(const QString& line, QString* error = nullptr);
// The lines noted since the last take, oldest first; the file is removed.
// Nothing when there is no note.
QStringList TakeKeptTestNotes();
