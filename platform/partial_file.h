#pragma once

#include <QString>
#include <QStringList>

// A file being made in the place of another: written under a temporary
// hidden name beside the file it is to become (beside the real file where
// the path is a link, as the caller resolves it: FileLeadTo),
// ".NAME.~tamrix-partial~xxxxxxyyyyyy", a mark followed by six letters or
// digits the program draws and six that prove the name one the program gave
// in that folder (a digest of the folder, where it really is, and of the
// name before them: a person's file bearing the mark has none that agree,
// nor has a copy of a partial file in another folder). NAME is cut at a
// whole character where the whole would not fit in the folder: the partial
// name always fits where its target's does. Owner-only (mode 0600) for as
// long as it is partial, and renamed into place only when whole, after its
// data and its folder are on the disk, taking then the mode it is to have;
// the folder's entry is synced after the rename. Until then the file it is to become (or
// replace) is untouched, and no program mistakes the partial file for it.
//
// Its writer holds a lock on it from its making to its commit or discard
// (an open file description lock on a byte far past any file's end, which
// the database engine's own locks of the file never meet), so that no
// clean-up of any program removes a file that a living process writes,
// whatever folder the process keeps its notes in. Each partial file is also
// noted in the folder of its process (ProcessTempFolder), so that when the
// process is killed before it ends, the next program start that clears the
// leftovers of ended processes removes the partial file wherever it is. A
// partial file that is neither committed nor discarded goes when its object
// does.
class TPartialFile {
public:
    TPartialFile() = default;
    ~TPartialFile() { Discard(); }
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    // Makes the new empty file beside `target`, named after it. In place it
    // is to be owner-only, or, when not `ownerOnly`, of the mode of any new
    // file (0666 less the umask, which stays as it is). False and the reason
    // when it cannot be made.
    bool Create(const QString& target, QString* error, bool ownerOnly = true);
    // The mode the file is to have in place (permission bits), in the place
    // of the one Create chose.
    void SetFinalMode(unsigned mode) { FFinalMode = mode & 07777; }
    QString FileName() const { return FName; }
    bool Exists() const { return !FName.isEmpty(); }

    // Syncs the file and its folder to the disk, gives the file its mode and
    // renames it to `target` (over a file there when `replace`; else only
    // where none is), then syncs the folder again. The partial file is then
    // gone. False and the reason when any step before the rename fails (the
    // file stays partial, the target as it was), and when the folder cannot
    // be synced after it (the file is in place, but may not be after a power
    // cut): Exists() then tells the two apart, true while the file is still
    // partial.
    bool Commit(const QString& target, bool replace, QString* error);
    // Removes the file and its note.
    void Discard();

private:
    QString FName;
    QString FNote;
    int FLock = -1;  // the open file that holds the writer's lock
    unsigned FFinalMode = 0600;
};

// Writes the bytes of `source` into the existing file `target` (a partial
// file, say) from its start. False and the reason when it fails; a source
// that is not a regular file (OpenRegularFile) is not read.
bool CopyFileInto(const QString& source, const QString& target, QString* error);
// Copies the regular file `source` to `target` as a new file made beside it
// (TPartialFile: owner-only with `ownerOnly`) and put in place whole, over a
// file there only when `replace`. False and the reason when it is not in
// place; one in place whose folder the disk did not take will do.
bool CopyFileWhole(const QString& source, const QString& target, bool replace, bool ownerOnly, QString* error);

// Writes what the system still holds of the file, or of a folder's entries,
// to the disk (fsync). False when it cannot be opened or synced.
bool SyncFileToDisk(const QString& path);
bool SyncFolderToDisk(const QString& folder);

// The file a path leads to: through a symbolic link, or a chain of them,
// the file at its end (also where that file is not there yet), each
// relative link read from the folder that holds it; else the path itself.
// Made absolute. Empty for links that go round in a loop (or a chain longer
// than the system follows) and for a link that cannot be read.
QString FileLeadTo(const QString& path);

// Whether a file name (without its folder) is one TPartialFile gives: the
// mark and twelve letters or digits at its end.
bool IsPartialFileName(const QString& fileName);

// Removes from the folder the hidden partial files whose writer has ended
// (a process killed before it finished, whose notes went with its temporary
// folder): only files whose names prove them the program's partial files of
// this folder (whatever they hold), of this user, that no program holds
// (neither its writer's lock nor a database attachment's), and never a file
// of `kept` (the station's database and the files its settings
// name: by name, without regard to case, or as the same file). Says in the
// log what it removed; the paths removed. Failures are ignored.
QStringList RemoveAbandonedPartialFiles(const QString& folder, const QStringList& kept);

// Removes the partial files that an ended process noted in its folder
// `processFolder`, and the notes; says in the log what it removed. A name
// that is not a partial file's, and a file still held, stay.
void RemoveNotedPartialFiles(const QString& processFolder);
