/*
 * Implements the widget-free side of a value field: it turns an items string into choices and
 * descriptor attributes, tracks the selected item and the shown text, and checks values against
 * the descriptor. SetItemsString fills attributes_, items_ and Description, then returns an index
 * that the caller hands to SetItemIndex, which copies the chosen item into the shown text through
 * SetText. CheckChoiceValue and CheckNumericValue only read this state; they count corrections in
 * a caller's counter and leave the message to Report. On an editable field outside typing
 * (TypedOutsideTyping), SetValue and both checks take the text as given.
 */
#include "touchkit/value_field_logic.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "touchkit/keyboard_form.h"

#include <algorithm>
#include <cmath>

namespace {

// The index item of the items string's descriptor as it is written: the
// descriptor's own reading raises a negative index to 0, while for the field
// an index below 0 is no item.
int32_t WrittenIndex(const QString& itemsString) {
    // The descriptor is the text after the last '|', or the whole string when there is none. Its
    // second ':'-separated section is the index, with 0 as the default; for example "a|b|X:-1"
    // gives -1.
    const QString descriptor = itemsString.mid(itemsString.lastIndexOf(QLatin1Char('|')) + 1);
    return TextToIntDef(descriptor.section(QLatin1Char(':'), 1, 1), 0);
}

}  // namespace

TValueFieldLogic::TValueFieldLogic() = default;

int TValueFieldLogic::SetItemsString(const QString& itemsString) {
    // The empty string leaves no items, clears the descriptor and marks noValue_, so the caller is
    // told to show no item.
    if (itemsString.isEmpty()) {
        attributes_.SetText(TATTRIBUTES::Descriptor, QString());
        attributes_.SetTypeLetter(2, QLatin1Char('R'));
        itemIndex_ = -1;
        items_.clear();
        noValue_ = true;
        return -1;
    }
    TMODULELIST list;
    QString current;
    ParseParameterValue(itemsString, QLatin1Char('|'), attributes_, current, CapsOnly, list);
    items_ = list.ToStringList();
    int index = -1;
    if (!items_.isEmpty()) {
        // Past the end is the last item; -1 (or below) is no item.
        index = WrittenIndex(itemsString) < 0
                    ? -1
                    : std::min(attributes_.GetInteger(TATTRIBUTES::Index), static_cast<int32_t>(items_.size() - 1));
        // Sorting moves the items, so the selected item is remembered by its text and found again
        // afterwards. For example, items "b|a" with index 0 keep "b", which becomes index 1 after
        // sorting. With duplicate texts, indexOf picks the first.
        if (Sorted) {
            const QString selected = index >= 0 ? items_[index] : QString();
            SortItems();
            if (index >= 0) index = static_cast<int>(items_.indexOf(selected));
        }
    }
    // Each non-empty items string replaces Description with the list's header, even an empty one.
    Description = list.GetHeader();
    noValue_ = false;
    return index;
}

QString TValueFieldLogic::GetItemsString() const {
    // With no choices, the shown text takes the place of the items.
    if (items_.isEmpty())
        return GetText() + QLatin1Char('|') + attributes_.GetText(TATTRIBUTES::Descriptor);
    TATTRIBUTES descriptor;
    descriptor.SetText(TATTRIBUTES::ListPrefix, attributes_.GetText(TATTRIBUTES::ListPrefix));
    descriptor.Parse(attributes_.GetText(TATTRIBUTES::Descriptor));
    // Count() is at least 1 here, so the clamp keeps the written index within 0 and Count()-1.
    descriptor.SetInteger(TATTRIBUTES::Index, std::clamp(itemIndex_, 0, Count() - 1));
    QString out;
    for (const QString& item : items_) out += item + QLatin1Char('|');
    return out + descriptor.GetText(TATTRIBUTES::Descriptor);
}

bool TValueFieldLogic::SetText(const QString& text) {
    const QString value = CapsOnly ? text.toUpper() : text;
    if (value == stored_) return false;
    stored_ = IsTypeF() ? FixDecimalSeparator(value) : value;
    return true;
}

QString TValueFieldLogic::GetText() const {
    QString text = IsTypeF() ? FixDecimalSeparator(stored_) : stored_;
    return CapsOnly ? text.toUpper() : text;
}

int TValueFieldLogic::SetItemIndex(int index) {
    // With three items, 7 becomes 2 and -5 becomes -1. With no items, Count()-1 is -1, so any
    // index ends as -1.
    if (index >= Count()) index = Count() - 1;
    if (index < 0) index = -1;
    itemIndex_ = index;
    // At -1 the shown text is left as it was.
    if (index >= 0) SetText(items_[index]);
    return index;
}

void TValueFieldLogic::SetValue(const QString& text, bool byIndex) {
    if (TypedOutsideTyping()) {
        SetText(text);
        return;
    }
    if (byIndex) {
        // An index that is not a number reads as 0, which selects the first item when there is
        // one. Numbers out of range other than -1 change nothing.
        const int n = TextToIntDef(text, 0);
        if (n >= 0 && n < Count()) {
            SetItemIndex(n);
        } else if (n == -1) {
            // Index -1 is no item: nothing is shown.
            itemIndex_ = -1;
            SetText(QString());
        }
        return;
    }
    // The match is made against GetText, so CapsOnly and the "F" separator fix apply. With no
    // match, the previous itemIndex_ stays.
    SetText(text);
    const QString shown = GetText();
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].compare(shown, Qt::CaseInsensitive) == 0) {
            itemIndex_ = i;
            break;
        }
    }
}

void TValueFieldLogic::SelectItemOfText() {
    // A selection already made is kept even when the shown text no longer equals it.
    if (itemIndex_ >= 0) return;
    const QString shown = GetText();
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].compare(shown, Qt::CaseInsensitive) == 0) {
            itemIndex_ = i;
            return;
        }
    }
}

QString TValueFieldLogic::ClampValue(const QString& text) const { return ClampToDescriptor(attributes_, text); }

QChar TValueFieldLogic::FilterKey(QChar key) const { return ::FilterKey(attributes_, key); }

bool TValueFieldLogic::TextStorable(const QString& text) {
    return !text.contains(QLatin1Char('|')) && !text.contains(QLatin1Char('='));
}

QString TValueFieldLogic::ClampNote(const QString& typed, const QString& taken) const {
    if (!attributes_.IsNumeric()) return QString();
    const QString units = attributes_.GetText(TATTRIBUTES::Units);
    const QString name = FieldName().isEmpty() ? QStringLiteral("The value") : FieldName();
    const QString as = taken + units;
    // NaN is the default, so text that does not parse can be told apart from a typed 0.
    const double value = TextToFloatDef(typed, std::nan(""));
    if (std::isnan(value)) {
        const QString written = typed.trimmed();
        return written.isEmpty() ? QStringLiteral("Nothing is typed in %1: %2 is taken.").arg(name, as)
                                 : QStringLiteral("%1 %2 is no number: %3 is taken.").arg(name, written, as);
    }
    // When the taken value is numerically the typed one (say "5.0" and "5"), there is nothing to
    // tell.
    if (value == TextToFloatDef(taken, std::nan(""))) return QString();
    const QString said = QStringLiteral("%1 %2%3 is taken as %4").arg(name, typed.trimmed(), units, as);
    const double maximum = attributes_.GetReal(TATTRIBUTES::Maximum);
    const double minimum = attributes_.GetReal(TATTRIBUTES::Minimum);
    // Where the value lands on the steps, before the limits: a value whose
    // step lies past a limit is taken as the limit.
    const double stepped = StepValue(attributes_, value);
    if (stepped > maximum) return said + QStringLiteral(", the largest it takes.");
    if (stepped < minimum) return said + QStringLiteral(", the smallest it takes.");
    const double step = attributes_.GetReal(TATTRIBUTES::Step);
    const bool whole = !attributes_.IsReal();
    // A step that is zero, negative or NaN, or fractional on a whole-number type, cannot be named.
    // Whole types then get the whole-number note; real types get no note.
    if (!(step > 0) || (whole && step != std::floor(step)))
        return whole ? said + QStringLiteral(": it takes whole numbers.") : QString();
    // The limits are named only where they lie on the steps it names.
    const auto onSteps = [step](double limit) {
        // A limit is on the steps when it is a multiple of the step within 1e-9. With step 4, 64
        // gives 16, which qualifies, while 63 gives 15.75, which does not.
        const double n = limit / step;
        return std::fabs(n - std::round(n)) < 1e-9;
    };
    if (!onSteps(minimum) || !onSteps(maximum))
        return said + QStringLiteral(": it goes in steps of %1%2.").arg(FormatGeneral(step), units);
    // %4 is the units, placed after the step; the limits are written without units.
    return said + QStringLiteral(": it goes in steps of %1%4, from %2 to %3.")
                      .arg(FormatGeneral(step), FormatGeneral(minimum), FormatGeneral(maximum), units);
}

QString TValueFieldLogic::NotStorableMessage() {
    return QStringLiteral("A value cannot contain the characters \"|\" or \"=\". The value was not changed.");
}

void TValueFieldLogic::Report(const QString& value, const QString& result, int countBefore, int& count,
                              QString& message, bool& corrected) const {
    // Nothing changes unless this check added to count, so an earlier message and corrected flag
    // survive.
    if (count == countBefore) return;
    const QString units = attributes_.GetText(TATTRIBUTES::Units);
    message = Description + QStringLiteral(" changed from ") + value + units + QStringLiteral(" to ") + result + units;
    corrected = true;
}

QString TValueFieldLogic::CheckChoiceValue(const QString& value, bool byIndex, int& count, QString& message,
                                           bool& corrected) const {
    if (TypedOutsideTyping()) return value;
    const int before = count;
    QString result;
    if (byIndex) {
        int n = TextToIntDef(value, 0);
        // By index, no items gives "-1" and an out-of-range index gives "0". Each adds one
        // correction.
        if (items_.isEmpty()) {
            n = -1;
            ++count;
        } else if (n < 0 || n >= Count()) {
            n = 0;
            ++count;
        }
        result = QString::number(n);
    } else {
        const QString v = IsTypeF() ? FixDecimalSeparator(value) : value;
        int found = -1;
        for (int i = 0; i < Count() && found < 0; ++i)
            if (items_[i].compare(v, Qt::CaseInsensitive) == 0) found = i;
        if (found >= 0) {
            result = value;
        } else if (attributes_.IsNumeric() && !items_.isEmpty()) {
            const double x = TextToFloatDef(v, 0);
            int best = 0;
            double bestDistance = std::fabs(TextToFloatDef(items_[0], 0) - x);
            for (int i = 1; i < Count(); ++i) {
                const double d = std::fabs(TextToFloatDef(items_[i], 0) - x);
                if (d < bestDistance) {
                    best = i;
                    bestDistance = d;
                }
            }
            result = items_[best];
            if (bestDistance != 0) ++count;
        } else if (!attributes_.IsNumeric() && itemIndex_ >= 0 && itemIndex_ < Count()) {
            result = items_[itemIndex_];
        } else {
            result = QString();
            ++count;
        }
    }
    Report(value, result, before, count, message, corrected);
    return result;
}

QString TValueFieldLogic::CheckNumericValue(const QString& value, int& count, QString& message,
                                            bool& corrected) const {
    if (TypedOutsideTyping() || !attributes_.IsNumeric()) return value;
    const int before = count;
    const double v = TextToFloatDef(value, 0);
    // Being outside the limits counts once, and a clamped result that differs numerically counts
    // again, so such a value can add two.
    if (v < attributes_.GetReal(TATTRIBUTES::Minimum) || v > attributes_.GetReal(TATTRIBUTES::Maximum)) ++count;
    const QString result = ClampValue(value);
    if (TextToFloatDef(result, 0) != v) ++count;
    Report(value, result, before, count, message, corrected);
    return result;
}

void TValueFieldLogic::SortItems() {
    if (attributes_.IsNumeric()) {
        std::stable_sort(items_.begin(), items_.end(), [](const QString& a, const QString& b) {
            // Items that do not parse compare as 0.
            return TextToFloatDef(a, 0) < TextToFloatDef(b, 0);
        });
    } else {
        std::stable_sort(items_.begin(), items_.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    }
}
