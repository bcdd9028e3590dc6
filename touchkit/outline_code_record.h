#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>

// One parameter of a property outline: the fixed fields that a row of the
// protocol parameter tables and the data object of an outline node hold.
// Every field has a signed field code by which TOutlineCode addresses it.
//
// The record is only ever held in memory (constant tables and node copies);
// it is never written to a file, so its fields are plain members.
struct ROutlineCodeRecord {
    QString Name{};                  // string -5: the row's label
    int32_t Identifier = 0;        // integer -3: the entry within its table
    int32_t ParentIdentifier = 0;  // integer -2: the parent entry, 0 at the top
    uint8_t Kind = 0;              // editor kind: 0 none, 1 value field, 2 button, 4 toggle, 8 module setting
    QString Value{};                 // string -4: the value text
    QString AttributeKey{};          // string -1: module parameter giving the descriptor
    QString Descriptor{};            // string -3: items and attributes of the value field
    uint8_t Restricted = 0;        // flag -6
    uint8_t Typing = 0;            // flag -8: free typing allowed
    uint8_t ByIndex = 0;           // flag -1 (also -9): the value is the selected item's number
    QString Units{};                 // string -2
    int32_t Category = 0;          // integer -1: category and owner key
    uint8_t Locked = 0;            // flag -7: always drawn as a picture
    int32_t Integers[4] = {0, 0, 0, 0};  // integers 0..3, free for the owner
    QString Strings[4]{};                  // strings 0..3, free for the owner
    uint8_t Flags[4] = {0, 0, 0, 0};     // flags 0..3, free for the owner
};

// Editor kinds of an outline row.
enum : uint8_t {
    okNone = 0,
    okValueField = 1,
    okButton = 2,
    okToggle = 4,
    okModuleSetting = 8
};

// The data object of an outline node: one record and two pictures (the row
// picture shown instead of the tree picture, and the picture of the row's
// push button). Codes outside the ones listed read as empty, 0 or false and
// write nothing.
class TOutlineCode {
public:
    TOutlineCode() = default;
    explicit TOutlineCode(const ROutlineCodeRecord& record) : FRecord(record) {}
    virtual ~TOutlineCode() = default;

    void SetRecord(const ROutlineCodeRecord& record) { FRecord = record; }
    const ROutlineCodeRecord& Record() const { return FRecord; }
    // Copies the other object's record, not its pictures.
    void Assign(const TOutlineCode& other) { FRecord = other.FRecord; }

    // -5 name, -4 value, -3 descriptor, -2 units, -1 attribute key, 0..3 owner texts.
    QString GetString(int code) const;
    // As GetString; code -3 also reads the descriptor: a non-empty list
    // prefix becomes the name and non-empty units become the units.
    void SetString(int code, const QString& text);
    // -4 the value read as an integer (0 when it is none), -3 identifier,
    // -2 parent identifier, -1 category, 0..3 owner integers.
    int32_t GetInteger(int code) const;
    void SetInteger(int code, int32_t value);
    // -9/-1 by index, -8 typing, -7 locked, -6 restricted, -5 the value read
    // as a boolean, -4 row picture set, -3 button picture set, 0..3 owner flags.
    uint8_t GetFlag(int code) const;
    // -9/-1 by index, -8 typing, -7 locked, -6 restricted, 0..3 owner flags;
    // -5 writes "False", "True", "Off" or "On" for 0..3 (other values write nothing).
    void SetFlag(int code, uint8_t value);
    // -1 only: the value read as a real (0 when it is none).
    double GetFloat(int code) const;
    // -1 only: the value as the shortest general text.
    void SetFloat(int code, double value);
    uint8_t GetKind() const { return FRecord.Kind; }
    void SetKind(uint8_t kind) { FRecord.Kind = kind; }

    QPixmap& RowPicture() { return FRowPicture; }
    QPixmap& ButtonPicture() { return FButtonPicture; }
    const QPixmap& RowPicture() const { return FRowPicture; }
    const QPixmap& ButtonPicture() const { return FButtonPicture; }

private:
    ROutlineCodeRecord FRecord;
    QPixmap FRowPicture;
    QPixmap FButtonPicture;
};
