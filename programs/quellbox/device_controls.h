#pragma once

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class TLEDGAUGE;
class TTouchButton;
class TTouchEdit;
class TTouchPanel;
class TTouchSpeed;
class TVideoCap;

// The controls of the amplifier, device and head-output pages, as the
// screen's handlers reach them.

// "Imped.": the impedance circuit's zero and gain counts and the kOhm test.
struct TImpedanceControls {
    TTouchEdit* Channel = nullptr;
    TTouchEdit* Frequency = nullptr;
    TTouchSpeed* AllChannels = nullptr;
    TTouchButton* ZeroButton = nullptr;
    TTouchButton* GainButton = nullptr;
    TTouchButton* TestButton = nullptr;
    TTouchButton* ReloadButton = nullptr;
    TTouchButton* SaveButton = nullptr;
    TLEDGAUGE* Gauge = nullptr;
};

// The four input switches of one amplifier channel.
enum TChannelSwitch : int { csGroundPos, csGroundNeg, csCommonPos, csCommonNeg, kChannelSwitches };

// "Channels": readings and switches per channel, the test DACs and the ADCs.
struct TChannelControls {
    std::array<TTouchPanel*, 5> Adc{};
    std::array<TTouchPanel*, 5> Dac{};
    std::array<std::array<TTouchSpeed*, kChannelSwitches>, 5> Switches{};
    TTouchEdit* DacValue = nullptr;
    TTouchButton* UpdateButton = nullptr;
    TTouchButton* CalibrateButton = nullptr;
    TTouchButton* AutoZeroButton = nullptr;
};

// "Debug": auxiliary inputs, counters and the trigger output.
struct TDebugControls {
    TTouchPanel* Adc0 = nullptr;
    TTouchPanel* Adc1 = nullptr;
    TTouchSpeed* Voltages = nullptr;
    TTouchPanel* VsgInput = nullptr;
    TTouchPanel* ExtInput = nullptr;
    TTouchPanel* Arn7Triggers = nullptr;
    TTouchPanel* Watchdog = nullptr;
    TTouchPanel* Timeouts = nullptr;
    TTouchPanel* Arn7Errors = nullptr;
    TTouchButton* ClearButton = nullptr;
    TTouchSpeed* InputOutput = nullptr;
};

// The MWX page.
struct TMwxControls {
    TTouchEdit* ComPort = nullptr;
    TTouchSpeed* Enable = nullptr;
    TTouchEdit* SerialNumber = nullptr;
    TTouchEdit* ModelNumber = nullptr;
    TTouchEdit* Contrast = nullptr;
    std::array<TTouchEdit*, 2> DisplayLine{};
    TTouchSpeed* Backlight = nullptr;
    TTouchSpeed* IntOnKeypress = nullptr;
    TTouchSpeed* BeepOnKeypress = nullptr;
    TTouchSpeed* TrigOnKeypress = nullptr;
    TTouchPanel* SoftwareVersion = nullptr;
    TTouchButton* ClearDisplay = nullptr;
    TTouchEdit* Duration = nullptr;
    TTouchEdit* Frequency = nullptr;
    TTouchButton* SoundButton = nullptr;
    QGroupBox* Keys = nullptr;
    // Key codes 1 to 16 at indexes 0 to 15.
    std::array<TTouchSpeed*, 16> KeyIndicators{};
};

// The Auravault "Camera" sub-page.
struct TCameraControls {
    TTouchSpeed* CameraOn = nullptr;
    TTouchSpeed* InfraredOn = nullptr;
    TVideoCap* VideoCap = nullptr;
    QLabel* NoDriver = nullptr;
    TTouchButton* Format = nullptr;
    TTouchButton* Display = nullptr;
    TTouchButton* Source = nullptr;
    TTouchButton* Compression = nullptr;
};

// The QVT "Pattern" and "Timing" sub-pages.
struct TQvtControls {
    TTouchEdit* Size = nullptr;
    TTouchEdit* Reversals = nullptr;
    TTouchEdit* Contrast = nullptr;
    TTouchEdit* PatchShape = nullptr;
    TTouchEdit* FixationShape = nullptr;
    TTouchEdit* FixationSize = nullptr;
    TTouchEdit* FixationColour = nullptr;
    TTouchButton* ApplyStimulus = nullptr;
    // Frame Time, Frame Sync, Line Time, Line Sync, H Resolution,
    // V Resolution, F Backporch.
    enum : int { tmFrameTime, tmFrameSync, tmLineTime, tmLineSync, tmHResolution, tmVResolution, tmBackporch };
    std::array<TTouchEdit*, 7> Timing{};
    TTouchEdit* PresetTiming = nullptr;
    TTouchButton* ApplyTiming = nullptr;
};

// The Glintrover "Dim/Fix" sub-page.
struct TDimFixControls {
    TTouchEdit* Adaptation = nullptr;
    // Left, Center, Right (bits 4, 2, 1).
    std::array<TTouchSpeed*, 3> Fixation{};
    TTouchEdit* Intensity = nullptr;
    TTouchEdit* Dim = nullptr;
    TTouchEdit* Low = nullptr;
    TTouchSpeed* LowDim = nullptr;
};

// The sound and diopter light of the Lanternwisp "Flash" sub-page.
struct TLanternwispSoundControls {
    TTouchEdit* Duration = nullptr;
    TTouchEdit* Frequency = nullptr;
    TTouchButton* SoundButton = nullptr;
    TTouchPanel* Value = nullptr;
    TTouchEdit* DiopterLight = nullptr;
};

// The Auravault "LEDs" sub-page and the status of its "Flash" sub-page.
struct TAuravaultControls {
    // Bright Blue, Dim Blue, Bright White, Dim White (bits 8, 4, 2, 1).
    std::array<TTouchSpeed*, 4> Lights{};
    TTouchEdit* LightIntensity = nullptr;
    // Positions -4 to 4.
    std::array<TTouchSpeed*, 9> Leds{};
    TTouchEdit* LedIntensity = nullptr;
    TTouchEdit* CycleFrequency = nullptr;
    TTouchSpeed* Cycle30 = nullptr;
    TTouchSpeed* Buzzer = nullptr;
    TTouchSpeed* Sine = nullptr;
    TTouchButton* CycleButton = nullptr;
    TTouchButton* StopButton = nullptr;
    TTouchEdit* SoundDuration = nullptr;
    TTouchEdit* SoundFrequency = nullptr;
    TTouchButton* BuzzerButton = nullptr;
    // On the "Flash" sub-page.
    TTouchSpeed* LowDim = nullptr;
    TTouchButton* ToggleLock = nullptr;
    TTouchPanel* Lock = nullptr;
    TTouchPanel* Sag250 = nullptr;
    TTouchPanel* Sag295 = nullptr;
    TTouchPanel* HvAdc = nullptr;
};
