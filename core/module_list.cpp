/*
 * A list of text lines, each paired with an integer object, kept in two parallel lists that every
 * edit changes together. Lines are mostly name=value pairs, and lookups by name compare the text
 * before the first "=" without regard to case. On this base sit typed getters and setters, bit
 * flags packed into one argument, items split by the list's separator and CRC checksums. A slot
 * format writes the list into a transfer buffer and reads it back: marker, count and header, then
 * text and object for each line.
 */
#include "core/module_list.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"

#include <algorithm>
#include <numeric>
#include <vector>

TMODULELIST::TMODULELIST() = default;
TMODULELIST::~TMODULELIST() = default;
TMODULELIST::TMODULELIST(const TMODULELIST& other) = default;
TMODULELIST& TMODULELIST::operator=(const TMODULELIST& other) = default;

// Throws for any index outside 0..Count()-1. The accessors below call it before they touch either
// parallel list.
void TMODULELIST::CheckIndex(int i) const {
    if (i < 0 || i >= Count()) throw ETAMRIXERROR(QStringLiteral("List index out of bounds (%1)").arg(i));
}

QString TMODULELIST::Strings(int i) const {
    CheckIndex(i);
    return lines_[i];
}

intptr_t TMODULELIST::Objects(int i) const {
    CheckIndex(i);
    return objects_[i];
}

void TMODULELIST::PutObject(int i, intptr_t obj) {
    CheckIndex(i);
    objects_[i] = obj;
}

void TMODULELIST::Put(int i, const QString& text) {
    if (i < 0) return;
    while (Count() <= i) AddObject(QString(), 0);
    lines_[i] = text;
}

int TMODULELIST::Add(const QString& text) { return AddObject(text, 0); }

int TMODULELIST::AddObject(const QString& text, intptr_t obj) {
    lines_.append(text);
    objects_.append(obj);
    return Count() - 1;
}

void TMODULELIST::AddStrings(const QStringList& lines) {
    for (const QString& line : lines) AddObject(line, 0);
}

void TMODULELIST::AddStrings(const TMODULELIST& other) {
    // Appending a list to itself goes through a copy. Otherwise the loop would re-read a Count
    // that grows with every append and never end.
    if (&other == this) {
        const TMODULELIST copy(other);
        AddStrings(copy);
        return;
    }
    for (int i = 0; i < other.Count(); ++i) AddObject(other.lines_[i], other.objects_[i]);
}

void TMODULELIST::Insert(int i, const QString& text) { InsertObject(i, text, 0); }

void TMODULELIST::InsertObject(int i, const QString& text, intptr_t obj) {
    // Unlike CheckIndex this accepts i == Count(), which appends.
    if (i < 0 || i > Count()) throw ETAMRIXERROR(QStringLiteral("List index out of bounds (%1)").arg(i));
    lines_.insert(i, text);
    objects_.insert(i, obj);
}

void TMODULELIST::Delete(int i) {
    CheckIndex(i);
    lines_.removeAt(i);
    objects_.removeAt(i);
}

void TMODULELIST::Clear() {
    lines_.clear();
    objects_.clear();
}

void TMODULELIST::Exchange(int i, int j) {
    CheckIndex(i);
    CheckIndex(j);
    lines_.swapItemsAt(i, j);
    objects_.swapItemsAt(i, j);
}

void TMODULELIST::Move(int from, int to) {
    CheckIndex(from);
    CheckIndex(to);
    // QList::move shifts the items in between rather than swapping them. Both lists move the same
    // way, so each object stays with its line.
    lines_.move(from, to);
    objects_.move(from, to);
}

// Matches the whole line, ignoring case; the first match wins.
int TMODULELIST::IndexOf(const QString& text) const {
    for (int i = 0; i < Count(); ++i)
        if (lines_[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TMODULELIST::IndexOfObject(intptr_t obj) const {
    const qsizetype i = objects_.indexOf(obj);
    return static_cast<int>(i);
}

int TMODULELIST::IndexOfName(const QString& name) const {
    for (int i = 0; i < Count(); ++i) {
        // Lines without "=" are skipped. The text before the first "=" is compared ignoring case,
        // so "enabled" finds "Enabled=True".
        const qsizetype p = lines_[i].indexOf(QLatin1Char('='));
        if (p >= 0 && QStringView(lines_[i]).left(p).compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString TMODULELIST::Values(const QString& name) const {
    const int i = IndexOfName(name);
    if (i < 0) return QString();
    // The value is everything after the first "=", so "A=b=c" gives "b=c".
    return lines_[i].mid(lines_[i].indexOf(QLatin1Char('=')) + 1);
}

void TMODULELIST::SetValues(const QString& name, const QString& value) {
    int i = IndexOfName(name);
    // An empty value removes the line rather than storing "name=".
    if (value.isEmpty()) {
        if (i >= 0) Delete(i);
        return;
    }
    // A new name is appended at the end with object 0.
    if (i < 0) i = Add(QString());
    Put(i, name + QLatin1Char('=') + value);
}

// Every line ends with CR LF, the last one included, so an empty list gives an empty text.
QString TMODULELIST::Text() const {
    QString text;
    for (const QString& line : lines_) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

// CR, LF and CR LF each end a line, and an empty line between two breaks is kept. Text after the
// last break becomes a final line, so "a\r\nb" and "a\r\nb\r\n" both give two lines.
void TMODULELIST::SetText(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    if (start < n) lines.append(text.mid(start));
    // Replacing the text resets every object to 0, which drops any levels stored there.
    SetStrings(lines);
}

void TMODULELIST::SetStrings(const QStringList& lines) {
    Clear();
    AddStrings(lines);
}

void TMODULELIST::Sort() {
    // Sorts an order of indexes instead of the lines, so each object follows its line. stable_sort
    // keeps lines that are equal apart from case in their old order.
    std::vector<int> order(static_cast<size_t>(Count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return lines_[a].compare(lines_[b], Qt::CaseInsensitive) < 0; });
    QStringList lines;
    QList<intptr_t> objects;
    for (const int i : order) {
        lines.append(lines_[i]);
        objects.append(objects_[i]);
    }
    lines_ = lines;
    objects_ = objects;
}

void TMODULELIST::Assign(const TMODULELIST& source) {
    if (&source == this) return;
    // The header is copied only when AssignCopiesHeader on the source says so. Lines and objects
    // are always copied.
    if (source.AssignCopiesHeader()) SetHeader(source.GetHeader());
    Clear();
    AddStrings(source);
}

void TMODULELIST::Assign(const QStringList& source) { SetStrings(source); }

QString TMODULELIST::GetHeader() const { return header_; }

void TMODULELIST::SetHeader(const QString& header) { header_ = header; }

// An out-of-range read gives an empty string instead of throwing, and the typed getters below then
// convert that empty string.
QString TMODULELIST::GetLine(int i) const {
    if (i < 0 || i >= Count()) return QString();
    return lines_[i];
}

void TMODULELIST::SetLine(int i, const QString& text) { Put(i, text); }

int32_t TMODULELIST::GetInteger(int i) const { return TextToIntDef(GetString(i), 0); }

bool TMODULELIST::GetBoolean(int i) const { return TextToBool(GetString(i)); }

double TMODULELIST::GetFloat(int i) const { return TextToFloatDef(GetString(i), 0); }

double TMODULELIST::GetDateTime(int i) const { return GetFloat(i); }

QString TMODULELIST::GetString(int i) const { return GetLine(i); }

void TMODULELIST::SetInteger(int i, int32_t value) { SetLine(i, QString::number(value)); }

// Booleans are stored as "1"/"0", and GetDateTime/SetDateTime share the float text of
// GetFloat/SetFloat.
void TMODULELIST::SetBoolean(int i, bool value) { SetLine(i, value ? QStringLiteral("1") : QStringLiteral("0")); }

void TMODULELIST::SetString(int i, const QString& text) { SetLine(i, text); }

void TMODULELIST::SetFloat(int i, double value) { SetLine(i, FormatGeneral(value)); }

void TMODULELIST::SetDateTime(int i, double value) { SetFloat(i, value); }

namespace {
// Lines cross as stored text, so that names of any script reach the other
// side exactly (":" is 0x3A in either form and never part of another
// character's bytes).
QByteArray LineToBufferBytes(const QString& line) {
    QByteArray bytes = ToStoredText(line);
    // Every ":" is stored as 0x7F, and LoadFromBuffer turns each 0x7F back into ":".
    bytes.replace(':', '\x7f');
    return bytes;
}
}  // namespace

void TMODULELIST::SaveToBuffer(TTRANSFERBUFFER* buffer) const {
    if (!buffer) throw ETAMRIXERROR(QStringLiteral("No transfer buffer"));
    const int n = Count();
    // The size check comes first, so a list that does not fit leaves the
    // buffer as it was.
    if ((static_cast<int64_t>(n) + 2) * 8 >= TTRANSFERBUFFER::ByteSize)
        throw ETAMRIXERROR(QStringLiteral("Data too big for memory transfer buffer"));
    buffer->Reset();
    // Slot layout: 0 marker, 1 count, 2 header, then line i's text at 3+2i and its object at 4+2i.
    // Three lines use slots 0 to 8.
    buffer->SetSlot(0, TTRANSFERBUFFER::Marker);
    buffer->SetSlot(1, n);
    buffer->PutText(2, ToStoredText(GetHeader()));
    for (int i = 0; i < n; ++i) {
        buffer->PutText(3 + 2 * i, LineToBufferBytes(lines_[i]));
        buffer->SetSlot(4 + 2 * i, objects_[i]);
    }
}

void TMODULELIST::LoadFromBuffer(TTRANSFERBUFFER* buffer) {
    // A missing buffer, or one without the marker (for example a spent one), gives an empty list
    // rather than an error.
    if (!buffer || buffer->Slot(0) != TTRANSFERBUFFER::Marker) {
        Clear();
        return;
    }
    const intptr_t n = buffer->Slot(1);
    // The count is checked before Clear, so a bad count throws and leaves this list unchanged.
    if (n < 0 || n > TTRANSFERBUFFER::MaxLines)
        throw ETAMRIXERROR(QStringLiteral("Transfer buffer holds a bad line count (%1)").arg(static_cast<qint64>(n)));
    Clear();
    SetHeader(FromStoredText(buffer->TakeText(2)));
    for (int i = 0; i < static_cast<int>(n); ++i) {
        QByteArray bytes = buffer->TakeText(3 + 2 * i);
        bytes.replace('\x7f', ':');
        AddObject(FromStoredText(bytes), buffer->Slot(4 + 2 * i));
    }
    // The copies have been taken over: the buffer is spent, and reading it
    // again gives an empty list.
    buffer->SetSlot(0, 0);
}

// Unlike IndexOfName, this compares upper-cased text against the name plus "=" and returns the
// whole line. A line without "=" never matches.
QString TMODULELIST::FindLine(const QString& name) const {
    const QString prefix = name.toUpper() + QLatin1Char('=');
    for (const QString& line : lines_)
        if (line.toUpper().startsWith(prefix)) return line;
    return QString();
}

// Gives "" for a line without "=", while ValueAt gives the whole line in that case.
QString TMODULELIST::NameAt(int i) const {
    const QString line = GetLine(i);
    const qsizetype p = line.indexOf(QLatin1Char('='));
    return p < 0 ? QString() : line.left(p);
}

QString TMODULELIST::ValueAt(int i) const {
    // Index -1 reads the header; other out-of-range indexes read an empty line.
    const QString line = i == -1 ? GetHeader() : GetLine(i);
    const qsizetype p = line.indexOf(QLatin1Char('='));
    return p < 0 ? line : line.mid(p + 1);
}

void TMODULELIST::SetValueAt(int i, const QString& value) {
    // Keeps the name part and replaces what follows the first "="; a line without "=" is replaced
    // whole. Index -1 writes the header, and an index past the end grows the list through Put.
    if (i < -1) return;
    const QString line = i == -1 ? GetHeader() : GetLine(i);
    const qsizetype p = line.indexOf(QLatin1Char('='));
    const QString updated = p < 0 ? value : line.left(p + 1) + value;
    if (i == -1)
        SetHeader(updated);
    else
        SetLine(i, updated);
}

QString TMODULELIST::GetField(const QString& name, int n) const {
    return ExtractFieldText(Values(name), separator_, n);
}

void TMODULELIST::GetValueItemsInto(const QString& name, TMODULELIST& list) const {
    SplitText(Values(name), separator_, list);
}

std::unique_ptr<TMODULELIST> TMODULELIST::GetValueItems(const QString& name) const {
    auto items = std::make_unique<TMODULELIST>();
    TATTRIBUTES attributes;
    QString current;
    // The whole name=value line found by FindLine goes to the parse, or an empty string when the
    // name is absent. Only the items are kept.
    ParseParameterValue(FindLine(name), separator_, attributes, current, false, *items);
    return items;
}

// GetCurrentValue and GetCurrentIndex run the same parse and keep only the current value or the
// Index attribute.
QString TMODULELIST::GetCurrentValue(const QString& name) const {
    TMODULELIST items;
    TATTRIBUTES attributes;
    QString current;
    ParseParameterValue(FindLine(name), separator_, attributes, current, false, items);
    return current;
}

int32_t TMODULELIST::GetCurrentIndex(const QString& name) const {
    TMODULELIST items;
    TATTRIBUTES attributes;
    QString current;
    ParseParameterValue(FindLine(name), separator_, attributes, current, false, items);
    return attributes.GetInteger(TATTRIBUTES::Index);
}

QString TMODULELIST::GetQuotedValue(const QString& name) const {
    const QString value = Values(name);
    // Takes the text after the first double quote and drops its last character, so the value
    // "\"abc\"" gives abc.
    const qsizetype p = value.indexOf(QLatin1Char('"'));
    if (p < 0) return QString();
    QString quoted = value.mid(p + 1);
    quoted.chop(1);
    return quoted;
}

void TMODULELIST::SetBits(int32_t arg, bool on) {
    const bool header = arg < 0;
    const uint32_t mask = header ? 0u - static_cast<uint32_t>(arg) : static_cast<uint32_t>(arg) >> 8;
    const int field = header ? -1 : (arg & 0xFF);
    // Reads the number through TextToIntDef with default 0 and writes it back as signed decimal.
    // For a line index past the end, Put grows the list.
    uint32_t value = static_cast<uint32_t>(header ? TextToIntDef(GetHeader(), 0) : GetInteger(field));
    value = on ? (value | mask) : (value & ~mask);
    const QString text = QString::number(static_cast<int32_t>(value));
    if (header)
        SetHeader(text);
    else
        SetLine(field, text);
}

// Uses the same encoding as SetBits and is true when any bit of the mask is set.
bool TMODULELIST::TestBits(int32_t arg) const {
    const bool header = arg < 0;
    const uint32_t mask = header ? 0u - static_cast<uint32_t>(arg) : static_cast<uint32_t>(arg) >> 8;
    const uint32_t value =
        static_cast<uint32_t>(header ? TextToIntDef(GetHeader(), 0) : GetInteger(arg & 0xFF));
    return (value & mask) != 0;
}

namespace {
uint32_t LineCrc(uint32_t total, const QString& line) {
    // Feeds each character, last to first, as its Windows-1252 byte through Crc32Step. The running
    // total carries from line to line with nothing between them.
    for (qsizetype k = line.size() - 1; k >= 0; --k) total = Crc32Step(total, Win1252Byte(line[k]));
    return total;
}
}  // namespace

uint32_t TMODULELIST::Checksum() const {
    uint32_t total = 0;
    for (const QString& line : lines_) total = LineCrc(total, line);
    return total;
}

// Starts from 0, so for a one-line list it equals Checksum.
uint32_t TMODULELIST::LineChecksum(int i) const { return LineCrc(0, GetLine(i)); }

// Splits the value at the separator and pads with empty fields until field n exists. It then
// writes field n and joins again, so "a,b" with n 3 and "x" becomes "a,b,,x" when "," is the
// separator. An empty joined result makes SetValues delete the line.
void SetListField(TMODULELIST& list, const QString& name, int n, const QString& text) {
    if (n < 0) return;
    QStringList fields;
    SplitText(list.Values(name), list.Separator(), fields);
    while (fields.size() <= n) fields.append(QString());
    fields[n] = text;
    list.SetValues(name, JoinText(list.Separator(), fields));
}

void SetValueItems(TMODULELIST& list, const QString& name, const TMODULELIST& items) {
    list.SetValues(name, JoinText(list.Separator(), items));
}

// Splits at ":". When the first item contains "V0", moduleName is put in front. The first item
// must then equal moduleName, ignoring case, or the call throws. The remaining items become the
// lines, all with object 0. Empty settings or no items give false.
bool SettingsStringToList(const QString& moduleName, const QString& settings, TMODULELIST& list) {
    if (settings.isEmpty()) return false;
    QStringList items;
    SplitText(settings, QLatin1Char(':'), items);
    if (items.isEmpty()) return false;
    if (items[0].contains(QLatin1String("V0"))) items.prepend(moduleName);
    if (items[0].compare(moduleName, Qt::CaseInsensitive) != 0)
        throw ETAMRIXERROR(QStringLiteral("Module Data for ") + items[0] + QStringLiteral(" has been sent to module ") +
                           moduleName);
    items.removeFirst();
    list.SetStrings(items);
    return true;
}

// Builds moduleName followed by each line, joined with ":".
QString SettingsListToString(const QString& moduleName, const TMODULELIST& list) {
    QStringList items = list.ToStringList();
    items.prepend(moduleName);
    return JoinText(QLatin1Char(':'), items);
}

// Each row takes four lines: name, value, units and an empty line.
void AddDescriptionRow(TMODULELIST& lines, const QString& name, const QString& value, const QString& units) {
    lines.Add(name);
    lines.Add(value);
    lines.Add(units);
    lines.Add(QString());
}
