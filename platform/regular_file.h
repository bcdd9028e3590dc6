#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The files the programs read from their folder, or from where their
// settings point (firmware, the database template, the logo, pictures and
// icons, sounds, settings, stimulus, filter and calibration files), are
// regular files or refused. A pipe, a device, a socket or a folder at the
// name, or at the end of its links, is refused before it is opened (opening
// a pipe waits for a writer; opening a device may act on it), and what is
// opened is checked again, so that nothing put in its place meanwhile is
// read. No caller reads more than a bound it gives.

enum class TFileCheck {
    Regular,     // a regular file (itself or at the end of its links)
    Missing,     // nothing there, or a link that leads nowhere
    Refused,     // something that is not a file, links in a loop, a file past the bound
    Unreadable,  // something that cannot be reached, opened or read (its rights, the disk)
};

// What stands at `path`. Where it is not a regular file, `why` says so in
// the program's words, to follow the file's name: "it does not exist", "it
// is a pipe, not a file", "its link leads to the device /dev/zero, not to a
// file", "its links go round in a loop", "it cannot be reached: Permission
// denied".
TFileCheck CheckRegularFile(const QString& path, QString* why);

// What stands at `path`, at the end of its links, as the program names it:
// "file", "folder", "pipe", "device", "socket" or "special file"; empty,
// with the system's error number in `error`, where nothing can be reached.
QString FileKindAt(const QString& path, int* error = nullptr);

// Opens `path` for reading into `file` only where a regular file is there.
// Regular when it is open; else the check's answer and `why`.
TFileCheck OpenRegularFile(QFile& file, const QString& path, QString* why);

// The whole of the regular file at `path` into `bytes`, when it holds at
// most `maxBytes` bytes ("it is larger than N bytes" otherwise).
TFileCheck ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* why);
