#pragma once

#include "core/attributes.h"

#include <QString>
#include <QStringList>

// What a value field knows without being a widget: its items string (choices
// and descriptor), the selected item, the shown text and the rules that
// clamp, filter and validate values. TTouchEdit keeps one and draws it.
class TValueFieldLogic {
public:
    TValueFieldLogic();

    // ---- items string ----------------------------------------------------
    // "header=" optional, the items each followed by "|", the descriptor
    // last. The empty string leaves no choices and no typing ("no value").
    // Returns the item index to show (-1 for none); the caller shows it with
    // SetItemIndex.
    int SetItemsString(const QString& itemsString);
    // Without choices: the text, "|" and the descriptor. Otherwise every item
    // followed by "|", then the descriptor with its index item set to the item
    // index held inside the list (so -1 is written as 0).
    QString GetItemsString() const;

    // ---- shown value -------------------------------------------------------
    // Stores the shown text (upper-cased with CapsOnly, the decimal separator
    // fixed for type "F"); true when it differed from the stored text.
    bool SetText(const QString& text);
    // The stored text, with the decimal separator fixed for type "F" and
    // upper-cased with CapsOnly.
    QString GetText() const;
    QString StoredText() const { return stored_; }
    // An index past the last item becomes the last item; below 0, none (-1).
    // A selected item becomes the shown text. Returns the index kept.
    int SetItemIndex(int index);
    int ItemIndex() const { return itemIndex_; }
    // On a typed field outside typing: the text. Otherwise, by index, a valid
    // item number selects that item (an invalid one changes nothing); by
    // text, the text is shown and the item equal to it (without regard to
    // case), when there is one, is selected.
    void SetValue(const QString& text, bool byIndex);
    // When no item is selected, the item equal to the shown text (without
    // regard to case) becomes selected: a value typed that is one of the
    // choices is that choice.
    void SelectItemOfText();

    // ---- rules --------------------------------------------------------------
    QString ClampValue(const QString& text) const;
    QChar FilterKey(QChar key) const;
    // Whether a typed text survives the items string unchanged: "|" splits
    // the items and "=" would be read as a header.
    static bool TextStorable(const QString& text);
    // What the operator is told when the value typed is taken as another
    // (ClampValue), naming the field (Description, else Name): "Contrast 30
    // is taken as 32: it goes in steps of 4." (the limits said too where
    // they lie on the steps: "..., from 0 to 64."), "Contrast 62 is taken as
    // 63, the largest it takes." (its step, 64, lies past it), "Results per
    // run 2.5 is taken as 3: it goes in steps of 1, from 1 to 100.", "... is
    // taken as 3: it takes whole numbers.", "... is no number: 0 is
    // taken."; empty when it is taken as typed, and for a field whose values
    // are not numbers.
    QString ClampNote(const QString& typed, const QString& taken) const;
    static QString NotStorableMessage();

    // Validation of stored settings: the result is the value as corrected;
    // count grows by one per correction; when it grew, message becomes
    // "<Description> changed from <value><units> to <result><units>" and
    // corrected is set (neither is ever cleared here).
    QString CheckChoiceValue(const QString& value, bool byIndex, int& count, QString& message,
                             bool& corrected) const;
    QString CheckNumericValue(const QString& value, int& count, QString& message, bool& corrected) const;

    // Ascending: by numeric value for numeric types, else by text without
    // regard to case; equal items keep their order.
    void SortItems();

    // ---- state ----------------------------------------------------------------
    TATTRIBUTES& Attributes() { return attributes_; }
    const TATTRIBUTES& Attributes() const { return attributes_; }
    const QStringList& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }
    QString Item(int i) const { return i >= 0 && i < items_.size() ? items_[i] : QString(); }
    bool NoValue() const { return noValue_; }

    QString Description;
    // What the field is called where its items string names nothing (the
    // caption it was given): the notes about typed values name it.
    QString Name;
    // The field's name: its description, else Name; empty when it has none.
    QString FieldName() const { return Description.isEmpty() ? Name : Description; }
    bool ReadOnly = true;
    bool CapsOnly = false;
    bool Sorted = false;
    bool Typing = false;

private:
    bool IsTypeF() const { return attributes_.TypeLetter(1) == QLatin1Char('F'); }
    bool TypedOutsideTyping() const { return !ReadOnly && !Typing; }
    void Report(const QString& value, const QString& result, int countBefore, int& count, QString& message,
                bool& corrected) const;

    TATTRIBUTES attributes_;
    QStringList items_;
    int itemIndex_ = -1;
    QString stored_;
    bool noValue_ = false;
};
