#pragma once

#include <QChar>
#include <QString>
#include <cstdint>

class TMODULELIST;

// One parsed attribute descriptor, the last item of a parameter value:
//   type:index:characters:spare:minimum:maximum:step[:"prefix@units"]
// The default descriptor is "SRNS:0:30:0:0:0:0". Numbers are kept as the text
// that was parsed or set (each cut to its field's limit) and converted on
// each read.
//
// Type letters: 1 kind ("S" text, "I" integer, "C" colour, "F"/"X"/"Y" real,
// "B" boolean, "D" folder, "P" file); 2 editing ("R" read-only, "A" items may
// be added and deleted); 3 visibility ("N" shown, "H" hidden, "T" debug
// only); 4 "S" items kept sorted.
class TATTRIBUTES {
public:
    // Kinds of GetInteger/SetInteger, GetReal/SetReal and GetText/SetText.
    enum : int {
        Characters = 0,
        Index = 1,
        Spare = 2,
        Minimum = 3,
        Maximum = 4,
        Step = 5,
    };
    enum : int {
        Units = 0,
        Descriptor = 1,
        ListPrefix = 2,
    };

    // Limits of the stored texts.
    static constexpr int CharactersLimit = 6;
    static constexpr int MinimumLimit = 10;
    static constexpr int MaximumLimit = 10;
    static constexpr int IndexLimit = 3;
    static constexpr int StepLimit = 8;
    static constexpr int UnitsLimit = 10;
    static constexpr int SpareLimit = 8;

    TATTRIBUTES();  // the default descriptor, modified flag clear
    virtual ~TATTRIBUTES();

    // Resets every field but the list prefix and the modified flag to its
    // default, then reads the descriptor text. Never fails.
    void Parse(const QString& text);

    // 0 characters (default 1), 1 index (default 0), 2 spare (default 0);
    // other kinds 0.
    int32_t GetInteger(int kind) const;
    // 3 minimum, 4 maximum, 5 step (default 0); other kinds 0.
    double GetReal(int kind) const;
    // Letter 1-4 of the type code; a space for another position.
    QChar TypeLetter(int position) const;
    bool IsNumeric() const;  // letter 1 is I, C, F, X or Y
    bool IsReal() const;     // letter 1 is F, X or Y
    // 0 units, 1 the whole descriptor text, 2 the list prefix.
    QString GetText(int kind) const;

    // Stores the decimal text (cut to the field's limit); sets the modified
    // flag only when the value read before differs.
    void SetInteger(int kind, int32_t value);
    // Stores the general text with 6 significant digits (fewer until it fits
    // the field's limit); sets the modified flag only when the value read
    // before differs.
    void SetReal(int kind, double value);
    void SetTypeLetter(int position, QChar letter);
    // 0 units (cut to 10), 1 the whole descriptor (parsed again), 2 the list
    // prefix; the modified flag is set only when the text differs.
    void SetText(int kind, const QString& text);

    bool Modified() const { return modified_; }

private:
    bool modified_ = false;
    QString characters_;
    QString minimum_;
    QString maximum_;
    QString index_;
    QString typeCode_;
    QString step_;
    QString units_;
    QString spare_;
    QString listPrefix_;

    void ResetFields();
    QString* IntegerField(int kind, int* limit);
    QString* RealField(int kind, int* limit);
};

// Splits a parameter value ("name=" optional, items separated by separator,
// the descriptor last) into the items list (cleared first; the name becomes
// its header) and the attributes. currentValue is the item the descriptor's
// index selects (empty when outside the items), chosen before numeric items
// get FixDecimalSeparator and before upperCase upper-cases them.
void ParseParameterValue(const QString& value, QChar separator, TATTRIBUTES& attributes, QString& currentValue,
                         bool upperCase, TMODULELIST& items);

// Whether an item has the form of a descriptor: a type code of one to four
// letters, the first one a kind of value (S, I, C, F, X, Y, B, D or P, in
// either case), then ":" and its numbers, the index at least, at most six
// ("IRN:0:0:1:0:0:0"), the units in quotes last ("FRN:0:0:1:0:0:0:\"cd/m2\"").
// A word where a value stands ("TBD", "n/a", "ten") has not, nor has a
// value that begins with a short word and a colon ("SRV:/data/TAMRIX.FDB",
// "D:\TAMRIX\TAMRIX.FDB", "Dr: Smith Eye Unit").
bool HasDescriptorForm(const QString& item);

// A parameter value changed to the items of `newValue` while keeping the
// descriptor of `oldValue`: only the descriptor's index is taken from the
// new value. A new value without a descriptor where the old one has one is
// its items, the first chosen.
QString KeepParameterDescriptor(const QString& oldValue, const QString& newValue, QChar separator);
