#include "core/ini_file.h"

#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "platform/output_file.h"
#include "platform/partial_file.h"
#include "platform/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(text.at(first))) ++first;
    while (last > first && IsBlank(text.at(last - 1))) --last;
    return text.mid(first, last - first);
}

// Why the settings file `path` cannot be read or written as a file, where
// something that is not a file stands at its name or at the end of its
// links; empty when a file (or nothing) is there.
QString NotAFile(const QString& path) {
    QString why;
    return CheckRegularFile(path, &why) == TFileCheck::Refused ? why : QString();
}

// Copies the file `from` to `to` as a new file, owner-only from its making,
// put in place whole (TPartialFile). False and the reason when it is not in
// place; one in place whose folder the disk did not take will do: a
// backup that a power cut takes away takes no settings with it.
bool KeepOwnerOnlyCopy(const QString& from, const QString& to, QString* why) {
    return CopyFileWhole(from, to, true, true, why);
}

bool IsComment(const QString& trimmed) { return trimmed.startsWith(QLatin1Char(';')); }

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The trimmed form of a line inside a section: "key=value" or the bare text.
QString SectionLine(const QString& raw) {
    const qsizetype eq = raw.indexOf(QLatin1Char('='));
    if (eq < 0) return TrimBlanks(raw);
    return TrimBlanks(raw.left(eq)) + QLatin1Char('=') + TrimBlanks(raw.mid(eq + 1));
}

// Calls `take(at, length)` for each line of the text from `start` on: lines
// end at a line feed, a carriage return before it is not theirs, and a
// line feed at the very end starts no further line.
template <class Text, class Take>
void ForEachLine(const Text& text, qsizetype start, typename Text::value_type lineFeed,
                 typename Text::value_type carriageReturn, Take take) {
    while (start < text.size()) {
        qsizetype end = text.indexOf(lineFeed, start);
        if (end < 0) end = text.size();
        qsizetype stop = end;
        if (stop > start && text.at(stop - 1) == carriageReturn) --stop;
        take(start, stop - start);
        start = end + 1;
    }
}
}  // namespace

bool TIniFile::Load(const QString& path, bool foreign) {
    lines_.clear();
    indexed_ = false;
    QByteArray bytes;
    QString why;
    switch (ReadRegularFile(path, kMaxFileSize, &bytes, &why)) {
        case TFileCheck::Missing: return false;
        case TFileCheck::Regular: break;
        case TFileCheck::Refused:
        case TFileCheck::Unreadable:
            throw ETAMRIXERROR(QStringLiteral("Unable to read the settings file %1: %2").arg(path, why));
    }
    LoadFromBytes(bytes, foreign);
    return true;
}

void TIniFile::LoadFromBytes(const QByteArray& bytes, bool foreign) {
    lines_.clear();
    indexed_ = false;
    if (!foreign) {
        ForEachLine(bytes, 0, '\n', '\r', [&](qsizetype at, qsizetype length) {
            lines_.append(FromWin1252(bytes.constData() + at, length));
        });
        return;
    }
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless)(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless)(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        // UTF-8 only where every byte of the file reads as such.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(bytes);
        if (decoder.hasError()) text = FromWin1252(bytes.constData(), bytes.size());
    }
    // Lines end at LF, CR LF or CR alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ForEachLine(text, 0, QLatin1Char('\n'), QLatin1Char('\r'),
                [&](qsizetype at, qsizetype length) { lines_.append(text.mid(at, length)); });
}

QString TIniFile::ForeignTextProblem(const QByteArray& bytes) {
    const QString utf32 =
        QStringLiteral("it is UTF-32 text, which is not read: save it as UTF-8, or as UTF-16 with its byte-order mark");
    if (bytes.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)) ||
        bytes.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return utf32;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || !bytes.contains('\0')) return QString();
    // Which of every four bytes are all NUL in the file's start tells
    // the encoding of text in the Latin letters a calibration file is
    // written in.
    bool zero[4] = {true, true, true, true};
    const qsizetype sample = std::min<qsizetype>(bytes.size(), 4096) / 4 * 4;
    for (qsizetype i = 0; i < sample; ++i)
        if (bytes.at(i) != '\0') zero[i % 4] = false;
    if (sample > 0 && ((zero[1] && zero[2] && zero[3]) || (zero[0] && zero[1] && zero[2]))) return utf32;
    if (sample > 0 && ((zero[1] && zero[3]) || (zero[0] && zero[2])))
        return QStringLiteral("it is UTF-16 text without its byte-order mark, which is not read: save it as UTF-8, "
                              "or as UTF-16 with its mark");
    return QString();
}

QByteArray TIniFile::ToBytes() const {
    QByteArray out;
    for (const QString& line : lines_) {
        out += ToWin1252(line);
        out += "\r\n";
    }
    return out;
}

void TIniFile::Save(const QString& path, bool privateFile, const QString& backupPath, const QString& kind) const {
    const auto fail = [&path, &kind](const QString& reason) {
        return ETAMRIXERROR(QStringLiteral("Unable to write the %1 %2: %3").arg(kind, path, reason));
    };
    // Through a symbolic link the file it leads to is written, in its own
    // folder, and the link stays.
    const QString target = FileLeadTo(path);
    if (target.isEmpty()) throw fail(QStringLiteral("its symbolic links cannot be followed to a file"));
    if (const QString reason = NotAFile(path); !reason.isEmpty()) throw fail(reason);
    // The new text goes into a partial file beside the old one, owner-only
    // while partial, with the process's umask left as it is; in place a
    // private file stays owner-only, another one has the mode of the file it
    // replaces, or of any new file.
    TPartialFile file;
    QString error;
    if (!file.Create(target, &error, privateFile)) throw fail(error);
    const QFileInfo old(target);
    struct stat oldMode {};
    if (!privateFile && old.exists()) {
        if (::stat(QFile::encodeName(target).constData(), &oldMode) != 0)
            throw fail(QStringLiteral("the mode of the file it replaces cannot be read"));
        file.SetFinalMode(oldMode.st_mode);
    }
    // Every byte, or the system's words for what the disk refused.
    if (!WriteBytesInto(file.FileName(), ToBytes(), &error)) throw fail(error);
    if (!backupPath.isEmpty() && old.exists()) {
        if (QFileInfo(backupPath).exists() && !QFile::remove(backupPath))
            throw fail(QStringLiteral("the old backup %1 cannot be deleted").arg(backupPath));
        // The old file stays in place until the new one is renamed over it,
        // so the file is never missing. The backup is a second name of it (a
        // copy where the file system has no hard links); that of a private
        // file is a copy of its own, owner-only from its making, whatever the
        // old file's mode: the old file may have other names (the file a link
        // leads to, shared with other stations), whose mode stays as it is.
        const QByteArray from = QFile::encodeName(target);
        const QByteArray to = QFile::encodeName(backupPath);
        if (privateFile) {
            QString why;
            if (!KeepOwnerOnlyCopy(target, backupPath, &why))
                throw fail(QStringLiteral("the old file cannot be kept as %1: %2").arg(backupPath, why));
        } else if (::link(from.constData(), to.constData()) != 0 && !QFile::copy(target, backupPath)) {
            throw fail(QStringLiteral("the old file cannot be kept as %1").arg(backupPath));
        }
    }
    if (!file.Commit(target, true, &error)) {
        if (!file.Exists()) throw EINIFILEUNSYNCED(error);
        throw fail(error);
    }
}

bool TIniFile::IsSectionHeader(const QString& line, QString* name) {
    qsizetype first = 0;
    while (first < line.size() && IsBlank(line.at(first))) ++first;
    if (first >= line.size() || line.at(first) != QLatin1Char('[')) return false;
    const qsizetype close = line.indexOf(QLatin1Char(']'), first + 1);
    if (close < 0) return false;
    if (name) *name = TrimBlanks(line.mid(first + 1, close - first - 1));
    return true;
}

void TIniFile::BuildIndex() const {
    if (indexed_) return;
    index_.clear();
    order_.clear();
    QString name;
    QString current;
    int start = -1;
    const auto close = [&](int end) {
        if (start >= 0) index_[current].append(qMakePair(start, end));
    };
    for (int i = 0; i < lines_.size(); ++i) {
        if (!IsSectionHeader(lines_.at(i), &name)) continue;
        close(i);
        current = name.toUpper();
        if (!index_.contains(current)) order_.append(name);
        start = i;
    }
    close(static_cast<int>(lines_.size()));
    indexed_ = true;
}

QList<QPair<int, int>> TIniFile::Ranges(const QString& section) const {
    BuildIndex();
    return index_.value(section.toUpper());
}

QStringList TIniFile::SectionNames() const {
    BuildIndex();
    return order_;
}

bool TIniFile::HasSection(const QString& section) const { return !Ranges(section).isEmpty(); }

QStringList TIniFile::SectionLines(const QString& section) const {
    QStringList out;
    for (const auto& range : Ranges(section)) {
        for (int i = range.first + 1; i < range.second; ++i) {
            const QString& line = lines_.at(i);
            const QString trimmed = TrimBlanks(line);
            if (trimmed.isEmpty() || IsComment(trimmed)) continue;
            out.append(SectionLine(line));
        }
    }
    return out;
}

QString TIniFile::LineName(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QString TIniFile::LineValue(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

int TIniFile::FindKeyLine(const QString& section, const QString& key) const {
    for (const auto& range : Ranges(section)) {
        for (int i = range.first + 1; i < range.second; ++i) {
            const QString& line = lines_.at(i);
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0) continue;
            const QString name = TrimBlanks(line.left(eq));
            if (!IsComment(name) && SameName(name, key)) return i;
        }
    }
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const int i = FindKeyLine(section, key);
    return i < 0 ? def : TrimBlanks(LineValue(lines_.at(i)));
}

bool TIniFile::HasKey(const QString& section, const QString& key) const { return FindKeyLine(section, key) >= 0; }

int TIniFile::SectionEnd(const QString& section) const {
    const auto ranges = Ranges(section);
    if (ranges.isEmpty()) return -1;
    // The first occurrence; trailing blank lines stay with the gap before
    // the next section.
    const int header = ranges.first().first;
    int end = ranges.first().second - 1;
    while (end > header && TrimBlanks(lines_.at(end)).isEmpty()) --end;
    return end;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const int i = FindKeyLine(section, key);
    if (i >= 0) {
        const QString& line = lines_.at(i);
        lines_[i] = TrimBlanks(line.left(line.indexOf(QLatin1Char('=')))) + QLatin1Char('=') + value;
        return;
    }
    AppendLine(section, key + QLatin1Char('=') + value);
}

void TIniFile::AppendLine(const QString& section, const QString& line) {
    const int end = SectionEnd(section);
    indexed_ = false;
    if (end < 0) {
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(line);
        return;
    }
    lines_.insert(end + 1, line);
}

void TIniFile::AppendSection(const QString& section, const QStringList& lines) {
    indexed_ = false;
    lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
    lines_.append(lines);
}
