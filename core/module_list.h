#pragma once

#include "core/transfer_buffer.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// TMODULELIST: the system's general container of text. An ordered, unsorted
// list of text lines, each with an object value (a pointer-sized value the
// list neither owns nor frees), plus a header text kept apart from the lines
// (empty at creation) and a field separator ("|" at creation).
//
// Lines are either named (name "=" value; names match without regard to case)
// or numbered fields (line n is field n; reading past the end gives an empty
// text, writing past it first appends empty lines).
//
// The base-list operations (Count, Strings, Objects, Add, Insert, Delete, ...)
// behave like a plain string list: an index outside the list raises
// ETAMRIXERROR "List index out of bounds (i)". The typed field access below
// never raises on an index.
class TMODULELIST {
public:
    TMODULELIST();
    virtual ~TMODULELIST();
    TMODULELIST(const TMODULELIST& other);
    TMODULELIST& operator=(const TMODULELIST& other);

    // ---- base string list -------------------------------------------------
    int Count() const { return static_cast<int>(lines_.size()); }
    bool IsEmpty() const { return lines_.isEmpty(); }
    QString Strings(int i) const;         // raises outside the list
    intptr_t Objects(int i) const;        // raises outside the list
    void PutObject(int i, intptr_t obj);  // raises outside the list
    // The indexed write: appends empty lines until line i exists, then sets
    // it; a negative index does nothing.
    virtual void Put(int i, const QString& text);
    int Add(const QString& text);
    int AddObject(const QString& text, intptr_t obj);
    void AddStrings(const QStringList& lines);
    void AddStrings(const TMODULELIST& other);  // lines with their object values
    void Insert(int i, const QString& text);  // 0 <= i <= Count, else raises
    void InsertObject(int i, const QString& text, intptr_t obj);
    void Delete(int i);  // raises outside the list
    // Removes every line and object value (header and separator stay).
    virtual void Clear();
    void Exchange(int i, int j);
    void Move(int from, int to);
    int IndexOf(const QString& text) const;  // without regard to case; -1 when none
    int IndexOfObject(intptr_t obj) const;
    // First line whose name (before its first "=") equals name without regard to case.
    int IndexOfName(const QString& name) const;
    // Value by name as the platform list keeps it: the value of the named
    // line, empty when none.
    QString Values(const QString& name) const;
    // A name without a line gets a new line "name=value" at the end; an empty
    // value deletes the named line.
    void SetValues(const QString& name, const QString& value);
    // The lines, each followed by CRLF.
    QString Text() const;
    // Replaces the lines by the lines of the text (CRLF, LF or CR breaks; a
    // last line break adds no empty line). Object values become 0.
    void SetText(const QString& text);
    QStringList ToStringList() const { return lines_; }
    void SetStrings(const QStringList& lines);  // object values become 0
    // Sorts lines (with their object values) without regard to case.
    void Sort();
    // Lines and object values of the source; the header text is copied first
    // when the source's AssignCopiesHeader() is true. The separator is never
    // copied.
    virtual void Assign(const TMODULELIST& source);
    void Assign(const QStringList& source);  // lines only, object values 0

    // Whether Assign from this list copies its header: true for TMODULELIST
    // itself and for classes derived directly from it (TRECORDCLASS); a class
    // derived further (the database records) overrides it to return false.
    virtual bool AssignCopiesHeader() const { return true; }

    // ---- header and separator ---------------------------------------------
    virtual QString GetHeader() const;
    virtual void SetHeader(const QString& header);
    QChar Separator() const { return separator_; }
    void SetSeparator(QChar separator) { separator_ = separator; }

    // ---- lines by index (numbered fields) -----------------------------------
    QString GetLine(int i) const;  // empty when i is outside the list
    void SetLine(int i, const QString& text);  // grows the list; negative i does nothing

    virtual int32_t GetInteger(int i) const;  // TextToIntDef, default 0
    virtual bool GetBoolean(int i) const;     // TextToBool
    virtual double GetFloat(int i) const;     // TextToFloatDef, default 0
    virtual double GetDateTime(int i) const;  // GetFloat, days since 1899-12-30
    virtual QString GetString(int i) const;   // empty when i is outside the list
    virtual void SetInteger(int i, int32_t value);    // decimal text
    virtual void SetBoolean(int i, bool value);       // "1" or "0"
    virtual void SetString(int i, const QString& text);
    virtual void SetFloat(int i, double value);       // FormatGeneral, 15 digits
    virtual void SetDateTime(int i, double value);    // SetFloat

    // ---- transfer buffer -----------------------------------------------------
    // Writes the list into the buffer. More than 1021 lines raise
    // ETAMRIXERROR "Data too big for memory transfer buffer" and leave the
    // buffer as it was. A null buffer raises ETAMRIXERROR.
    virtual void SaveToBuffer(TTRANSFERBUFFER* buffer) const;
    // Clears the list and reads it from the buffer (taking the text copies
    // over). A buffer without the marker (or null) leaves an empty list and
    // the header unchanged.
    virtual void LoadFromBuffer(TTRANSFERBUFFER* buffer);

    // ---- named values --------------------------------------------------------
    // The whole first line whose upper-cased text begins with the upper-cased
    // name followed by "="; empty when none.
    QString FindLine(const QString& name) const;
    QString NameAt(int i) const;   // before the first "="; empty without "="
    QString ValueAt(int i) const;  // after the first "=" (whole line without); -1 = header
    void SetValueAt(int i, const QString& value);  // -1 = header; other negatives nothing
    // Field n (0-based, split at the separator) of the named value.
    QString GetField(const QString& name, int n) const;
    // The named value split at the separator into the list (cleared first).
    void GetValueItemsInto(const QString& name, TMODULELIST& list) const;
    // A new list with the items of the named parameter value (descriptor
    // removed, name of the value as its header).
    std::unique_ptr<TMODULELIST> GetValueItems(const QString& name) const;
    // The item that the named parameter's descriptor index selects; empty when
    // the index is outside the items.
    QString GetCurrentValue(const QString& name) const;
    int32_t GetCurrentIndex(const QString& name) const;
    // The named value from behind its first double quote to its end, without
    // its last character; empty when it holds no double quote.
    QString GetQuotedValue(const QString& name) const;

    // ---- bit flags in fields ---------------------------------------------------
    // arg >= 0: field arg & 0xFF, mask arg >> 8 (unsigned); arg < 0: the
    // header, mask -arg.
    void SetBits(int32_t arg, bool on);
    bool TestBits(int32_t arg) const;

    // ---- checksum --------------------------------------------------------------
    // CRC-32 steps from 0 over every line, each line's characters from last to
    // first as 32-bit values of their Windows-1252 codes; no final inversion.
    uint32_t Checksum() const;
    uint32_t LineChecksum(int i) const;  // the same over line i alone (0 outside)

private:
    QStringList lines_;
    QList<intptr_t> objects_;
    QString header_;
    QChar separator_ = QLatin1Char('|');

    void CheckIndex(int i) const;
};

// Splits the named value at the list's separator, sets field n (adding empty
// fields as needed), joins the fields and stores them as the named value
// (SetValues: a new line at the end for a new name; an empty value deletes).
void SetListField(TMODULELIST& list, const QString& name, int n, const QString& text);
// Joins the items with the list's separator and stores them as the named value.
void SetValueItems(TMODULELIST& list, const QString& name, const TMODULELIST& items);

// A module's settings description row: name, value text, units and an empty
// style line.
void AddDescriptionRow(TMODULELIST& lines, const QString& name, const QString& value, const QString& units);

// ---- module settings strings ----------------------------------------------------
// A module's settings as one text: items separated by ":", item 0 the module
// name, then the lines of its settings list.

// Reads a settings string for the module into the list of its settings lines
// (cleared first). An empty text does nothing and returns false. When item 0
// contains "V0" the module name is taken as item 0 (early strings began with a
// version item). Item 0 naming another module (compared without regard to
// case) raises ETAMRIXERROR "Module Data for <item 0> has been sent to module
// <module name>" and leaves the list unchanged.
bool SettingsStringToList(const QString& moduleName, const QString& settings, TMODULELIST& list);
// The module name, then the list's lines, joined by ":".
QString SettingsListToString(const QString& moduleName, const TMODULELIST& list);
