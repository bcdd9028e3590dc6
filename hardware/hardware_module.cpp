/*
 * Runs the HARDWARE module server: the registry binds the module name to HardwareEntry, which
 * hands every call to the single static TDLLHARDWARE. Initialise, under a progress message that
 * closes on any way out, resolves the pattern configuration file, then opens the button box, sets
 * up the console card with its calibrations and amplifier scaling, and starts the pattern
 * stimulator, in that order. Query answers the host's shortcuts from the card and the button box,
 * turning button box port errors into 0. Shutdown releases the pattern stimulator, button box,
 * card object, console connection and port access.
 */
#include "hardware/hardware_module.h"

#include "core/conversions.h"
#include "core/host_text.h"
#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "core/version_info.h"
#include "hardware/button_box.h"
#include "hardware/console_routines.h"
#include "hardware/io_card.h"
#include "platform/port_io.h"
#include "touchkit/message_form.h"

#include <exception>

namespace {
constexpr int kWarning = 48;
constexpr int kChannels = 5;

// The two program error types are found by dynamic type; any other exception gives its what() text
// in the local 8-bit encoding.
QString ExceptionText(const std::exception& e) {
    if (auto* t = dynamic_cast<const ETAMRIXERROR*>(&e)) return t->Message();
    if (auto* c = dynamic_cast<const EComPort*>(&e)) return c->Message();
    return QString::fromLocal8Bit(e.what());
}

// The progress message shown while the hardware comes up; closed on every
// way out of the initialise command.
class ProgressShown {
public:
    ProgressShown(const QString& title, const QString& text, const QString& icon) {
        ShowProgressMessage(nullptr, title, text, icon);
    }
    ~ProgressShown() { CloseProgressMessage(); }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;
};

// Item `i` of a per-channel parameter value.
int32_t ChannelInteger(const TMODULELIST& items, int i, int32_t fallback) {
    // An item that is not a number after trimming gives the fallback.
    return TextToIntDef(items.GetLine(i).trimmed(), fallback);
}

double ChannelReal(const TMODULELIST& items, int i, double fallback) {
    return TextToFloatDef(items.GetLine(i).trimmed(), fallback);
}
}  // namespace

// ---- helpers ---------------------------------------------------------------------

int32_t TriggerOutputValue(int32_t index) {
    // Index 0 or below gives 1024, 2 gives 1792, and every other index (1, 3, ...) gives 1280.
    int32_t mode = 256;
    if (index < 1)
        mode = 0;
    else if (index == 2)
        mode = 768;
    return 1024 + mode;
}

// ---- the server --------------------------------------------------------------------

TDLLHARDWARE::TDLLHARDWARE() = default;

TDLLHARDWARE::~TDLLHARDWARE() = default;

int32_t TDLLHARDWARE::HardwareStatus() {
    // 1 | 64 is 65; with a started pattern stimulator and an enabled box all six bits give 461.
    int32_t status = 1 | 64;
    if (!patternFailed_) status |= 8 | 128;
    if (buttonBoxEnabled_) status |= 4 | 256;
    return status;
}

int32_t TDLLHARDWARE::Initialise(TMODULELIST& definitions) {
    SetVersion(256);
    // The object lives to the end of the function, so the message closes on return and on an
    // exception alike.
    const ProgressShown progress(ModuleDescription(),
                                 QStringLiteral("Initializing, this may take a few moments, please wait..."),
                                 ModuleIconFile());
    const QString folder = GetOwnHostString(3);

    TMODULELIST pattern;
    GetModuleParameters(QStringLiteral("VSGPATTERNHARDWARE"), pattern);
    patternConfigFile_ =
        InProgramFolder(folder, pattern.GetCurrentValue(QStringLiteral("Pattern Stimulator Config File")));

    // Order matters: the console set-up builds card_, which the calibrations and the pattern
    // stimulator start come after.
    OpenButtonBox(definitions);
    SetUpConsole(definitions);
    StartPatternStimulator(pattern);
    return 1;
}

void TDLLHARDWARE::OpenButtonBox(TMODULELIST& definitions) {
    // A reload without a shut-down before it must not leave the old port open.
    FreeButtonBox();
    // Type and port are read even when the box is disabled, so ButtonBoxType reflects the
    // settings.
    buttonBoxEnabled_ = TextToBool(definitions.GetCurrentValue(QStringLiteral("Button Box Enabled")));
    buttonBoxType_ = definitions.GetCurrentIndex(QStringLiteral("Button Box Type"));
    const int32_t port = definitions.GetCurrentIndex(QStringLiteral("Button Box Port"));
    if (!buttonBoxEnabled_) return;

    std::unique_ptr<TBUTTONBOX> box;
    // Type index 1 gives an MWX; any other index gives an MWY.
    if (buttonBoxType_ == 1)
        box = std::make_unique<TMWX>();
    else
        box = std::make_unique<TMWY>();
    // Indexes 0 to 3 pick COM1 to COM4; any other index keeps the box's own default port.
    if (port >= 0 && port <= 3) box->Port = static_cast<TPortType>(ptCOM1 + port);
    try {
        // The box is kept only when Open succeeds; on failure it is destroyed here and the flag
        // cleared, which drops status bits 2 and 8 and makes the shortcuts return 0.
        box->Open();
        buttonBox_ = std::move(box);
    } catch (const std::exception& e) {
        ShowMessageBox(QString(), ExceptionText(e), kWarning);
        buttonBoxEnabled_ = false;
    }
}

void TDLLHARDWARE::FreeButtonBox() { buttonBox_.reset(); }

void TDLLHARDWARE::SetUpConsole(TMODULELIST& definitions) {
    const QString folder = GetOwnHostString(3);
    const QString program = InProgramFolder(folder, definitions.GetCurrentValue(QStringLiteral("Tamrix Program")));
    const QString filter = InProgramFolder(folder, definitions.GetCurrentValue(QStringLiteral("Tamrix Filter File")));
    const QString boot = InProgramFolder(folder, definitions.GetCurrentValue(QStringLiteral("Tamrix Boot File")));

    directIO_ = definitions.GetCurrentIndex(QStringLiteral("Windows XP Direct IO")) != 0;
    const TConsoleSelection selection = SelectConsole(definitions, IsWindowsNT());

    // Port access only for the ISA card; every other choice keeps it off.
    card_.reset();
    // The old card object goes before the connection reopens, and a new TIOCARD, whose constructor
    // waits for a status answer, is built only after OpenIOCard.
    SetPortIOEnabled(selection.cardType == 0);
    OpenIOCard(selection.cardType, selection.port, program, filter, boot);
    card_ = std::make_unique<TIOCARD>();

    // The calibrations are stored into card_, so they must follow its creation.
    ParseModuleCalibrations();
    LoadStimulatorCalibrations(QStringLiteral("GLINTROVERHARDWARE"), QStringLiteral("GLRV"), 5);
    LoadStimulatorCalibrations(QStringLiteral("AURAVAULTHARDWARE"), QStringLiteral("AVLT"), 6);
    LoadStimulatorCalibrations(QStringLiteral("QVTPATTERNHARDWARE"), QStringLiteral("QVT"), 3);

    TMODULELIST amplifier;
    GetModuleParameters(QStringLiteral("AMPLIFIER"), amplifier);
    const auto items = [&amplifier](const char* name) { return amplifier.GetValueItems(QString::fromLatin1(name)); };
    const auto gainPos = items("Impedance Gain +ve");
    const auto gainNeg = items("Impedance Gain -ve");
    const auto offsetPos = items("Impedance Offset +ve");
    const auto offsetNeg = items("Impedance Offset -ve");
    const auto adc = items("ADC Scaling");
    const auto adcHigh = items("ADC High Gain Scaling");
    // Missing or unreadable items fall back to 1 for offsets and gains and 1068 for both ADC
    // scalings, which SetAmplifierScaling sends in tenths as 10680.
    for (int channel = 0; channel < kChannels; ++channel) {
        card_->SetAmplifierScaling(channel, ChannelInteger(*offsetPos, channel, 1), ChannelInteger(*gainPos, channel, 1),
                                   ChannelInteger(*offsetNeg, channel, 1), ChannelInteger(*gainNeg, channel, 1),
                                   ChannelReal(*adc, channel, 1068), ChannelReal(*adcHigh, channel, 1068));
    }

    // The channel count is written as console parameter 9, which QueryChannelCount reads back
    // through GetParam(9).
    card_->SetConsoleParam(9, kChannels);
    card_->SetMainsFrequency(GetHostInteger(11));
    card_->SetVoltageReading(selection.voltageReading);
    // Index 0 of "Headbox Detection Enabled" runs CheckHeadbox(-2); its answer is not kept.
    if (amplifier.GetCurrentIndex(QStringLiteral("Headbox Detection Enabled")) == 0) card_->CheckHeadbox(-2);
    card_->SetTriggerOutput(TriggerOutputValue(definitions.GetCurrentIndex(QStringLiteral("BNC Trigger Output"))));
}

int32_t TDLLHARDWARE::Query(int32_t command, intptr_t x, intptr_t y) {
    switch (command) {
        case QueryBeep:
        case QueryShowText: return SafeButtonBoxCall(command, x, y);
        case QueryReadKey: {
            int32_t key = SafeButtonBoxCall(command, x, y);
            // When the box gives no key and host option 9 is set, the key comes from console
            // parameter 17 instead.
            if (key == 0 && GetHostOption(9) && card_) key = card_->GetParam(17);
            return key;
        }
        // The file name goes to the host text at y; the return value is always 0.
        case QueryPatternFile: SetHostTextAt(y, patternConfigFile_); return 0;
        case QueryChannelCount: return card_ ? card_->GetParam(9) : 0;
        case QueryPort: return card_ ? card_->GetParam(8) : 0;
        default: return 0;
    }
}

// The button box shortcuts. They run from timers and screens while a test
// runs: a box that stops answering or is unplugged gives "nothing" here
// instead of an exception through the caller's event handler.
int32_t TDLLHARDWARE::SafeButtonBoxCall(int32_t command, intptr_t x, intptr_t y) {
    if (!buttonBoxEnabled_ || !buttonBox_) return 0;
    try {
        switch (command) {
            case QueryBeep:
                // y is passed before x to Beep.
                buttonBox_->Beep(3, static_cast<int>(y), static_cast<int>(x));
                return 0;
            case QueryReadKey: return buttonBox_->ReadKey();
            case QueryShowText:
                buttonBox_->ShowText(static_cast<int>(x), HostTextAt(y));
                return 0;
            default: return 0;
        }
    } catch (const EComPort&) {
        // Only EComPort is caught; any other exception still reaches the caller.
        return 0;
    }
}

void TDLLHARDWARE::Shutdown() {
    StopPatternStimulator();
    FreeButtonBox();
    // The card object goes before CloseIOCard, the same order SetUpConsole uses before reopening.
    card_.reset();
    CloseIOCard();
    SetPortIOEnabled(false);
}

// ---- the one server object ------------------------------------------------------------

TDLLHARDWARE& HardwareServer() {
    // Built on the first call, so HardwareEntry can be called at any point after registration.
    static TDLLHARDWARE server;
    return server;
}

int32_t HardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return HardwareServer().Dispatch(user, command, x, y);
}

void RegisterHardwareModule() { RegisterModuleEntry(QStringLiteral("HARDWARE"), HardwareEntry); }
