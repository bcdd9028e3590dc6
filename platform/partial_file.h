#pragma once

#include <QString>

// A file being made in the place of another: written under a temporary
// name beside the file it is to become ("NAME.xxxxxx", or ".NAME.xxxxxx"
// hidden), owner-only (mode 0600) from the moment it is made unless asked
// otherwise, and renamed into place only when whole, after its data and its
// folder are on the disk; the folder's entry is synced after the rename.
// Until then the file it is to become (or replace) is untouched, and no
// program mistakes the partial file for it.
//
// Each partial file is noted in the folder of its process (ProcessTempFolder,
// locked while the process lives), so that when the process is killed before
// it ends, the next program start that clears the leftovers of ended
// processes removes the partial file too; a living process's files are never
// touched. A partial file that is neither committed nor discarded goes when
// its object does.
class TPartialFile {
public:
    TPartialFile() = default;
    ~TPartialFile() { Discard(); }
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    // Makes the new empty file beside `target`, named after it (hidden: with
    // a dot before, unless the name has one): owner-only, or, when not
    // `ownerOnly`, with the mode of any new file (0666 less the umask, which
    // stays as it is). False and the reason when it cannot be made.
    bool Create(const QString& target, bool hidden, QString* error, bool ownerOnly = true);
    QString FileName() const { return FName; }
    bool Exists() const { return !FName.isEmpty(); }

    // Syncs the file and its folder to the disk and renames it to `target`
    // (over a file there when `replace`; else only where none is), then syncs
    // the folder again. The partial file is then gone. False and the reason
    // when any step before the rename fails (the file stays partial, the
    // target as it was), and when the folder cannot be synced after it (the
    // file is in place, but may not be after a power cut): Exists() then
    // tells the two apart, true while the file is still partial.
    bool Commit(const QString& target, bool replace, QString* error);
    // Removes the file and its note.
    void Discard();

private:
    QString FName;
    QString FNote;
};

// Writes what the system still holds of the file, or of a folder's entries,
// to the disk (fsync). False when it cannot be opened or synced.
bool SyncFileToDisk(const QString& path);
bool SyncFolderToDisk(const QString& folder);

// Removes from the folder the hidden partial files that no living process
// has noted (LivingProcessFolders) and no program holds a lock on: those of
// a process killed before it ended whose notes went with the temporary
// folder (emptied by a restart). Only files as this program makes them are
// taken: hidden names ".NAME.xxxxxx" (and an archive writer's file beside
// one), of this user, owner-only, holding the start of a database or of an
// archive, or nothing yet. Failures are ignored.
void RemoveUnnotedPartialFiles(const QString& folder);

// Removes the partial files that an ended process noted in its folder
// `processFolder` (with the temporary files an archive writer makes beside
// them, "NAME.xxxxxx"), and the notes. A file still locked (a database
// attached by a living program) stays.
void RemoveNotedPartialFiles(const QString& processFolder);
