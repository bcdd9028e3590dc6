/*
 * Keeps slot values and, beside each slot, an owned text copy, so texts handed across a module
 * call live as long as the buffer and are freed once. PutText makes the copy and stores its
 * address in the slot. TakeText gives the bytes back only while the slot still holds that address,
 * then clears both. SetSlot and Reset drop copies so none outlive their slot, and every public
 * access checks the index first.
 */
#include "core/transfer_buffer.h"

#include "core/tamrix_error.h"

#include <cstring>
#include <new>

TTRANSFERBUFFER::TTRANSFERBUFFER() = default;
TTRANSFERBUFFER::~TTRANSFERBUFFER() = default;

void TTRANSFERBUFFER::CheckIndex(int index) const {
    if (index < 0 || index >= SlotCount)
        throw ETAMRIXERROR(QStringLiteral("Transfer buffer slot %1 out of range").arg(index));
}

// Does no index check of its own; each caller has already called CheckIndex.
void TTRANSFERBUFFER::FreeText(int index) { copies_[static_cast<size_t>(index)].reset(); }

intptr_t TTRANSFERBUFFER::Slot(int index) const {
    CheckIndex(index);
    return slots_[static_cast<size_t>(index)];
}

void TTRANSFERBUFFER::SetSlot(int index, intptr_t value) {
    CheckIndex(index);
    FreeText(index);
    slots_[static_cast<size_t>(index)] = value;
}

void TTRANSFERBUFFER::PutText(int index, const QByteArray& bytes) {
    CheckIndex(index);
    const auto size = static_cast<size_t>(bytes.size());
    // One byte more than the text, for the terminating zero, so an empty text gives a one-byte
    // copy holding only that zero.
    std::unique_ptr<char[]> copy(new char[size + 1]);
    if (size > 0) std::memcpy(copy.get(), bytes.constData(), size);
    copy[size] = '\0';
    slots_[static_cast<size_t>(index)] = reinterpret_cast<intptr_t>(copy.get());
    copies_[static_cast<size_t>(index)] = std::move(copy);
}

QByteArray TTRANSFERBUFFER::TakeText(int index) {
    CheckIndex(index);
    const auto i = static_cast<size_t>(index);
    QByteArray bytes;
    // Only a copy this buffer made is ever read; a slot holding anything else
    // (a stale or foreign value) reads as the empty text.
    if (copies_[i] && slots_[i] == reinterpret_cast<intptr_t>(copies_[i].get())) bytes = QByteArray(copies_[i].get());
    copies_[i].reset();
    slots_[i] = 0;
    return bytes;
}

void TTRANSFERBUFFER::Reset() {
    for (auto& copy : copies_) copy.reset();
    slots_.fill(0);
}

TTRANSFERBUFFER* AllocTransferBuffer() {
    auto* buffer = new (std::nothrow) TTRANSFERBUFFER();
    if (!buffer) throw ETAMRIXERROR(QStringLiteral("Not enough memory to allocate for transfer buffer"));
    return buffer;
}

void FreeTransferBuffer(TTRANSFERBUFFER* buffer) { delete buffer; }
