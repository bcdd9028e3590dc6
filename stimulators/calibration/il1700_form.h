#pragma once

#include "stimulators/calibration/calibration_data.h"
#include "stimulators/calibration/calibration_run.h"
#include "touchkit/touch_dialog.h"
#include "touchkit/touch_enable_group.h"

#include <QChartView>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QValueAxis;
class TEntryForm;
class TIOCARD;
class TMODULELIST;
class TTouchBtn;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;
class TTouchStringGrid;

// The chart of the xenon results, on which the fit interval of each series
// is chosen by dragging its two markers. The markers are kept in a table of
// their own (clocks, luminance and the code: series 0..2, + 8 for the
// maximum); the "Range" series only shows them.
class TXenonChartView : public QChartView {
    Q_OBJECT
public:
    struct Marker {
        double clocks;
        double value;
        int code;
    };
    explicit TXenonChartView(QChart* chart, QWidget* parent = nullptr);

    std::vector<Marker> markers;
    QScatterSeries* rangeSeries = nullptr;
    // The marker being dragged (-1 none).
    int dragged = -1;
    // A marker let go: its index in the table.
    std::function<void(int marker)> OnMarkerDropped;

    // The marker drawn within a few pixels of a point of the view (-1 none).
    int MarkerAt(const QPoint& pos) const;
    // A point of the view in axis values, and back.
    QPointF ToValue(const QPoint& pos) const;
    QPoint ToView(const QPointF& value) const;
    void ShowMarkers();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The calibration screen of a full-field head ("Ganzfeld Calibration"): runs
// the photometric calibration of the head on connector 1 or 2 with the
// IL1700, shows the readings as tables and graphs, lets the results be
// corrected by hand and saves them as the head's calibration file and an
// export file in the program folder. One screen is open at a time.
class TIL1700Form : public TTouchDialog {
    Q_OBJECT
public:
    explicit TIL1700Form(QWidget* owner = nullptr);
    ~TIL1700Form() override;
    // The screen that is open (null when none).
    static TIL1700Form* Current();

    // Enables the range choices and the parameter fields as `editable`
    // says, then selects the head on connector 1; false when there is none.
    bool Open(bool editable, TMODULELIST* parameter = nullptr);
    bool SelectStimulator(int head);
    // Before a run: the head answers as a Glintrover or Auravault head.
    bool CheckStimulator(int head);
    // Asks whether to save when there is something to save: 2 Cancel, 6 Yes
    // (saved), 7 No.
    int SaveResults();

    // ---- data set <-> screen ---------------------------------------------------------
    void ReadInformation();
    void ShowInformation();
    void ReadParameters(TLEDRange& range);
    void ShowRange(TLEDRange& range);
    void SyncResults(TLEDRange& range);
    void FillTable();
    void DrawGraph();
    void FillXenonTable();
    void DrawXenonGraph();
    void ShowStatus();

    // ---- the run ---------------------------------------------------------------------------
    // One reading: mode 0 a flash measurement, 1 a steady one; strength 0
    // bright, 1 dim, 2 low. False when the run was cancelled during it.
    bool Measure(int mode, bool xenon, int32_t& count, double& value, const int32_t levels[4], int32_t frequency,
                 int32_t flashes, int strength);
    // The run of a vision mode (0 photopic, 1 scotopic).
    void RunTest(int visionMode, bool barrelOff, bool xenon);
    bool Running() const { return running_; }

    // ---- handlers ---------------------------------------------------------------------------
    void MainTabControlChange(int tab);
    void ResultsTabControlChange(int tab);
    void XenonTabControlChange(int tab);
    void XenonPageControlChange(int page);
    void LEDScalingChange();
    void LEDComboChange(TTouchEdit* field);
    void OnResultChange();
    void RangeRadioPush(TTouchRadio* radio);
    void RunTestPush(int visionMode, bool xenon);
    void StimulatorComboChange();
    void CloseButtonPush();
    void XenonMarkerDropped(int marker);

    TGLINTROVER& Data() { return *data_; }
    TIOCARD& Console() { return *console_; }
    TCalibrationRunState& RunState() { return runState_; }
    TEntryForm* Progress() const { return progress_; }
    // The current strength tab (0 bright LED .. 4 dim xenon), vision mode
    // and range.
    int Strength() const { return strength_; }
    int VisionMode() const { return visionMode_; }
    TLEDRange& CurrentRange() { return data_->Range(2 * strength_ + visionMode_); }

    // ---- controls ------------------------------------------------------------------------
    QTabBar* MainTabControl;
    QStackedWidget* Notebook;
    // Information page.
    TTouchEdit* SerialEdit;
    TTouchEdit* ModelEdit;
    TTouchEdit* SerialPortCombo;
    TTouchEdit* TemperatureEdit;
    TTouchEdit* PowerLimitEdit;
    TTouchEdit* StimulatorCombo;
    // LED page.
    QTabBar* ResultsTabControl;
    QStackedWidget* LedNotebook;
    QTabWidget* ResultsPageControl;  // "Table", "Results", "Graph"
    TTouchStringGrid* TableGrid;
    TTouchPanel* FlashEnergyPanel[4];
    TTouchEdit* FlashLumEdit[4];
    TTouchEdit* CountsEdit[4];
    // Dark adaptometer: bright white, bright blue, dim white, dim blue.
    TTouchEdit* DarkEdit[4];
    QChartView* ResultGraph;
    QScatterSeries* FlashPoints;
    QScatterSeries* BackPoints;
    QScatterSeries* CountPoints;
    std::vector<QLineSeries*> FitLines;
    TTouchEdit* CieXEdit[4];
    TTouchEdit* CieYEdit[4];
    TTouchEdit* BackMaxClocksEdit;
    TTouchEdit* BackStepsEdit;
    TTouchEdit* TotalFlashesEdit;
    TTouchEdit* FrequencyEdit;
    TTouchEdit* FlashStepsEdit;
    // Red, Green, Blue, Amber, Flash, Background, Fit.
    TTouchRadio* DisplayRadio[7];
    TTouchEdit* PhotopicScaleEdit[4];
    TTouchEdit* ScotopicScaleEdit[4];
    // Xenon page.
    QTabBar* XenonTabControl;
    QStackedWidget* XenonNotebook;
    QTabWidget* XenonPageControl;  // "Results", "Table", "Graph"
    // Per series LO, HI, Time: min, max, terms 1..5.
    TTouchPanel* XenonResultPanel[3][7];
    TTouchStringGrid* XenonGrid;
    TXenonChartView* Xenongraph;
    QScatterSeries* XenonPoints[3];
    QLineSeries* XenonFitLines[3];
    // Lo Cap, Hi Cap, Time, Fit.
    TTouchRadio* XenonDisplayRadio[4];
    TTouchEdit* PolynomialEdit;
    TTouchEdit* MinFlashesEdit;
    TTouchEdit* MaxFlashesEdit;
    TTouchEdit* XenonFrequencyEdit;
    TTouchEdit* XenonMaxClocksEdit;
    TTouchEdit* XenonStepsEdit;
    TTouchEdit* FlashExpEdit;
    TTouchEdit* ClockExpEdit;
    TTouchEdit* PhotopicXenonScaleEdit;
    TTouchEdit* ScotopicXenonScaleEdit;
    // Test groups and status.
    QGroupBox* LedTestGroup;
    TTouchBtn* RunPhotopicButton;
    TTouchBtn* RunScotopicButton;
    TTouchRadio* BrightRadio;
    TTouchRadio* DimRadio;
    TTouchRadio* LowRadio;
    TTouchRadio* LEDTestRadio;
    TTouchRadio* LEDBarrelOffRadio;
    QGroupBox* XenonTestGroup;
    TTouchBtn* RunXenonPhotopicButton;
    TTouchBtn* RunXenonScotopicButton;
    TTouchRadio* XenonBrightRadio;
    TTouchRadio* XenonDimRadio;
    TTouchRadio* XenonBarrelOffRadio;
    // Photopic, Scotopic: Bri, Dim, Low; XPhotopic, XScotopic: Bri, Dim.
    QCheckBox* StatusBox[10];
    TTouchBtn* CloseButton;
    TTouchEnableGroup EditGroup;

public slots:
    void done(int result) override;

private:
    void BuildInformationPage(QWidget* page);
    void BuildLedPage(QWidget* page);
    void BuildXenonPage(QWidget* page);
    void BuildTestGroups();
    void ShowCurrentRange();
    void StoreParametersOfStrength();
    void EnableDuringRun(bool enabled);
    // Runs a handler that may refit, showing a fit failure instead of
    // letting it escape the event loop.
    void Guarded(const std::function<void()>& f);
    // The meter's reading as a number; text that is none is the meter's
    // rubbish.
    double MeterReading();
    // The head's steady levels off (and lit, at zero).
    void LevelsOff();

    std::unique_ptr<TGLINTROVER> data_;
    std::unique_ptr<TIOCARD> console_;
    std::unique_ptr<TMETER> meter_;
    TEntryForm* progress_ = nullptr;
    TCalibrationRunState runState_;
    int strength_ = 0;
    int visionMode_ = 0;
    int head_ = 0;
    bool running_ = false;
    bool closing_ = false;
    bool showing_ = false;
};
