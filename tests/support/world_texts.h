#pragma once

#include <QString>
#include <QStringList>

// Texts typed in scripts that Windows-1252 cannot hold: Polish, Turkish,
// Greek, Cyrillic and Chinese names, and a character outside the basic
// plane (a surrogate pair in memory).
inline QStringList WorldTexts() {
    return {QStringLiteral("WI\u015aNIEWSKI / \u0141UKASZ"),
            QStringLiteral("\u015e\u00fckr\u00fc Y\u0131ld\u0131z \u011e"),
            QStringLiteral("\u0395\u03bb\u03ad\u03bd\u03b7 \u03a0\u03b1\u03c0\u03b1\u03b4\u03bf\u03c0\u03bf\u03cd\u03bb\u03bf\u03c5"),
            QStringLiteral("\u0418\u0432\u0430\u043d\u043e\u0432 \u041f\u0451\u0442\u0440"),
            QStringLiteral("\u738b\u82b3 \u674e\u660e"),
            QStringLiteral("fixation good; \u015a test \u597d\u597d. \U00020000")};
}

// Texts that Windows-1252 holds, with the characters of its upper half.
inline QStringList Windows1252Texts() {
    return {QString(), QStringLiteral("SMITH"), QStringLiteral("M\u00fcller \u00b5V \u2013 5\u00b0 \u20ac\u2122\u00ff"),
            QStringLiteral("\u00ef\u00bb\u00bfBOM-like start"), QStringLiteral("two\r\nlines\ttab: colon")};
}
