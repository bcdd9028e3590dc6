/*
 * Converts between QString and the length-prefixed host text, and reads or writes such a text
 * through a command argument holding its address.
 */
#include "core/host_text.h"

#include "core/win1252.h"

#include <cstring>

QString THostText::Text() const { return FromStoredText(chars, length); }

// ToStoredText caps the bytes at MaxLength, so the copy stays inside chars and the size fits the
// length byte.
void THostText::SetText(const QString& text) {
    const QByteArray bytes = ToStoredText(text, MaxLength);
    const qsizetype n = bytes.size();
    std::memcpy(chars, bytes.constData(), static_cast<size_t>(n));
    length = static_cast<uint8_t>(n);
}

QString HostTextAt(intptr_t argument) {
    const auto* text = reinterpret_cast<const THostText*>(argument);
    return text ? text->Text() : QString();
}

void SetHostTextAt(intptr_t argument, const QString& text) {
    if (auto* target = reinterpret_cast<THostText*>(argument)) target->SetText(text);
}
