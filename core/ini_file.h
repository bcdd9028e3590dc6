#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "core/tamrix_error.h"

// A settings file that was saved, but whose folder the disk did not take:
// the new file is in place and may not be after a power cut.
class EINIFILEUNSYNCED : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};

// A settings file in the INI format, read and written by us so that nothing
// is reordered or reinterpreted: sections and keys are compared without
// regard to case, every line keeps its place, lines without "=" are kept, and
// the text is Windows-1252. Reading accepts CRLF and LF; writing gives CRLF.
//
// Lines of any length and any bytes are kept as they are; only the reading of
// key lines trims blanks and tabs around the key and the value.
class TIniFile {
public:
    TIniFile() = default;

    // Settings files are small; a larger file is not a settings file.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    // Reads the file. A missing file gives an empty settings file and false;
    // a file that exists but cannot be read (or is larger than the limit)
    // raises ETAMRIXERROR. With `foreign`, the file is one that another
    // program may have written and that is only read (a calibration file),
    // never saved back: one that begins with a byte-order mark is read past
    // it as UTF-8 or UTF-16 (either byte order), one whose bytes are all
    // valid UTF-8 as UTF-8, and its lines may end in CR alone as well.
    bool Load(const QString& path, bool foreign = false);
    void LoadFromBytes(const QByteArray& bytes, bool foreign = false);
    // Why a foreign file's bytes are text in an encoding that Load does not
    // read, to follow the file's name: UTF-32 (with or without its
    // byte-order mark) or UTF-16 without its mark, told by the NUL bytes of
    // Latin text in them. Empty for any other bytes.
    static QString ForeignTextProblem(const QByteArray& bytes);
    QByteArray ToBytes() const;

    // Writes to a temporary name in the same folder (TPartialFile), flushed,
    // then renamed over the file: a failed write leaves the old file. Through
    // a symbolic link it writes the file the link leads to (FileLeadTo), and
    // the link stays. Raises ETAMRIXERROR with the reason on failure.
    // `privateFile` gives mode 0600 from the file's making; another file gets
    // the mode of the file it replaces, or that of any new file. With a backup
    // path, the old text is kept there as well, in a file (never a link; an
    // older backup is deleted first), after the new text has been written and
    // flushed, just before the new file takes its place: it is always there.
    // A private file's backup is a copy of its own, owner-only, and the old
    // file's mode is never changed. A path that is, or leads to, something
    // other than a file (a folder) is refused saying so, as by Load.
    // The new file in place while its folder could not be written to the
    // disk raises EINIFILEUNSYNCED. The reason is told as that of the
    // `kind` of file ("Unable to write the settings file ...").
    void Save(const QString& path, bool privateFile = false, const QString& backupPath = QString(),
              const QString& kind = QStringLiteral("settings file")) const;

    bool IsEmpty() const { return lines_.isEmpty(); }
    QStringList SectionNames() const;
    bool HasSection(const QString& section) const;

    // The lines of a section in file order: key lines as "key=value" (key and
    // value trimmed), other lines trimmed as they are; blank lines and comment
    // lines (";") are left out. A section that occurs more than once gives the
    // lines of every occurrence.
    QStringList SectionLines(const QString& section) const;

    // The value of the first line of that key in the section.
    QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
    bool HasKey(const QString& section, const QString& key) const;

    // Replaces the value of the first line of that key in the section, or
    // adds the line at the end of the section; a missing section is added at
    // the end of the file.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Adds a line as it is ("key=value" or a line without "=") at the end of
    // the section, adding the section when it is missing.
    void AppendLine(const QString& section, const QString& line);

    // Adds a section header and its lines at the end of the file as they
    // are (for writing a file afresh).
    void AppendSection(const QString& section, const QStringList& lines);

    // The name and value of a section line ("key=value"); a line without "="
    // is all name.
    static QString LineName(const QString& line);
    static QString LineValue(const QString& line);

private:
    static bool IsSectionHeader(const QString& line, QString* name);
    // Where each section's occurrences lie: (header line, next header or end).
    void BuildIndex() const;
    QList<QPair<int, int>> Ranges(const QString& section) const;
    // The first line of that key in the section, -1 when none.
    int FindKeyLine(const QString& section, const QString& key) const;
    // Index of the last line that belongs to the first occurrence of a
    // section (its header when empty), -1 when the section is missing.
    int SectionEnd(const QString& section) const;

    QStringList lines_;
    mutable bool indexed_ = false;
    mutable QHash<QString, QList<QPair<int, int>>> index_;  // upper-cased name
    mutable QStringList order_;                             // names as first written
};
