#include "core/ini_file.h"

#include "core/tamrix_error.h"
#include "core/win1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(text.at(first))) ++first;
    while (last > first && IsBlank(text.at(last - 1))) --last;
    return text.mid(first, last - first);
}

bool IsComment(const QString& trimmed) { return trimmed.startsWith(QLatin1Char(';')); }

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The trimmed form of a line inside a section: "key=value" or the bare text.
QString SectionLine(const QString& raw) {
    const qsizetype eq = raw.indexOf(QLatin1Char('='));
    if (eq < 0) return TrimBlanks(raw);
    return TrimBlanks(raw.left(eq)) + QLatin1Char('=') + TrimBlanks(raw.mid(eq + 1));
}
}  // namespace

bool TIniFile::Load(const QString& path) {
    lines_.clear();
    QFile file(path);
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly))
        throw ETAMRIXERROR(QStringLiteral("Unable to read the settings file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ETAMRIXERROR(QStringLiteral("Unable to read the settings file %1: %2").arg(path, file.errorString()));
    LoadFromBytes(bytes);
    return true;
}

void TIniFile::LoadFromBytes(const QByteArray& bytes) {
    lines_.clear();
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        qsizetype next;
        if (end < 0) {
            end = bytes.size();
            next = end;
        } else {
            next = end + 1;
        }
        qsizetype stop = end;
        if (stop > start && bytes.at(stop - 1) == '\r') --stop;
        lines_.append(FromWin1252(bytes.constData() + start, stop - start));
        start = next;
    }
}

QByteArray TIniFile::ToBytes() const {
    QByteArray out;
    for (const QString& line : lines_) {
        out += ToWin1252(line);
        out += "\r\n";
    }
    return out;
}

void TIniFile::Save(const QString& path, bool privateFile, const QString& backupPath) const {
    const auto fail = [&path](const QString& reason) {
        return ETAMRIXERROR(QStringLiteral("Unable to write the settings file %1: %2").arg(path, reason));
    };
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) throw fail(file.errorString());
    if (privateFile) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = ToBytes();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    bool moved = false;
    if (!backupPath.isEmpty() && QFileInfo(path).exists()) {
        if (QFileInfo(backupPath).exists() && !QFile::remove(backupPath)) {
            file.cancelWriting();
            throw fail(QStringLiteral("the old backup %1 cannot be deleted").arg(backupPath));
        }
        if (!QFile::rename(path, backupPath)) {
            file.cancelWriting();
            throw fail(QStringLiteral("the old file cannot be renamed to %1").arg(backupPath));
        }
        moved = true;
    }
    if (!file.commit()) {
        const QString reason = file.errorString();
        if (moved) QFile::rename(backupPath, path);
        throw fail(reason);
    }
}

bool TIniFile::IsSectionHeader(const QString& line, QString* name) {
    const QString trimmed = TrimBlanks(line);
    if (!trimmed.startsWith(QLatin1Char('['))) return false;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    if (name) *name = TrimBlanks(trimmed.mid(1, close - 1));
    return true;
}

QStringList TIniFile::SectionNames() const {
    QStringList names;
    QString name;
    for (const QString& line : lines_) {
        if (!IsSectionHeader(line, &name)) continue;
        bool known = false;
        for (const QString& n : names) known = known || SameName(n, name);
        if (!known) names.append(name);
    }
    return names;
}

bool TIniFile::HasSection(const QString& section) const { return SectionEnd(section) >= 0; }

QStringList TIniFile::SectionLines(const QString& section) const {
    QStringList out;
    bool inside = false;
    QString name;
    for (const QString& line : lines_) {
        if (IsSectionHeader(line, &name)) {
            inside = SameName(name, section);
            continue;
        }
        if (!inside) continue;
        const QString trimmed = TrimBlanks(line);
        if (trimmed.isEmpty() || IsComment(trimmed)) continue;
        out.append(SectionLine(line));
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

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    for (const QString& line : SectionLines(section)) {
        if (line.contains(QLatin1Char('=')) && SameName(LineName(line), key)) return LineValue(line);
    }
    return def;
}

bool TIniFile::HasKey(const QString& section, const QString& key) const {
    for (const QString& line : SectionLines(section))
        if (line.contains(QLatin1Char('=')) && SameName(LineName(line), key)) return true;
    return false;
}

int TIniFile::SectionEnd(const QString& section) const {
    int header = -1;
    QString name;
    for (int i = 0; i < lines_.size(); ++i) {
        if (!IsSectionHeader(lines_.at(i), &name)) continue;
        if (header >= 0) {
            // The section ends before the next header; trailing blank lines
            // stay with the gap between the sections.
            int end = i - 1;
            while (end > header && TrimBlanks(lines_.at(end)).isEmpty()) --end;
            return end;
        }
        if (SameName(name, section)) header = i;
    }
    if (header < 0) return -1;
    int end = static_cast<int>(lines_.size()) - 1;
    while (end > header && TrimBlanks(lines_.at(end)).isEmpty()) --end;
    return end;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    bool inside = false;
    QString name;
    for (QString& line : lines_) {
        if (IsSectionHeader(line, &name)) {
            inside = SameName(name, section);
            continue;
        }
        if (!inside) continue;
        const QString trimmed = TrimBlanks(line);
        if (trimmed.isEmpty() || IsComment(trimmed)) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && SameName(TrimBlanks(line.left(eq)), key)) {
            line = TrimBlanks(line.left(eq)) + QLatin1Char('=') + value;
            return;
        }
    }
    AppendLine(section, key + QLatin1Char('=') + value);
}

void TIniFile::AppendLine(const QString& section, const QString& line) {
    const int end = SectionEnd(section);
    if (end < 0) {
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(line);
        return;
    }
    lines_.insert(end + 1, line);
}
