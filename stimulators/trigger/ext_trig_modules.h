#pragma once

#include "core/dll_server.h"

#include <memory>

class TIOCARD;

// Common ground of the two trigger modules: the console facade of their
// own, made by Initialise (or when first needed) and freed by Shutdown,
// which also switches glitch removal off.
class TDLLEXTTRIG : public TDLLSERVERSTIMULUS {
public:
    TDLLEXTTRIG();
    ~TDLLEXTTRIG() override;
    int32_t HardwareStatus() override;  // the hardware module's status and 0x40
    void Shutdown() override;
    TIOCARD& Console();

protected:
    std::unique_ptr<TIOCARD> console_;
};

// EXTOUTTRIG: drives the console's trigger output with a pulse train.
// Settings: 0 format 256, 1 mark (ms), 2 space (ms), 3 pulse count (0
// continuous), 4 flag word (bit 0 invert), 5 glitch removal (ms), 6-7 spare.
class TDLLEXTOUTTRIG : public TDLLEXTTRIG {
public:
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) override;
    int32_t SettingsChanged(TMODULELIST& current, TMODULELIST& next) override;
    int32_t ShowDialog(int32_t flags, intptr_t pointer) override;
    int32_t Initialise(TMODULELIST& definitions) override;
    int32_t ValidateSettings(TMODULELIST& settings, QString& message) override;
    void SetupForm(TMODULELIST& definitions) override;
    void MakeDefaults(TMODULELIST& definitions, TMODULELIST& settings) override;
    void UpgradeSettings(TMODULELIST& settings) override;
    void SettingsToForm(TMODULELIST& settings) override;
    void FormToSettings(TMODULELIST& settings) override;
    void DescribeSettings(int32_t mode, TMODULELIST& definitions, TMODULELIST& lines,
                          TMODULELIST& settings) override;
    int32_t StimulusPeriod(TMODULELIST& settings) override;
    int32_t TriggerConfig() override;  // 288

private:
    void StopTrain();
};

// EXTINTRIG: sets the console up to start acquisition from an external
// input (digital, an analogue threshold on a channel, or both).
// Settings: 0 format 256, 1 digital, 2 analogue, 3 channel (from 1), 4
// voltage change (uV), 5 time (ms), 6 glitch removal (ms), 7-9 spare.
class TDLLEXTINTRIG : public TDLLEXTTRIG {
public:
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) override;
    int32_t SettingsChanged(TMODULELIST& current, TMODULELIST& next) override;
    int32_t ShowDialog(int32_t flags, intptr_t pointer) override;
    int32_t Initialise(TMODULELIST& definitions) override;
    int32_t ValidateSettings(TMODULELIST& settings, QString& message) override;
    void SetupForm(TMODULELIST& definitions) override;
    void MakeDefaults(TMODULELIST& definitions, TMODULELIST& settings) override;
    void SettingsToForm(TMODULELIST& settings) override;
    void FormToSettings(TMODULELIST& settings) override;
    void DescribeSettings(int32_t mode, TMODULELIST& definitions, TMODULELIST& lines,
                          TMODULELIST& settings) override;
    int32_t TriggerConfig() override;  // 16
};

// The one server of each module, and their entries.
TDLLEXTOUTTRIG& ExtOutTrigServer();
TDLLEXTINTRIG& ExtInTrigServer();
int32_t ExtOutTrigEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);  // EXTOUTTRIG
int32_t ExtInTrigEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);   // EXTINTRIG
// Binds EXTOUTTRIG and EXTINTRIG (core/module_registry.h).
void RegisterTriggerModules();
