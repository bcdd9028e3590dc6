#pragma once

#include <QByteArray>
#include <QString>

// Every text that goes into a file, a record stream, a transfer file, a
// checksum or a console packet is Windows-1252 bytes. Characters outside the
// code page become "?".
QByteArray ToWin1252(const QString& text);
QString FromWin1252(const QByteArray& bytes);
QString FromWin1252(const char* bytes, qsizetype length);

// The Windows-1252 byte of one character ('?' when it has none).
unsigned char Win1252Byte(QChar c);
