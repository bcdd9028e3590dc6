#include "programs/tesslate/stimulus_file.h"

#include "core/transfer_buffer.h"
#include "core/win1252.h"
#include "platform/output_file.h"
#include "platform/regular_file.h"

#include <QFile>

namespace {
// How much of a file is looked at to tell text from other data.
constexpr qint64 kInspectedBytes = 64 * 1024;

bool IsTextByte(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\r' || c == '\n'; }

// A module name: letters, digits and "_" (no byte-order mark, no blank).
bool IsModuleName(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!letter && !(u >= '0' && u <= '9') && u != '_') return false;
    }
    return true;
}
}  // namespace

TStimulusFileLine ReadStimulusFile(const QString& fileName) {
    TStimulusFileLine result;
    // Only a regular file is read: a pipe there would keep the program
    // waiting for a writer.
    QFile file;
    QString why;
    const TFileCheck check = OpenRegularFile(file, fileName, &why);
    if (check == TFileCheck::Missing) return result;
    result.exists = true;
    if (check != TFileCheck::Regular) {
        result.problem = QStringLiteral("Unable to read the stimulus file ") + fileName + QStringLiteral(": ") + why;
        return result;
    }
    const QByteArray head = file.read(kInspectedBytes);
    for (const char c : head) {
        if (!IsTextByte(static_cast<unsigned char>(c))) {
            result.problem = QStringLiteral("The stimulus file ") + fileName + QStringLiteral(" is not a text file");
            return result;
        }
    }
    qsizetype end = head.indexOf('\n');
    if (end < 0) end = head.size();
    QByteArray bytes = head.left(end);
    if (bytes.endsWith('\r')) bytes.chop(1);
    // A line ends within the inspected bytes or it is far too long anyway.
    const bool tooLong = bytes.size() > TTRANSFERBUFFER::ByteSize ||
                         bytes.count(':') > TTRANSFERBUFFER::MaxLines;
    if (tooLong) {
        result.problem = QStringLiteral("The first line of the stimulus file ") + fileName +
                         QStringLiteral(" is too long for the 8192-byte transfer buffer");
        return result;
    }
    const QString line = FromWin1252(bytes);
    // The first item names the module; a line that has one but whose first
    // item is no module name (a byte-order mark before it, nothing at all)
    // is a damaged file, not a module the settings lack.
    if (!line.isEmpty() && !IsModuleName(line.section(QLatin1Char(':'), 0, 0).trimmed())) {
        result.problem = QStringLiteral("The stimulus file ") + fileName +
                         QStringLiteral(" is damaged: its first item is not a module name");
        return result;
    }
    result.line = line;
    return result;
}

QString WriteStimulusFile(const QString& fileName, const QString& settings) {
    // The new file takes the place of a file, at the end of its links: a
    // pipe or a device is left as it is.
    QString why;
    if (!WriteOutputFile(fileName, ToWin1252(settings) + QByteArrayLiteral("\r\n"), false, &why)) return why;
    return QString();
}
