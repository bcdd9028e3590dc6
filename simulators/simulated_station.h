#pragma once

#include "hardware/console_emulator.h"
#include "hardware/console_link.h"
#include "hardware/console_peer.h"
#include "simulators/light_meter_view.h"
#include "simulators/device_eeprom.h"
#include "simulators/instrument_answers.h"
#include "simulators/simulated_amplifier.h"
#include "simulators/simulated_head.h"
#include "simulators/simulated_monitor.h"
#include "simulators/simulated_patient.h"

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <mutex>
#include <memory>
#include <vector>

class QTemporaryDir;
class PtyPair;
class InstrumentSim;
class TPtyInstrument;

// A whole acquisition station without hardware: the console (the emulator
// behind a console peer) with the devices plugged into its slots, the
// stimulator heads with their light, an EEPROM per device, and serial
// instruments on socat pairs. Everything runs on the program's thread and
// the tick clock; the program reaches the console through CreateLink (or
// the simulated-console switch of the console layer).
//
// Slots as the status block numbers them: 0 and 1 the stimulator
// connectors, 3 the signal processor, 4 the amplifier, 5 the Trellix box.
// By default the station carries a Glintrover head in slot 0 (an Auravault
// dome, a Lanternwisp head or a QVT pattern generator when asked), an
// Auravault dome in 1, the DSP (V3.18) in 3, the ARN7 amplifier in 4 and a
// Trellix box in 5.
//
// The console's channels carry what the patient's electrodes bring (see
// TSimulatedPatient): a response locked to each stimulus the console marks
// (a VEP after a pattern reversal or another trigger that comes in, an ERG
// after each flash of the heads), the EOG of the eyes following the
// fixation LEDs, and noise; counts of 0.1 uV at the shipped ADC scaling.
// The patient sits in the room's light until the console's acquisition
// starts (a run or a preview), follows the light of head 0 while it
// acquires (the room's while that head is not lit), and is back in the
// room's light once it stops: time on a screen before Run does not adapt
// the eyes to the dark.
//
// The IL1700 photometer looks at the head of one connector (0 unless set):
// it reads that head's steady light through the set-up the operator gave it
// (photopic filter, scotopic filter or none), plus the energy of the flashes
// fired since its last zero, plus its dark reading, as the head's light
// model says. With the QVT pattern generator on that connector it reads the
// generator's monitor instead, held at the centre of the screen (whatever
// its set-up: the monitor is calibrated through the photopic filter).
class TSimulatedStation : public TConsoleExtension {
public:
    // `slot0Kind`: 5 Glintrover, 6 Auravault, 7 Lanternwisp, 3 QVT or 0 for
    // an empty slot.
    explicit TSimulatedStation(int slot0Kind = 5);
    ~TSimulatedStation() override;
    TSimulatedStation(const TSimulatedStation&) = delete;
    TSimulatedStation& operator=(const TSimulatedStation&) = delete;

    TConsolePeer& Peer() { return peer_; }
    TConsoleEmulator& Emulator() { return peer_.Emulator(); }
    // A new link to the station's console (the loopback link of the USB
    // console); the station must outlive it.
    std::unique_ptr<TConsoleLink> CreateLink();

    // Plugs a device of hardware `kind` into `slot` with its own EEPROM
    // image (identity from the kind's defaults and `serial`); unplugging
    // leaves the slot empty. The status block reports a slot's device from
    // its EEPROM as it was when plugged or last read in full (command 23).
    void Plug(int slot, int kind, int serial);
    void Unplug(int slot);
    int Kind(int slot) const;
    // Null for an empty slot.
    TDeviceEeprom* Eeprom(int slot);
    // The head of stimulator connector 0 or 1.
    TSimulatedHead& Head(int head) { return heads_.at(static_cast<size_t>(head)); }
    int ReadAllRequests() const { return readAllRequests_; }
    // The amplifier and the console's service readings.
    TSimulatedAmplifier& Amplifier() { return amplifier_; }
    // The QVT pattern generator's monitor.
    TSimulatedMonitor& Monitor() { return monitor_; }
    // The step durations of the last EOG LED cycle (command 37) and the
    // camera word (command 24: 0 off, 2 on, 3 with the infrared LEDs).
    const std::vector<uint32_t>& EogCycleSteps() const { return eogSteps_; }
    int32_t CameraWord() const { return camera_; }

    // The packets of one console command received from packet `from` on,
    // and how many packets have come so far.
    std::vector<std::vector<uint32_t>> Packets(int command, size_t from = 0) const;
    size_t PacketCount() const { return peer_.Packets().size(); }

    // Serial instruments, reached through the serial port names given
    // ("COM1", ...) from now on. The button box runs on a socat pair (false,
    // nothing attached, when socat is missing or does not come up); the
    // photometer on a pseudo-terminal of its own, served on this thread
    // while the program processes its events, so a program that waits for
    // it must do that (or serve it through ServePhotometer). Several names
    // may reach the one photometer.
    bool AttachButtonBox(const QStringList& comNames);
    bool AttachPhotometer(const QString& comName);
    MwxSim& ButtonBox() { return buttonBox_; }
    // A key pressed on the attached button box: its code goes to the port.
    void PressButtonBoxKey(int code);
    Il1700Sim& Photometer() { return photometer_; }
    // An IL1700 that reads the heads' light as the full-field calibration
    // measures it (see TLightMeterView), on a pseudo-terminal of its own
    // served on this thread like the photometer: its readings and zero come
    // from what the heads give; the rest (identity, factors, silence) from
    // Photometer().
    bool AttachLightMeter(const QString& comName);
    // The light meter's view of the heads.
    TLightMeterView& MeterView() { return meterView_; }

    // The photometer's side. The operator sets the meter up as a box tells
    // (SetUpMeter) unless the test holds him back.
    void SetMeterHead(int head) { meterHead_ = head == 1 ? 1 : 0; }
    int MeterSetup() const { return meterSetup_; }
    void SetUpMeter(int setup);
    bool meterSetupHeldBack = false;
    // What the meter reads at `now`: its dark reading, the steady light
    // and the flash energy since its last zero, through its set-up.
    double MeterReading(int64_t now) const;
    // Answers what the program has sent the meter and the light meter, at
    // `now` (for a test clock: call it before the clock moves); true when
    // anything came.
    bool ServePhotometer(int64_t now);
    // True while either meter's answers wait unread by the program.
    bool PhotometerBusy() const;

    // The console's trigger input: a pulse that comes `delayUs` after now
    // (a photodiode on the pattern card's patch, or its serial line). Any
    // thread may call it. While the console's trigger mode takes an input
    // trigger (the pattern stimulator's 1, the external input's 16) the
    // pulse becomes a trigger mark at its moment in the samples.
    void InputTrigger(int64_t delayUs);
    int InputTriggers() const { return inputMarks_; }

    // The console side. The console's converters run on the tick clock: the
    // samples of the time since the last data request (at the console rate
    // of the acquisition set-up, at most kMaxBurst positions at once) are
    // made when the next one comes.
    static constexpr int kMaxBurst = 2000;
    int HandleCommand(const uint32_t* packet, int words, std::vector<uint32_t>& reply) override;
    void PutStatus(std::vector<uint32_t>& status) override;
    bool PlaySamples(const TConsoleEmulator& console, bool marked, int32_t* samples) override;
    // The patient on the station.
    TSimulatedPatient& Patient() { return patient_; }
    // The light of a room (cd/m2): what the eyes are in while the console
    // does not acquire (before a run or a preview starts and after it ends)
    // and while head 0 is not lit.
    static constexpr double kRoomLight = 100.0;
    // The light the eyes are in now: head 0's while the console acquires
    // and that head is lit, else the room's.
    double EyeLight() const;
    // Where the eyes fixate while the EOG LEDs' cycle (the last command
    // 37) has run `ms` of a cycle: degrees to the right (the LED bar of nine
    // places, 7.5 degrees apart; the centre when no LED is lit).
    double EogLedDegrees(int64_t ms) const;

    // Default identities.
    static int DefaultSerial(int kind);
    static int DefaultCode(int kind);

private:
    struct Device {
        int kind = 0;
        int version = 0;  // as the status reports it (318 is V3.18)
        int code = 0;
        int serial = 0;
        TDeviceEeprom eeprom;
    };
    int HandleDeviceCommand(const uint32_t* packet, int words, std::vector<uint32_t>& reply, int64_t now);
    // Makes the samples up to `now`, with the input triggers that came.
    void GenerateSamples(int64_t now);
    // The slot an EEPROM command's device word names (-1: none).
    int SlotOfDevice(int32_t device) const;
    void TakeIdentity(Device& d);
    bool AttachInstrument(const QStringList& comNames, std::function<QByteArray(uint8_t)> answer);

    TConsolePeer peer_;
    // Sample generation: positions made since the origin at the rate.
    int64_t sampleOrigin_ = -1;
    int64_t samplesMade_ = 0;
    uint32_t sampleRate_ = 0;
    // Input triggers waiting to be marked (steady-clock moments).
    std::mutex triggerMutex_;
    std::vector<std::chrono::steady_clock::time_point> inputTriggers_;
    int inputMarks_ = 0;
    std::array<Device, 6> devices_{};
    std::array<TSimulatedHead, 2> heads_{};
    int readAllRequests_ = 0;
    TSimulatedAmplifier amplifier_;
    TSimulatedMonitor monitor_;
    std::vector<uint32_t> eogSteps_;
    int32_t camera_ = 0;
    TSimulatedPatient patient_;
    // Whether the console acquires (the last acquisition reset started it).
    bool acquiring_ = false;
    // The patient's sample clock (us), and the head whose flash was set last.
    double sampleUs_ = 0;
    int flashHead_ = 0;

    MwxSim buttonBox_;
    Il1700Sim photometer_;
    // The light meter reads the heads as they were at the last command.
    TLightMeterView meterView_;
    int64_t lastNow_ = 0;
    std::unique_ptr<TPtyInstrument> meterPort_;
    std::unique_ptr<TPtyInstrument> lightMeterPort_;
    int meterHead_ = 0;
    int meterSetup_ = msPhotopic;
    double zeroEnergy_[kMeterSetups] = {};
    // The time of the answers being made (the tick clock's when unset).
    int64_t serveNow_ = -1;
    QStringList meterNames_;
    std::unique_ptr<QTemporaryDir> folder_;
    struct Instrument;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    Instrument* buttonBoxPort_ = nullptr;
};
