#pragma once

#include <QString>
#include <cstdint>

// A length-prefixed text of at most 255 bytes in a 256-byte buffer: the
// form in which module names, host texts, messages and result texts travel
// through the host command function. The bytes are stored text
// (core/win1252.h): a text that Windows-1252 holds is its bytes, at most 255
// characters; any other text is marked UTF-8, cut between characters.
// The length byte can never point past the buffer, so any 256 bytes read as
// a valid text.
struct THostText {
    static constexpr int MaxLength = 255;

    uint8_t length = 0;
    char chars[MaxLength] = {};

    THostText() = default;
    explicit THostText(const QString& text) { SetText(text); }

    QString Text() const;
    // Longer texts are cut to 255 bytes, never inside a character.
    void SetText(const QString& text);
    void Clear() { length = 0; }

    intptr_t Address() { return reinterpret_cast<intptr_t>(this); }
};
static_assert(sizeof(THostText) == 256, "a host text is a 256-byte buffer");

// The text behind a command argument; a null argument gives the empty text.
QString HostTextAt(intptr_t argument);
// Writes a text into the buffer behind a command argument; null does nothing.
void SetHostTextAt(intptr_t argument, const QString& text);
