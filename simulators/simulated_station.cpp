/*
 * Extends the console emulator with a simulated station: plugged devices, two heads, a monitor, a
 * patient, an amplifier and serial instruments. HandleCommand brings the patient's light and
 * samples up to the tick clock, applies the packet through HandleDeviceCommand and lets the meter
 * view look at the heads around it. GenerateSamples advances the emulator by the samples due since
 * sampleOrigin_ and places queued input pulses. PlaySamples fills each sample from the patient.
 * Instruments are pseudo-terminal ports entered in the COM port map.
 */
#include "simulators/simulated_station.h"

#include "core/date_time.h"
#include "hardware/com_port_names.h"
#include "hardware/loopback_link.h"
#include "simulators/pty_instrument.h"
#include "simulators/serial_sim.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace {
// Keeps the low 16 bits as a fraction of 65535: 65535 gives 1.0; higher bits are ignored.
double Level(uint32_t word) { return static_cast<double>(word & 0xFFFFu) / 65535.0; }
}  // namespace

struct TSimulatedStation::Instrument {
    QStringList comNames;
    PtyPair pair;
    InstrumentSim sim;
};

TSimulatedStation::TSimulatedStation(int slot0Kind) {
    // Undone in the destructor, so the emulator stops calling into a destroyed station.
    Emulator().SetExtension(this);
    // Its heads take each command 8 code for what it asks.
    Emulator().playsStimulusCodes = true;
    // The patient's signals at 0.1 uV a count (20 times finer than the
    // demonstration's at the shipped ADC scaling).
    Emulator().channelDivisor = TConsoleEmulator::kDemoDivisor * 20;
    // Slot 0 takes only kinds 7, 6, 3 or 0; any other kind asked for gives 5, and 0 leaves the
    // slot empty.
    const int kind0 = (slot0Kind == 7 || slot0Kind == 6 || slot0Kind == 3 || slot0Kind == 0) ? slot0Kind : 5;
    if (kind0 != 0) Plug(0, kind0, DefaultSerial(kind0));
    Plug(1, 6, DefaultSerial(6));
    Plug(3, 1, DefaultSerial(1));
    Plug(4, 2, DefaultSerial(2));
    Plug(5, 4, DefaultSerial(4));
}

TSimulatedStation::~TSimulatedStation() {
    Emulator().SetExtension(nullptr);
    // The names leave the COM port map first, so none still leads to a terminal stopped below.
    if (!instruments_.empty() || !meterNames_.isEmpty()) {
        ComPortMap map = ComPortMapTable();
        for (const auto& i : instruments_)
            for (const QString& name : i->comNames) map.remove(name);
        for (const QString& name : meterNames_) map.remove(name);
        SetComPortMap(map);
    }
    for (auto& i : instruments_) {
        i->sim.Stop();
        i->pair.Stop();
    }
    if (meterPort_) {
        // These callbacks capture this, so they are cleared under the photometer's mutex before
        // destruction.
        std::lock_guard<std::mutex> lock(photometer_.mutex);
        photometer_.reading = nullptr;
        photometer_.zeroed = nullptr;
    }
}

std::unique_ptr<TConsoleLink> TSimulatedStation::CreateLink() { return std::make_unique<TLoopbackLink>(peer_); }

int TSimulatedStation::DefaultSerial(int kind) {
    // Indexed by kind 0 to 7; any other kind gives 0.
    static const int serials[] = {0, 3180, 2051, 3303, 4404, 5505, 6606, 7707};
    return kind >= 0 && kind < 8 ? serials[kind] : 0;
}

int TSimulatedStation::DefaultCode(int kind) {
    static const int codes[] = {0, 10, 20, 31, 41, 51, 61, 71};
    return kind >= 0 && kind < 8 ? codes[kind] : 0;
}

void TSimulatedStation::Plug(int slot, int kind, int serial) {
    // Slot 2 is refused as well as out-of-range slots, so it never holds a device.
    if (slot < 0 || slot >= static_cast<int>(devices_.size()) || slot == 2) return;
    Device d;
    d.kind = kind;
    // The console's own processor reports its firmware version; a device
    // with an EEPROM reports the version its EEPROM holds.
    const int major = kind == 1 ? 3 : 2;
    const int minor = kind == 1 ? 1 : 3;
    d.eeprom = TDeviceEeprom::ForDevice(kind, serial, DefaultCode(kind), major, minor);
    TakeIdentity(d);
    // Overrides the version that TakeIdentity read from the EEPROM.
    if (kind == 1) d.version = 318;
    devices_[static_cast<size_t>(slot)] = d;
    // Only slots 0 and 1 have heads; their light model follows the kind plugged.
    if (slot < 2) heads_[static_cast<size_t>(slot)].model = DefaultLightModel(kind);
}

void TSimulatedStation::Unplug(int slot) {
    if (slot < 0 || slot >= static_cast<int>(devices_.size())) return;
    devices_[static_cast<size_t>(slot)] = Device{};
    // Resets the whole head, dropping its run, background and integrated flash energy.
    if (slot < 2) heads_[static_cast<size_t>(slot)] = TSimulatedHead{};
}

std::vector<std::vector<uint32_t>> TSimulatedStation::Packets(int command, size_t from) const {
    std::vector<std::vector<uint32_t>> out;
    const auto& all = peer_.Packets();
    for (size_t i = from; i < all.size(); ++i)
        if (SplitHeader(all[i][0]).command == command) out.push_back(all[i]);
    return out;
}

int TSimulatedStation::Kind(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(devices_.size())) return 0;
    return devices_[static_cast<size_t>(slot)].kind;
}

TDeviceEeprom* TSimulatedStation::Eeprom(int slot) {
    if (Kind(slot) == 0) return nullptr;
    return &devices_[static_cast<size_t>(slot)].eeprom;
}

void TSimulatedStation::TakeIdentity(Device& d) {
    // Identity is read back from the EEPROM, so an EEPROM write reaches the status words when
    // TakeIdentity next runs, as on a read-all request.
    d.serial = d.eeprom.Serial();
    d.code = d.eeprom.Code();
    d.version = d.eeprom.StatusVersion();
}

int TSimulatedStation::SlotOfDevice(int32_t device) const {
    // Device numbers 0, 1 and -1 map to slots 0, 1 and 5; any other number, or an empty slot,
    // gives -1.
    int slot = -1;
    if (device == 0) slot = 0;
    if (device == 1) slot = 1;
    if (device == -1) slot = 5;
    return slot >= 0 && Kind(slot) != 0 ? slot : -1;
}

int TSimulatedStation::HandleCommand(const uint32_t* packet, int words, std::vector<uint32_t>& reply) {
    const int64_t now = TickCount();
    // The light-meter port answers at lastNow_.
    lastNow_ = now;
    const TCommandHeader h = SplitHeader(packet[0]);
    const int command = h.command;
    // The eyes were in the light as it stood since the last command.
    patient_.Light(EyeLight(), now);
    // A data request takes what was converted until now; a reset of the
    // acquisition starts from what has been converted until now.
    if (command == kCmdData || command == kCmdResetAcquisition) GenerateSamples(now);
    meterView_.Look(heads_);
    const int result = HandleDeviceCommand(packet, words, reply, now);
    meterView_.Look(heads_);
    // Acquisition is on only when the reset packet carries a nonzero first payload word. It is set
    // before the light call below, which reads it through EyeLight.
    if (command == kCmdResetAcquisition) acquiring_ = h.payloadLength >= 1 && words > 1 && packet[1] != 0;
    // From now on in the light this command leaves.
    patient_.Light(EyeLight(), now);
    return result;
}

double TSimulatedStation::EyeLight() const {
    const TSimulatedHead& eyeHead = heads_[0];
    // Only head 0 lights the eyes, and only while acquiring with its background lit.
    return acquiring_ && eyeHead.BackgroundOn() ? eyeHead.SteadyLuminanceNow() : kRoomLight;
}

int TSimulatedStation::HandleDeviceCommand(const uint32_t* packet, int words, std::vector<uint32_t>& reply,
                                           int64_t now) {
    const TCommandHeader h = SplitHeader(packet[0]);
    // Words past the payload length or the packet read as 0.
    auto w = [&](int k) -> uint32_t { return (k <= h.payloadLength && k < words) ? packet[k] : 0u; };
    // The heads a command for connector `slot` reaches: 2 is both.
    auto forHeads = [&](uint32_t slot, auto action) {
        // Connector 2 reaches both heads; an unplugged head is skipped.
        for (uint32_t s = 0; s < 2; ++s)
            if ((slot == s || slot == 2) && Kind(static_cast<int>(s)) != 0) action(heads_[s]);
    };
    const auto i32 = [&](int k) { return static_cast<int32_t>(w(k)); };
    // Each case returns 0, -1, or its own command number after filling reply.
    switch (h.command) {
    case kCmdStimulatorMode:
        forHeads(w(1), [&](TSimulatedHead& head) {
            head.outputs.ledBits = w(2);
            head.outputs.ledIntensity = i32(3);
        });
        return 0;
    case kCmdLock:
        // Each lock command toggles bit 0 of the status word.
        forHeads(w(1), [&](TSimulatedHead& head) { head.outputs.statusBits ^= 1u; });
        return 0;
    case kCmdSound:
        forHeads(w(1), [&](TSimulatedHead& head) {
            head.outputs.sound = i32(2);
            ++head.outputs.sounds;
        });
        return 0;
    case kCmdAdaptationLight:
        forHeads(w(1), [&](TSimulatedHead& head) {
            head.outputs.adaptationBits = w(2);
            head.outputs.adaptationLevel = i32(3);
            head.SetAdaptationLight(i32(2), i32(3));
        });
        return 0;
    case kCmdFixationLeds:
        // Keeps the payload words, cut to what the packet holds, for EogLedDegrees.
        eogSteps_.assign(packet + 1, packet + std::min(words, h.payloadLength + 1));
        return 0;
    case kCmdCamera:
        camera_ = i32(1);
        return 0;
    case kCmdHeadbox: {
        // Whether the head box asked for is the one plugged in: 0 the
        // normal one, 1 (and -1, the query of it) the high-gain one; -2
        // switches detection off.
        const int32_t asked = i32(1);
        // With the high-gain box plugged, 1 or -1 answers 1 and 0 answers 0; -2 always answers 0.
        const bool there = asked == 0 ? !amplifier_.highGainHeadBox
                                      : (asked == 1 || asked == -1) && amplifier_.highGainHeadBox;
        reply.assign(1, there ? 1u : 0u);
        return kCmdHeadbox;
    }
    case kCmdMainsFrequency:
        amplifier_.mainsHz = i32(1);
        return 0;
    case kCmdImpedanceMode:
        amplifier_.SetImpedanceMode(w(1) != 0, now);
        return 0;
    case kCmdCommand22:
        reply.assign(1, static_cast<uint32_t>(amplifier_.Command22(i32(1), i32(2))));
        return kCmdCommand22;
    case kCmdClearErrorCounts:
        if (w(1) == 1) amplifier_.ClearCounters();
        return 0;
    case kCmdAmplifierScaling: {
        TSimulatedAmplifier::Scaling s;
        s.offsetPos = i32(2);
        s.gainPos = i32(3);
        s.offsetNeg = i32(4);
        s.gainNeg = i32(5);
        // The high half comes from word 7 and the low 16 bits from word 6: words 1 and 2 give
        // 0x10002.
        s.adc = static_cast<int32_t>((w(7) << 16) | (w(6) & 0xFFFFu));
        s.adcHigh = static_cast<int32_t>((w(9) << 16) | (w(8) & 0xFFFFu));
        amplifier_.SetScaling(i32(1), s);
        return 0;  // the emulator scales its channels with it too
    }
    case kCmdBackground: {
        const double levels[kLedColours] = {Level(w(3)), Level(w(4)), Level(w(5)), Level(w(6))};
        forHeads(w(1), [&](TSimulatedHead& head) { head.SetBackground(static_cast<int>(w(2)), levels); });
        return 0;
    }
    case kCmdFlash: {
        TSimulatedHead::Flash f;
        f.range = static_cast<int>(w(2));
        for (int c = 0; c < kLedColours; ++c) f.levels[c] = Level(w(3 + c));
        f.xenon = Level(w(7));
        f.onMs = static_cast<int32_t>(w(8));
        f.periodMs = static_cast<int32_t>(w(9));
        f.code = static_cast<int32_t>(w(10));
        f.cycles = static_cast<int32_t>(w(11));
        f.mode = static_cast<int32_t>(w(12));
        f.source = static_cast<int32_t>(w(13));
        f.flags = static_cast<int32_t>(w(14));
        forHeads(w(1), [&](TSimulatedHead& head) { head.SetFlash(f); });
        // Connector 1 picks head 1 for the patient's flash energy; connector 0 or 2 picks head 0.
        flashHead_ = w(1) == 1 ? 1 : 0;
        return 0;
    }
    case kCmdCommand8:
        forHeads(w(1), [&](TSimulatedHead& head) { head.Command8(w(2), now); });
        return 0;
    case kCmdCommand25:
        forHeads(w(1), [&](TSimulatedHead& head) { head.SetLowRange(w(2) != 0); });
        return 0;
    case kCmdColourTable:
        monitor_.Take(packet, words);
        return 0;  // the emulator keeps the pattern commands too
    case kCmdEepromWrite: {
        const int slot = SlotOfDevice(static_cast<int32_t>(w(1)));
        if (slot >= 0) devices_[static_cast<size_t>(slot)].eeprom.Write(static_cast<int>(w(2)), w(3));
        return -1;
    }
    case kCmdCommand66: {
        const int slot = SlotOfDevice(static_cast<int32_t>(w(1)));
        uint8_t byte = 0;
        // A device that is not there, or an address it does not have, does
        // not answer.
        if (slot < 0 || !devices_[static_cast<size_t>(slot)].eeprom.Read(static_cast<int>(w(2)), byte)) return -1;
        reply.assign(1, byte);
        return kCmdCommand66;
    }
    case kCmdReadAllEeprom: {
        ++readAllRequests_;
        const uint32_t slot = w(1);
        // Only kinds above 1 re-read their identity, so kind 1 keeps version 318; out-of-range
        // slots are ignored.
        if (slot < devices_.size() && devices_[slot].kind > 1) TakeIdentity(devices_[slot]);
        return -1;
    }
    default: return 0;
    }
}

void TSimulatedStation::InputTrigger(int64_t delayUs) {
    // A negative delay counts as none. Pulses are timed on the steady clock and placed by age in
    // GenerateSamples.
    const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(std::max<int64_t>(delayUs, 0));
    std::lock_guard lock(triggerMutex_);
    // A console that is never asked for its data keeps no more than a
    // ring's worth of pulses.
    if (inputTriggers_.size() < static_cast<size_t>(kRingLength)) inputTriggers_.push_back(at);
}

bool TSimulatedStation::PlaySamples(const TConsoleEmulator& e, bool marked, int32_t* samples) {
    const uint32_t rate = e.consoleRate > 0 ? e.consoleRate : 1000;
    // The sample clock keeps fractions: at 3000 a second each sample adds 333.33 us, and at
    // truncates it.
    sampleUs_ += 1e6 / rate;
    const auto at = static_cast<int64_t>(sampleUs_);
    // Outside the EOG cycle, a marked sample starts a response: trigger codes 2 and 4 give a flash
    // with the energy of the head last sent a flash, others a pattern reversal.
    if (marked && !e.eogRunning) {
        const uint32_t code = e.triggerMode & 0xFF;
        if (code == 2 || code == 4)
            patient_.Stimulate(TSimulatedPatient::Stimulus::Flash, at,
                               heads_[static_cast<size_t>(flashHead_)].FlashPhotopicEnergy());
        else
            patient_.Stimulate(TSimulatedPatient::Stimulus::Pattern, at);
    }
    double degrees = 0;
    if (e.eogRunning && e.eogPeriod > 0)
        degrees = EogLedDegrees(static_cast<int64_t>(e.eogPeriod - 1 - e.eogCounter) * 1000 / rate);
    // With no EOG cycle the eyes go back to 0 degrees.
    patient_.Fixate(degrees, at);
    patient_.Samples(at, e.activeChannels, samples);
    return true;
}

double TSimulatedStation::EogLedDegrees(int64_t ms) const {
    // Command 37's words: two layout words, then the time of each of the
    // nine LEDs in turn.
    int64_t end = 0;
    // Word k from 2 to 10 is the LED at (k - 6) × 7.5 degrees: word 2 is -30, word 6 ahead, word
    // 10 +30. Past the last end the eyes are at 0.
    for (size_t k = 2; k < eogSteps_.size() && k < 11; ++k) {
        end += eogSteps_[k];
        if (ms < end) return (static_cast<double>(k) - 6) * 7.5;
    }
    return 0;
}

void TSimulatedStation::GenerateSamples(int64_t now) {
    TConsoleEmulator& e = Emulator();
    const uint32_t rate = e.consoleRate > 0 ? e.consoleRate : 1000;
    // Counting restarts on the first call, on a new rate, or when the tick clock went back.
    if (sampleOrigin_ < 0 || rate != sampleRate_ || now < sampleOrigin_) {
        sampleOrigin_ = now;
        samplesMade_ = 0;
        sampleRate_ = rate;
    }
    // At 1000 a second, 250 ms after the origin is sample 250.
    const auto positionAt = [&](int64_t t) { return (t - sampleOrigin_) * static_cast<int64_t>(rate) / 1000; };
    const int64_t target = positionAt(now);
    // Time the program did not ask for is not converted in one go.
    if (target - samplesMade_ > kMaxBurst) samplesMade_ = target - kMaxBurst;

    std::vector<std::chrono::steady_clock::time_point> pulses;
    const auto steadyNow = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(triggerMutex_);
        // Due pulses leave the queue under the lock; later ones stay in order for a later call.
        auto due = std::stable_partition(inputTriggers_.begin(), inputTriggers_.end(),
                                         [&](const auto& t) { return t <= steadyNow; });
        pulses.assign(inputTriggers_.begin(), due);
        inputTriggers_.erase(inputTriggers_.begin(), due);
    }
    std::sort(pulses.begin(), pulses.end());
    const uint32_t mode = e.triggerMode & 0xFF;
    // Only trigger modes with bit 0 or 4 set mark a pulse; otherwise pulses only split generation.
    const bool takesInput = (mode & 0x11) != 0;
    for (const auto& pulse : pulses) {
        const int64_t ageMs = std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow - pulse).count();
        // A pulse lands at the sample of its age before now, held between what was made and
        // target; samples up to it are made first, so the mark falls after them.
        const int64_t at = std::clamp(positionAt(now - ageMs), samplesMade_, target);
        if (at > samplesMade_) e.Generate(static_cast<int>(at - samplesMade_));
        samplesMade_ = at;
        if (takesInput) {
            e.triggerCountdown = 1;
            ++inputMarks_;
        }
    }
    if (target > samplesMade_) e.Generate(static_cast<int>(target - samplesMade_));
    samplesMade_ = target;
}

void TSimulatedStation::PutStatus(std::vector<uint32_t>& status) {
    for (size_t s = 0; s < devices_.size(); ++s) {
        const Device& d = devices_[s];
        // Four words per slot: kind, version, code, serial.
        status[4 * s] = static_cast<uint32_t>(d.kind);
        status[4 * s + 1] = static_cast<uint32_t>(d.version);
        status[4 * s + 2] = static_cast<uint32_t>(d.code);
        status[4 * s + 3] = static_cast<uint32_t>(d.serial);
    }
    const int64_t now = TickCount();
    lastNow_ = now;
    for (size_t h = 0; h < heads_.size(); ++h) {
        const TSimulatedHead& head = heads_[h];
        // Head h's words lie 4 apart from 75, with its status bits at 94 + h: head 1 uses 79, 80,
        // 81 and 95.
        status[75 + 4 * h] = head.Running(now) ? 1u : 0u;
        status[76 + 4 * h] = head.SensorCount(now);
        status[77 + 4 * h] = static_cast<uint32_t>(head.FlashesToCome(now));
        status[94 + h] = head.outputs.statusBits;
    }
    amplifier_.PutStatus(status, now);
}

bool TSimulatedStation::AttachInstrument(const QStringList& comNames, std::function<QByteArray(uint8_t)> answer) {
    // One temporary folder holds a subfolder per instrument, numbered by the instruments already
    // attached.
    if (!folder_) folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) return false;
    const QString folder = folder_->filePath(QString::number(instruments_.size()));
    if (!QDir().mkpath(folder)) return false;
    auto instrument = std::make_unique<Instrument>();
    instrument->comNames = comNames;
    // A failed start returns false before any name is mapped, and the instrument is dropped.
    if (!instrument->pair.Start(folder)) return false;
    if (!instrument->sim.Start(instrument->pair.FarPath(), std::move(answer))) return false;
    ComPortMap map = ComPortMapTable();
    // One port at a time opens the instrument: every name leads to it.
    for (const QString& name : comNames) map.insert(name, instrument->pair.NearPath());
    SetComPortMap(map);
    instruments_.push_back(std::move(instrument));
    return true;
}

bool TSimulatedStation::AttachButtonBox(const QStringList& comNames) {
    if (!AttachInstrument(comNames, [this](uint8_t b) { return buttonBox_.Answer(b); })) return false;
    // The box is the instrument just appended; instruments_ owns it.
    buttonBoxPort_ = instruments_.back().get();
    return true;
}

void TSimulatedStation::PressButtonBoxKey(int code) {
    // Does nothing without a box; the code goes out as one byte.
    if (buttonBoxPort_) buttonBoxPort_->sim.Send(QByteArray(1, static_cast<char>(code)));
}

bool TSimulatedStation::AttachPhotometer(const QString& comName) {
    // The port starts once; later calls only map another name to it.
    if (!meterPort_) {
        auto port = std::make_unique<TPtyInstrument>();
        if (!port->Start([this](uint8_t b) { return photometer_.Answer(b); })) return false;
        meterPort_ = std::move(port);
        std::lock_guard<std::mutex> lock(photometer_.mutex);
        // Readings and zeros use serveNow_ during ServePhotometer and the tick clock otherwise.
        photometer_.reading = [this] {
            return Il1700ReadingText(MeterReading(serveNow_ >= 0 ? serveNow_ : TickCount()));
        };
        photometer_.zeroed = [this] {
            const int64_t now = serveNow_ >= 0 ? serveNow_ : TickCount();
            // Stores each setup's integrated flash energy of the meter head, which MeterReading
            // subtracts.
            for (int s = 0; s < kMeterSetups; ++s) zeroEnergy_[s] = heads_[static_cast<size_t>(meterHead_)].FlashEnergy(s, now);
        };
    }
    ComPortMap map = ComPortMapTable();
    map.insert(comName, meterPort_->DevicePath());
    SetComPortMap(map);
    meterNames_.append(comName);
    return true;
}

bool TSimulatedStation::AttachLightMeter(const QString& comName) {
    if (!lightMeterPort_) {
        auto port = std::make_unique<TPtyInstrument>();
        const bool started = port->Start([this](uint8_t b) -> QByteArray {
            // Bytes other than '0' and 'A' get the photometer's own answers; while it is silent
            // these two get none.
            if (b != '0' && b != 'A') return photometer_.Answer(b);
            {
                const std::lock_guard<std::mutex> quiet(photometer_.mutex);
                if (photometer_.silent) return {};
            }
            // 'A' zeros the meter view at the last command's time and answers "!"; '0' answers the
            // reading.
            if (b == 'A') {
                meterView_.Zero(heads_, lastNow_);
                return QByteArrayLiteral("!");
            }
            return meterView_.ReadingAnswer(heads_, lastNow_);
        });
        if (!started) return false;
        lightMeterPort_ = std::move(port);
    }
    ComPortMap map = ComPortMapTable();
    map.insert(comName, lightMeterPort_->DevicePath());
    SetComPortMap(map);
    meterNames_.append(comName);
    return true;
}

void TSimulatedStation::SetUpMeter(int setup) {
    // Ignored while meterSetupHeldBack is set; otherwise held to a valid setup.
    if (!meterSetupHeldBack) meterSetup_ = std::clamp(setup, 0, kMeterSetups - 1);
}

double TSimulatedStation::MeterReading(int64_t now) const {
    const TSimulatedHead& head = heads_[static_cast<size_t>(meterHead_)];
    // A kind 3 device in the meter's slot reads the monitor's fixation square instead.
    if (Kind(meterHead_) == 3) return head.model.meterDark[meterSetup_] + monitor_.Luminance();
    // Example: dark 0.1, steady 2.0, flash energy 5.0 and 4.0 at the last zero give 3.1.
    return head.model.meterDark[meterSetup_] + head.SteadyMeterReadingNow(meterSetup_) +
           head.FlashEnergy(meterSetup_, now) - zeroEnergy_[meterSetup_];
}

bool TSimulatedStation::ServePhotometer(int64_t now) {
    if (!meterPort_ && !lightMeterPort_) return false;
    const int64_t before = serveNow_;
    // The previous serveNow_ comes back afterwards.
    serveNow_ = now;
    // Both ports are served each call; the result tells whether either did anything.
    bool any = meterPort_ && meterPort_->Serve();
    if (lightMeterPort_ && lightMeterPort_->Serve()) any = true;
    serveNow_ = before;
    return any;
}

bool TSimulatedStation::PhotometerBusy() const {
    return (meterPort_ && meterPort_->Busy()) || (lightMeterPort_ && lightMeterPort_->Busy());
}
