/*
 * Keeps the marker definitions of a step: normal limits for each eye, a full copy of the settings,
 * and a rename that updates other markers' references to match. Every change marks the marker as
 * modified.
 */
#include "engine/test_model.h"

namespace {
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

TMARKCLASS::TMARKCLASS(TSTEPCLASS* step) : Step(step) {}

int32_t TMARKCLASS::NormalLimit(int32_t eye, NormalKind kind) const {
    if (eye < 0 || eye > 3) return 0;
    // The array holds four values per eye, so eye 2 with kind value 1 reads slot 9. An eye outside
    // 0 to 3 reads 0 and writes nothing.
    return Normals[static_cast<std::size_t>(eye * 4 + kind)];
}

void TMARKCLASS::SetNormalLimit(int32_t eye, NormalKind kind, int32_t value) {
    if (eye < 0 || eye > 3) return;
    Normals[static_cast<std::size_t>(eye * 4 + kind)] = value;
}

void TMARKCLASS::Assign(const TMARKCLASS& other) {
    // Step and Index are left alone, so the copy keeps its own place in its own step.
    TakeVersion(other);
    Name = other.Name;
    SetFlags(other.FlagWord());
    AmplitudeRelativeTo = other.AmplitudeRelativeTo;
    PeriodRelativeTo = other.PeriodRelativeTo;
    ChannelMask = other.ChannelMask;
    MarkerType = other.MarkerType;
    SearchStart = other.SearchStart;
    SearchRange = other.SearchRange;
    // A copy measures as its original does: the same averaging window.
    AverageOver = other.AverageOver;
    Normals = other.Normals;
    SetModified(true);
}

void TMARKCLASS::SetName(const QString& name) {
    // Other markers are matched against the old name, ignoring case, so they must be renamed
    // before Name changes. With no step or no old name, only this marker changes.
    if (Step && !Name.isEmpty()) {
        for (const auto& other : Step->Markers()) {
            if (other.get() == this) continue;
            if (SameName(other->AmplitudeRelativeTo, Name)) other->SetRelativeTo(0, name);
            if (SameName(other->PeriodRelativeTo, Name)) other->SetRelativeTo(1, name);
        }
    }
    Name = name;
    SetModified(true);
}

void TMARKCLASS::SetRelativeTo(int which, const QString& name) {
    if (which == 0)
        AmplitudeRelativeTo = name;
    else if (which == 1)
        PeriodRelativeTo = name;
    else
        return;
    // A which other than 0 or 1 changes nothing and does not mark the marker modified.
    SetModified(true);
}
