#pragma once

#include "engine/parameter_tables.h"
#include "touchkit/property_outline.h"
#include "touchkit/touch_dialog.h"
#include "touchkit/touch_enable_group.h"

#include <QPointer>
#include <cstdint>
#include <span>

class QGroupBox;
class QSlider;
class QStackedWidget;
class TCHANCLASS;
class TSTEPCLASS;
class TTESTCLASS;
class TTouchButton;
class TTouchEdit;
class TTouchLabel;
class TTouchRadio;

// Category of the stimulus page's rows.
constexpr int32_t pcStimulus = 0x100000;

// The protocol editor: page 0 edits a whole protocol as property sheets
// built from the parameter tables (the test's global parameters; per step
// its general, acquisition and stimulus parameters, its channels and
// markers), page 1 holds the fixed acquisition and amplifier panels of the
// step's and channel's dialogs. It always works on the test it is given for
// one modal run, and on that test's current step, channel and marker.
class TDefineForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TDefineForm(QWidget* owner = nullptr);
    ~TDefineForm() override;

    // The test edited by the next modal run (none between runs).
    void SetTest(TTESTCLASS* test) { FTest = test; }
    TTESTCLASS* Test() const { return FTest; }
    // The step whose acquisition panel, or the channel whose amplifier
    // panel, page 1 shows (none on page 0).
    void SetDialogTarget(TSTEPCLASS* step, TCHANCLASS* channel) {
        FDialogStep = step;
        FAmplifierChannel = channel;
    }
    // Page 0 for a protocol edit in the restricted mode: Global page, steps
    // list, size and caption.
    void PrepareEdit(TTouchRestricted mode);
    // Page 1 with one of its panels (0 acquisition, 1 amplifier) for a
    // dialog of the flags: the enable groups, size and caption.
    void PrepareDialog(int panel, int32_t flags, const QString& caption);

    // ---- page 0
    QStackedWidget* Notebook;
    TTouchLabel* Stepslabel;
    TTouchOutline* StepsOutline;
    QSlider* StepsTrack;
    TTouchLabel* MiscLabel;
    TTouchOutline* MiscOutline;
    QSlider* MiscTrack;
    TTouchOutline* StepOutline;
    QSlider* StepTrack;
    QGroupBox* IndividualGroup;
    QGroupBox* AllStepsGroup;
    QGroupBox* ExpandGroup;
    QGroupBox* CollapseGroup;
    QGroupBox* SelectGroup;
    QGroupBox* StepGroup;
    QGroupBox* Copygroup;
    QGroupBox* MarkGroup;
    TTouchButton* generalButton;
    TTouchButton* AcquisitionButton;
    TTouchButton* StimulusButton;
    TTouchButton* ChannelsButton;
    TTouchButton* MarkButton;
    TTouchButton* GlobalButton;
    TTouchButton* ExpandAllButton;
    TTouchButton* ExpandCurrentButton;
    TTouchButton* ExpandSingleButton;
    TTouchButton* CollapseAllButton;
    TTouchButton* CollapseCurrentButton;
    TTouchButton* PriorButton;
    TTouchButton* NextButton;
    TTouchButton* StepNewButton;
    TTouchButton* StepDeleteButton;
    TTouchButton* CopyStepButton;
    TTouchButton* CopyNodeButton;
    TTouchButton* MarkNewButton;
    TTouchButton* MarkDeleteButton;
    TTouchButton* CloseButton;

    // ---- page 1
    QStackedWidget* MiscNotebook;
    TTouchEdit* AcqFrequencyCombo;
    TTouchEdit* AcqpreTriggerCombo;
    TTouchEdit* AcqDurationCombo;
    TTouchEdit* AcqTrialsPerResultCombo;
    TTouchEdit* AcqFirstTrialDelayCombo;
    TTouchEdit* AcqInterTrialDelayCombo;
    TTouchEdit* AcqTriggerDelayCombo;
    TTouchRadio* AcqManualRadio;
    TTouchRadio* AcqAutoZeroRadio;
    TTouchEdit* AcqStartCombo;
    TTouchEdit* AcqRangeCombo;
    TTouchRadio* ACQBaselineRadio;
    TTouchRadio* AmpLineFilterRadio;
    TTouchEdit* AmpLowFilterCombo;
    TTouchEdit* AmpHighFilterCombo;
    TTouchRadio* AmpFilterEnabledRadio;
    TTouchEdit* AmpWindowRangeCombo;
    TTouchEdit* AmpMaxVoltageCombo;
    TTouchRadio* AmpRejectionRadio;
    TTouchRadio* AmpGraphicalRadio;
    TTouchRadio* AmpInvertRadio;
    TTouchButton* OkButton;
    TTouchButton* CancelButton;
    // 1: timing, frequency, filters and inversion; 2: everything else.
    TTouchEnableGroup EnableGroup1;
    TTouchEnableGroup EnableGroup2;

    // The category of the page last loaded, and whether it had rows.
    int32_t PageCategory = 0;
    bool PageHasItems = false;

    // ---- operations of the working model
    void LoadGlobalPage();
    void LoadStepList();
    // Step label and row, the channels or markers list, and the page.
    void ShowStep();
    void LoadMiscList();
    void ShowMisc();
    // The current marker's row of the markers list shows its name as it
    // stands.
    void ShowMarkerName();
    // Presses a page button and loads its page.
    void Changepage(TTouchButton* button);
    void LoadTable(TTouchOutline* outline, int32_t category, std::span<const TParameterRow> table, int count);
    void LoadStimulusPage();
    // A channel's filter values.
    struct TFilterChoice {
        double low = 0, high = 0;
        bool lineFilter = false, enabled = false;
    };
    // Filter values of channel `channelIndex` of the step against the
    // console's: true when they may stay (unchanged, corrected on Yes - the
    // choice then holds the correction - or kept on No); false on Cancel.
    bool CheckFilterChoice(const TSTEPCLASS& step, int32_t channelIndex, TFilterChoice& choice);
    // The channel's filters checked the same way; a correction is stored
    // into the channel.
    bool CheckChannelFilter(TSTEPCLASS& step, TCHANCLASS& channel);
    // Whether the form may close; the modal result it closes with.
    bool FormCloseQuery(int& modalResult);

    // The step and marker operations of the buttons.
    void NewStep();
    void DeleteStep();
    void CopyStep();
    void CopyNode();
    void NewMarker();
    void DeleteMarker();

    // A message box owned by the form.
    int Ask(const QString& title, const QString& text, int flags);

public slots:
    void done(int result) override;

private:
    void BuildPage0(QWidget* page);
    void BuildPage1(QWidget* page);
    void StepOutlineDataToNode(TTouchOutlineNode* node);
    void StepOutlineNodeToData(TTouchOutlineNode* node);
    void StepOutlineLoadEdit(TTouchOutlineNode* node);
    void StepOutlineControlPush(TTouchOutlineNode* node);
    // Node-to-data for the node and everything below it on each target.
    template <typename Target>
    void CopyBranch(TTouchOutlineNode* node, int count, bool descending, Target&& makeCurrent);
    TTouchButton* PageButton(int tag) const;
    bool AmplifierPanelCloseQuery(int modalResult);
    bool AcquisitionPanelCloseQuery(int modalResult);

    TTESTCLASS* FTest = nullptr;
    int FPageTag = -1;  // the page button that is down
    TSTEPCLASS* FDialogStep = nullptr;
    TCHANCLASS* FAmplifierChannel = nullptr;
    // While Copy Node runs: the step whose stimulus the stimulus rows copy.
    const TSTEPCLASS* FStimulusSource = nullptr;
};
