#pragma once

#include <QFileDevice>

// Files that hold patients' data or a password (the database and its
// backups, report documents, exports, the local settings file) are readable
// and writable by their owner only: mode 0600.
constexpr QFileDevice::Permissions kPrivateFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Opens the file for writing and gives it mode 0600, also when it replaces
// a file of another mode (a QSaveFile: the new file under its temporary
// name). A file that the opening makes is 0600 from the start: a plain file
// is made with that mode; a save file, which takes no mode, under an
// owner-only umask for the moment of its opening. False, with the file
// closed, when either fails.
bool OpenPrivateFile(QFileDevice& file, QIODevice::OpenMode mode = QIODevice::WriteOnly);
