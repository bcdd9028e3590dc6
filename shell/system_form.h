#pragma once

#include "touchkit/auto_repeat.h"

#include "touchkit/touch_dialog.h"

#include <QPixmap>
#include <memory>
#include <vector>

class QGroupBox;
class QSlider;
class QTimer;
class TModule;
class TTouchBtn;
class TTouchOutline;
class TTouchOutlineNode;

// Integer -3 of the tree's nodes: what a node stands for. Parameter nodes
// carry their position in the module's parameter list (0 and up).
enum : int {
    snModuleType = -255,
    snModule = -254,
    snInformation = -4,
    snCalibrate = -3,
    snConfigure = -2,
    snEnabled = -1,
};

// The system configuration screen: every module of the registry in a tree,
// grouped by module type, with its actions (information, enable, configure,
// calibrate) and its parameters. All edits are made on copies of the
// modules; they reach the registry only when the operator keeps them on
// closing (modal result 1). Result 2: nothing kept; 3: the update installer
// was started and the program is closing.
class TSystemForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TSystemForm(QWidget* owner = nullptr);
    ~TSystemForm() override;

    TTouchOutline* StepOutline;
    QSlider* StepTrack;
    QGroupBox* SelectGroup;
    TTouchBtn* DiagPriorButton;
    TTouchBtn* DiagNextButton;
    TTouchBtn* LocationButton;
    TTouchBtn* ModifyButton;
    QGroupBox* CollapseGroup;
    TTouchBtn* CollapseAllButton;
    TTouchBtn* CollapseNodeButton;
    QGroupBox* ExpandGroup;
    TTouchBtn* ExpandAllButton;
    TTouchBtn* ExpandNodeButton;
    TTouchBtn* ExpandSingleButton;
    TTouchBtn* UpdateButton;
    TTouchBtn* DateButton;
    TTouchBtn* CloseButton;
    QTimer* RepeatTimer;

    void BuildTree();
    void StepOutlineDataToNode(TTouchOutlineNode* node);
    void StepOutlineSelectItemChange(TTouchOutlineNode* node);
    // An action pushed or a toggle switched on the node.
    void StepOutlineDataChange(TTouchOutlineNode* node);
    void StepOutlineDblClick();
    void RunModuleDialog(int position, int mode);
    void StoreParameter(TTouchOutlineNode* node, const QString& value);
    void EditParameter(TTouchOutlineNode* node);
    // A password parameter is typed masked and never shown.
    void EditPassword(TTouchOutlineNode* node);
    // Switches a toggle node (Enabled, or a parameter with type letter B) as
    // its switch does.
    void ToggleNode(TTouchOutlineNode* node);
    // The enable switch's value into the module copy.
    void ApplyEnabled(TTouchOutlineNode* node);
    // A parameter's inline editor changed its value.
    void ApplyEditorValue(TTouchOutlineNode* node);

    void LocationButtonPush();
    void ModifyButtonPush();
    void ExpandAllButtonPush();
    void ExpandNodeButtonPush();
    void ExpandSingleButtonPush();
    void CollapseAllButtonPush();
    void CollapseNodeButtonPush();
    void DiagPriorButtonPush();
    void DiagNextButtonPush();
    void RepeatTimerTimer();
    void DateButtonPush();
    void UpdateButtonPush();
    void CloseButtonPush();
    void StepTrackChange(int position);
    void StepOutlineRowCountChange();

    // The copy of the module at a registry position (null outside).
    TModule* ModuleCopy(int position) const;
    bool Modified() const { return FModified; }
    bool Administrator() const { return FAdministrator; }
    // A module's own configure or calibrate dialog ran: the real module may
    // hold parameters that are not kept.
    bool ModulesTouched() const { return FModulesTouched; }
    // The first node with that text under a parent (the root when null).
    TTouchOutlineNode* FindNode(const QString& text, TTouchOutlineNode* parent = nullptr) const;
    const QPixmap& LevelPicture(int level) const;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks about unsaved changes; true when the screen may close (the result
    // is then set).
    bool FormCloseQuery();
    void StartRepeat(TTouchBtn* button);
    void StopRepeat();
    void SetModified() { FModified = true; }

    bool FAdministrator = false;
    bool FModified = false;
    bool FModulesTouched = false;
    bool FClosing = false;
    std::vector<std::unique_ptr<TModule>> FModules;
    QPixmap FLevelPictures[4];  // local, global, default, "C"
    TTouchBtn* FRepeatButton = nullptr;
    TAutoRepeat FRepeat{10, 2};
};
