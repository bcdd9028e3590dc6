#pragma once

#include "touchkit/touch_dialog.h"
#include "touchkit/touch_enable_group.h"

class QStackedWidget;
class QWidget;
class TDLLSERVER;
class TTouchBtn;
class TTouchEdit;
class TTouchRadio;

// The dialog of the two trigger modules: page "TriggerOut" for the trigger
// output's pulse train, page "TriggerIn" for the external trigger input.
// One instance serves both; caption and icon follow the calling module.
class TExtTrigForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TExtTrigForm(QWidget* owner = nullptr);
    ~TExtTrigForm() override;

    // Shows `page` ("TriggerOut" or "TriggerIn") modally for the module:
    // the main choices are enabled unless flags has 0x10 or 0x20, the
    // details unless it has 0x20; "Apply" shows when `apply` is set. The
    // modal result (1 Ok, 2 Cancel).
    int ShowFor(TDLLSERVER& module, QWidget* page, int flags, bool apply);
    // "Analogue" switches the analogue trigger's fields.
    void AnalogueChange();

    QStackedWidget* Pages;
    QWidget* TriggerOut;
    QWidget* TriggerIn;
    TTouchBtn* OkButton;
    TTouchBtn* CancelButton;
    TTouchBtn* ApplyButton;
    TTouchEdit* ExtOutMarkCombo;
    TTouchEdit* ExtOutSpaceCombo;
    TTouchEdit* EXTOUTModeCombo;
    TTouchRadio* ExtOutInvertRadio;
    TTouchEdit* ExtOutGlitchCombo;
    TTouchRadio* ExtInDigitalRadio;
    TTouchRadio* ExtInAnalogRadio;
    TTouchEdit* ExtinGlitchCombo;
    TTouchEdit* ExtInChannelCombo;
    TTouchEdit* ExtInVoltsCombo;
    TTouchEdit* ExtInTimeCombo;
    TTouchEnableGroup MainGroup;
    TTouchEnableGroup DetailGroup;

private:
    TDLLSERVER* FModule = nullptr;
};

// The dialog of the trigger modules, made when first needed.
TExtTrigForm& ExtTrigForm();
