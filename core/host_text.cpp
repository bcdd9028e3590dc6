#include "core/host_text.h"

#include "core/win1252.h"

#include <algorithm>
#include <cstring>

QString THostText::Text() const { return FromWin1252(chars, length); }

void THostText::SetText(const QString& text) {
    const QByteArray bytes = ToWin1252(text.left(MaxLength));
    const qsizetype n = std::min<qsizetype>(bytes.size(), MaxLength);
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
