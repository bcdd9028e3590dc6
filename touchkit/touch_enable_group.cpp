/*
 * Keeps a group's enabled state apart from what each member wants for itself. Add records a
 * starting wish per control, and members report later wishes through AskGroup and RequestEnabled.
 * SetEnabled then gives each live member either its stored wish or false. FSwitching marks the
 * group's own pass, so the setter calls it makes are not recorded as wishes.
 */
#include "touchkit/touch_enable_group.h"

TTouchGroupMember::~TTouchGroupMember() = default;

bool TTouchGroupMember::AskGroup(QWidget* self, bool value) {
    // With no group, the change always goes ahead.
    return FGroup == nullptr || FGroup->RequestEnabled(self, value);
}

TTouchEnableGroup::~TTouchEnableGroup() {
    for (const QPointer<QWidget>& control : FMembers) {
        if (!control) continue;
        auto* member = dynamic_cast<TTouchGroupMember*>(control.data());
        // Clears the back-links so that no member keeps pointing at the destroyed group.
        if (member && member->FGroup == this) member->FGroup = nullptr;
    }
}

void TTouchEnableGroup::Add(QWidget* control) {
    if (!control) return;
    FMembers.append(control);
    auto* member = dynamic_cast<TTouchGroupMember*>(control);
    if (member) member->FGroup = this;
    // A control that is not a member takes its starting wish from its forced-disabled attribute.
    // FRequested stays index-aligned with FMembers.
    FRequested.append(member ? member->GetEnabled() : !control->testAttribute(Qt::WA_ForceDisabled));
}

bool TTouchEnableGroup::RequestEnabled(QWidget* control, bool value) {
    if (!FSwitching) {
        for (qsizetype i = 0; i < FMembers.size(); ++i) {
            if (FMembers[i] == control) {
                FRequested[i] = value;
                break;
            }
        }
    }
    // While the group itself switches its members, it counts as enabled.
    return FSwitching || FEnabled;
}

void TTouchEnableGroup::SetEnabled(bool on) {
    FSwitching = true;
    FEnabled = on;
    for (qsizetype i = 0; i < FMembers.size(); ++i) {
        if (!FMembers[i]) continue;
        // Controls that are not members are skipped, so their recorded wish is never applied.
        auto* member = dynamic_cast<TTouchGroupMember*>(FMembers[i].data());
        if (member) member->SetEnabled(on ? FRequested[i] : false);
    }
    FEnabled = on;
    FSwitching = false;
}
