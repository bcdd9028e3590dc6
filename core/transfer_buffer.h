#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <memory>

// The transfer buffer: one block of 2048 pointer-sized slots that carries a
// list from one side of a module call to the other (8192 bytes in its 32-bit
// form). After a list has been written:
//   slot 0        the marker 0x1234 (a fresh buffer has 0 here)
//   slot 1        n, the number of lines
//   slot 2        reference to a zero-terminated copy of the header text
//   slot 3 + 2i   reference to a zero-terminated copy of line i (":" as 0x7F)
//   slot 4 + 2i   the object value of line i
// At most 1021 lines fit. The text copies belong to the buffer: a reader takes
// each one over and the buffer frees it, so a written buffer is read once; a
// second read finds the buffer spent (marker cleared) and gives an empty list.
// Copies that nobody read are freed when the buffer is written again or freed.
class TTRANSFERBUFFER {
public:
    static constexpr int SlotCount = 2048;
    static constexpr int ByteSize = 8192;  // the size the line limit is reckoned in
    static constexpr int MaxLines = 1021;
    static constexpr intptr_t Marker = 0x1234;

    TTRANSFERBUFFER();
    ~TTRANSFERBUFFER();
    TTRANSFERBUFFER(const TTRANSFERBUFFER&) = delete;
    TTRANSFERBUFFER& operator=(const TTRANSFERBUFFER&) = delete;

    // Raw slot access; an index outside 0..2047 raises ETAMRIXERROR. Setting a
    // slot that holds a text copy frees the copy first.
    intptr_t Slot(int index) const;
    void SetSlot(int index, intptr_t value);

    // Stores an owned zero-terminated copy of the bytes and puts its reference
    // in the slot (a copy already there is freed).
    void PutText(int index, const QByteArray& bytes);
    // Takes the text copy of a slot over: returns its bytes, frees it and sets
    // the slot to 0. A slot that holds no copy of this buffer gives empty bytes.
    QByteArray TakeText(int index);

    // Frees every text copy and sets all slots to 0.
    void Reset();

private:
    void CheckIndex(int index) const;
    void FreeText(int index);

    std::array<intptr_t, SlotCount> slots_{};
    std::array<std::unique_ptr<char[]>, SlotCount> copies_{};
};

// Allocates a transfer buffer with slot 0 set to 0. When memory runs out it
// raises ETAMRIXERROR "Not enough memory to allocate for transfer buffer".
TTRANSFERBUFFER* AllocTransferBuffer();
// Frees a buffer and the copies it still holds; null is allowed.
void FreeTransferBuffer(TTRANSFERBUFFER* buffer);
