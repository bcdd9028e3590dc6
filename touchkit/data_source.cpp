/*
 * Keeps both sides of the source-to-link relation in step: each link holds its source pointer, and
 * the source holds a vector of its links. SetDataSource moves a link between sources, and each
 * destructor unhooks its own side. Notification walks a copy of the vector so that links may
 * detach while it runs.
 */
#include "touchkit/data_source.h"

#include <algorithm>

// Leaving on destruction keeps the source from holding a pointer to a dead link.
TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == FSource) return;
    if (FSource) {
        auto& links = FSource->FLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    FSource = source;
    if (FSource) FSource->FLinks.push_back(this);
}

// Each link's pointer is cleared so that its later SetDataSource or destructor never touches this
// freed vector.
TDataSource::~TDataSource() {
    // The links stay behind with no source.
    for (TDataLink* link : FLinks) link->FSource = nullptr;
}

void TDataSource::NotifyRecordChanged(const QString& field) {
    // Walking a copy lets a link detach mid-loop; the lookup skips any link no longer present.
    const std::vector<TDataLink*> links = FLinks;
    for (TDataLink* link : links) {
        // Skip links that left while earlier ones were told.
        if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) continue;
        link->RecordChanged(field);
    }
}

void TFieldDataLink::SetFieldName(const QString& name) {
    FFieldName = name;
    Reset();
}

void TFieldDataLink::SetSource(TDataSource* source) {
    SetDataSource(source);
    Reset();
}

std::optional<TField> TFieldDataLink::Field() const {
    TDataSource* source = DataSource();
    if (!source || FFieldName.isEmpty() || !source->HasField(FFieldName)) return std::nullopt;
    return TField(*source, FFieldName);
}

void TFieldDataLink::Modified() {
    if (TDataSource* source = DataSource()) source->SetModified(true);
}

void TFieldDataLink::RecordChanged(const QString& field) {
    // An empty name means the whole record changed; field names match without regard to case.
    if (!field.isEmpty() && field.compare(FFieldName, Qt::CaseInsensitive) != 0) return;
    if (!Field()) return;
    if (FOnDataChange) FOnDataChange();
}
