#pragma once

#include "stimulators/pattern/qvt_calibration.h"
#include "touchkit/choice_grid.h"
#include "touchkit/touch_dialog.h"
#include "touchkit/touch_enable_group.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class QChartView;
class QLineSeries;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTabBar;
class QValueAxis;
class TDLLVSG;
class TMODULELIST;
class TPHOTOMETER;
class TTouchBtn;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;
class TTouchSpeed;
class TTouchStringGrid;

// The pattern stimulator's dialog: a notebook of three pages. Page 0
// ("Stimulus") edits the stimulus settings of a protocol step on five tabs,
// page 1 ("Modify") the user colour list, page 2 ("Calibrate") the
// calibration of the QVT pattern generator's monitor. The module keeps one
// between SetupForm and FreeForm.
class TVSGForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TVSGForm(TDLLVSG& module);
    ~TVSGForm() override;

    // ---- what the module asks of it ------------------------------------------------------------
    // Item lists and the default option word for the variant.
    void Setup(TMODULELIST& definitions, int32_t variant);
    // The stimulus page, modally: 1 OK, 2 Cancel.
    int32_t ShowStimulus(int32_t flags);
    void SettingsToForm(const TMODULELIST& settings);
    void FormToSettings(TMODULELIST& settings);
    // Checks every stimulus line against its field; returns the corrections.
    int32_t Validate(TMODULELIST& settings, QString& message);
    // The colour list editor on the work list's three colour values.
    void LoadColourList(const TMODULELIST& list);
    int32_t ShowColourEditor(const QString& caption);
    void StoreColourList(TMODULELIST& list) const;
    // The monitor calibration page.
    void PrepareCalibration();
    int32_t ShowCalibration();
    bool CalibrationToSave() const { return calibration_.AnyMeasured() || valuesChanged_; }
    void SaveCalibration();

    // ---- stimulus page --------------------------------------------------------------------------
    QStackedWidget* Notebook = nullptr;
    QTabBar* StimulusTabs = nullptr;
    QStackedWidget* StimulusPages = nullptr;
    TTouchEdit* StimulusTypeCombo = nullptr;
    TTouchEdit* ViewDistanceCombo = nullptr;
    TTouchEdit* ContrastCombo = nullptr;
    TTouchEdit* SpatialSizeCombo = nullptr;
    TTouchEdit* AngleCombo = nullptr;
    TTouchRadio* RestrictRadio = nullptr;
    TTouchEdit* PresentationCombo = nullptr;
    TTouchEdit* OnsetCombo = nullptr;
    TTouchEdit* OffsetCombo = nullptr;
    TTouchEdit* FrequencyCombo = nullptr;
    TTouchRadio* FrameTrigRadio = nullptr;
    TTouchEdit* TriggerPhaseCombo = nullptr;
    TTouchRadio* FixEnabledRadio = nullptr;
    TTouchEdit* FixShapeCombo = nullptr;
    TTouchEdit* FixSizeCombo = nullptr;
    TTouchEdit* FixColorCOmbo = nullptr;
    TTouchRadio* PatchEnabledRadio = nullptr;
    TTouchEdit* PatchShapeCombo = nullptr;
    TTouchEdit* PatchSizeCombo = nullptr;
    TTouchEdit* PatchEccentricityCombo = nullptr;
    TTouchEdit* PatchRotationCombo = nullptr;
    TTouchRadio* PatchBackgroundRadio = nullptr;
    TTouchEdit* Color1Combo = nullptr;
    TTouchEdit* Color2Combo = nullptr;
    TTouchEdit* LuminanceCombo = nullptr;
    TTouchEdit* DeltaCombo = nullptr;
    TTouchRadio* Color1CenterRadio = nullptr;
    TTouchSpeed* DegreesSpeed = nullptr;
    QLabel* Spatiallabel = nullptr;
    QLabel* SpatialUnitLabel = nullptr;
    QLabel* FixSizeUnitLabel = nullptr;
    QLabel* PatchSizeUnitLabel = nullptr;
    QLabel* PatchEccentricityUnitLabel = nullptr;
    TTouchPanel* VectorFailPanel = nullptr;
    TTouchBtn* ApplyButton = nullptr;
    TTouchBtn* OkButton = nullptr;
    TTouchBtn* CancelButton = nullptr;

    // ---- colour list page -----------------------------------------------------------------------
    TTouchStringGrid* ColorGrid = nullptr;
    TTouchEdit* ColorNameEdit = nullptr;
    TTouchEdit* COlorCieXEdit = nullptr;
    TTouchEdit* ColorCieyEdit = nullptr;
    TTouchPanel* MaxLumpanel = nullptr;
    TTouchBtn* NewButton = nullptr;
    TTouchBtn* DeleteButton = nullptr;
    TTouchBtn* UpButton = nullptr;
    TTouchBtn* DownButton = nullptr;
    TTouchBtn* SaveColorButton = nullptr;
    TTouchBtn* ColorEditorButton = nullptr;
    TTouchBtn* ColorOkButton = nullptr;
    TTouchBtn* ColorCancelButton = nullptr;

    // ---- calibration page -----------------------------------------------------------------------
    QTabBar* CalPageControl = nullptr;
    QStackedWidget* CalPages = nullptr;
    TTouchEdit* CalSerialCombo = nullptr;
    TTouchEdit* CalModelCombo = nullptr;
    TTouchEdit* CalDateCombo = nullptr;
    TTouchEdit* CalSerialPortCombo = nullptr;
    TTouchEdit* CalPhotometerCombo = nullptr;
    TTouchEdit* CalReadingsCombo = nullptr;
    TTouchEdit* CalprogressCombo = nullptr;
    QChartView* GammaChart = nullptr;
    std::array<QLineSeries*, kGammaChannels> GammaSeries{};
    TTouchRadio* CalRedRadio = nullptr;
    TTouchRadio* CalGreenRadio = nullptr;
    TTouchRadio* CalBlueRadio = nullptr;
    TTouchRadio* CalPeakRadio = nullptr;
    TTouchEdit* CalWidthEdit = nullptr;
    TTouchBtn* SquareButton = nullptr;
    TTouchEdit* CalRCIExEdit = nullptr;
    TTouchEdit* CalRCIEyEdit = nullptr;
    TTouchEdit* CalGCIExEdit = nullptr;
    TTouchEdit* CalGCIEyEdit = nullptr;
    TTouchEdit* CalBCIExEdit = nullptr;
    TTouchEdit* CalBCieYEdit = nullptr;
    TTouchBtn* CieRedButton = nullptr;
    TTouchBtn* CieGreenButton = nullptr;
    TTouchBtn* CieBlueButton = nullptr;
    TTouchEdit* ManSizeCombo = nullptr;
    TTouchEdit* ManLumEdit = nullptr;
    TTouchRadio* ManDACRadio = nullptr;
    TTouchEdit* CalRLumEdit = nullptr;
    TTouchEdit* CalGLumEdit = nullptr;
    TTouchEdit* CalBLumEdit = nullptr;
    TTouchEdit* CalWLumEdit = nullptr;
    TTouchRadio* CalRRadio = nullptr;
    TTouchRadio* CalGRadio = nullptr;
    TTouchRadio* CalBRadio = nullptr;
    TTouchRadio* CalWRadio = nullptr;
    TTouchBtn* ManApplyButton = nullptr;
    QProgressBar* CalProgressBar = nullptr;
    TTouchPanel* PercentDonePanel = nullptr;
    TTouchPanel* Calpanel = nullptr;
    TTouchBtn* CalibrateButton = nullptr;
    TTouchBtn* CheckButton = nullptr;
    TTouchBtn* AbortButton = nullptr;
    TTouchBtn* CloseButton = nullptr;

    // ---- for tests ------------------------------------------------------------------------------
    bool ColourListEmpty() const { return emptyList_; }
    const TQvtCalibration& Calibration() const { return calibration_; }
    bool WidthChecked() const { return widthChecked_; }
    bool ValuesChanged() const { return valuesChanged_; }
    bool Running() const { return running_; }
    // Sets the abort flag as the Abort button does.
    void RequestAbort() { abort_ = true; }
    // Abort was pushed, or a signal asks the program to end: the run stops
    // at its next reading, the monitor goes black.
    bool Aborted() const;
    // Runs the calibration (check false) or the check (true) as its button does.
    void RunCalibration(bool check);
    // The colour of the preview shown on the card, as 0..1 levels.
    std::array<double, 3> PreviewLevels() const { return preview_; }

    // Draws a colour-list item: the name, a swatch of the colour at the
    // right end and, for the two stimulus colours, the brightest luminance
    // the display gives it.
    void DrawColourItem(TTouchEdit* field, int index, const QString& text, const QRect& rect, bool maximum,
                        TGridDrawState state);

protected:
    void done(int result) override;

private:
    // A named touch button on a page of the form.
    static TTouchBtn* MakeButton(QWidget* parent, const QString& caption, const QRect& where, const char* name);
    QWidget* BuildStimulusPage();
    QWidget* BuildColourPage();
    QWidget* BuildCalibrationPage();

    // Stimulus page rules.
    void ApplyUnits();
    void PatchRules();
    void FixationRules();
    void TriggerRules();
    void PresentationRules();
    void TypeRules();
    void ApplyAllRules();
    void Apply();
    void DrawSizeItem(TTouchEdit* field, int index, const QString& text, const QRect& rect, bool small,
                      TGridDrawState state);
    void DrawFrameItem(TTouchEdit* field, int index, const QString& text, const QRect& rect, TGridDrawState state);

    // Colour list page.
    void ShowRow(int row);
    int SelectedRow() const;
    void UpdateColourButtons();
    void NewColour();
    void DeleteColour();
    void SaveColour();
    void EditColour();
    void Preview(const std::array<double, 3>& rgb);
    bool NamesUnique();

    // Calibration page.
    void ShowCalibrationValues(const TCalibrationRecord& record);
    void PlotChannel(int c);
    void EnableCalibrationButtons(bool idle);
    bool OpenPhotometer();
    void ClosePhotometer();
    bool TakeReading(double& value);
    void WaitCalibrationDelay();
    void SendBlackFixation();
    void SendTestField();
    void ShowTestSquare();
    void ShowCieSquare(int c);
    void ManualCheck();
    void StoreCalibration();
    void MaximumEdited(int c);
    void SendPattern(int command, std::initializer_list<int32_t> words);
    TTouchEdit* MaximumField(int c) const;
    TTouchRadio* ChannelSwitch(int c) const;

    TDLLVSG& module_;
    int32_t variant_ = 0;
    bool hardwarePresent_ = false;
    std::unique_ptr<TTouchEnableGroup> stimulusGroup_;
    std::unique_ptr<TTouchEnableGroup> viewingGroup_;
    // Colour list page.
    bool emptyList_ = true;
    QString nameDefinition_, cieXDefinition_, cieYDefinition_;
    std::array<double, 3> preview_{};
    // Calibration page.
    TQvtCalibration calibration_;
    std::unique_ptr<TPHOTOMETER> meter_;
    bool widthChecked_ = false;
    bool valuesChanged_ = false;
    bool abort_ = false;
    bool running_ = false;
    bool loading_ = false;
};

// An onset or offset (ms) as the display shows it: whole frames of the
// frame time (microseconds), held within the field's limits when it has
// them; values not above 0 as they are.
QString OnsetInWholeFrames(const QString& value, double frameTime, double low, double high);
