#pragma once

#include "core/color_matrix.h"
#include "stimulators/fullfield/full_field_state.h"
#include "touchkit/touch_dialog.h"
#include "touchkit/touch_enable_group.h"

#include <QPixmap>
#include <QString>

class QGroupBox;
class QLabel;
class QStackedWidget;
class QTimer;
class TDLLGanz;
class TMODULELIST;
class TTouchBtn;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;
class TTouchSpeed;
class TTouchStringGrid;

// The dialog of the full-field stimulator module: the flash page edits a
// step's flash settings, the colour page the module's user colours, the EOG
// page the EOG fixation LED settings. It shows what the heads make of the
// values as they are entered: the maximum a colour reaches, the intensity
// in the other adaptation state, the power indicator and, in debug mode,
// the drive levels sent to the console. One instance serves the module; it
// is also the module's display of labels and the power indicator.
class TGlintroverForm : public TTouchDialog, public TFullFieldDisplay {
    Q_OBJECT
public:
    explicit TGlintroverForm(TDLLGanz& module, QWidget* owner = nullptr);
    ~TGlintroverForm() override;
    // The module is going away; the dialog no longer reaches it.
    void ClearModule() { FModule = nullptr; }

    // ---- what the module drives --------------------------------------------------
    void SetupForm(TMODULELIST& definitions);
    void SettingsToForm(TMODULELIST& settings);
    void FormToSettings(TMODULELIST& settings);
    // The modal result (1 Ok, 2 Cancel).
    int ShowDialog(int flags);
    // The colour table editor on the list holding "Color Name", "Color
    // CIE(x)" and "Color CIE(y)"; Ok writes them back. The modal result.
    int EditColorTable(TMODULELIST& list);
    // Reads the GLOBAL lines of a user file: variable labels, title and,
    // with setDefaults, the variables' default values. False when the file
    // does not exist.
    bool ReadUserFileHeader(const QString& fileName, bool setDefaults);
    QString VariableLabel(int variable) const;

    // ---- the module's display ------------------------------------------------------
    void SetLabel(int head, TFullFieldLabel label, const QString& text) override;
    void PaintPowerIndicator(uint32_t colour) override;
    // The program's progress messages.
    void ShowProgress(const QString& text) override;
    void SetProgressText(const QString& text) override;
    void CloseProgress() override;

    // ---- form state -----------------------------------------------------------------
    // The pulse intensity is entered as a luminance: the on time exceeds the
    // frame duration.
    bool luminanceMode = false;
    // Intensities in trolands.
    bool trolandMode = false;
    bool colorTableEmpty = false;
    // The pulse intensity as an energy (cd.s/m2), whatever is shown.
    QString PulseEnergy() const { return FPulseEnergy; }

    // ---- controls ----------------------------------------------------------------------
    TTouchBtn* OkButton;
    TTouchBtn* CancelButton;
    TTouchBtn* ApplyButton;
    TTouchBtn* DeleteButton;  // "Stop" on the flash page
    TTouchBtn* NewButton;
    TTouchBtn* UpButton;
    TTouchBtn* DownButton;
    TTouchBtn* BrowseButton;
    TTouchSpeed* TrolandsButton;
    QLabel* PowerLabel;
    TTouchPanel* PowerPanel;
    QGroupBox* CalibrationGroup;
    QLabel* MatrixLabel[2];
    QLabel* FactorLabel[2][4];
    QStackedWidget* Pages;
    QWidget* FlashPage;
    QWidget* ColorPage;
    QWidget* EogPage;

    // Flash page.
    TTouchEdit* OutputEdit;
    QLabel* OutputLabel;
    TTouchEdit* FlashModeEdit;
    TTouchEdit* CyclesEdit;
    QGroupBox* DebugPanel;
    // Per head: row 0 flash, row 1 background; columns red, green, blue,
    // amber, xenon, range ("Ring").
    QLabel* DebugLabel[2][2][6];
    QGroupBox* StimulusGroup;
    QStackedWidget* StimulusPages;
    TTouchEdit* FlashColorEdit;
    QLabel* FlashColorLabel;
    TTouchEdit* FrequencyEdit;
    TTouchEdit* OnTimeEdit;
    TTouchEdit* IntensityEdit;
    QLabel* IntensityUnits;
    TTouchBtn* FlashPhotopicButton;
    TTouchRadio* AlternateRadio;
    TTouchRadio* BrightOnlyRadio;
    TTouchEdit* AttenuationEdit;
    TTouchPanel* FlashMaxPanel;
    QLabel* FlashConvLabel;
    TTouchPanel* FlashConvPanel;
    TTouchEdit* ShapeEdit;
    TTouchEdit* TimeConstantEdit;
    TTouchEdit* ContrastEdit;
    TTouchEdit* WaveFrequencyEdit;
    QLabel* SourceLabel;
    TTouchEdit* SourceEdit;
    QLabel* SourceIntensityLabel;
    TTouchEdit* SourceIntensityEdit;
    TTouchEdit* FileEdit;
    TTouchPanel* TitlePanel;
    TTouchEdit* VariableEdit[4];
    QLabel* VariableLabels[4];
    QGroupBox* BackgroundGroup;
    QLabel* BackColorLabel;
    TTouchEdit* BackColorEdit;
    TTouchEdit* BackIntensityEdit;
    QLabel* BackUnits;
    TTouchBtn* BackPhotopicButton;
    TTouchPanel* BackMaxPanel;
    QLabel* BackConvLabel;
    TTouchPanel* BackConvPanel;
    QGroupBox* FixationGroup;
    TTouchEdit* FixationEdit;
    TTouchEdit* FixIntensityEdit;

    // Colour page.
    TTouchStringGrid* ColorGrid;
    QGroupBox* EditColorGroup;
    TTouchEdit* ColorNameEdit;
    TTouchEdit* CieXEdit;
    TTouchEdit* CieYEdit;
    TTouchBtn* SaveColorButton;
    TTouchBtn* ColorEditorButton;
    QGroupBox* MaxIntensityGroup;
    TTouchPanel* PhotopicMaxPanel;
    TTouchPanel* PhotopicMaxEnergyPanel;
    TTouchPanel* ScotopicMaxPanel;
    TTouchPanel* ScotopicMaxEnergyPanel;

    // EOG page.
    TTouchEdit* ReversalsEdit;
    TTouchEdit* LedIntensityEdit;
    TTouchRadio* AudibleRadio;
    TTouchRadio* HighVolumeRadio;
    TTouchRadio* SineRadio;
    QGroupBox* EogBackGroup;
    TTouchEdit* EogBackColorEdit;
    TTouchEdit* EogBackIntensityEdit;
    QLabel* EogBackUnits;
    TTouchBtn* EogBackPhotopicButton;

    // The charge countdown after Apply (75 ms).
    QTimer* ChargeTimer;
    TTouchEnableGroup ParameterGroup;
    TTouchEnableGroup FixationEnableGroup;

    // ---- handlers ---------------------------------------------------------------------
    void OkPush();
    void ApplyPush();
    void StopPush();
    void ChargeCountdown();
    void FlashModeChange();
    void OnTimeChange();
    void FlashColorChange();
    void ShapeChange();
    void UnitsChange();
    void IntensityChange();
    void FrequencyChange();
    void FileChange();
    void BrowsePush();
    void FlashPhotopicPush();
    void BackPhotopicPush();
    void RefreshFlashUnits();
    void RefreshBackgroundUnits();
    void RefreshPanels();

    // Colour table.
    void NewPush();
    void DeletePush();
    void UpPush();
    void DownPush();
    void SelectRow(int row);
    void SaveColorPush();
    void ColorEditorPush();
    // Shows what head 1 makes of a chromaticity and lights its background
    // with it.
    void PreviewColor(double x, double y);
    // Lights head 1's background with picked drive levels, their ratios
    // kept and the largest at most 0.1.
    void PreviewPickedColor(double red, double green, double blue);
    int ColorRows() const;

    // The six waveform pictures, in shape order.
    static QPixmap ShapePicture(int shape);

protected:
    void done(int result) override;

private:
    void BuildRightColumn();
    void BuildFlashPage();
    void BuildColorPage();
    void BuildEogPage();
    void SetColorItems(TTouchEdit* field, const QString& header, const QStringList& names, const QString& descriptor);
    void DrawColorCell(TTouchEdit* field, int index, const QString& text, const QRect& rect, int state);
    void DrawShapeCell(TTouchEdit* field, int index, const QString& text, const QRect& rect, int state);
    void ShowPulseIntensity();
    void ShowCalibrationFactors();
    void UpdateColorButtons();
    void RestoreAfterColorTable();
    bool ColorNamesUnique();
    TFullFieldState* State() const;
    bool IsLanternwisp() const;

    TDLLGanz* FModule;
    QString FPulseEnergy;
    bool FColorMode = false;
    bool FLoading = false;
};
