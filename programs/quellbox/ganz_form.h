#pragma once

#include "core/module_list.h"
#include "programs/quellbox/device_controls.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QTableWidget;
class QTabWidget;
class QTimer;
class TEepromPage;
class TGlobal;
class TIOCARD;
class TMWX;
class TTouchButton;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;
class TTouchSpeed;

// The amplifier value lists, in the order of their keys.
enum TAmplifierList : int { alOffsetPos, alOffsetNeg, alGainPos, alGainNeg, alAdcScaling, alAdcHighScaling };

// What one impedance measurement of a channel gives: the averages of its
// samples.
struct TImpedanceAverages {
    int32_t ohmsPos = 0;
    int32_t ohmsNeg = 0;
    int32_t countPos = 0;
    int32_t countNeg = 0;
};

// The colour buttons of a flash or background set, in the order the levels
// are chosen from them.
enum TColourButton : int { cbRed, cbGreen, cbBlue, cbAmber, cbRod, cbPeak, kColourButtons };

// The controls of the "Flash" sub-page of the Glintrover (page argument 0)
// or the Auravault page (1). The Glintrover page has no amber buttons and
// no xenon fields.
struct TFlashControls {
    TTouchEdit* FlashClocks = nullptr;
    TTouchRadio* FlashDim = nullptr;
    std::array<TTouchSpeed*, kColourButtons> FlashColour{};
    TTouchEdit* Frequency = nullptr;
    TTouchEdit* Duration = nullptr;
    TTouchEdit* Flashes = nullptr;
    TTouchRadio* Background = nullptr;
    TTouchEdit* BackgroundClocks = nullptr;
    TTouchRadio* BackgroundDim = nullptr;
    std::array<TTouchSpeed*, kColourButtons> BackgroundColour{};
    TTouchEdit* Tube = nullptr;
    TTouchEdit* XenonClocks = nullptr;
    TTouchButton* FlashButton = nullptr;
    TTouchButton* StopButton = nullptr;
};

// The "Light calibration" group of a "Calibrate" sub-page.
struct TCalibrateControls {
    TTouchEdit* Flashes = nullptr;
    TTouchEdit* Frequency = nullptr;
    TTouchEdit* Intensity = nullptr;
    TTouchRadio* Dim = nullptr;
    TTouchPanel* Reading = nullptr;
    std::vector<TTouchButton*> Buttons;  // one per colour code, in the page's order
};

// The Lanternwisp "Flash" sub-page.
struct TLanternwispControls {
    TTouchEdit* FlashClocks = nullptr;
    TTouchEdit* BackgroundClocks = nullptr;
    TTouchEdit* Frequency = nullptr;
    TTouchRadio* Dim = nullptr;
    TTouchButton* FlashButton = nullptr;
    TTouchButton* StopButton = nullptr;
};

// One device group of "Hardware Status": present box, model, serial number
// and version of the device in one console slot.
struct TDeviceGroup {
    int Slot = 0;
    QGroupBox* Box = nullptr;
    QCheckBox* Present = nullptr;
    TTouchPanel* Model = nullptr;
    TTouchPanel* Serial = nullptr;
    TTouchPanel* Version = nullptr;
};

// Quellbox's main screen: one page per device the console can carry, the
// "Stimulator" choice, the console's device slots and status, Close and
// Reset. Every control sends its console commands directly. A 50 ms timer
// polls the console and refreshes what the pages in front show.
class TGanzForm : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the command line, the program path first.
    explicit TGanzForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~TGanzForm() override;

    // Main pages, in order.
    enum TMainPage : int {
        pgGlintrover,
        pgLanternwisp,
        pgTrellix,
        pgAuravault,
        pgQvt,
        pgHeadBox,
        pgMwx,
        pgImpedance,
        pgChannels,
        pgDebug,
        kMainPages
    };
    // Sub-pages of the device pages.
    enum : int { gpFlash, gpDimFix, gpEeprom, gpCalibrate, kGlintroverPages };
    enum : int { lpFlash, lpEeprom, lpCalibrate, kLanternwispPages };
    enum : int { apFlash, apLeds, apEeprom, apCalibrate, apCamera, kAuravaultPages };
    enum : int { qpPattern, qpEeprom, qpTiming };
    // Heads of the calibration pages and EEPROM pages by device.
    enum : int { chGlintrover, chAuravault, chLanternwisp };
    enum : int { epGlintrover, epLanternwisp, epTrellix, epAuravault, epQvt, kEepromPages };

    // ---- start, pages and timer --------------------------------------------
    void StartConsole();
    void CloseButtonClick();
    void ResetButtonClick();
    void TabBookChange();
    void GlintroverPageChange();
    void AuravaultPageChange();
    void LanternwispPageChange();
    void StimulatorChange();
    void TimerTimer();
    // 0 or 1 for the "Stimulator" items "1" and "2", 2 for "Both";
    // remembered as the slot of the last read.
    int SelectedStimulator();

    // ---- flashes, backgrounds and light calibration --------------------------
    // The four levels red, green, blue, amber of the first colour chosen.
    static std::array<double, 4> SelectColourLevels(bool red, bool green, bool blue, bool amber, bool rod, bool peak,
                                                    double level);
    void SendFlash(int page);
    void StopAllOutputs();
    void SwitchBackground(int page);
    void StartLightCalibration(int head, int code);
    void SendLanternwispFlash();
    void StopLanternwisp();
    // -1 sends the stored code, 0 sends 0 without storing it, a positive
    // code is stored and sent.
    void SetTriggerCode(int code);

    // ---- amplifier, impedance, channels and debug readings --------------------
    // The key of each amplifier list in the AMPLIFIER parameters.
    static QString AmplifierKey(int list);
    void LoadAmplifierValues();
    // Asks for the operator password where the configuration does; false
    // when refused or nothing was written.
    bool SaveAmplifierValues();
    void SendAmplifierScaling();
    void FillImpedanceGrid(bool clearKohms);
    // Waits, screen live, for `samples` new impedance samples (or the abort
    // flag) and averages the channel's readings.
    TImpedanceAverages MeasureImpedance(int channel, int frequencyItem, int samples);
    void TestImpedances(bool zero);
    void ImpTestButtonPush();
    void ImpLoadButtonPush();
    void ImpSaveButtonPush();
    void ImpAllRadioPush();
    // A switch of channel 0..4 was pushed.
    void SetChanSwitches(int channel, int pushed);
    void ChanUpdateButtonPush();
    void ADCCalibrateButtonPush();
    void RefreshChannelReadings();
    void RefreshDebugReadings();
    void VoltageCompEditChange();
    void ClearErrorButtonPush();
    void ResetImpedanceGauge();
    // True while an impedance measurement runs.
    bool Measuring() const { return measuring_; }

    // ---- head box, button box, camera, trigger output, pattern generator ----
    void QueryHeadbox();
    void EnableButtonBox(bool on);
    void ShowButtonBoxKey();
    void MWXEnableRadioPush();
    void MWXClearDisplayPush();
    void MWXShowLine(int line);
    // 0 contrast, 1 serial number, 2 model number.
    void MWXSetInfoField(int kind);
    // 0 interrupt, 1 beep, 2 trigger on keypress, 3 backlight.
    void MWXOptionPush(int option);
    void MWXSoundPush();
    void CameraOn();
    void CameraOff();
    void CameraRadioPush();
    void EOGCameraRadioPush();
    void BNCenabledRadioPush();
    void BNCInOutRadioPush();
    void BNCInvertRadioPush();
    void ReleaseTriggerInputButton();
    void ApplyPatternStimulus();
    void ApplyPatternTiming();
    void QVTTimingComboChange();

    // ---- fixation, adaptation, EOG LEDs and sound ------------------------------
    void AdaptationLightChange();
    void ChangeFixation();
    // Field 4 ("Dim") or 5 ("Low").
    void ChangeDim(int tag);
    void LowDimPush(const TTouchSpeed* button);
    void LanternwispSoundPush();
    void DiopterLightChange();
    void AuravaultLightsChange();
    void ChangeEOGLeds();
    void CycleEOGLeds(const QString& frequency);
    void StopEOGLeds();
    void BuzzerPush();
    void ToggleLockPush();
    void RefreshDimFix();
    void RefreshAuravaultStatus();
    // The Lanternwisp sound value of the two fields.
    int LanternwispSoundValue() const;

    // ---- controls ------------------------------------------------------------
    // The controls at their places, within the window or, on a screen that
    // cannot hold them whole, scrolled within it.
    class QScrollArea* Scroller;
    QWidget* Content;
    QTabWidget* TabBook;
    QTabWidget* GlintroverPages;
    QTabWidget* LanternwispPages;
    QTabWidget* TrellixPages;
    QTabWidget* AuravaultPages;
    QTabWidget* QvtPages;
    TTouchEdit* StimulatorEdit;
    QGroupBox* HardwareStatus;
    std::array<TDeviceGroup, 5> Groups;
    TTouchPanel* FlashesLeftPanel;
    QCheckBox* ClearBox;
    QCheckBox* RunBox;
    TTouchButton* CloseButton;
    TTouchButton* ResetButton;
    QTimer* Timer;
    std::array<TFlashControls, 2> Flash;
    std::array<TCalibrateControls, 3> Calibrate;
    TLanternwispControls Lanternwisp;
    std::array<TEepromPage*, kEepromPages> Eeprom{};
    // On the Debug page: the voltage compensation and the trigger output
    // buttons.
    TTouchEdit* VoltageEdit;
    TTouchSpeed* TriggerEnabledButton;
    TTouchSpeed* TriggerInvertButton;
    // On the "Imped." page.
    QTableWidget* ImpedanceGrid;
    TImpedanceControls Impedance;
    TChannelControls Channels;
    TDebugControls Debug;
    QCheckBox* HighGainBox;
    TMwxControls Mwx;
    TCameraControls Camera;
    TQvtControls Qvt;
    TDimFixControls DimFix;
    TLanternwispSoundControls LanternwispSound;
    TAuravaultControls Auravault;

    // ---- state ---------------------------------------------------------------
    TIOCARD* Card() const { return card_.get(); }
    TGlobal* Registry() const { return registry_.get(); }
    bool abortFlag = false;
    bool factoryMode = false;
    bool repeatingFlash = false;
    bool countedFlash = false;
    bool calibrationRunning = false;
    bool cameraOn = false;
    int rememberedSlot = 0;
    int triggerCode = 0;
    int impedanceProgress = 0;
    int impedanceTotal = 0;
    std::array<bool, kMainPages> pageMarks{};
    std::array<bool, kGlintroverPages> glintroverMarks{};
    std::array<bool, kLanternwispPages> lanternwispMarks{};
    std::array<bool, kAuravaultPages> auravaultMarks{};
    bool trellixEepromMark = false;
    std::array<TMODULELIST, 6> amplifierLists;
    TMWX* buttonBox = nullptr;
    // The data words of the pattern generator's commands, kept from one
    // command to the next.
    std::array<int32_t, 18> patternWords{};
    // The LED bits last sent with command 2 to slot 0, 1 and both.
    std::array<uint32_t, 3> ledBitsSent{};
    // Reads a field of the EEPROM in `slot` for the pages and the status
    // panels; false when the device does not answer. A slot whose device
    // did not answer is not asked again by reads that are not `again` (the
    // timer's, a page coming into view) until Reset, the device coming or
    // going, or an explicit refresh or write.
    bool ReadEepromField(int slot, int index, bool again, double& value);
    // True while the console leaves the status request unanswered: the
    // status timer stands still, and nothing that waits for an answer is
    // asked of the console (EEPROM fields, the status after a light
    // calibration starts), until Reset.
    bool ConsoleSilent() const { return consoleSilent_; }
    // True when the configured console did not start and the demonstration
    // card stands in: the devices it reports are none (all shown absent).
    bool StandInCard() const { return standIn_; }

signals:
    // "Set Zero (0k)" and "Set Gain (10k)" measure with the engineer's test
    // load on every input: `ohms` 0 or 10000 while the measurement runs, -1
    // once it has ended (the electrodes again).
    void ImpedanceTestLoad(int ohms);

protected:
    void closeEvent(class QCloseEvent* event) override;
    void showEvent(class QShowEvent* event) override;
    // Notes the control that takes a press on the page (see
    // PressBecameDrag).
    bool eventFilter(QObject* watched, QEvent* event) override;

    void FreeButtonBox();

private:
    // The window as large as its controls where the screen (less the
    // window's frame) holds them, else as large as the screen lets it be,
    // and within the screen.
    void FitToScreen();
    bool fittedAtShow_ = false;
    // A press on a control that becomes a drag of the page ends for the
    // control as a release away from it, as the platform's flick ends a
    // press it held back: the control is drawn raised again and does
    // nothing (the drag takes the release itself).
    void PressBecameDrag(int scrollerState);
    QPointer<QWidget> pressed_;
    void FormCreate(const QStringList& arguments);
    void BuildStatusColumn();
    void BuildPages();
    QWidget* BuildFlashPage(int page);
    QWidget* BuildCalibratePage(int head);
    QWidget* BuildLanternwispFlashPage();
    void BuildEepromPages();
    QWidget* BuildImpedancePage();
    QWidget* BuildChannelsPage();
    QWidget* BuildDebugPage();
    QWidget* BuildHeadBoxPage();
    QWidget* BuildMwxPage();
    QWidget* BuildCameraPage();
    QWidget* BuildQvtPatternPage();
    QWidget* BuildQvtTimingPage();
    QWidget* BuildDimFixPage();
    QWidget* BuildAuravaultLedsPage();
    // The Lanternwisp sound group and the diopter light on its "Flash"
    // sub-page; the Auravault lock and supply status on its "Flash" sub-page.
    void BuildLanternwispSound(QWidget* page);
    void BuildAuravaultStatus(QWidget* page);
    // Command 2 to a slot, remembered for the fixation buttons.
    void SendLeds(int slot, uint32_t bits, int32_t intensity);
    // Measures the channel of the page, or all of them, with impedance mode
    // on; `take` gets each channel's averages.
    void MeasureChannels(const std::function<void(int, const TImpedanceAverages&)>& take);
    // Runs one impedance measurement; a Close or Reset asked for meanwhile
    // acts once it has ended.
    void RunMeasurement(const std::function<void()>& measurement);
    // Enables the MWX controls for an open box.
    void EnableButtonBoxControls(bool open);
    // Runs an action on the open button box; its error is shown.
    void WithButtonBox(const std::function<void(TMWX&)>& action);
    void FillDeviceGroup(TDeviceGroup& group, bool present);
    void RepaintEeprom(int page);
    void ShowFrontEeprom(int page);
    // Sets the current page of a page control without running its change
    // handler.
    static void ShowPage(QTabWidget* pages, int index);
    // Re-sends the flash of `page` when a repeating flash runs.
    void FlashFieldChanged(int page);
    void CalibrationCompletion();
    // The console does not answer its status: every device shows as absent
    // and the timer stops.
    void ShowConsoleSilent();

    std::unique_ptr<TGlobal> registry_;
    std::unique_ptr<TIOCARD> card_;
    bool measuring_ = false;
    bool consoleSilent_ = false;
    bool standIn_ = false;
    std::array<bool, 6> eepromSilent_{};
    bool closeAsked_ = false;
    bool resetAsked_ = false;
};
