#pragma once

#include "core/color_matrix.h"
#include "hardware/calibration_record.h"
#include "hardware/calibration_values.h"
#include "programs/huecraft/calibration_results.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <exception>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;
class TIOCARD;
class TIL1700METER;
class TVideoCap;
class TXenonGraph;
class THColorLuxForm;

// The run's own stop reasons ("Cancel button pressed").
class EERROR : public std::exception {
public:
    explicit EERROR(QString message) : message_(std::move(message)), bytes_(message_.toUtf8()) {}
    const char* what() const noexcept override { return bytes_.constData(); }
    const QString& Message() const { return message_; }

private:
    QString message_;
    QByteArray bytes_;
};

// Huecraft's main window: calibrates the light of the full-field head on
// the console's first stimulator connector with an IL1700 photometer and
// the S2000 readings the operator types in, and keeps the result as one
// calibration record, saved as the head's calibration file with a report
// and a raw data file. Widgets and state are public, as a form's fields
// are.
class THuecraftForm : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the command line, argument 0 the program's path.
    explicit THuecraftForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~THuecraftForm() override;

    // ---- state ---------------------------------------------------------------------
    TCalibrationRecord WorkingRecord;
    TCalibrationRecord LoadedRecord;
    TCOLORMATRIX ColourMatrices[2][3];  // [photopic, scotopic][bright, dim, low]
    bool Attached = false;
    bool RunInProgress = false;
    bool MessageBoxOpen = false;
    bool ManualEditing = false;
    QString ExportFolder;
    bool LedEdited = false;
    bool XenonEdited = false;
    bool CameraEdited = false;
    bool LedRawPresent = false;
    bool XenonRawPresent = false;
    double FlashFullScale = 0;
    double BackgroundFullScale = 0;
    // The most light the background test can give of its colour on its ring
    // (on the bright ring where "Bright/Dim" leaves it the dim one's
    // targets it cannot reach): the bound of the target typed.
    double BackgroundMost = 0;
    THuecraftTables Tables;
    int GraphPresetIndex = 0;
    int DragIndex = -1;
    std::unique_ptr<TIOCARD> Console;
    // The photometer while a run is active.
    std::unique_ptr<TIL1700METER> Meter;
    // Set by the close box during a run: the window closes once the run
    // has unwound.
    bool CloseAfterRun = false;
    // True while the console leaves the status request unanswered: the poll
    // asks for the status without waiting for it (the console layer has told
    // the operator) until the console answers again.
    bool ConsoleSilent() const { return consoleSilent_; }

    // ---- main window ---------------------------------------------------------------
    QPushButton* ButtonClose;
    QTabWidget* PageControl;
    QLabel* PanelSN;
    QRadioButton* RadioGlintrover;
    QRadioButton* RadioAuravault;
    QCheckBox* CheckFile;
    QPushButton* ButtonCalibrate;
    QGroupBox* GroupCalibration;
    QCheckBox* CheckLeds;
    QCheckBox* CheckXenon;
    QCheckBox* CheckS2000;
    QLabel* PanelXenonTubes;
    QRadioButton* RadioCom1;
    QRadioButton* RadioCom2;
    QGroupBox* GroupS2000;
    QPushButton* ButtonLux;
    QPushButton* ButtonCIE;
    QCheckBox* CheckCalculation;
    QPushButton* ButtonPLEDUpdate;
    QPushButton* ButtonExport;
    QPushButton* ButtonLoad;
    // Status bar: "Last Calibration", the date, "Progress", the progress
    // bar, the lamp.
    QWidget* StatusBar;
    QLabel* StatusPanels[3];
    QProgressBar* ProgressBar;
    QWidget* StatusLamp;
    QTimer* Timer;

    // ---- page "LEDs" (index: red, green, blue, amber) ---------------------------------
    QLineEdit* EditPLEDBright[4];      // S2000 Photopic Bright (lux)
    QLineEdit* EditPLEDDim[4];         // S2000 Photopic Dim (lux)
    QLineEdit* EditPIL1700Bright[4];   // Photopic Bright Values
    QLabel* PanelPIL1700Dim[4];        // Photopic Dim Values (only green shows)
    QLineEdit* EditPBLed[4];           // MatrixB Photopic LUM
    QLineEdit* EditPDLed[4];           // MatrixD Photopic LUM
    QLineEdit* EditPLLed[4];           // MatrixL Photopic LUM
    QLabel* PanelPLedBrightCount;
    QLabel* PanelPLedDimCount;         // hidden
    QLineEdit* EditBX[4];              // MatrixB CIExy
    QLineEdit* EditBY[4];
    QLineEdit* EditDX[4];              // MatrixD CIExy
    QLineEdit* EditDY[4];
    QLineEdit* EditSBLed[4];           // MatrixB Scotopic LUM
    QLineEdit* EditSDLed[4];
    QLineEdit* EditSLLed[4];
    QLabel* PanelSLedBrightCount;
    QLabel* PanelSLedDimCount;         // hidden
    QLineEdit* EditCounts[4];          // Calibration Light Reading
    QLabel* PanelCalFlashes;
    QLabel* PanelCalIntensity;
    QLineEdit* EditAdaptWBright;
    QLineEdit* EditAdaptBBright;
    QLineEdit* EditAdaptWDim;
    QLineEdit* EditAdaptBDim;
    QLineEdit* EditmaxPower;
    QLabel* PanelRatio[4];             // S2000 ratios

    // ---- page "Xenon" ([filter][ring][mode]) ---------------------------------------
    QLineEdit* EditXMin[2][2][3];
    QLineEdit* EditXMax[2][2][3];
    // Hidden carriers of the fit between record and screen.
    QLabel* PanelXCount[2][2][3];
    QLabel* PanelXTerm[2][2][3][5];
    QCheckBox* CheckPlotTime;
    QCheckBox* CheckPlotPhotopic;
    QCheckBox* CheckPlotLoCap;
    QCheckBox* CheckPlotHiCap;
    QCheckBox* CheckPlotBright;
    QCheckBox* CheckPlotDim;
    QCheckBox* CheckPlotScotopic;
    QCheckBox* CheckPlotOverlap;
    QCheckBox* CheckPlotData;
    QCheckBox* CheckPlotMax;
    QCheckBox* CheckPlotCurve;
    QPushButton* SpeedPlotStart;
    TXenonGraph* Xenongraph;

    // ---- page "Manual Test" --------------------------------------------------------
    QPushButton* SpeedBBright;
    QPushButton* SpeedBDim;
    QPushButton* SpeedBLow;
    QPushButton* SpeedBBrightDim;
    QPushButton* SpeedBPhotopic;
    QPushButton* SpeedBScotopic;
    QRadioButton* RadioBRed;
    QRadioButton* RadioBGreen;
    QRadioButton* RadioBBlue;
    QRadioButton* RadioBAmber;
    QRadioButton* RadioB6500K;
    QSlider* TrackBBar;
    QLineEdit* EditBcdm2;
    QLabel* PanelBMax;
    QPushButton* SpeedBBackground;
    QPushButton* SpeedXPhotopic;
    QPushButton* SpeedXScotopic;
    QPushButton* SpeedXBright;
    QPushButton* SpeedXDim;
    QRadioButton* RadioFRed;
    QRadioButton* RadioFGreen;
    QRadioButton* RadioFBlue;
    QRadioButton* RadioFAmber;
    QRadioButton* RadioF6500K;
    QRadioButton* RadioFXenon;
    QSlider* TrackXBar;
    QLineEdit* EditXcdsm2;
    QLineEdit* EditXFlashes;
    QLabel* PanelFMax;
    QPushButton* ButtonXFlash;
    QLabel* PanelFDrive[5];    // red, green, blue, amber, xenon (0..64000)
    QLabel* PanelBDrive[4];    // red, green, blue, amber
    QCheckBox* CheckFBright;
    QCheckBox* CheckFDim;
    QCheckBox* CheckBBright;
    QCheckBox* CheckBDim;
    QCheckBox* CheckBLow;
    QCheckBox* CheckXLoCap;
    QCheckBox* CheckXHiCap;
    QCheckBox* CheckXTime;

    // ---- page "Camera" -------------------------------------------------------------
    TVideoCap* VideoCap;
    QCheckBox* CheckCamera;
    QPushButton* ButtonCameraOptions;
    QLineEdit* EditHue;
    QLineEdit* EditSaturation;
    QLineEdit* EditContrast;
    QLineEdit* EditBrightness;

    // ---- flow (huecraft_flow.cpp) ----------------------------------------------------
    void TimerTimer();
    void StimulatorIdle();
    void RecordToScreen();
    void ScreenToRecord();
    void ResetCalibrationData(bool leds, bool xenon, bool keepRecord);
    void EnableManualEditing(bool enable);
    void SetStatusLamp(const QColor& colour);
    QColor StatusLampColour() const;
    void MeterAbortCheck();
    void ButtonPLEDUpdateClick();
    void ManualChangeLED();
    void ManualChangeXenon();
    void CameraChange();
    void CheckS2000Click();
    void ButtonCancelClick() {}
    // Takes what the operator typed in the field being typed in, as leaving
    // the field does, and as every exit does first (Close, the close box,
    // Load, LUX, CIE, Calibrate, Update results, Export, Flash; Enter in the
    // field): a value the field takes is the record's (through the field's
    // change handler) and marks it changed; one it cannot take (by the rule
    // of its key in the calibration files, CalibrationValueRule, and beside
    // the others of its LED ring or xenon range; an emptied field) is said
    // once, and the field shows again what it held before. False then, and
    // the exit stops.
    bool TakeTypedValue();
    // The calibration file of the attached head in the program's folder
    // (FindFileInFolder: several files of its name by case raise ETAMRIXERROR).
    QString HeadFileName(int type, int serial) const;

    // ---- run (huecraft_run.cpp) -----------------------------------------------------
    void ButtonCalibrateClick();
    void RunCalibration();
    double MeasureLed(int setup, int ring, int colour, double count, bool read);
    double MeasureAdaptometer(int colour, int level);
    int32_t MeasureInternalCounts(int flashes, int rate, int intensity, int colour);
    void ComputeResults(bool leds, bool xenon);
    // Computes the photopic bright and dim luminances from the readings. A
    // luminance no calibration file holds (RealValueRefusal) is not taken:
    // the readings typed since the last computation go back to what they
    // were, the operator is told which gave it, and false comes back.
    bool ComputeLedLuminances(bool useS2000);
    void BuildColourMatrices();
    int RecordS2000Lux(int colours);
    int RecordS2000Cie(int colours);
    void ButtonLuxClick();
    void ButtonCIEClick();
    void DisableLedEntryFields();
    // The S2000 dialog for one colour of a ring, the colour lit.
    void ShowS2000Colour(THColorLuxForm& dialog, int count, int ring, int colour);
    // Waits `ms` on the tick clock or until the photometer reports an
    // abort; true when aborted.
    bool WaitForMeter(int64_t ms);
    void AdvanceProgress();

    // ---- xenon (huecraft_xenon.cpp) --------------------------------------------------
    double MeasureXenon(int setup, int ring, int mode, int flashes, int rate, int count);
    void PlotXenonGraph(int flags);
    int PlotFlags() const;
    void PlotXenonCurves();
    void SpeedPlotStartClick();
    // The graph's mouse (positions in the graph's pixels).
    void XenongraphMouseDown(QPointF position);
    void XenongraphMouseMove(QPointF position);
    void XenongraphMouseUp(QPointF position);
    void XenongraphDblClick(QPointF position);

    // ---- manual tests (huecraft_manual.cpp) ----------------------------------------
    TColor SelectedBackgroundColour(int filter, int ring, double luminance) const;
    void Data2Background(QObject* sender);
    void Data2Flash(QObject* sender);
    void ButtonBackground();
    void TrackBBarChange();
    void EditBcdm2Change();
    void SpeedBBackgroundClick(QObject* sender);
    void ButtonFlash();
    void TrackXBarChange();
    void EditXcdsm2Change();
    void ButtonXFlashClick();

    // ---- files (huecraft_files.cpp) --------------------------------------------------
    void ButtonLoadClick();
    // True when the file was taken; a file that cannot be used changes
    // nothing, and with `explain` the operator is told why.
    bool LoadCalibrationFile(const QString& fileName, bool explain = false);
    // Answers 6 Yes, 7 No, 2 Cancel (modal results); a file that could not
    // be written answers Cancel.
    int SaveCalibration(bool withCancel);
    int ExportCalibration(bool withCancel);
    void ButtonExportClick();
    void WriteReportFile();
    void WriteRawDataFile();

signals:
    // The operator has confirmed a set-up box of the run: the IL1700 is now
    // set up for `setup` (0 photopic, 1 scotopic, 2 no filter).
    void MeterSetUp(int setup);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How a typed field's value is taken.
    enum class TFieldTaking {
        Transfer,    // on leaving, into the record without computing (a reading)
        Keystroke,   // at every keystroke (ManualChangeLED)
        Leaving,     // on leaving the field (ManualChangeLED)
        Xenon,       // at every keystroke (ManualChangeXenon)
        Background,  // at every keystroke (the background test's target)
        Flash,       // at every keystroke (the flash test's target)
        Exit,        // by the exit that uses it (the flash count)
    };
    struct TTypedField {
        // As the operator's words name it.
        QString name;
        // The key of the calibration file it shows; empty for the manual
        // test's fields.
        QString key;
        TValueRule rule;
        TFieldTaking taking;
        // An LED luminance: the fields of its ring and filter, red first,
        // and its LED.
        QLineEdit* const* ring = nullptr;
        int led = 0;
        // A xenon limit: the other limit of its range.
        QLineEdit* partner = nullptr;
        bool isMin = false;
        // An LED's CIE y: the luminances of the LED on the rings that take
        // its chromaticity. A luminance: the CIE y of its LED.
        std::vector<QLineEdit*> lights;
        QLineEdit* cieY = nullptr;
    };
    void AddTypedField(QLineEdit* edit, const QString& name, const QString& key, TFieldTaking taking);
    void TypedFieldEdited(QLineEdit* edit);
    // Runs a field's change handler as typing in it does.
    void FieldChanged(QLineEdit* edit, TFieldTaking taking);
    // The background and flash tests' targets as typed.
    void BackgroundTargetChanged();
    void FlashTargetChanged();
    // Why a typed field's text cannot be taken, by its key's rule and, for
    // the field being typed in, beside its LED ring or the other limit of its
    // xenon range ("empty" for an emptied field); empty when it can, and the
    // value it takes. Empty for an edit that is no typed field.
    QString FieldRefusal(const QLineEdit* edit, double* value = nullptr) const;
    // A typed field's value: its text where the field takes it, else what it
    // showed before the operator typed. False for another edit, or a field
    // showing a text the program wrote that it cannot take, which Real and
    // Int read as text with their defaults.
    bool FieldValue(const QLineEdit* edit, double& value) const;
    double Real(const QLineEdit* edit) const;
    int32_t Int(const QLineEdit* edit, int32_t def = 0) const;
    // Writes a field (not while the operator's typing in it waits to be
    // taken) or a panel, only where the text changes, so that a change
    // handler sees only real changes.
    void Show(QLineEdit* edit, const QString& text);
    static void Show(QLabel* panel, const QString& text);
    // The record has been replaced: what was typed and not taken goes.
    void ForgetTyping();
    // Why luminances computed into `computed` cannot be taken: the first
    // that no calibration file holds, named, with its value and why; empty
    // when all can. Its ring's block (MatrixB, MatrixD) and colour in
    // `block` and `colour`.
    QString ComputedLuminanceRefusal(const TCalibrationRecord& computed, int* block = nullptr,
                                     int* colour = nullptr) const;

    void BuildMainWindow();
    void BuildLedsPage(QWidget* page);
    void BuildXenonPage(QWidget* page);
    void BuildManualPage(QWidget* page);
    void BuildAutomaticPage(QWidget* page);
    void BuildCameraPage(QWidget* page);
    void BindHandlers();
    void FormCreate(const QStringList& arguments);
    void FormClose();
    // FormCloseQuery: true when the window may close.
    bool FormCloseQuery();
    void UpdateStatusWidgets();
    // An instruction box of the run (the poll beeps while it shows).
    int RunBox(const QString& text, int buttons, int icon);
    void ShowDate();
    int Colours() const;
    bool DomeHead() const;

    QHash<const QLineEdit*, TTypedField> typedFields_;
    // The buttons that take what is typed themselves (TakeTypedValue), so
    // that a value they cannot take stops them.
    QList<QWidget*> exits_;
    // An exit has just taken the focus from the mouse.
    bool exitPressed_ = false;
    // The watch on the focus: let go before the fields go.
    QMetaObject::Connection focusWatch_;
    // The typed field that has the focus, what it showed before the operator
    // typed in it, and the edit flags before the typing began.
    QLineEdit* typing_ = nullptr;
    QString typingShown_;
    bool typingBegun_ = false;
    bool editedBefore_[3] = {false, false, false};

    // The record as the luminances were last computed from it, or as it was
    // loaded or reset: what the readings go back to when a computation is
    // refused.
    TCalibrationRecord computedFrom_;

    QColor lampColour_;
    int64_t lampTime_ = 0;
    bool closed_ = false;
    bool consoleSilent_ = false;
};

// Modal results.
enum : int { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
