#include "core/win1252.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// Code points of the bytes 0x80..0x9F; 0 marks the five unassigned bytes,
// which decode to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

unsigned char Win1252Byte(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u) return static_cast<unsigned char>(0x80 + i);
        if (kHigh[i] == 0 && u == 0x80 + i) return static_cast<unsigned char>(u);
    }
    return '?';
}

QByteArray ToWin1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character outside the code page: one "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append('?');
            ++i;
            continue;
        }
        out.append(static_cast<char>(Win1252Byte(c)));
    }
    return out;
}

QString FromWin1252(const char* bytes, qsizetype length) {
    QString out;
    out.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
            out.append(QChar(kHigh[b - 0x80]));
        else
            out.append(QChar(static_cast<char16_t>(b)));
    }
    return out;
}

QString FromWin1252(const QByteArray& bytes) { return FromWin1252(bytes.constData(), bytes.size()); }

bool FitsWin1252(const QString& text) {
    for (const QChar c : text)
        if (c != QLatin1Char('?') && Win1252Byte(c) == '?') return false;
    return true;
}

QByteArray ToStoredText(const QString& text) {
    if (FitsWin1252(text) && !text.startsWith(QChar(0x81))) return ToWin1252(text);
    return StoredTextMarker + text.toUtf8();
}

QByteArray ToStoredText(const QString& text, qsizetype maxBytes) {
    if (maxBytes <= 0) return QByteArray();
    // No more characters than bytes; a prefix that the code page holds is
    // then written as it always was, one byte per character.
    qsizetype characters = std::min(text.size(), maxBytes);
    if (characters < text.size() && text.at(characters - 1).isHighSurrogate()) --characters;
    const QByteArray bytes = ToStoredText(text.left(characters));
    if (bytes.size() <= maxBytes) return bytes;
    // The marked form ends before the character whose bytes would not fit:
    // bytes.at(end) is the first byte left out, never a continuation byte.
    qsizetype end = maxBytes;
    while (end > 1 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80) --end;
    return end > 1 ? bytes.left(end) : QByteArray();
}

QString FromStoredText(const char* bytes, qsizetype length) {
    if (length > 1 && bytes[0] == StoredTextMarker) {
        // A leading U+FEFF is part of the text, not a byte-order mark.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = utf8.decode(QByteArrayView(bytes + 1, length - 1));
        if (!utf8.hasError()) return text;
    }
    return FromWin1252(bytes, length);
}

QString FromStoredText(const QByteArray& bytes) { return FromStoredText(bytes.constData(), bytes.size()); }
