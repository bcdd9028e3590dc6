#pragma once

#include <QString>
#include <QStringList>

// The program folder is the folder of the running executable; the programs'
// files (TAMRIX.INI, TXLOCAL.INI, filter and calibration files, sounds, logo)
// live there. Tests point it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString& folder);  // empty: back to the executable's folder

// A file named as the system names it ("TAMRIX.INI") in a folder: the file
// of exactly that name where there is one, else the one file whose name
// matches it without regard to case; where none matches, the exact path.
// Where several files match it only by case, none of them is taken: the
// path is then the exact one, and `clashing` holds their names in order.
// Anything of the exact name counts, a symbolic link that leads nowhere
// too (its callers refuse it as a file they cannot find or read); the
// look-alikes are every entry, pipes and such links included. Names are
// matched as Windows matches them: each character upper-cased on its own,
// nothing normalised (the Kelvin sign is not "K"; "E" and a combining
// accent are not "É"). Every file the system names is looked up here.
struct TFileInFolder {
    QString path;
    QStringList clashing;
};
TFileInFolder LookUpFileInFolder(const QString& folder, const QString& name);

// The path LookUpFileInFolder finds; a name that several files match only
// by case raises ETAMRIXERROR naming them ("Amb.col in /data names several
// files that differ only in case: AMB.COL, amb.col").
QString FindFileInFolder(const QString& folder, const QString& name);

// A path from a settings file, which may be written Windows-style: "\" reads
// as "/". A drive letter ("C:\DATA") cannot be mapped: `ok` is set false and
// the text is returned unchanged for the caller to report.
QString SettingsPathToLocal(const QString& path, bool* ok = nullptr);

// The folder of the files the operator writes (exports, transfer files,
// reports written as PDF), as one rule for all of them: the folder the
// setting names ("Export Destination"; a relative one within the program
// folder) when it is a folder of this computer this user can write in, else
// the user's documents folder, else his home folder.
QString OutputFolder(const QString& setting);
// Why the setting names no folder OutputFolder takes, in words that follow
// the setting's text ("which does not exist", "which is a pipe, not a
// folder", "a drive letter, which this system cannot reach"); empty when it
// names one, or nothing.
QString OutputFolderRefusal(const QString& setting);
// What is said where the setting names no folder OutputFolder takes:
// "\"Export Destination\" names C:\Exports, a drive letter, which this system
// cannot reach: files go to /home/tech/Documents instead." Empty when it
// names one, or nothing. With a file written, only when the file is in the
// folder files go to instead (not where the operator chose another).
QString OutputFolderNote(const QString& setting);
QString OutputFolderNote(const QString& setting, const QString& writtenFile);
