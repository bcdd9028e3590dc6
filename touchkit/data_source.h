#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TDataSource;

// Something that follows a data source: told when the source's record (or
// one field of it) changed, and when the source goes away.
class TDataLink {
public:
    virtual ~TDataLink();
    TDataLink() = default;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FSource; }
    // Follows another source (none: follows nothing).
    void SetDataSource(TDataSource* source);

    // The record changed; `field` names the one field that changed, or is
    // empty when the whole record did (another row, a reload, a cancel).
    virtual void RecordChanged(const QString& field) = 0;

private:
    friend class TDataSource;
    TDataSource* FSource = nullptr;
};

// What the data-aware touch controls need of a record: a field looked up by
// name, its text for reading and writing, a notice when the record changes,
// a modified mark and whether the record is being edited. The patient
// database's row buffers implement it.
class TDataSource {
public:
    virtual ~TDataSource();
    TDataSource() = default;
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    virtual bool HasField(const QString& name) const = 0;
    // The field's text as the screens show it; empty for a missing field.
    virtual QString FieldText(const QString& name) const = 0;
    // Raises ETAMRIXERROR when the record is not being edited, when it has
    // no such field or when the text does not suit the field.
    virtual void SetFieldText(const QString& name, const QString& text) = 0;
    // The most characters a text field holds; 0 when the field is no text
    // or its width is not known.
    virtual int FieldWidth(const QString& /*name*/) const { return 0; }
    // Edit or insert state.
    virtual bool Editing() const = 0;
    virtual bool Modified() const = 0;
    virtual void SetModified(bool value) = 0;

protected:
    // Tells every link; a link may leave (or the caller free it) meanwhile.
    void NotifyRecordChanged(const QString& field = QString());

private:
    friend class TDataLink;
    std::vector<TDataLink*> FLinks;
};

// A field of a source as the controls hand it to their events.
class TField {
public:
    TField(TDataSource& source, const QString& name) : FSource(&source), FName(name) {}
    const QString& FieldName() const { return FName; }
    TDataSource& Source() const { return *FSource; }
    QString AsString() const { return FSource->FieldText(FName); }
    void SetAsString(const QString& text) const { FSource->SetFieldText(FName, text); }

private:
    TDataSource* FSource;
    QString FName;
};

// The link of one data-aware control: a source and a field name. The
// control hears of record changes that concern its field.
class TFieldDataLink : public TDataLink {
public:
    using TNotify = std::function<void()>;
    explicit TFieldDataLink(TNotify onDataChange) : FOnDataChange(std::move(onDataChange)) {}

    QString FieldName() const { return FFieldName; }
    // Binding to another field shows its data at once.
    void SetFieldName(const QString& name);
    void SetSource(TDataSource* source);
    // The bound field; none without a source or when the source lacks it.
    std::optional<TField> Field() const;
    // Marks the source modified (the control changed the field).
    void Modified();
    // Shows the field's current value again.
    void Reset() { RecordChanged(QString()); }

    void RecordChanged(const QString& field) override;

private:
    TNotify FOnDataChange;
    QString FFieldName;
};
