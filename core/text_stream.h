#pragma once

#include "platform/output_file.h"

#include <QByteArray>
#include <QChar>
#include <QString>

// TTEXTSTREAM: a small writer of delimited text files (Windows-1252 bytes,
// or UTF-8 after its byte-order mark once UseUtf8 is called; CRLF line
// ends). The file is written beside its name and put in place by Close (or
// by the destructor when no exception is under way) through the program's
// one writer of files (TOutputFile), so that a failed write never loses an
// existing file, and a name that leads to anything but a regular file (a
// device, a pipe, a link that leads nowhere) is refused.
class TTEXTSTREAM {
public:
    // Creates the file (replacing an existing one when closed). Raises
    // ETAMRIXERROR when it cannot be created, or its name is refused ("Cannot
    // create file NAME: its link leads to the device /dev/null, not to a
    // file"). A private file (patients' data) gets mode 0600.
    explicit TTEXTSTREAM(const QString& fileName, bool privateFile = false);
    ~TTEXTSTREAM();
    TTEXTSTREAM(const TTEXTSTREAM&) = delete;
    TTEXTSTREAM& operator=(const TTEXTSTREAM&) = delete;

    // The separator character written after fields; 0 until the owner sets it.
    QChar Separator = QChar(0);

    // The bytes of the text, then CR LF when lineEnd is true, else the
    // separator.
    void WriteField(const QString& text, bool lineEnd);
    void WriteLineEnd();
    void WriteSeparator();
    // Raw bytes.
    void Write(const QByteArray& bytes);
    // Writes the UTF-8 byte-order mark and every later text in UTF-8: the
    // form for a file with a text that Windows-1252 cannot hold, which
    // spreadsheets and editors read back exactly. Called before the first
    // field.
    void UseUtf8();

    // Puts the file in place. Raises ETAMRIXERROR when that fails.
    void Close();

private:
    QByteArray Encoded(const QString& text) const;

    [[noreturn]] void Failed(const QString& why) const;

    QString name_;
    TOutputFile file_;
    bool closed_ = false;
    bool utf8_ = false;
};

// The text of a delimited cell: quoted (double quotes, inner quotes doubled)
// when it holds the separator, a double quote, a CR or an LF, else unchanged.
QString QuoteField(const QString& text, QChar separator);
