#pragma once

#include <QString>

// Stimulus files ("*.Stm") and TESSLAT.INI: a text file whose first line is
// a settings string (items separated by ":", the module name first),
// written as that one line and CR LF in Windows-1252. Only the first line
// is read.

// What reading a stimulus file found.
struct TStimulusFileLine {
    bool exists = false;  // false: no such file (nothing to read)
    QString line;         // the first line (without its line end)
    QString problem;      // not empty: the file is refused, with this message
};

// Reads the first line. A file that is not text (control characters other
// than tab, CR and LF in its first 64 KiB), or whose first line holds more
// bytes than the 8192-byte transfer buffer carries or more items than it has
// lines, or whose first item is not a module name (letters, digits and
// "_"), is refused: `problem` says why and `line` stays empty; so is
// something at its name that is not a file (a pipe, a device, a folder, or
// a link to one), which is not opened.
TStimulusFileLine ReadStimulusFile(const QString& fileName);

// Writes the settings string and CR LF, replacing the file only once the
// new one is complete. Gives an empty text, or the reason it failed; where
// something that is not a file stands at the name (a pipe, a device, a
// folder, or a link to one) nothing is written, and that is the reason.
QString WriteStimulusFile(const QString& fileName, const QString& settings);
