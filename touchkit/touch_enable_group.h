#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class TTouchEnableGroup;

// A touch control that takes part in enable groups. Its Enabled setter asks
// the group first (AskGroup) and changes its state only when the group is
// enabled; otherwise the request is only recorded.
class TTouchGroupMember {
public:
    virtual ~TTouchGroupMember();
    virtual void SetEnabled(bool value) = 0;
    virtual bool GetEnabled() const = 0;

    TTouchEnableGroup* GroupLink() const { return FGroup; }

protected:
    // True when the change may go ahead.
    bool AskGroup(QWidget* self, bool value);

private:
    friend class TTouchEnableGroup;
    TTouchEnableGroup* FGroup = nullptr;
};

// Enables and disables a set of touch controls together while remembering
// what each member asked for itself.
class TTouchEnableGroup {
public:
    TTouchEnableGroup() = default;
    ~TTouchEnableGroup();
    TTouchEnableGroup(const TTouchEnableGroup&) = delete;
    TTouchEnableGroup& operator=(const TTouchEnableGroup&) = delete;

    void Add(QWidget* control);
    void SetEnabled(bool on);
    bool GetEnabled() const { return FEnabled; }
    // Called from the members' own Enabled setters.
    bool RequestEnabled(QWidget* control, bool value);

private:
    QList<QPointer<QWidget>> FMembers;
    QList<bool> FRequested;
    bool FSwitching = false;
    bool FEnabled = true;
};
