// The protocol editor's form: its two pages, their controls and the
// handlers that tie the controls to the editor's operations.
#include "engine/define_form.h"

#include "engine/test_model.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_label.h"
#include "touchkit/touch_radio.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QSlider>
#include <QStackedWidget>

namespace {

// Each helper gives the new widget a parent, so the form owns it and deletes it through Qt's
// parent chain; no helper keeps a pointer.
TTouchButton* MakeButton(QWidget* parent, const QString& caption, const QRect& where) {
    auto* button = new TTouchButton(parent);
    button->SetCaption(caption);
    button->setGeometry(where);
    return button;
}

QGroupBox* MakeGroup(QWidget* parent, const QString& caption, const QRect& where) {
    auto* group = new QGroupBox(caption, parent);
    group->setGeometry(where);
    return group;
}

// A track bar beside a list: one step per row.
QSlider* MakeTrack(QWidget* parent, const QRect& where) {
    auto* track = new QSlider(Qt::Vertical, parent);
    // Inverted so that value 0 sits at the top, matching row 0 of the list beside it; the range
    // stays 0 to 0 until the list's row count sets the maximum.
    track->setInvertedAppearance(true);
    track->setPageStep(1);
    track->setRange(0, 0);
    track->setGeometry(where);
    return track;
}

TTouchOutline* MakeList(QWidget* parent, TOutlineStyle style, TTouchOutlineOptions options, const QRect& where) {
    auto* outline = new TTouchOutline(parent);
    outline->SetOutlineStyle(style);
    outline->SetOptions(options);
    outline->SetItemHeight(45);
    outline->setGeometry(where);
    return outline;
}

// A value field with its caption to the left.
TTouchEdit* MakeField(QWidget* parent, const QString& caption, int y, bool typed, int left = 8) {
    // The label takes 150 pixels and the field starts 155 past left; with left 270 the field spans
    // 425 to 515, inside the 536-wide panel. Passing typed as false makes the field read-only.
    auto* label = new TTouchLabel(caption, parent);
    label->setGeometry(left, y, 150, 36);
    auto* field = new TTouchEdit(parent);
    field->setGeometry(left + 155, y, 90, 36);
    field->SetReadOnly(!typed);
    return field;
}

TTouchRadio* MakeToggle(QWidget* parent, const QString& caption, int y, int left = 8) {
    auto* label = new TTouchLabel(caption, parent);
    label->setGeometry(left, y, 150, 36);
    auto* toggle = new TTouchRadio(parent);
    toggle->setGeometry(left + 155, y, 36, 36);
    return toggle;
}

// Moves an outline's row to a track bar's position; a row the outline
// does not have is ignored.
void FollowTrack(TTouchOutline* outline, int position) {
    // Besides out-of-range positions, the row already selected is skipped, so the outline is never
    // asked to re-select its current row.
    if (position < 0 || position >= outline->RowCount() || position == outline->Row()) return;
    // An EOutlineError from SetRow is swallowed and the outline keeps its row.
    try {
        outline->SetRow(position);
    } catch (const EOutlineError&) {
    }
}

void FollowRow(QSlider* track, const TTouchOutline* outline) {
    // Blocking the slider's signals stops setValue from firing valueChanged, which would call
    // FollowTrack and set the row again from inside the row-change handler.
    const QSignalBlocker block(track);
    track->setValue(outline->Row());
}

}  // namespace

// The form fills its area with a two-page stack. Both pages are built here at once, and their
// widgets live for the form's whole life, only shown or hidden per run.
TDefineForm::TDefineForm(QWidget* owner) : TTouchDialog(owner) {
    setWindowTitle(QStringLiteral("Protocol Parameters"));
    resize(626, 588);
    Notebook = new QStackedWidget(this);
    Notebook->setGeometry(0, 0, 626, 588);
    // Page 0 is the protocol sheet and page 1 the dialog panels; PrepareEdit and PrepareDialog
    // pick them by these indexes.
    auto* page0 = new QWidget;
    auto* page1 = new QWidget;
    Notebook->addWidget(page0);
    Notebook->addWidget(page1);
    BuildPage0(page0);
    BuildPage1(page1);
}

TDefineForm::~TDefineForm() = default;

void TDefineForm::BuildPage0(QWidget* page) {
    Stepslabel = new TTouchLabel(page);
    Stepslabel->setGeometry(4, 2, 112, 22);
    StepsOutline = MakeList(page, osPictureText, ooSelectRow, QRect(4, 26, 86, 250));
    StepsTrack = MakeTrack(page, QRect(92, 26, 22, 250));
    MiscLabel = new TTouchLabel(page);
    MiscLabel->setGeometry(4, 280, 112, 22);
    MiscOutline = MakeList(page, osPictureText, ooSelectRow, QRect(4, 304, 86, 280));
    MiscTrack = MakeTrack(page, QRect(92, 304, 22, 280));
    StepOutline = MakeList(page, osPlusMinusPictureText, 0, QRect(118, 4, 324, 452));
    StepOutline->ItemSeparator = QStringLiteral("\\");
    StepTrack = MakeTrack(page, QRect(444, 4, 22, 452));

    // Page buttons (tags 0 to 5) keep their down state.
    IndividualGroup = MakeGroup(page, QStringLiteral("Individal Step parameters"), QRect(470, 2, 152, 222));
    // The five buttons are 40 pixels apart: the last starts at y 180 and ends at 218, inside the
    // 222-high group.
    const char* captions[] = {"General", "Acquisition", "Stimulus", "Channels", "Markers"};
    TTouchButton** pages[] = {&generalButton, &AcquisitionButton, &StimulusButton, &ChannelsButton, &MarkButton};
    for (int i = 0; i < 5; ++i)
        *pages[i] = MakeButton(IndividualGroup, QString::fromLatin1(captions[i]), QRect(6, 20 + 40 * i, 140, 38));
    AllStepsGroup = MakeGroup(page, QStringLiteral("All Steps"), QRect(470, 226, 152, 64));
    GlobalButton = MakeButton(AllStepsGroup, QStringLiteral("Global"), QRect(6, 20, 140, 38));
    // Tags 0 to 5 cover Global and the five individual buttons as PageButton maps them, so
    // PageButton never returns null here. Each push goes to Changepage with the button itself.
    for (int tag = 0; tag <= 5; ++tag) {
        TTouchButton* button = PageButton(tag);
        button->SetStyle(button->GetStyle() | TTouchButton::bsMultiState);
        button->OnPush = [this, button](QObject*) { Changepage(button); };
    }

    StepGroup = MakeGroup(page, QStringLiteral("Steps"), QRect(470, 292, 152, 64));
    StepNewButton = MakeButton(StepGroup, QStringLiteral("New"), QRect(6, 20, 68, 38));
    StepDeleteButton = MakeButton(StepGroup, QStringLiteral("Delete"), QRect(78, 20, 68, 38));
    Copygroup = MakeGroup(page, QStringLiteral("Copy"), QRect(470, 358, 152, 64));
    CopyStepButton = MakeButton(Copygroup, QStringLiteral("Step"), QRect(6, 20, 68, 38));
    CopyNodeButton = MakeButton(Copygroup, QStringLiteral("Node"), QRect(78, 20, 68, 38));
    MarkGroup = MakeGroup(page, QStringLiteral("Markers"), QRect(470, 424, 152, 64));
    MarkNewButton = MakeButton(MarkGroup, QStringLiteral("New"), QRect(6, 20, 68, 38));
    MarkDeleteButton = MakeButton(MarkGroup, QStringLiteral("Delete"), QRect(78, 20, 68, 38));
    // The group starts hidden; PrepareEdit and PrepareDialog hide it again on each run.
    MarkGroup->hide();
    CloseButton = MakeButton(page, QStringLiteral("Close"), QRect(476, 540, 140, 44));

    ExpandGroup = MakeGroup(page, QStringLiteral("Expand Nodes"), QRect(118, 460, 112, 126));
    ExpandAllButton = MakeButton(ExpandGroup, QStringLiteral("All"), QRect(6, 18, 96, 34));
    ExpandCurrentButton = MakeButton(ExpandGroup, QStringLiteral("Current"), QRect(6, 54, 96, 34));
    ExpandSingleButton = MakeButton(ExpandGroup, QStringLiteral("Single"), QRect(6, 90, 96, 34));
    CollapseGroup = MakeGroup(page, QStringLiteral("Collapse Nodes"), QRect(234, 460, 112, 126));
    CollapseAllButton = MakeButton(CollapseGroup, QStringLiteral("All"), QRect(6, 18, 96, 34));
    CollapseCurrentButton = MakeButton(CollapseGroup, QStringLiteral("Current"), QRect(6, 54, 96, 34));
    SelectGroup = MakeGroup(page, QStringLiteral("Select Node"), QRect(350, 460, 116, 126));
    PriorButton = MakeButton(SelectGroup, QStringLiteral("Prior"), QRect(6, 18, 92, 34));
    NextButton = MakeButton(SelectGroup, QStringLiteral("Next"), QRect(6, 54, 92, 34));

    // Rows and lists.
    StepOutline->OnDataToNode = [this](QObject*, TTouchOutlineNode* node) { StepOutlineDataToNode(node); };
    StepOutline->OnNodeToData = [this](QObject*, TTouchOutlineNode* node) { StepOutlineNodeToData(node); };
    StepOutline->OnLoadEdit = [this](QObject*, TTouchOutlineNode* node) { StepOutlineLoadEdit(node); };
    StepOutline->OnControlPush = [this](QObject*, TTouchOutlineNode* node) { StepOutlineControlPush(node); };
    StepOutline->OnSelectItemChange = [this](QObject*, TTouchOutlineNode* node) {
        FollowRow(StepTrack, StepOutline);
        // The window title follows the selected node's full path; when no node is selected, the
        // title stays as it was.
        if (node) setWindowTitle(node->GetFullPath());
    };
    StepsOutline->OnSelectItemChange = [this](QObject*, TTouchOutlineNode*) {
        FollowRow(StepsTrack, StepsOutline);
        // Nothing happens without a test, or when the row is already the current step, so
        // re-selecting a row does not call ShowStep again.
        if (!FTest || StepsOutline->Row() == FTest->CurrentStep) return;
        FTest->SelectStep(StepsOutline->Row());
        ShowStep();
    };
    MiscOutline->OnSelectItemChange = [this](QObject*, TTouchOutlineNode*) {
        FollowRow(MiscTrack, MiscOutline);
        if (!FTest) return;
        // The misc list holds channels or markers depending on the page last loaded; under any
        // other category a row change only moves the slider.
        if (PageCategory == pcChannel && MiscOutline->Row() != FTest->CurrentChannel) {
            FTest->SelectChannel(MiscOutline->Row());
            ShowMisc();
        } else if (PageCategory == pcMarker && MiscOutline->Row() != FTest->CurrentMarker) {
            FTest->SelectMarker(MiscOutline->Row());
            ShowMisc();
        }
    };
    const std::pair<TTouchOutline*, QSlider*> tracks[] = {
        {StepsOutline, StepsTrack}, {MiscOutline, MiscTrack}, {StepOutline, StepTrack}};
    // Each list is tied to its slider both ways: slider moves go through FollowTrack, and
    // row-count changes reset the slider's maximum.
    for (const auto& [outline, track] : tracks) {
        connect(track, &QSlider::valueChanged, this, [outline](int value) { FollowTrack(outline, value); });
        // The maximum is the last row index, held at 0 for an empty list; 3 rows give a range of 0
        // to 2.
        outline->OnRowCountChange = [outline, track](QObject*) { track->setMaximum(std::max(0, outline->RowCount() - 1)); };
    }

    // Node groups.
    auto selectedIndex = [this] {
        StepOutline->GetSelectedItem();
        TTouchOutlineNode* node = StepOutline->SelectedNode();
        // With no selection, or with the root selected, index 0 is used for the branch to expand
        // or collapse.
        return node && node != StepOutline->RootNode() ? node->GetIndex() : 0;
    };
    auto inUpdate = [this](const std::function<void()>& action) {
        StepOutline->BeginUpdate();
        action();
        StepOutline->EndUpdate();
    };
    // Expand All and Collapse All act on the whole tree regardless of the selection.
    ExpandAllButton->OnPush = [this, inUpdate](QObject*) { inUpdate([this] { StepOutline->FullExpand(); }); };
    ExpandCurrentButton->OnPush = [this, inUpdate, selectedIndex](QObject*) {
        inUpdate([this, selectedIndex] { StepOutline->ExpandBranch(selectedIndex()); });
    };
    ExpandSingleButton->OnPush = [this, inUpdate](QObject*) {
        inUpdate([this] {
            StepOutline->GetSelectedItem();
            TTouchOutlineNode* node = StepOutline->SelectedNode();
            // Opens only the selected node, and only when it has children; the root and leaves are
            // left alone.
            if (node && node != StepOutline->RootNode() && node->HasItems()) node->Expand();
        });
    };
    CollapseAllButton->OnPush = [this, inUpdate](QObject*) { inUpdate([this] { StepOutline->FullCollapse(); }); };
    CollapseCurrentButton->OnPush = [this, inUpdate, selectedIndex](QObject*) {
        inUpdate([this, selectedIndex] { StepOutline->CollapseBranch(selectedIndex()); });
    };
    auto sendKey = [this](int key) {
        // The arrow key is sent straight to the outline, so its own key handling moves the
        // selection as a key press on it would. The slider is then synced without re-triggering
        // FollowTrack.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(StepOutline, &press);
        FollowRow(StepTrack, StepOutline);
    };
    // Prior and Next step one row up or down through the outline's arrow-key handling.
    PriorButton->OnPush = [sendKey](QObject*) { sendKey(Qt::Key_Up); };
    NextButton->OnPush = [sendKey](QObject*) { sendKey(Qt::Key_Down); };

    // Each remaining button forwards to the form's operation of the same name.
    StepNewButton->OnPush = [this](QObject*) { NewStep(); };
    StepDeleteButton->OnPush = [this](QObject*) { DeleteStep(); };
    CopyStepButton->OnPush = [this](QObject*) { CopyStep(); };
    CopyNodeButton->OnPush = [this](QObject*) { CopyNode(); };
    MarkNewButton->OnPush = [this](QObject*) { NewMarker(); };
    MarkDeleteButton->OnPush = [this](QObject*) { DeleteMarker(); };
    // close() goes through QDialog's close handling to reject and so to done, where FormCloseQuery
    // may keep the form open.
    CloseButton->OnPush = [this](QObject*) { close(); };
}

void TDefineForm::BuildPage1(QWidget* page) {
    // Panel 0 is the acquisition group and panel 1 the amplifier group, the order that
    // PrepareDialog's panel argument selects.
    MiscNotebook = new QStackedWidget(page);
    MiscNotebook->setGeometry(4, 4, 536, 380);

    auto* acquisition = new QGroupBox(QStringLiteral("Acquisition"));
    MiscNotebook->addWidget(acquisition);
    // Sample frequency, like the two cut-off fields, is made read-only; the other values are
    // typed.
    AcqFrequencyCombo = MakeField(acquisition, QStringLiteral("Sample frequency (Hz)"), 24, false);
    AcqpreTriggerCombo = MakeField(acquisition, QStringLiteral("Pre-trigger (ms)"), 64, true);
    AcqDurationCombo = MakeField(acquisition, QStringLiteral("Duration (ms)"), 104, true);
    AcqTrialsPerResultCombo = MakeField(acquisition, QStringLiteral("Trials per result"), 144, true);
    AcqFirstTrialDelayCombo = MakeField(acquisition, QStringLiteral("First trial delay (ms)"), 184, true);
    AcqInterTrialDelayCombo = MakeField(acquisition, QStringLiteral("Inter-trial delay (ms)"), 224, true);
    AcqTriggerDelayCombo = MakeField(acquisition, QStringLiteral("Trigger delay (ms)"), 264, true);
    AcqManualRadio = MakeToggle(acquisition, QStringLiteral("Manual rejection"), 304);
    // A second column starts at x 270, beside the first.
    AcqAutoZeroRadio = MakeToggle(acquisition, QStringLiteral("Autozero on"), 24, 270);
    AcqStartCombo = MakeField(acquisition, QStringLiteral("Start pre-trigger (ms)"), 64, true, 270);
    AcqRangeCombo = MakeField(acquisition, QStringLiteral("Range (ms)"), 104, true, 270);
    ACQBaselineRadio = MakeToggle(acquisition, QStringLiteral("Baseline removal"), 144, 270);

    auto* amplifier = new QGroupBox(QStringLiteral("Amplifier"));
    MiscNotebook->addWidget(amplifier);
    auto* filter = MakeGroup(amplifier, QStringLiteral("Filter"), QRect(4, 20, 258, 190));
    AmpLineFilterRadio = MakeToggle(filter, QStringLiteral("Line filter"), 22, 6);
    AmpLowFilterCombo = MakeField(filter, QStringLiteral("Low cut-off (Hz)"), 62, false, 6);
    AmpHighFilterCombo = MakeField(filter, QStringLiteral("High cut-off (Hz)"), 102, false, 6);
    AmpFilterEnabledRadio = MakeToggle(filter, QStringLiteral("Enabled"), 142, 6);
    auto* rejection = MakeGroup(amplifier, QStringLiteral("Automatic rejection"), QRect(268, 20, 262, 190));
    AmpWindowRangeCombo = MakeField(rejection, QStringLiteral("Percentage (%)"), 22, true, 6);
    AmpMaxVoltageCombo = MakeField(rejection, QStringLiteral("Maximum (µV)"), 62, true, 6);
    AmpRejectionRadio = MakeToggle(rejection, QStringLiteral("Enabled"), 102, 6);
    AmpGraphicalRadio = MakeToggle(rejection, QStringLiteral("Relative to graph"), 142, 6);
    auto* misc = MakeGroup(amplifier, QStringLiteral("Misc"), QRect(4, 214, 258, 64));
    AmpInvertRadio = MakeToggle(misc, QStringLiteral("Invert inputs"), 22, 6);

    OkButton = MakeButton(page, QStringLiteral("Ok"), QRect(300, 392, 110, 44));
    OkButton->ModalResult = 1;
    CancelButton = MakeButton(page, QStringLiteral("Cancel"), QRect(420, 392, 110, 44));
    CancelButton->ModalResult = 2;

    for (QWidget* member : std::initializer_list<QWidget*>{AcqpreTriggerCombo, AcqDurationCombo, AcqFrequencyCombo,
                                                           AmpLowFilterCombo, AmpHighFilterCombo, AmpFilterEnabledRadio,
                                                           AmpInvertRadio})
        EnableGroup1.Add(member);
    // Group 2 also takes the line-filter toggle, even though it sits in the Filter box next to
    // group 1's cut-off fields.
    for (QWidget* member : std::initializer_list<QWidget*>{
             AcqTrialsPerResultCombo, AcqFirstTrialDelayCombo, AcqInterTrialDelayCombo, AcqStartCombo, AcqRangeCombo,
             AcqTriggerDelayCombo, AmpRejectionRadio, AmpGraphicalRadio, AmpWindowRangeCombo, AmpMaxVoltageCombo,
             AmpLineFilterRadio, AcqAutoZeroRadio, ACQBaselineRadio, AcqManualRadio})
        EnableGroup2.Add(member);
}

// Maps a page tag to its button: 0 Global, 1 General, 2 Acquisition, 3 Stimulus, 4 Channels, 5
// Markers. Any other tag gives null.
TTouchButton* TDefineForm::PageButton(int tag) const {
    switch (tag) {
    case 0: return GlobalButton;
    case 1: return generalButton;
    case 2: return AcquisitionButton;
    case 3: return StimulusButton;
    case 4: return ChannelsButton;
    case 5: return MarkButton;
    default: return nullptr;
    }
}

// Returns whatever TouchMessageDlg answers for the flags, with the form as owner of the box.
int TDefineForm::Ask(const QString& title, const QString& text, int flags) {
    return TouchMessageDlg(this, title, text, flags);
}

// The result is copied so FormCloseQuery can replace it; when FormCloseQuery refuses, the dialog
// stays open and done is not passed on.
void TDefineForm::done(int result) {
    int modalResult = result;
    if (!FormCloseQuery(modalResult)) return;
    TTouchDialog::done(modalResult);
}

void TDefineForm::PrepareEdit(TTouchRestricted mode) {
    // Clearing the dialog target keeps page 1's step and channel from staying set during a
    // protocol edit.
    SetDialogTarget(nullptr, nullptr);
    StepOutline->RestrictedMode = mode;
    // New, Delete and Copy are offered only when the outline is unrestricted.
    StepGroup->setVisible(mode == rmNone);
    Copygroup->setVisible(mode == rmNone);
    MarkGroup->hide();
    // Resetting the tag means no page button counts as down before the Global page is pressed and
    // loaded.
    FPageTag = -1;
    Changepage(GlobalButton);
    LoadStepList();
    Notebook->setCurrentIndex(0);
    // Restores the full page-0 size, which PrepareDialog shrinks to 544 by 444.
    resize(626, 588);
    Notebook->setGeometry(0, 0, 626, 588);
    setWindowTitle(QStringLiteral("Protocol Parameters"));
}

void TDefineForm::PrepareDialog(int panel, int32_t flags, const QString& caption) {
    // Flag 0x20 disables both groups and 0x10 only group 1. With 0x10 alone, group 2's controls
    // stay live; with 0x20 or 0x30, nothing does; with neither flag, both groups are enabled.
    EnableGroup1.SetEnabled(!(flags & 0x10) && !(flags & 0x20));
    EnableGroup2.SetEnabled(!(flags & 0x20));
    StepGroup->hide();
    Copygroup->hide();
    MarkGroup->hide();
    Notebook->setCurrentIndex(1);
    MiscNotebook->setCurrentIndex(panel);
    resize(544, 444);
    // The stack is resized with the form so that page 1 fills the smaller window.
    Notebook->setGeometry(0, 0, 544, 444);
    setWindowTitle(caption);
}
