#pragma once

#include "core/module_list.h"

#include <cstdint>

class TRECORDSTREAM;

// TRECORDCLASS: the base of every stored object. Its lines are the record's
// numbered text fields; it adds a record type, a version, a flag word, a
// modified flag and a list of temporary files, and reads and writes itself
// through a record stream.
//
// The header text is the list of temporary files: names separated by the
// record's separator, position k naming the file of slot k + 1. Temporary
// files live in the private temporary folder; DeleteTempFiles removes only
// files inside it. Changing the temporary files does not mark the record
// modified: they are working storage, not content.
//
// Every change of the fields or of the flag word marks the record modified.
class TRECORDCLASS : public TMODULELIST {
public:
    explicit TRECORDCLASS(intptr_t owner = 0);
    ~TRECORDCLASS() override;

    intptr_t OwnerValue() const { return owner_; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    int32_t FlagWord() const { return flags_; }
    int32_t Version() const { return version_; }
    int32_t StoredVersion() const { return storedVersion_; }
    int32_t RecordType() const { return recordType_; }

    // True when any bit of the mask is set in the flag word.
    virtual bool GetFlag(int32_t mask) const;
    // Sets or clears the mask bits; a change of the flag word marks the record
    // modified.
    virtual void SetFlag(int32_t mask, bool on);
    // Begins reading a record of the record type (raising the stream's errors
    // on a mismatch, with the record left as it was), keeps the version found
    // as the stored version and clears the modified flag. A subclass reads its
    // fields after calling this and clears the modified flag again when it is
    // done (its field writes mark the record modified).
    virtual void ReadFromStream(TRECORDSTREAM& stream, int mode);
    // Begins a record of the record type with the class's version and tag 0;
    // subclasses then write their fields.
    virtual void WriteToStream(TRECORDSTREAM& stream, int mode);
    // Appends labelled lines (label, value, units per item); nothing here.
    virtual void Describe(TMODULELIST& lines) const;

    // Temporary files. Slot n (its magnitude counts) is position |n| - 1 of
    // the header. GetTempFile returns the name there, or creates a new empty
    // "TMX*.TMP" file in the process's temporary folder, stores it and returns
    // it; raises ETAMRIXERROR "Unable to assign a temporary file for storage"
    // when none can be made.
    QString GetTempFile(int slot);
    void SetTempFile(int slot, const QString& fileName);
    // The files named in the header, by position (empty names left out).
    QStringList TempFiles() const;
    // Deletes every named file that lies in the process's temporary folder,
    // except those named in `kept`; failures are ignored.
    void DeleteTempFiles(const QStringList& kept = {});

    // Only a plain TRECORDCLASS hands its header on in Assign.
    bool AssignCopiesHeader() const override;

    // Field changes through the list operations mark the record modified.
    void Put(int i, const QString& text) override;
    void Clear() override;
    void Assign(const TMODULELIST& source) override;
    void Assign(const QStringList& source);
    void LoadFromBuffer(TTRANSFERBUFFER* buffer) override;
    int Add(const QString& text);
    int AddObject(const QString& text, intptr_t obj);
    void AddStrings(const QStringList& lines);
    void AddStrings(const TMODULELIST& other);
    void Insert(int i, const QString& text);
    void InsertObject(int i, const QString& text, intptr_t obj);
    void Delete(int i);
    void Exchange(int i, int j);
    void Move(int from, int to);
    void Sort();
    void SetStrings(const QStringList& lines);
    void SetText(const QString& text);
    void SetValues(const QString& name, const QString& value);

protected:
    void SetRecordType(int32_t type) { recordType_ = type; }
    void SetVersion(int32_t version) { version_ = version; }
    void SetStoredVersion(int32_t version) { storedVersion_ = version; }
    void SetFlagWord(int32_t flags) { flags_ = flags; }

private:
    int TempPosition(int slot) const;

    intptr_t owner_ = 0;
    bool modified_ = true;
    int32_t flags_ = 0;
    int32_t version_ = 0;
    int32_t storedVersion_ = 0;
    int32_t recordType_ = 0;
};

// Deletes a record's temporary files when it goes out of scope.
struct TTempFilesGuard {
    TRECORDCLASS& record;
    ~TTempFilesGuard() { record.DeleteTempFiles(); }
};
