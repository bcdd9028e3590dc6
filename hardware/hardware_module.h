#pragma once

#include "core/dll_server.h"
#include "hardware/console_selection.h"

#include <QString>
#include <cstdint>
#include <memory>

class TBUTTONBOX;
class TIOCARD;

// The HARDWARE module: opens the acquisition console (or the demonstration
// card), the stimulator calibrations, the button box and the pattern
// stimulator card when the settings load, answers the host's hardware
// shortcuts while the program runs and closes everything at shut-down.
class TDLLHARDWARE : public TDLLSERVER {
public:
    TDLLHARDWARE();
    ~TDLLHARDWARE() override;

    // Shortcuts of the host (command codes below); see the .cpp for the table.
    int32_t Query(int32_t command, intptr_t x, intptr_t y) override;
    // Bits 0 and 6 always; 3 and 7 with a started pattern stimulator; 2 and
    // 8 with an enabled button box.
    int32_t HardwareStatus() override;
    int32_t GetInfo(TMODULELIST& list) override;
    // Always 1.
    int32_t Initialise(TMODULELIST& definitions) override;
    void Shutdown() override;

    // Query codes.
    enum : int32_t {
        QueryBeep = 0,
        QueryReadKey = 1,
        QueryPatternFile = 2,
        QueryChannelCount = 3,
        QueryPort = 4,
        QueryShowText = 5,
    };

    // ---- state, for the information screen and tests ---------------------------
    TBUTTONBOX* ButtonBox() const { return buttonBox_.get(); }
    bool ButtonBoxEnabled() const { return buttonBoxEnabled_; }
    int32_t ButtonBoxType() const { return buttonBoxType_; }
    bool PatternFailed() const { return patternFailed_; }
    const QString& PatternConfigFile() const { return patternConfigFile_; }
    int32_t LastKeyCode() const { return lastKeyCode_; }
    TIOCARD* Card() const { return card_.get(); }

private:
    void OpenButtonBox(TMODULELIST& definitions);
    void FreeButtonBox();
    void SetUpConsole(TMODULELIST& definitions);
    void ParseModuleCalibrations();
    void LoadStimulatorCalibrations(const QString& moduleName, const QString& prefix, int type);
    void StartPatternStimulator(const TMODULELIST& pattern);
    // Takes down what the start put on the screen: the software card's
    // stimulus window and its frame thread.
    void StopPatternStimulator();
    bool ProbePatternCard(uint16_t address);
    void ShowPatternLogo(const QString& logoFile);
    int32_t SafeButtonBoxCall(int32_t command, intptr_t x, intptr_t y);

    int32_t lastKeyCode_ = 0;
    std::unique_ptr<TBUTTONBOX> buttonBox_;

    QString patternConfigFile_;
    bool buttonBoxEnabled_ = false;
    int32_t buttonBoxType_ = 0;
    bool patternFailed_ = true;
    bool directIO_ = false;
    std::unique_ptr<TIOCARD> card_;
};

// The value sent to the console's trigger output for the index of "BNC
// Trigger Output": 1024 plus 0 (index below 1), 768 (index 2) or 256.
int32_t TriggerOutputValue(int32_t index);

// The text of a pattern card start error, without the ",card disabled!" tail.
QString VsgErrorText(int32_t code);

// The one server object and its entry.
TDLLHARDWARE& HardwareServer();
int32_t HardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);

// Binds the HARDWARE module name to HardwareEntry. The program calls it at
// start-up, with InstallModuleFramework, before the settings load.
void RegisterHardwareModule();
