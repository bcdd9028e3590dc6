/*
 * Carries out the module's execute commands, where a mode code says whether to set up, run, hold
 * or stop. Execute sends EOG models to ExecuteEog, which drives head 1's EOG LEDs with console
 * commands directly, and every other model to ExecuteFlash. For the setup modes ExecuteFlash first
 * calls PrepareFlash, which builds a TFlashPlan with the state's builders, refuses an uncharged
 * xenon flash and sends ranges, levels and fixation. PrepareFlash records in refused_ whether a
 * user file was refused, and ExecuteFlash reads it afterwards.
 */
#include "stimulators/fullfield/ganz_module.h"

#include "core/message_hook.h"
#include "core/module_list.h"
#include "hardware/io_card.h"
#include "stimulators/fullfield/ganz_settings.h"

#include <numbers>

namespace {
constexpr int kWarning = 48;
constexpr int kBothHeads = 2;
// Run and stop codes of console command 8.
constexpr int32_t kRunHold = 1;
constexpr int32_t kRunFlash = 3;
constexpr int32_t kRunEog = 5;
constexpr int32_t kRunEogAudible = 13;
constexpr int32_t kStopBackground = 2;
constexpr int32_t kStopHead = 3;
constexpr int32_t kStopEog = 4;
// Status bit of a head whose xenon tube is not charged (indexed parameter 31).
constexpr int32_t kNotCharged = 0x4;
}  // namespace

// Area of a circle of that diameter: a diameter of 4 gives 16 × π / 4 ≈ 12.57.
double PupilArea(double diameter) { return diameter * diameter * std::numbers::pi / 4.0; }

int32_t TDLLGanz::Execute(int32_t mode, intptr_t, TMODULELIST& settings) {
    state_.model = selection.model;
    return IsEog() ? ExecuteEog(mode, settings) : ExecuteFlash(mode, settings);
}

// ---- EOG LEDs on head 1 ----------------------------------------------------------------

int32_t TDLLGanz::ExecuteEog(int32_t mode, TMODULELIST& settings) {
    TIOCARD& console = state_.Console();
    const int32_t flags = settings.GetInteger(EogItem::Flags);
    const int32_t period = PeriodMs(settings.GetFloat(EogItem::LedFrequency), 1000);
    // Mode 0 passes through all three blocks below in order: background, then hold, then start.
    // Streaming is stopped so its timer no longer refills the console.
    if (mode == 0 || mode == 1 || mode == 2) {
        state_.StopStreaming();
        const TLEDCOLOR& colour = state_.ColorItem(state_.ColorIndex(settings.GetString(EogItem::BackgroundColor)));
        TLevels background{};
        TLevels flash{};
        const int range = state_.ColorToDriveLevels(0, (flags & kEogBackgroundPhotopic) != 0, false, kRangeLow,
                                                    colour.x, colour.y,
                                                    settings.GetString(EogItem::BackgroundIntensity),
                                                    QStringLiteral("1"), background);
        // The background goes by reference, so the levels sent next are those the check leaves;
        // the flash is all zero on the bright range.
        state_.CheckDrivePower(0, 0, false, background, flash, range, kRangeBright, period, 1);
        // TLevels holds red, green, blue, amber, while the sender takes them in reverse.
        state_.SendBackgroundLevels(0, range, background[3], background[2], background[1], background[0]);
    }
    if (mode == 0 || mode == 1) {
        state_.SendRunCommand(0, kRunHold);
        console.Command9(0, (flags & kEogHighVolume) ? 1 : 0);
        // Only the low byte of the LED intensity is sent, so 300 becomes 44.
        console.Command2(0, 2, settings.GetInteger(EogItem::LedIntensity) & 0xFF);
    }
    if (mode == 0 || mode == 2) {
        console.Command37(period, eogLedAngle, (flags & kEogSine) != 0);
        state_.SendRunCommand(0, (flags & kEogAudible) ? kRunEogAudible : kRunEog);
    }
    // Every stop mode ends the EOG run; modes 5 and -1 also blank the background and send 0 with
    // command 9.
    if (mode == 4 || mode == 5 || mode == 7 || mode == -1) {
        state_.SendStopCommand(0, kStopEog);
        if (mode == 5 || mode == -1) {
            state_.SendBackgroundLevels(0, kRangeDim, 0, 0, 0, 0);
            console.Command9(0, 0);
        }
    }
    return 1;
}

// ---- full-field heads --------------------------------------------------------------------

bool TDLLGanz::PrepareFlash(int32_t mode, TMODULELIST& settings) {
    const int output = GanzOutput(settings);
    const int flashMode = settings.GetInteger(GanzItem::FlashMode);
    const int32_t flags = settings.GetInteger(GanzItem::Flags);
    double background = settings.GetFloat(GanzItem::BackgroundIntensity);
    double pulse = settings.GetFloat(GanzItem::PulseIntensity);
    const double attenuation = settings.GetFloat(GanzItem::XenonAttenuation);
    const bool attenuated = attenuation > 1;

    // An energy becomes a luminance here; PreparePulse brightens a pulse
    // shorter than a frame, after the pupil.
    pulse = state_.PulseLuminance(pulse, !(flags & kGanzPulseLuminance), 0);
    // Troland steps become luminances once the test knows the pupil: at the
    // start of a run and whenever a run prepares anew.
    if ((mode == 6 || mode == 2) && flashMode != kFlashUserFile && (flags & kGanzTrolands)) {
        // Trolands divided by pupil area give cd/m2: 100 trolands with a pupil of 4 become about
        // 7.96. An area of 0, as with no pupil set, leaves the values unchanged.
        const double area = PupilArea(pupil[0]);
        if (area > 0) {
            background /= area;
            pulse /= area;
        }
    }

    TFlashPlan plan;
    // Any flash mode other than waveform or user file is built as a pulse, and only the pulse gets
    // the xenon attenuation; plan.source carries the source byte to the senders.
    if (flashMode == kFlashWaveform)
        state_.PrepareWaveform(output, flags, settings, plan, background);
    else if (flashMode == kFlashUserFile)
        state_.PrepareUserFile(output, flags, settings, plan, background);
    else
        state_.PreparePulse(output, flags, settings, plan, attenuation, background, pulse);

    // Only mode 6 checks the charge, on every head whose flash range is xenon whatever the output;
    // an uncharged tube stops before anything is sent, and ExecuteFlash then returns 0.
    if (mode == 6) {
        for (int head = 0; head < 2; ++head) {
            if (plan.flashRange[static_cast<size_t>(head)] != kRangeXenon) continue;
            TIOCARD& console = state_.Console();
            console.RequestStatus(true);
            if (console.GetIndexedParam(head, 31) & kNotCharged) {
                ShowMessageBox(QString(), QStringLiteral("Stimulator is not fully charged and ready to fire Xenon"),
                               kWarning);
                return false;
            }
        }
    }

    // Command 25 gets 0 when either range of the head is dim, else 1 when either is low, so a dim
    // range wins; otherwise no command is sent.
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(output, head)) continue;
        const int rb = plan.backgroundRange[static_cast<size_t>(head)];
        const int rf = plan.flashRange[static_cast<size_t>(head)];
        if (rb == kRangeDim || rf == kRangeDim)
            state_.Console().Command25(head, 0);
        else if (rb == kRangeLow || rf == kRangeLow)
            state_.Console().Command25(head, 1);
    }

    auto sendBackground = [&](int index, int head) {
        const TLevels& b = plan.background[static_cast<size_t>(head)];
        state_.SendBackgroundLevels(index, plan.backgroundRange[static_cast<size_t>(head)], b[3], b[2], b[1], b[0]);
    };
    auto sendFlash = [&](int index, int head) {
        state_.SendFlashLevels(index, plan.flash[static_cast<size_t>(head)], plan.flashRange[static_cast<size_t>(head)],
                               plan.source, attenuated, flashMode, plan.cycles, plan.period, plan.onTime);
    };
    // A refused user file leaves the background only: no flash is set up
    // for the sequence the console still holds.
    refused_ = plan.refused;
    // A single output sends that head's background to both heads (index 2) and its flash to that
    // head alone; output 2 gives each head its own plan.
    if (output == 0 || output == 1) {
        sendBackground(kBothHeads, output);
        if (!refused_) sendFlash(output, output);
    } else {
        for (int head = 0; head < 2; ++head) {
            sendBackground(head, head);
            if (!refused_) sendFlash(head, head);
        }
    }
    state_.SendFixation(output, flags, settings.GetInteger(GanzItem::FixationLevel));
    return true;
}

int32_t TDLLGanz::ExecuteFlash(int32_t mode, TMODULELIST& settings) {
    if (mode == 0 || mode == 1 || mode == 2 || mode == 6) {
        if (!PrepareFlash(mode, settings)) return 0;
    }
    const int output = GanzOutput(settings);
    switch (mode) {
    case 0:
    case 2:
    // Mode 3 does not prepare, so it runs whatever the last preparation sent and tests the
    // refused_ that preparation left.
    case 3:
        // Started alone (the dialog's Apply, Tesslate), a refused file
        // tells its caller that nothing runs.
        if (refused_) return mode == 0 ? 0 : 1;
        state_.SendRunCommand(output, kRunFlash);
        state_.StartStreaming();
        break;
    case -1:
    case 5:
    case 7:
        // Mode -1 stops with the head code, modes 5 and 7 with the background code; streaming ends
        // in both cases.
        state_.SendStopCommand(kBothHeads, mode == -1 ? kStopHead : kStopBackground);
        state_.StopStreaming();
        break;
    case 1:
    case 6:
        state_.SendStopCommand(kBothHeads, kStopBackground);
        state_.SendRunCommand(kBothHeads, kRunHold);
        break;
    default: break;
    }
    return 1;
}
