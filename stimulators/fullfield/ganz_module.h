#pragma once

#include "core/dll_server.h"
#include "core/module_list.h"
#include "stimulators/fullfield/full_field_state.h"

#include <QPointer>
#include <QString>
#include <cstdint>

class TGlintroverForm;

// The model and the hardware type a head must report, as the entry through
// which a call came selects them (see ganz_entries.h).
struct TGanzSelection {
    int model = kModelGlintrover;
    int hardwareType = 0;  // 0 any, 5 Glintrover, 6 Auravault, 7 Lanternwisp
};

// The stimulus module of the full-field flash stimulators (Glintrover,
// Auravault, Lanternwisp) and of the EOG fixation LEDs on head 1. One object
// serves all their module names; it turns a step's settings into drive
// levels for both heads, checks them against the heads' power limits and
// plays them on the console. Everything runs on the main thread.
class TDLLGanz : public TDLLSERVERSTIMULUS {
public:
    TDLLGanz();
    ~TDLLGanz() override;

    // ---- module operations -----------------------------------------------------
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) override;
    int32_t CheckBeforeTest(intptr_t value, intptr_t pointer) override;
    int32_t SettingsChanged(TMODULELIST& current, TMODULELIST& next) override;
    int32_t Calibrate(int32_t mode, TMODULELIST& list) override;
    int32_t HardwareStatus() override;
    int32_t ShowDialog(int32_t flags, intptr_t pointer) override;
    int32_t GetInfo(TMODULELIST& list) override;
    int32_t Initialise(TMODULELIST& definitions) override;
    int32_t ValidateSettings(TMODULELIST& settings, QString& message) override;
    void Shutdown() override;
    void SetupForm(TMODULELIST& definitions) override;
    void MakeDefaults(TMODULELIST& definitions, TMODULELIST& settings) override;
    void UpgradeSettings(TMODULELIST& settings) override;
    void SettingsToForm(TMODULELIST& settings) override;
    void FormToSettings(TMODULELIST& settings) override;
    void DescribeSettings(int32_t mode, TMODULELIST& definitions, TMODULELIST& lines,
                          TMODULELIST& settings) override;
    int32_t StimulusPeriod(TMODULELIST& settings) override;
    int32_t TriggerConfig() override;
    int32_t SpatialInfo(TMODULELIST& settings, int32_t kind, intptr_t pointer) override;
    void SetTestValues(double a, double b) override;
    // Keeps the colour state's model in step with the selection.
    int32_t Dispatch(intptr_t user, int32_t command, intptr_t x, intptr_t y) override;

    // ---- state -------------------------------------------------------------------
    // Set by the entries for the length of a call.
    TGanzSelection selection;
    int Model() const { return selection.model; }
    bool IsEog() const { return selection.model == kModelEogLeds; }

    TFullFieldState& State() { return state_; }
    // The dialog, made when first needed (a QApplication must exist).
    TGlintroverForm& Form();

    // The dialog's photometric choices (1 photopic): copied from the settings
    // whenever they are put into the dialog, changed by its buttons.
    bool flashPhotopic = true;
    bool backgroundPhotopic = true;
    // "Calibration Enabled".
    bool calibrationEnabled = false;
    // "EOG LED Angle" in degrees: the value the EOG analysis receives.
    int32_t eogLedAngle = 30;
    // Pupil diameters (mm) of the running test; the first serves troland
    // conversions.
    double pupil[2] = {0, 0};

    // "Debug Mode" of the host (bit 0 debug panels, bit 1 heads faked).
    int32_t DebugMode();

private:
    int32_t ExecuteEog(int32_t mode, TMODULELIST& settings);
    int32_t ExecuteFlash(int32_t mode, TMODULELIST& settings);
    // Prepares and sends a step; false when a xenon tube is not charged at
    // the start of a run.
    bool PrepareFlash(int32_t mode, TMODULELIST& settings);
    int32_t ValidateEog(TMODULELIST& settings, QString& message);
    void DescribeEog(TMODULELIST& lines, const TMODULELIST& settings);

    TFullFieldState state_;
    QPointer<TGlintroverForm> form_;
    // The stimulus parameters in force: a name's own, or for a hardware
    // name (which holds its serial number only) its model's stimulus
    // module's.
    TMODULELIST parameters_;
    // Names open on the object; the last to close shuts it down.
    int opens_ = 0;
    // The last step prepared was a refused user file: the run modes do not
    // start the sequence the console still holds.
    bool refused_ = false;
};

// The pupil area (mm2) of a diameter in mm: d2 x pi / 4.
double PupilArea(double diameter);
