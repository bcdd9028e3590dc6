/*
 * TRECORDCLASS routes every list operation through a wrapper that marks the record modified. It
 * reads and writes only its record frame through TRECORDSTREAM and leaves the fields to
 * subclasses. Temporary file names are kept nowhere but the header text. Each temp-file method
 * splits the header on the separator, works on the list and, when changing it, joins it back with
 * SetHeader. The header is therefore the one store that GetTempFile, SetTempFile, TempFiles and
 * DeleteTempFiles share.
 */
#include "core/record_class.h"

#include "core/conversions.h"
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <typeinfo>

// The separator set here is the one the temporary-file methods split and join the header on.
TRECORDCLASS::TRECORDCLASS(intptr_t owner) : owner_(owner) { SetSeparator(QLatin1Char('|')); }

TRECORDCLASS::~TRECORDCLASS() = default;

bool TRECORDCLASS::GetFlag(int32_t mask) const { return (flags_ & mask) != 0; }

void TRECORDCLASS::SetFlag(int32_t mask, bool on) {
    // The record is marked only when the word really changes. With flags 0x5, SetFlag(0x4, true)
    // gives 0x5 again and leaves the mark alone. SetFlag(0x2, true) gives 0x7 and marks it.
    const int32_t flags = on ? (flags_ | mask) : (flags_ & ~mask);
    if (flags == flags_) return;
    flags_ = flags;
    modified_ = true;
}

void TRECORDCLASS::ReadFromStream(TRECORDSTREAM& stream, int /*mode*/) {
    // The modified flag is cleared only after the stream accepts the header. A mismatch raises
    // first and leaves the flag as it was.
    storedVersion_ = stream.BeginReadRecord(recordType_);
    modified_ = false;
}

void TRECORDCLASS::WriteToStream(TRECORDSTREAM& stream, int /*mode*/) {
    // The record stays open until the stream's next BeginWriteRecord, EndWriteRecord or Finish
    // closes it.
    stream.BeginWriteRecord(recordType_, version_, 0);
}

void TRECORDCLASS::Describe(TMODULELIST& /*lines*/) const {}

// ---------------------------------------------------------------- temporary files

int TRECORDCLASS::TempPosition(int slot) const {
    if (slot == 0) throw ETAMRIXERROR(QStringLiteral("Temporary file slot 0 does not exist"));
    // Negative slots mirror positive ones: slots 3 and -3 both name position 2.
    return std::abs(slot) - 1;
}

QString TRECORDCLASS::GetTempFile(int slot) {
    const int position = TempPosition(slot);
    QStringList names;
    SplitText(GetHeader(), Separator(), names);
    // An existing non-empty name is reused. An empty entry or a position past the list's end gets
    // a new file instead.
    if (position < names.size() && !names.at(position).isEmpty()) return names.at(position);
    const QString name = CreateTempFile(QStringLiteral("TMX"));
    if (name.isEmpty()) throw ETAMRIXERROR(QStringLiteral("Unable to assign a temporary file for storage"));
    SetTempFile(slot, name);
    return name;
}

void TRECORDCLASS::SetTempFile(int slot, const QString& fileName) {
    const int position = TempPosition(slot);
    QStringList names;
    SplitText(GetHeader(), Separator(), names);
    while (names.size() <= position) names.append(QString());
    // Missing positions are padded with empty names first. Setting slot 5 on "a|b" gives
    // "a|b|||new".
    names[position] = fileName;
    SetHeader(JoinText(Separator(), names));
}

QStringList TRECORDCLASS::TempFiles() const {
    QStringList names;
    SplitText(GetHeader(), Separator(), names);
    // Dropping empty names shifts the later ones, so an index here is not a slot position.
    names.removeAll(QString());
    return names;
}

void TRECORDCLASS::DeleteTempFiles(const QStringList& kept) {
    const QString folder = QFileInfo(ProcessTempFolder()).canonicalFilePath();
    // An empty canonical path means the folder cannot be resolved, and then nothing is deleted.
    if (folder.isEmpty()) return;
    for (const QString& name : TempFiles()) {
        if (kept.contains(name)) continue;
        const QFileInfo file(name);
        // Only a file (or link) whose own folder is this process's folder.
        if (QFileInfo(file.absolutePath()).canonicalFilePath() != folder) continue;
        // Real folders are skipped. A link to a folder is removed as a link.
        if (file.isDir() && !file.isSymLink()) continue;
        QFile::remove(file.absoluteFilePath());
    }
}

// ---------------------------------------------------------------- field changes

bool TRECORDCLASS::AssignCopiesHeader() const { return typeid(*this) == typeid(TRECORDCLASS); }

void TRECORDCLASS::Put(int i, const QString& text) {
    if (i < 0) return;
    // A negative index is ignored. An index at or past Count counts as a change, and the same text
    // at an existing index does not.
    if (i >= Count() || GetLine(i) != text) modified_ = true;
    TMODULELIST::Put(i, text);
}

void TRECORDCLASS::Clear() {
    // Clearing an empty list leaves the modified flag as it was.
    if (Count() > 0) modified_ = true;
    TMODULELIST::Clear();
}

void TRECORDCLASS::Assign(const TMODULELIST& source) {
    // The record is marked even when the source holds the lines it already has.
    TMODULELIST::Assign(source);
    modified_ = true;
}

void TRECORDCLASS::Assign(const QStringList& source) {
    TMODULELIST::Assign(source);
    modified_ = true;
}

void TRECORDCLASS::LoadFromBuffer(TTRANSFERBUFFER* buffer) {
    TMODULELIST::LoadFromBuffer(buffer);
    modified_ = true;
}

int TRECORDCLASS::Add(const QString& text) {
    // Add and the AddObject and AddStrings wrappers mark before the base call, so the mark stands
    // even if that call raises. The other wrappers mark only after it returns.
    modified_ = true;
    return TMODULELIST::Add(text);
}

int TRECORDCLASS::AddObject(const QString& text, intptr_t obj) {
    modified_ = true;
    return TMODULELIST::AddObject(text, obj);
}

void TRECORDCLASS::AddStrings(const QStringList& lines) {
    modified_ = true;
    TMODULELIST::AddStrings(lines);
}

void TRECORDCLASS::AddStrings(const TMODULELIST& other) {
    modified_ = true;
    TMODULELIST::AddStrings(other);
}

void TRECORDCLASS::Insert(int i, const QString& text) {
    TMODULELIST::Insert(i, text);
    modified_ = true;
}

void TRECORDCLASS::InsertObject(int i, const QString& text, intptr_t obj) {
    TMODULELIST::InsertObject(i, text, obj);
    modified_ = true;
}

void TRECORDCLASS::Delete(int i) {
    TMODULELIST::Delete(i);
    modified_ = true;
}

void TRECORDCLASS::Exchange(int i, int j) {
    TMODULELIST::Exchange(i, j);
    modified_ = true;
}

void TRECORDCLASS::Move(int from, int to) {
    TMODULELIST::Move(from, to);
    modified_ = true;
}

void TRECORDCLASS::Sort() {
    TMODULELIST::Sort();
    modified_ = true;
}

void TRECORDCLASS::SetStrings(const QStringList& lines) {
    TMODULELIST::SetStrings(lines);
    modified_ = true;
}

void TRECORDCLASS::SetText(const QString& text) {
    TMODULELIST::SetText(text);
    modified_ = true;
}

void TRECORDCLASS::SetValues(const QString& name, const QString& value) {
    TMODULELIST::SetValues(name, value);
    modified_ = true;
}
