#include "core/attributes.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/number_text.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

const QString kDefaultType = QStringLiteral("SRNS");

// The largest and smallest integers whose decimal text fits in limit characters.
int64_t LargestFitting(int limit) {
    int64_t v = 0;
    for (int k = 0; k < limit && k < 10; ++k) v = v * 10 + 9;
    return v;
}
int64_t SmallestFitting(int limit) { return limit <= 1 ? 0 : -LargestFitting(limit - 1); }

}  // namespace

TATTRIBUTES::TATTRIBUTES() { ResetFields(); }

TATTRIBUTES::~TATTRIBUTES() = default;

void TATTRIBUTES::ResetFields() {
    typeCode_ = kDefaultType;
    index_ = QStringLiteral("0");
    characters_ = QStringLiteral("30");
    spare_ = QStringLiteral("0");
    minimum_ = QStringLiteral("0");
    maximum_ = QStringLiteral("0");
    step_ = QStringLiteral("0");
    units_.clear();
}

QString* TATTRIBUTES::IntegerField(int kind, int* limit) {
    switch (kind) {
    case Characters: *limit = CharactersLimit; return &characters_;
    case Index: *limit = IndexLimit; return &index_;
    case Spare: *limit = SpareLimit; return &spare_;
    default: return nullptr;
    }
}

QString* TATTRIBUTES::RealField(int kind, int* limit) {
    switch (kind) {
    case Minimum: *limit = MinimumLimit; return &minimum_;
    case Maximum: *limit = MaximumLimit; return &maximum_;
    case Step: *limit = StepLimit; return &step_;
    default: return nullptr;
    }
}

void TATTRIBUTES::Parse(const QString& text) {
    ResetFields();
    if (text.isEmpty()) return;
    // The quoted last item: the first item that begins with a double quote,
    // up to the end of the text. Its ":" belong to it, and a quote inside
    // another item is part of that item.
    qsizetype open = -1;
    for (qsizetype p = 0; p < text.size() && open < 0; ++p)
        if (text.at(p) == QLatin1Char('"') && (p == 0 || text.at(p - 1) == QLatin1Char(':'))) open = p;
    QStringList items;
    if (open != 0) SplitText(open < 0 ? text : text.left(open - 1), QLatin1Char(':'), items);
    if (open >= 0) {
        QString quoted = text.mid(open + 1);
        if (quoted.endsWith(QLatin1Char('"'))) quoted.chop(1);  // the closing quote
        const qsizetype at = quoted.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            listPrefix_ = quoted.left(at);
            units_ = quoted.mid(at + 1).left(UnitsLimit);
        } else {
            units_ = quoted.left(UnitsLimit);
        }
    }
    if (!items.isEmpty()) {
        const QString code = items[0].toUpper();
        for (int k = 0; k < 4 && k < code.size(); ++k) typeCode_[k] = code[k];
    }
    QString* const fields[] = {&index_, &characters_, &spare_, &minimum_, &maximum_, &step_};
    const int limits[] = {IndexLimit, CharactersLimit, SpareLimit, MinimumLimit, MaximumLimit, StepLimit};
    for (int k = 0; k < 6 && k + 1 < items.size(); ++k) *fields[k] = items[k + 1].left(limits[k]);
    if (GetInteger(Index) < 0) SetInteger(Index, 0);
}

int32_t TATTRIBUTES::GetInteger(int kind) const {
    switch (kind) {
    case Characters: return TextToIntDef(characters_, 1);
    case Index: return TextToIntDef(index_, 0);
    case Spare: return TextToIntDef(spare_, 0);
    default: return 0;
    }
}

double TATTRIBUTES::GetReal(int kind) const {
    switch (kind) {
    case Minimum: return TextToFloatDef(minimum_, 0);
    case Maximum: return TextToFloatDef(maximum_, 0);
    case Step: return TextToFloatDef(step_, 0);
    default: return 0;
    }
}

QChar TATTRIBUTES::TypeLetter(int position) const {
    if (position < 1 || position > 4) return QLatin1Char(' ');
    return typeCode_[position - 1];
}

bool TATTRIBUTES::IsNumeric() const { return QStringLiteral("ICFXY").contains(typeCode_[0]); }

bool TATTRIBUTES::IsReal() const { return QStringLiteral("FXY").contains(typeCode_[0]); }

QString TATTRIBUTES::GetText(int kind) const {
    switch (kind) {
    case Units: return units_;
    case ListPrefix: return listPrefix_;
    case Descriptor: {
        QString text = QStringList{typeCode_, index_, characters_, spare_, minimum_, maximum_, step_}.join(
            QLatin1Char(':'));
        if (!listPrefix_.isEmpty() || !units_.isEmpty()) {
            text += QLatin1String(":\"");
            if (!listPrefix_.isEmpty()) text += listPrefix_ + QLatin1Char('@');
            text += units_ + QLatin1Char('"');
        }
        return text;
    }
    default: return QString();
    }
}

void TATTRIBUTES::SetInteger(int kind, int32_t value) {
    int limit = 0;
    QString* field = IntegerField(kind, &limit);
    if (!field) return;
    const bool differs = GetInteger(kind) != value;
    // A number is never cut: a value too long for the field is held at the
    // nearest value that fits.
    const int64_t fitted = std::clamp<int64_t>(value, SmallestFitting(limit), LargestFitting(limit));
    *field = QString::number(fitted);
    if (differs) modified_ = true;
}

void TATTRIBUTES::SetReal(int kind, double value) {
    int limit = 0;
    QString* field = RealField(kind, &limit);
    if (!field || !std::isfinite(value)) return;
    if (GetReal(kind) == value) return;
    // General form with 15 significant digits, fewer until the text fits;
    // characters are never cut off a number.
    QString text = FormatGeneral(value);
    for (int precision = 14; text.size() > limit && precision >= 1; --precision) text = FormatGeneral(value, precision);
    *field = text.left(limit);
    modified_ = true;
}

void TATTRIBUTES::SetTypeLetter(int position, QChar letter) {
    if (position < 1 || position > 4) return;
    if (typeCode_[position - 1] == letter) return;
    typeCode_[position - 1] = letter;
    modified_ = true;
}

void TATTRIBUTES::SetText(int kind, const QString& text) {
    switch (kind) {
    case Units: {
        const QString cut = text.left(UnitsLimit);
        if (cut != units_) modified_ = true;
        units_ = cut;
        break;
    }
    case Descriptor:
        if (text != GetText(Descriptor)) modified_ = true;
        Parse(text);
        break;
    case ListPrefix:
        if (text != listPrefix_) modified_ = true;
        listPrefix_ = text;
        break;
    default: break;
    }
}

void ParseParameterValue(const QString& value, QChar separator, TATTRIBUTES& attributes, QString& currentValue,
                         bool upperCase, TMODULELIST& items) {
    currentValue.clear();
    QString text = value;
    const qsizetype eq = value.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        items.SetHeader(value.left(eq));
        text = value.mid(eq + 1);
    }
    QStringList pieces;
    SplitText(text, separator, pieces);
    if (!pieces.isEmpty()) {
        attributes.Parse(pieces.takeLast());
        const int32_t index = attributes.GetInteger(TATTRIBUTES::Index);
        if (index >= 0 && index < pieces.size()) currentValue = pieces[index];
    }
    if (attributes.IsNumeric())
        for (QString& piece : pieces) piece = FixDecimalSeparator(piece);
    if (upperCase)
        for (QString& piece : pieces) piece = piece.toUpper();
    items.SetStrings(pieces);
}

namespace {

// Whether an item of a descriptor after its type code reads as one of its
// numbers: a sign, digits with one point (or comma), an exponent; or empty.
bool DescriptorNumber(QStringView item) {
    qsizetype k = 0;
    const qsizetype n = item.size();
    const auto digit = [&item](qsizetype i) { return item[i] >= u'0' && item[i] <= u'9'; };
    if (k < n && (item[k] == u'+' || item[k] == u'-')) ++k;
    bool digits = false;
    while (k < n && digit(k)) ++k, digits = true;
    if (k < n && (item[k] == u'.' || item[k] == u',')) {
        ++k;
        while (k < n && digit(k)) ++k, digits = true;
    }
    if (!digits) return k == 0 && n == 0;
    if (k < n && (item[k] == u'E' || item[k] == u'e')) {
        ++k;
        if (k < n && (item[k] == u'+' || item[k] == u'-')) ++k;
        if (k == n || !digit(k)) return false;
        while (k < n && digit(k)) ++k;
    }
    return k == n;
}

}  // namespace

bool HasDescriptorForm(const QString& item) {
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    if (colon < 1 || colon > 4) return false;
    // ASCII letters only: an upper-cased dotless i is no "I".
    const auto upper = [&item](qsizetype k) -> char16_t {
        const char16_t c = item[k].unicode();
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    for (qsizetype k = 0; k < colon; ++k)
        if (upper(k) < u'A' || upper(k) > u'Z') return false;
    if (!QStringView(u"SICFXYBDP").contains(QChar(upper(0)))) return false;
    // Then its numbers (index, characters, spare, limits, step), the index
    // at least, and at the end the quoted units: a value that begins with a
    // short word and a colon ("SRV:/data/TAMRIX.FDB", "D:\TAMRIX",
    // "Dr: Smith Eye Unit") has none of them.
    const QList<QStringView> items = QStringView(item).mid(colon + 1).split(u':');
    int numbers = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].startsWith(u'"')) return numbers > 0 && items.back().endsWith(u'"');
        if (numbers == 6 || !DescriptorNumber(items[i])) return false;
        ++numbers;
    }
    return !items.first().isEmpty();
}

QString KeepParameterDescriptor(const QString& oldValue, const QString& newValue, QChar separator) {
    const qsizetype oldCut = oldValue.lastIndexOf(separator);
    const QString oldDescriptor = oldCut < 0 ? oldValue : oldValue.mid(oldCut + 1);

    const qsizetype newCut = newValue.lastIndexOf(separator);
    const QString newLast = newCut < 0 ? newValue : newValue.mid(newCut + 1);
    QString newItems;
    int32_t index = 0;
    if (!newLast.trimmed().isEmpty() && !HasDescriptorForm(newLast.trimmed()) &&
        HasDescriptorForm(oldDescriptor.trimmed())) {
        // A value written without its descriptor ("Database Path=host:/x.fdb",
        // no "|PMN:...") is its items, the first one chosen: its last item is
        // never read as a descriptor and lost.
        newItems = newValue + separator;
    } else {
        TATTRIBUTES source;
        source.Parse(newLast);
        index = source.GetInteger(TATTRIBUTES::Index);
        newItems = newCut < 0 ? QString() : newValue.left(newCut + 1);
    }

    QStringList parts = oldDescriptor.split(QLatin1Char(':'));
    QString descriptor;
    if (parts.size() >= 2 && !parts.at(1).contains(QLatin1Char('"'))) {
        // Only the index changes; every other character stays as written.
        parts[1] = QString::number(index);
        descriptor = parts.join(QLatin1Char(':'));
    } else {
        TATTRIBUTES target;
        target.Parse(oldDescriptor);
        target.SetInteger(TATTRIBUTES::Index, index);
        descriptor = target.GetText(TATTRIBUTES::Descriptor);
    }
    return newItems + descriptor;
}
