#include "programs/tesslate/stimulus_file.h"

#include "core/transfer_buffer.h"
#include "core/win1252.h"

#include <QFile>
#include <QSaveFile>

namespace {
// How much of a file is looked at to tell text from other data.
constexpr qint64 kInspectedBytes = 64 * 1024;

bool IsTextByte(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

TStimulusFileLine ReadStimulusFile(const QString& fileName) {
    TStimulusFileLine result;
    QFile file(fileName);
    if (!file.exists()) return result;
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = QStringLiteral("Unable to read the stimulus file ") + fileName + QStringLiteral(": ") +
                         file.errorString();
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
    result.line = FromWin1252(bytes);
    return result;
}

QString WriteStimulusFile(const QString& fileName, const QString& settings) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    file.write(ToWin1252(settings) + QByteArrayLiteral("\r\n"));
    if (!file.commit()) return file.errorString();
    return QString();
}
