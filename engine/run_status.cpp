/*
 * Keeps the operator informed while a test runs. ShowStatus turns a status code into a coloured
 * message on the screen and text on the button box's two lines, which always go out from boxText_
 * through SendBoxLine. Passing -1 to ShowStatus replays the last code. AskUser wraps a dialog
 * between codes 9 and -1, so the box shows the message and then returns to its earlier state.
 * PollButtonBox reads one key per call and turns it into command bits; CycleEye and the monitor
 * key act at once.
 */
#include "core/date_time.h"
#include "core/rounding.h"
#include "core/win1252.h"
#include "engine/console_port.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "hardware/console_emulator.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kSilver = 0xC0C0C0;
constexpr int32_t kRed = 0x0000FF;

// A countdown's seconds from milliseconds, rounded.
int32_t Seconds(int64_t milliseconds) { return static_cast<int32_t>(RoundHalfEven(milliseconds / 1000.0)); }

// The last five seconds of a countdown blink red on the odd ones.
int32_t CountdownColour(int32_t seconds) { return seconds <= 5 && seconds % 2 != 0 ? kRed : kSilver; }

// Appends the decimal digits of a number without allocating.
void AppendNumber(QByteArray& text, int64_t value) {
    // Twenty-four bytes hold any long long (at most 20 characters with the sign, plus the
    // terminator), so snprintf's count is the whole text.
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    text.append(digits, n);
}

}  // namespace

void TTESTCLASS::SendBoxLine(int32_t line) { Context().Host().ButtonBoxText(line, boxText_); }

void TTESTCLASS::ShowStepOnBox(int32_t stepIndex, bool bothLines) {
    const TSTEPCLASS* step = GetStep(stepIndex);
    if (!step) return;
    boxText_ = ToWin1252(QStringLiteral("%1:%2").arg(step->Index + 1).arg(step->Description));
    SendBoxLine(0);
    if (!bothLines) return;

    const TCHANCLASS* channel = step->GetChannel(-1);
    QString line = QStringLiteral("R:%1").arg(channel ? channel->ResultCount() : 0);
    const TRESULTCLASS* result = channel && channel->CurrentResult >= 0 && channel->CurrentResult < channel->ResultCount()
                                     ? channel->GetResult(-1)
                                     : nullptr;
    if (result && result->Eye != 3) line += QLatin1Char('-') + Context().State().EyeName(result->Eye);
    const int32_t eye = step->ChannelCount() > 0 ? step->GetChannel(0)->Eye : -1;
    const bool allAlike = eye >= 0 && eye <= 2 &&
                          !step->Channels().Any([eye](const TCHANCLASS& c) { return c.Eye != eye; });
    if (allAlike) {
        static const char* const kEyes[] = {" (OS)", " (OD)", " (Both)"};
        line += QLatin1String(kEyes[eye]);
    }
    boxText_ = ToWin1252(line);
    SendBoxLine(1);
}

void TTESTCLASS::ShowStatus(int32_t stepIndex, int32_t code) {
    // Codes -1 and 9 are never remembered, so the replay after a user message shows the state from
    // before it.
    if (code != -1 && code != 9) LastStatusCode = code;
    TEngineContext& context = Context();
    TRunView& view = context.View();
    const TSTEPCLASS* step = GetStep(stepIndex);

    // The stimulator's warning before a trial or a result starts.
    auto soundCue = [&](int32_t seconds, int32_t warnFlag) {
        // A cue sounds only in the last three seconds, and only once per value: LastSoundValue
        // stops a repeat when the next call shows the same count.
        if (seconds > 3 || !step || !step->GetFlag(warnFlag)) return;
        if (!context.State().StimulatorSounds || seconds == context.LastSoundValue) return;
        if (console_) console_->Command9(0, seconds > 0 ? 72 : 248);
        context.LastSoundValue = seconds;
    };

    // A countdown: its own text on the screen, the seconds on the box, and
    // the stimulator's cue when the step asks for one.
    auto countdown = [&](const QString& screen, int32_t seconds, int32_t warnFlag) {
        // CountdownColour makes 5, 3 and 1 red, and 4 and 6 silver; an odd negative count is red
        // too, since -1 % 2 is -1.
        view.ShowStatus(screen, CountdownColour(seconds), false);
        boxText_ = ToWin1252(QStringLiteral("Delay: %1 secs").arg(seconds));
        SendBoxLine(1);
        // Adaptation passes warnFlag 0 and so never cues.
        if (warnFlag) soundCue(seconds, warnFlag);
    };

    switch (code) {
        case 1: {
            const TRESULTCLASS* first = GetRunResult(stepIndex, 0);
            // resize(0) keeps the buffer. A first result with 3 trials, 10 per result and 1
            // rejected reads "3 of 10 (1)"; a missing result or step counts as 0.
            boxText_.resize(0);
            AppendNumber(boxText_, first ? first->TrialCount() : 0);
            boxText_.append(" of ");
            AppendNumber(boxText_, step ? step->TrialsPerResult : 0);
            boxText_.append(" (");
            AppendNumber(boxText_, first ? first->TrialsRejected : 0);
            boxText_.append(')');
            view.ShowStatus(QStringLiteral("Trial Recording..."), kSilver, false);
            SendBoxLine(1);
            break;
        }
        case 10: {
            // If Sweep.flags has bit 1 clear, the not-acquiring reason is shown. If bit 2 is set,
            // the trigger reason is shown. If bit 1 is set and bit 2 is clear, no reason is added.
            const int32_t seconds = Seconds(TickCount() - TrialWaitFrom);
            QString why;
            if (!(Sweep.flags & 1))
                why = QStringLiteral(": the console is not acquiring");
            else if (Sweep.flags & 2)
                why = TConsoleEmulator::MakesOwnTriggers(static_cast<uint32_t>(triggerConfig_))
                          ? QStringLiteral(": the stimulator gives no trigger")
                          : QStringLiteral(": no trigger at the console's input");
            view.ShowStatus(QStringLiteral("No trial for %1 secs").arg(seconds) + why, kRed, false);
            boxText_ = ToWin1252(QStringLiteral("No trial %1 secs").arg(seconds));
            SendBoxLine(1);
            break;
        }
        case 2: {
            const int32_t seconds = Seconds(Sweep.deadTimeLeft);
            countdown(QStringLiteral("Trial Delay: %1 secs").arg(seconds), seconds, sfSoundAfterTrialDelay);
            break;
        }
        case 3:
        case 4: {
            const QString text = code == 3 ? QStringLiteral("Trial Paused...") : QStringLiteral("Previewing...");
            view.ShowStatus(text, kSilver, false);
            boxText_ = ToWin1252(text);
            SendBoxLine(1);
            break;
        }
        case 5:
            countdown(QStringLiteral("Adaptation %1 secs").arg(AdaptationLeft), AdaptationLeft, 0);
            break;
        case 6:
            view.ShowStatus(QStringLiteral("Ready To Run Step"), kSilver, false);
            ShowStepOnBox(stepIndex, true);
            break;
        case 7: {
            // Once ResultDelayEnd has passed, the count is zero or below.
            const int32_t seconds = Seconds(ResultDelayEnd - TickCount());
            countdown(QStringLiteral("Result Delay: %1 secs").arg(seconds), seconds, sfSoundAfterResultDelay);
            break;
        }
        case 8:
            ShowStepOnBox(stepIndex, true);
            break;
        case 9:
            context.Host().ButtonBoxBeep(1000, 128);
            boxText_ = QByteArrayLiteral("User message!");
            SendBoxLine(0);
            boxText_ = QByteArrayLiteral("Refer to console");
            SendBoxLine(1);
            break;
        case -1:
            ShowStepOnBox(stepIndex, false);
            if (LastStatusCode != -1 && LastStatusCode != 9) ShowStatus(stepIndex, LastStatusCode);
            break;
        default:
            break;
    }
}

int32_t TTESTCLASS::AskUser(const QString& title, const QString& text, int32_t flags) {
    // The box is disabled before the dialog, so PollButtonBox ignores keys while it is open. After
    // the answer, -1 restores both lines before keys count again.
    ButtonBoxDisabled = -1;
    ShowStatus(CurrentStep, 9);
    const int32_t answer = Context().Dialogs().MessageBox(title, text, flags);
    ShowStatus(CurrentStep, -1);
    ButtonBoxDisabled = 0;
    return answer;
}

int32_t TTESTCLASS::PollButtonBox() {
    if (ButtonBoxDisabled != 0) return 0;
    if (console_) console_->RequestStatus(true);
    const int32_t key = Context().Host().ReadButtonBoxKey();
    if (key <= 0) return 0;
    // The bits follow TRunView::EngineNotify's coding. Keys 3 and 258 give 18 (16 plus 2 stop)
    // during a run and 16 at rest. Key 132 gives 4 (pause) when RunState is 2, else 64.
    int32_t bits = 0;
    switch (key) {
        case 1: bits = 128; break;
        case 2: bits = 32; break;
        case 3:
        case 258: bits = RunState != 0 ? 18 : 16; break;
        case 4:
        case 257: bits = 1; break;
        case 132: bits = RunState == 2 ? 4 : 64; break;
        case 9:
            if (MonitorMode != 2) SetMonitorMode(MonitorMode == 0 ? 1 : 0);
            break;
        case 12: CycleEye(); break;
        default: break;
    }
    // Any other key ends monitor mode 1; it is judged on its low seven bits, so 137 counts as 9.
    if ((key & 0x7F) != 9 && MonitorMode == 1) SetMonitorMode(0);
    if (key == 1 || key == 2 || key == 3 || key == 4 || key == 132) Context().Host().ButtonBoxBeep(1000, 200);
    return bits;
}

void TTESTCLASS::CycleEye() {
    TSTEPCLASS* step = GetStep(-1);
    if (!step || step->ChannelCount() == 0) return;
    // The eye goes 0, 1, 2 and back to 0 from channel 0's, and every channel takes it, so the
    // box's shared eye label then shows.
    const int32_t eye = (step->GetChannel(0)->Eye + 1) % 3;
    for (const auto& channel : step->Channels()) channel->Eye = eye;
    ShowStatus(CurrentStep, 8);
    Context().View().UpdateChannel();
}
