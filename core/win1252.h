#pragma once

#include <QByteArray>
#include <QString>

// Text as bytes.
//
// Windows-1252 is the code page of every file and peer of the system:
// console packets, button-box lines, photometer commands and every checksum
// are its bytes, and characters outside it become "?" there (ToWin1252).
//
// Stored text - texts of record streams (test files, transfer files, trial
// swap files), of the transfer buffer and host texts between modules, and of
// delimited exports - must read back as it was typed, in any script. It is
// written so (ToStoredText):
// - a text that Windows-1252 holds is written as its bytes, exactly as
//   always, so files and peers that expect the code page see no change;
// - any other text is written as the marker byte 0x81 followed by the text in
//   UTF-8.
// 0x81 is one of the five bytes that Windows-1252 leaves unassigned: no
// character typed on a keyboard or read from a text file maps to it, so no
// older file begins a text with it (a file saved by a Windows editor may
// well begin with "\xEF\xBB\xBF", which is why the UTF-8 byte-order mark is
// not the marker). A text that itself begins with U+0081 (a control
// character, never typed) takes the marked form too, so every text reads
// back exactly.
// Reading (FromStoredText): the marker followed by at least one byte of
// valid UTF-8 reads as UTF-8; anything else reads as Windows-1252, as it
// always did. Lengths that prefix stored texts count these bytes.
QByteArray ToWin1252(const QString& text);
QString FromWin1252(const QByteArray& bytes);
QString FromWin1252(const char* bytes, qsizetype length);

// The Windows-1252 byte of one character ('?' when it has none).
unsigned char Win1252Byte(QChar c);

// True when every character of the text has a Windows-1252 byte.
bool FitsWin1252(const QString& text);

// The marker that begins a stored text written in UTF-8.
inline constexpr char StoredTextMarker = '\x81';

QByteArray ToStoredText(const QString& text);
// The stored bytes of the text's beginning that fit maxBytes: at most
// maxBytes characters, written as above when they fit; a marked text is cut
// further between two characters, never inside one, and a marker that
// would stand alone is left out (the empty text).
QByteArray ToStoredText(const QString& text, qsizetype maxBytes);
QString FromStoredText(const QByteArray& bytes);
QString FromStoredText(const char* bytes, qsizetype length);
