/*
 * Sends a test's settings to the console and draws the impedance monitor on the button box.
 * Acquisition programming and channel setup skip the console in review mode or when there is no
 * console, and still report success. The relay, camera and monitor calls only need a console.
 * Channel setup runs inside a command batch that closes when it goes out of scope.
 */
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "engine/console_port.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"

#include <algorithm>

namespace {

// A time in us as samples of the step; none while the period is not set.
int32_t TimeToPoints(int32_t time, int32_t period) { return period > 0 ? time / period : 0; }

// The console batches the commands sent between these two.
class TCommandBatch {
public:
    // Parameter 22 stays on for the batch's life and is turned off in the destructor, so it closes
    // on any return.
    explicit TCommandBatch(TConsolePort* console) : console_(console) {
        if (console_) console_->SetParam(22, true);
    }
    ~TCommandBatch() {
        if (console_) console_->SetParam(22, false);
    }
    TCommandBatch(const TCommandBatch&) = delete;
    TCommandBatch& operator=(const TCommandBatch&) = delete;

private:
    TConsolePort* console_;
};

bool InReview(const TTESTCLASS& test) { return (test.ModeFlags() & tmReview) != 0; }

// The button-box area of the impedance display: two lines of 17 and 24 bytes.
constexpr int kLowerLine = 0;
// The upper line starts right after the lower line's 17 bytes, and 41 bytes hold both.
constexpr int kUpperLine = 17;
constexpr int kAreaBytes = 41;

}  // namespace

// ---------------------------------------------------------------- acquisition

bool TSTEPCLASS::ProgramAcquisition() {
    if (InReview(*Test)) return true;
    TConsolePort* console = Test->Console();
    if (!console) return true;
    TEngineContext& context = Test->Context();
    const int32_t frequency = GetSampleFrequency();
    console->SetupAcquisition(ClampSampleRate(frequency), frequency, TimeToPoints(PreTriggerTime, SamplePeriod),
                              TimeToPoints(PostTriggerTime, SamplePeriod), AcquisitionFlags & afManualRejection,
                              TimeToPoints(FirstTrialDelay, SamplePeriod), TimeToPoints(InterTrialDelay, SamplePeriod),
                              TriggerDelay, TrialsPerResult, context.Host().HostInteger(10));
    const bool highGain = Test->GetFlag(tfHighGainHeadbox);
    // A zero from the headbox check (1 asks for high gain, 0 for normal) gives an OK warning (48),
    // but programming still succeeds.
    if (console->CheckHeadbox(highGain ? 1 : 0) == 0)
        context.Dialogs().MessageBox(QString(),
                                     highGain ? QStringLiteral("High gain headbox not detected")
                                              : QStringLiteral("Normal gain headbox not detected"),
                                     48);
    return true;
}

bool SetupChannelHardware(TCHANCLASS& channel) {
    const TTESTCLASS& test = *channel.Test;
    TConsolePort* console = test.Console();
    if (InReview(test) || !console) return true;
    const TCommandBatch batch(console);
    const int32_t index = channel.Index;
    console->SetChannelFilter(index, ClampSampleRate(channel.Step->GetSampleFrequency()), !channel.FilterDisabled,
                              channel.LineFilter, channel.HighCut, channel.LowCut);
    const int32_t word = channel.VirtualWord;
    // The virtual word is split into its low nibble, its next nibble and bit 8; for example, 0x1A5
    // gives 5, 10 and 1.
    console->Command1(index, word & 0xF, (word >> 4) & 0xF, channel.GetFlag(cfVirtual) ? 1 : 0, (word >> 8) & 1,
                      channel.GetFlag(cfInverted) ? 1 : 0);
    // A disabled channel is grounded just as a grounded one is.
    console->Command14(index, channel.GetFlag(cfGrounded) || channel.GetFlag(cfDisabled) ? 1 : 0);
    return true;
}

void GroundChannelInput(TCHANCLASS& channel) {
    const TTESTCLASS& test = *channel.Test;
    if (InReview(test) || !test.Console()) return;
    // Only the grounded flag counts here, and no batch is opened.
    test.Console()->Command14(channel.Index, channel.GetFlag(cfGrounded) ? 1 : 0);
}

// ---------------------------------------------------------------- relay, camera

void TTESTCLASS::SwitchMonitorInput(bool on) {
    if (GetOption(1) && console_) console_->Command6(on ? 1 : 0);
}

int32_t TTESTCLASS::SwitchCamera(int32_t n) { return console_ ? console_->Command24(n) : 0; }

// ---------------------------------------------------------------- impedance monitor

void TTESTCLASS::SetMonitorMode(int32_t m) {
    if (m == MonitorMode) return;
    if (m != 0) {
        // Switching on is refused while RunState is not 0.
        if (RunState != 0) return;
        if (console_) console_->SetImpedanceMode(true);
        MonitorMode = m;
        // The value -1 makes the next ShowImpedances redraw, unless the console status also reads
        // -1.
        LastImpedanceStatus = -1;
        return;
    }
    if (console_) console_->SetImpedanceMode(false);
    MonitorMode = 0;
    ShowStatus(CurrentStep, 8);
}

void TTESTCLASS::ShowImpedances() {
    if (MonitorMode == 0 || !console_) return;
    console_->RequestStatus(false);
    const int32_t status = console_->GetParam(31);
    if (status == LastImpedanceStatus) return;
    LastImpedanceStatus = status;

    QByteArray area(kAreaBytes, ' ');
    // At least one channel is drawn, even when ChannelCount is 0.
    const int32_t channels = std::clamp(ChannelCount, 1, kAcquisitionChannels);
    for (int32_t c = 0; c < channels; ++c) {
        // Each channel takes 3 bytes on each line. The first byte is a separator ('+' for the
        // first channel, glyph 201 after that) with the channel digit above it; the next two are
        // the positive and negative bar cells.
        area[kLowerLine + 3 * c] = c == 0 ? '+' : static_cast<char>(201);
        area[kUpperLine + 3 * c] = static_cast<char>('1' + c);
        ImpedanceBarGlyph(area, 3 * c + 1, console_->GetIndexedParam(c, 29));
        ImpedanceBarGlyph(area, 3 * c + 2, console_->GetIndexedParam(c, 30));
    }
    const int32_t last = channels - 1;
    area[kLowerLine + 3 * last + 3] = '-';
    boxText_ = area.mid(kLowerLine, 3 * last + 4);
    SendBoxLine(1);
    boxText_ = area.mid(kUpperLine, 3 * last + 3);
    SendBoxLine(0);
}

void ImpedanceBarGlyph(QByteArray& area, int32_t position, int32_t ohms) {
    const double resistance = ohms < 0 ? 100000.0 : static_cast<double>(ohms);
    // 0 at 1 kOhm, 500 per decade; an open electrode fills both cells.
    double v = std::min(Log10OrZero(resistance / 1000) / 2 * 1000, 1000.0);
    // For example, at 30 kOhm v is about 739, so the lower cell gets the full glyph 200 and the
    // upper cell gets 239: 8*239/500 rounds to 4, which is glyph 196.
    if (v > 500) {
        if (position >= 0 && position < area.size()) area[position] = static_cast<char>(200);
        v -= 500;
        position += kUpperLine;
    }
    // The floor of 63 makes 193 the lowest glyph, and positions outside the area are ignored.
    v = std::max(v, 63.0);
    if (position >= 0 && position < area.size())
        area[position] = static_cast<char>(RoundHalfEven(8 * v / 500) + 192);
}

// ---------------------------------------------------------------- descriptions

void DescribeChannelFilters(const TCHANCLASS& channel, int32_t, TMODULELIST& list) {
    list.Clear();
    auto group = [&list](const QString& name, const QString& value, const QString& units) {
        list.Add(name);
        list.Add(value);
        list.Add(units);
        list.Add(QString());
    };
    // A high cut of 1000 also counts as off, and then only the Filter/Off group is listed.
    if (channel.FilterDisabled || channel.HighCut == 1000) {
        group(QStringLiteral("Filter"), QStringLiteral("Off"), QString());
        return;
    }
    group(QStringLiteral("Filter"), QStringLiteral("On"), QString());
    group(QStringLiteral("Low Filter"), FormatGeneral(channel.LowCut), QStringLiteral("Hz"));
    group(QStringLiteral("High Filter"), FormatGeneral(channel.HighCut), QStringLiteral("Hz"));
    group(QStringLiteral("Line Filter"), channel.LineFilter ? QStringLiteral("True") : QStringLiteral("False"),
          QString());
}
