#pragma once

#include <QString>

// Path routines of the file controls. Folders are absolute paths with "/"
// separators; a volume is the root folder of a mounted file system (what a
// drive is elsewhere), found with QStorageInfo.

// True when the path names an existing folder.
bool FolderExists(const QString& path);
// folder + name, with one "/" between them.
QString JoinPath(const QString& folder, const QString& name);
// The number of path separators ("/") in the path.
int CountBackslashes(const QString& path);
// The root of the volume that holds the path (empty when none is found).
QString VolumeOf(const QString& path);
// "[" + the volume's label + "]" ("[]" when it has none or cannot be read),
// upper- or lower-cased.
QString VolumeLabelText(const QString& volumeRoot, bool upperCase);
// The remote name of a network volume (its device, such as //server/share),
// cased alike; for other volumes VolumeLabelText.
QString NetworkVolumeText(const QString& volumeRoot, bool upperCase);
// The folder with its last separator cut, unless it is the root "/".
QString TrimFolder(const QString& folder);

// Splits an entered text into the volume, the folder and the file part.
// Relative texts resolve against the base folder; a text in square brackets
// is a folder entry. A last name without "*" or "?" that is no existing file
// is taken as a folder, so the file part is empty. Never changes the
// process's working folder.
void SplitFilePath(const QString& text, const QString& baseFolder, QString& volume, QString& folder,
                   QString& file);
