#pragma once

#include "hardware/camera_window.h"
#include "screens/list_items.h"

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QStackedWidget;
class QTimer;
class TCHANCLASS;
class TDLLVEPERG;
class TDrawnList;
class TEngineContext;
class TGraph;
class TMARKCLASS;
class TRESULTCLASS;
class TSTEPCLASS;
class TTESTCLASS;
class TTestMethodState;
class TTouchButton;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;
class TTouchStringGrid;
class TUSBForm;
class TVEPForm;

// The side window of the running-test screen: a notebook of 15 pages beside
// the graph, one shown at a time, with the Next Chan, Next Step, Next Result
// and Close buttons on every page. It edits the display and the protocol of
// the shown test: scaling and amplifier (pages 0 and 10), cursor and markers
// (1 and 4), results, trials and result offsets (2, 5 and 12), steps and the
// print region (3 and 9), display (6 and 7), stored tests to load (8) and the
// test-wide settings (11).
class TChanForm : public QWidget {
    Q_OBJECT
public:
    enum Page {
        pgScaling = 0,
        pgCursor = 1,
        pgResult = 2,
        pgSteps = 3,
        pgDefineMarker = 4,
        pgTrials = 5,
        pgDisplayOptions = 6,
        pgDisplay = 7,
        pgLoadTest = 8,
        pgPrintRegion = 9,
        pgChannelOptions = 10,
        pgTest = 11,
        pgMoreResults = 12,
        pgCamera = 13,
        pgAnalysis = 14,
        kPageCount = 15
    };
    static const char* PageTitle(int page);

    TChanForm(TDLLVEPERG& module, TVEPForm& screen);
    ~TChanForm() override;

    // ---- frame
    QStackedWidget* NoteBook;
    TTouchButton* NextChanButton;
    TTouchButton* NextStepButton;
    TTouchButton* CloseButton;
    TTouchButton* ResultnextButton;
    QTimer* Timer;

    // ---- page 0 "Scaling & Amp" and page 10 "Channel Options"
    TTouchButton* ChanLeftButton;
    TTouchButton* ChanRightButton;
    TTouchButton* ChanShiftleftButton;
    TTouchButton* ChanShiftRightButton;
    TTouchButton* ChanUpButton;
    TTouchButton* ChanDownButton;
    TTouchButton* ChanshiftUpButton;
    TTouchButton* ChanshiftDownButton;
    TTouchButton* StepsAllButton;
    TTouchButton* ChanAllButton;
    TTouchButton* ChanAmplifierButton;
    TTouchButton* ChanVisibleButton;
    TTouchButton* ChanGroundButton;
    TTouchButton* ChanMoreButton;
    TDrawnList* ChansCombo;
    TTouchButton* ChanInvertButton;
    TTouchButton* ChanDivideButton;
    TTouchEdit* ChanEyeCombo;
    TTouchEdit* ChanElectrodeCombo;
    TTouchButton* ChanReturnButton;

    // ---- page 3 "Steps & Stimulus" and page 9 "Print Region"
    TDrawnList* StepsCombo;
    TTouchRadio* StepEnabledRadio;
    TTouchEdit* StepSequencerCombo;
    TTouchEdit* StepTotalResultsCombo;
    TTouchButton* StepStimulusButton;
    TTouchButton* StepAcquisitionButton;
    TTouchButton* StepnewButton;
    TTouchButton* StepDeleteStepButton;
    TTouchButton* StepPrintRegionButton;
    TTouchButton* regionleftButton;
    TTouchButton* RegionRightButton;
    TTouchButton* regionContractButton;
    TTouchButton* regionExpandButton;
    TTouchPanel* StepPrintStartPanel;
    TTouchPanel* StepPrintRangePanel;
    TTouchButton* RegionReturnButton;

    // ---- page 1 "Cursor & Markers" and page 4 "Define Marker"
    TTouchButton* CursorLeftButton;
    TTouchButton* CursorRightButton;
    TTouchButton* CursorUpButton;
    TTouchButton* CursorDownButton;
    TTouchButton* CursorZeroButton;
    TTouchEdit* MarkNameCombo;
    TTouchButton* MarkPlaceButton;
    TTouchButton* MarkVisibleButton;
    TTouchButton* MarkFindNextButton;
    TTouchButton* MarkNewButton;
    TTouchButton* MarkModifyButton;
    TTouchButton* MarkDeleteButton;
    TTouchEdit* ModNameCombo;
    TTouchButton* MarkLabelButton;
    QGroupBox* ModRelGroup;
    TTouchButton* ModAmplitudeCheck;
    TTouchEdit* ModRelAmpCombo;
    TTouchButton* ModPeriodCheck;
    TTouchEdit* ModRelPeriodCombo;
    TTouchButton* MarkReturnButton;
    TTouchButton* MarkCancelButton;

    // ---- page 2 "Current Result", page 12 "More Results", page 5 "Trials"
    TDrawnList* ResultCombo;
    TDrawnList* ResultColorCombo;
    TTouchButton* ResultEnabledButton;
    TTouchButton* ResultMarkOnlyButton;
    TTouchButton* ResultTrialsButton;
    TTouchButton* ResultAverageButton;
    TTouchButton* ResultCommentButton;
    TTouchButton* ResultDeleteButton;
    TTouchButton* ResultMoreButton;
    TTouchButton* ResultAllChansButton;
    TTouchButton* ResultUpButton;
    TTouchButton* ResultDownButton;
    TTouchButton* ResultLeftButton;
    TTouchButton* ResultRightButton;
    TTouchButton* ResultZeroButton;
    TTouchRadio* ResultDisableMarksRadio;
    TTouchEdit* ResultEyeCombo;
    TTouchButton* ResultReturnButton;
    TTouchButton* TrialUpButton;
    TTouchButton* TrialDownButton;
    TTouchButton* TrialShowAllButton;
    TTouchButton* TrialDeleteButton;
    TTouchButton* TrialReturnButton;
    TTouchPanel* TrialCombo;
    TTouchPanel* DateCombo;
    TTouchPanel* TimeCombo;

    // ---- page 7 "Display" and page 6 "Display Options"
    TTouchButton* ViewSetupButton;
    TTouchRadio* USBCameraRadio;
    TTouchButton* AutoSeparateButton;
    TTouchRadio* DisplayGridRadio;
    TTouchRadio* DisplayTableRadio;
    TTouchRadio* DisplayPeriodRadio;
    TTouchEdit* ViewOverlayCombo;
    TTouchEdit* ViewSeparateCombo;
    TTouchEdit* viewlayoutcombo;
    TTouchButton* DimButton;
    TTouchButton* ViewReturnButton;
    TTouchEdit* DisplayShapeCombo;
    TTouchEdit* ColorNameCombo;
    TDrawnList* ColorColorCombo;
    TTouchEdit* TableSortingCombo;
    TTouchRadio* DisplaySCRRadio;
    TTouchRadio* DisplayEyeRadio;
    TTouchRadio* DisplayMarkRadio;
    TTouchRadio* DisplayChanRadio;

    // ---- page 8 "Load Test" and page 11 "Test"
    TTouchStringGrid* LoadtestGrid;
    TTouchButton* LoadUpButton;
    TTouchButton* LoadDownButton;
    TTouchButton* FileSelectButton;
    TTouchButton* FileSelectAllButton;
    TTouchButton* FileLoadButton;
    QLabel* FileSelectedLabel;
    TTouchEdit* OSPupilCombo;
    TTouchEdit* ODpupilCombo;
    TTouchButton* ClearButton;
    TTouchRadio* stimbuttonsradio;
    TTouchButton* RelayVideoButton;
    TTouchButton* RelayVSGButton;

    // ---- frame operations
    // Every display control from the test (called by each test load).
    void Bind(TTESTCLASS* test);
    TTESTCLASS* BoundTest() const { return test_; }
    void ShowPage(int page);
    int CurrentPage() const;
    void UpdateStepPage();
    void UpdateChannelPage();
    void UpdateResultPage();
    void ShowPupils();
    // The 1-2-5 rule: the value one step up or down (1, 2, 5, 10, ... and
    // 0.5, 0.2, 0.1, ... below 1); the old value when the graph refuses the
    // full scale (result * multiplier) for the axis (0 time, 1 amplitude).
    double StepValue(int channel, int axisKind, double value, double multiplier, bool up) const;
    // value + step while within -32767 .. 32767, else value.
    static double AddClamped(double step, double value);
    // The same without the graph's check.
    static double NextScale(double value, bool up);
    // The next and previous step (wrapping), shown in the step list.
    void NextStep();
    void PreviousStep();

    // ---- auto-repeat of held arrow buttons
    void ButtonMouseDown(TTouchButton* button);
    void ButtonMouseUp();
    void TimerTimer();
    int RepeatStep() const { return repeatStep_; }
    bool Repeating() const { return repeating_; }

    // ---- channel pages
    void ChanScale(TTouchButton* sender);
    void AmplifierPush();
    void VisiblePush();
    void GroundPush();

    // ---- step pages
    void NewStepPush();
    void DeleteStepPush();
    void RegionPush(TTouchButton* sender);
    void StimulusPush();
    void AcquisitionPush();

    // ---- cursor and marker pages
    void MoveCursorBy(QPoint point, int32_t dx, int32_t dy);
    void MarkChoose();
    void PlaceMarker();
    void FindNextMarker();
    void NewMarkerPush();
    void ModifyMarkerPush();
    void DeleteMarkerPush();
    void PackMarker(TMARKCLASS& marker);
    void UnPackMarker(TMARKCLASS& marker);
    void SaveMarker();
    void MarkSetEnabled();
    void LabelPush();
    // The marker chosen on page 1 (none without markers).
    TMARKCLASS* ChosenMarker() const;

    // ---- result and trial pages
    void SelectResult(int index);
    void ShowTrialInfo();
    void ResultShift(int channel, int result, int kind);
    void ResultShiftPush(TTouchButton* sender);
    void ResultColourChoose(int index);
    void ResultEnabledPush();
    void ResultAllChansPush();
    void ResultDeletePush();
    void DisableMarksPush();
    void ResultEyeChange();
    void TrialStep(bool up);
    void TrialShowAllPush();
    void TrialDeletePush();
    void TrialReturnPush();
    TResultItemLook ResultItemLook(int index) const;
    TChannelItemLook ChannelItemLook(int index) const;
    TStepItemLook StepItemLook(int index) const;

    // ---- display pages
    void OverlayChange();
    void LayoutChange();
    void SeparateChange();
    void DimPush();
    void ColourNameChange();
    void ColourChoose(int index);
    // The value the colour item (0 .. 7 of the colour name list) shows.
    int32_t ColourValue(int item) const;
    int SavedLayout() const { return savedLayout_; }

    // ---- load and test pages
    void FillLoadList();
    void ToggleLoadRow(int row);
    void ToggleLoadAll();
    void CountLoadRows();
    int LoadTestCount() const { return static_cast<int>(storedTests_.size()); }
    // The record numbers the Load button would hand on.
    QStringList LoadSelection() const;
    void LoadRowMove(bool down);
    void FileLoadPush();
    void PupilChange(int eye);
    void ClearPush();
    // The camera window follows the switch.
    void CameraAction();
    TUSBForm* CameraWindow() const { return camera_; }

    // The window messages of the side window (offsets from WM_USER): 0 the
    // camera off, 1 the camera on. Posted.
    void PostUserMessage(int message);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildFrame();
    void BuildScalingPages();
    void BuildStepPages();
    void BuildMarkerPages();
    void BuildResultPages();
    void BuildDisplayPages();
    void BuildLoadAndTestPages();
    QWidget* Page(int page) const;
    // An arrow button that repeats while held; its push handler.
    TTouchButton* RepeatButton(QWidget* page, const char* name, const QString& caption, const QRect& where,
                               std::function<void(TTouchButton*)> push);

    // The dialog flags of the step dialogs: 32 view only above operator mode
    // 1, else 8 without results on the channel, 16 with.
    int32_t DialogFlags(const TCHANCLASS* channel) const;
    // Whether an editing action may go ahead for this operator.
    bool EditingAllowed() const;
    // The channels an action on "all channels" reaches: every channel of the
    // current step with Chans down, else the current one.
    std::vector<TCHANCLASS*> ResultChannels() const;
    void RedrawAfterResultChange(bool all);
    void ApplyGridSetting();
    void ChooseMarker(int index);
    void ShowChannelOnGraph(TSTEPCLASS& step, int channel);

    TDLLVEPERG& module_;
    TVEPForm& screen_;

    // Saved colours for Dim: screen, button panel, status panel, graph data
    // area, graph background, table.
    QColor savedScreen_, savedButtons_, savedStatus_, savedArea_, savedBackground_;
    uint32_t savedTable_ = 0;
    QPointer<TUSBForm> camera_;
    int savedLayout_ = -1;
    // The stored tests of the load page: date text and record number.
    struct TStoredTest {
        QString date;
        QString number;
    };
    std::vector<TStoredTest> storedTests_;
    bool newMarker_ = false;
    QPointer<TTouchButton> heldButton_;
    bool repeating_ = false;
    int tickCount_ = 0;
    int repeatStep_ = 1;
    TTESTCLASS* test_ = nullptr;
    int shownChannel_ = -1;
    int currentStep_ = -1;
    bool divided_ = false;
    bool inverted_ = false;
};
