#pragma once

#include "platform/partial_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Where a file the program writes at `path` goes: the path itself when
// nothing stands there (a new file) or a regular file does, and the regular
// file at the end of its links when it is a link to one (the link stays).
// Anything else is refused, empty, with `why` in the program's words, to
// follow the file's name: "it is a device, not a file", "its link leads to
// the device /dev/null, not to a file", "its link leads to /mnt/share/x.txt,
// which does not exist", "its links go round in a loop". A new file is never
// made at the end of a link that leads nowhere: it would not be where the
// operator is told it is.
QString OutputFileTarget(const QString& path, QString* why);

// Whether anything stands at the path: a file, a folder, a pipe, a device,
// or a link (also one that leads nowhere, or round in a loop).
bool NameTaken(const QString& path);

// The one writer of the files the program writes for the operator and for
// itself to read again (exports and their pictures, tables, reports, PDF
// files, stimulus files): the file is made beside the file it is to become
// (TPartialFile), written, and put in place whole by Commit, so that a
// failed write never loses the file it replaces, and never becomes
// anything but a regular file where OutputFileTarget says. A file that is
// not committed goes with the object.
class TOutputFile {
public:
    TOutputFile() = default;
    ~TOutputFile() { Discard(); }
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Makes the new empty file for `path`. Owner-only (mode 0600) with
    // `ownerOnly` (patients' data); otherwise of the mode of the file it
    // replaces, or of any new file. False and the reason when the path is
    // refused (OutputFileTarget) or the file cannot be made.
    bool Open(const QString& path, bool ownerOnly, QString* why);
    bool IsOpen() const { return partial_.Exists(); }
    // The file that Commit puts in place (the end of the path's links).
    QString Target() const { return target_; }
    // The name of the new file while it is being written, for a writer that
    // opens it by its name (the PDF printer): it writes it from its start.
    QString PartialName() const { return partial_.FileName(); }

    // Adds bytes to the file; false and the system's words when it fails.
    bool Write(const QByteArray& bytes, QString* why);
    // The file as a device for a writer of its own (a picture's generator).
    // Null when it cannot be opened (`why` says so).
    QIODevice* Device(QString* why);

    // Writes out what is held, checks that the name still leads where it
    // did, and puts the file in place. False and the reason when it is not
    // in place; the file it was to replace is then as it was.
    bool Commit(QString* why);
    // Drops the new file; the file it was to replace stays as it was.
    void Discard();

private:
    bool Flush(QString* why);
    bool OpenDevice(QString* why);

    QString path_;
    QString target_;
    TPartialFile partial_;
    QFile file_;
    QByteArray buffer_;
};

// Writes the whole file at once through TOutputFile; false and the reason
// when it is not in place.
bool WriteOutputFile(const QString& path, const QByteArray& bytes, bool ownerOnly, QString* why);
