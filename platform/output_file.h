#pragma once

#include "platform/partial_file.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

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

// The system's words for an error number ("No space left on device").
QString SystemWords(int error);

// Writes every byte to the open file, continuing after a write the system
// took only part of; false with the system's words ("No space left on
// device") when it refuses the rest.
bool WriteAllTo(int fd, const char* data, qint64 size, QString* why);
// Writes `bytes` as the whole of the file at `path` (one this program made,
// a partial file, say; never through a link), every byte as WriteAllTo
// does; false with the system's words.
bool WriteBytesInto(const QString& path, const QByteArray& bytes, QString* why);

// The one writer of the files the program writes for the operator and for
// itself to read again (exports and their pictures, tables, reports, PDF
// files, stimulus files, files copied for the operator). Every byte is
// written, or the write is refused in the system's words; nothing cut off
// is ever put in place, and what stood at the name stays as it was until
// the whole file is there.
//
// A new file, and a file that is replaced, is made beside the file it is to
// become (TPartialFile), written, and put in place whole by Commit. A file
// that has other names (hard links), or that stands in a folder that takes
// no new file, is written where it stands instead, at Commit, once all of
// it is known: its room is taken first, and where the disk refuses part of
// it what it held is written back, so that its other names still name it.
// A file with no write permission is refused: "it is read-only". A file
// that is not committed goes with the object.
class TOutputFile {
public:
    TOutputFile() = default;
    ~TOutputFile() { Discard(); }
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Readies the file for `path`. Owner-only (mode 0600) with `ownerOnly`
    // (patients' data); otherwise of the mode of the file it replaces, or of
    // any new file. False and the reason when the path is refused
    // (OutputFileTarget), the file there is read-only, or the new file
    // cannot be made.
    bool Open(const QString& path, bool ownerOnly, QString* why);
    bool IsOpen() const { return open_; }
    // The file that Commit puts in place (the end of the path's links).
    QString Target() const { return target_; }
    // Whether the file is written where it stands (see above).
    bool InPlace() const { return inPlace_; }

    // Adds bytes to the file; false and the system's words when it fails.
    bool Write(const QByteArray& bytes, QString* why);

    // Writes out what is held, checks that the name still leads to the file
    // it led to at Open, and puts the file in place. False and the reason
    // when it is not in place; the file it was to replace is then as it was.
    bool Commit(QString* why);
    // Drops the new file; the file it was to replace stays as it was.
    void Discard();

private:
    bool Flush(QString* why);
    bool CommitInPlace(QString* why);

    QString path_;
    QString target_;
    bool open_ = false;
    bool ownerOnly_ = false;
    bool inPlace_ = false;
    // The file at the target when Open saw it (none: a new file).
    bool existed_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    TPartialFile partial_;
    int fd_ = -1;  // the partial file, open for writing
    QByteArray buffer_;
    // Why a write failed: the file is cut off and never goes in place.
    QString failed_;
};

// Writes the whole file at once through TOutputFile; false and the reason
// when it is not in place.
bool WriteOutputFile(const QString& path, const QByteArray& bytes, bool ownerOnly, QString* why);

// Copies the regular file `source` to `path` through TOutputFile, a piece at
// a time; false and the reason when it is not in place (a source that is
// not a regular file is not read: "... it is a pipe, not a file").
bool CopyToOutputFile(const QString& source, const QString& path, bool ownerOnly, QString* why);
