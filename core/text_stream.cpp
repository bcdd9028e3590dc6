/*
 * Writes delimited text to a file opened in the constructor, encoding each field as Windows-1252
 * unless UseUtf8 switched to UTF-8. The data reaches the file only when Close or the destructor
 * commits it. Every open, write or commit failure raises ETAMRIXERROR naming the file.
 */
#include "core/text_stream.h"

#include "core/tamrix_error.h"
#include "core/win1252.h"

#include <exception>

TTEXTSTREAM::TTEXTSTREAM(const QString& fileName, bool privateFile) : name_(fileName) {
    QString why;
    if (!file_.Open(fileName, privateFile, &why))
        throw ETAMRIXERROR(QStringLiteral("Cannot create file %1: %2").arg(fileName, why));
}

TTEXTSTREAM::~TTEXTSTREAM() {
    // A commit failure here is not reported; call Close to learn of it.
    if (closed_) return;
    // While an exception is under way the old file stays as it was.
    if (std::uncaught_exceptions() == 0) file_.Commit(nullptr);
}

void TTEXTSTREAM::Failed(const QString& why) const {
    throw ETAMRIXERROR(QStringLiteral("Cannot write file %1: %2").arg(name_, why));
}

void TTEXTSTREAM::Write(const QByteArray& bytes) {
    // Empty writes return before the closed check, so they never raise.
    if (bytes.isEmpty()) return;
    if (closed_) Failed(QStringLiteral("the file is closed"));
    QString why;
    if (!file_.Write(bytes, &why)) Failed(why);
}

void TTEXTSTREAM::WriteLineEnd() { Write(QByteArrayLiteral("\r\n")); }

void TTEXTSTREAM::UseUtf8() {
    if (utf8_) return;
    // The byte-order mark goes wherever the stream stands, so it starts the file only if this is
    // called before any field.
    Write(QByteArrayLiteral("\xEF\xBB\xBF"));
    utf8_ = true;
}

QByteArray TTEXTSTREAM::Encoded(const QString& text) const { return utf8_ ? text.toUtf8() : ToWin1252(text); }

void TTEXTSTREAM::WriteSeparator() { Write(Encoded(QString(Separator))); }

void TTEXTSTREAM::WriteField(const QString& text, bool lineEnd) {
    Write(Encoded(text));
    if (lineEnd)
        WriteLineEnd();
    else
        WriteSeparator();
}

void TTEXTSTREAM::Close() {
    if (closed_) return;
    // Marked closed before committing, so after a failed commit the destructor does not try again.
    closed_ = true;
    QString why;
    if (!file_.Commit(&why)) Failed(why);
}

// Quotes only when needed and doubles inner quotes: with ',' as separator, a"b,c becomes "a""b,c".
QString QuoteField(const QString& text, QChar separator) {
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!quote) return text;
    QString inner = text;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}
