#pragma once

#include <QString>

// The program folder is the folder of the running executable; the programs'
// files (TAMRIX.INI, TXLOCAL.INI, filter and calibration files, sounds, logo)
// live there. Tests point it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString& folder);  // empty: back to the executable's folder

// A file named as the system names it ("TAMRIX.INI") in a folder: the exact
// name first, then the first name that matches without regard to case. When
// neither exists, the exact path is returned.
QString FindFileInFolder(const QString& folder, const QString& name);

// A path from a settings file, which may be written Windows-style: "\" reads
// as "/". A drive letter ("C:\DATA") cannot be mapped: `ok` is set false and
// the text is returned unchanged for the caller to report.
QString SettingsPathToLocal(const QString& path, bool* ok = nullptr);
