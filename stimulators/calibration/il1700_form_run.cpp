// The calibration run: each reading drives the head through the console and
// reads the IL1700 before and after; the run measures the zero, the LEDs at
// full drive and the step plans of the chosen ranges.
#include "stimulators/calibration/il1700_form.h"

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_record.h"
#include "hardware/com_port_error.h"
#include "hardware/io_card.h"
#include "stimulators/calibration/entry_form.h"
#include "touchkit/touch_radio.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QTabBar>

#include <cmath>

namespace {
constexpr int kWarning = 48;
constexpr int kOkCancel = 0x31;
// The flash length handed to SetFlash, next to the period between flashes.
constexpr int32_t kFlashDurationMs = 4;
// The two modes of Measure: a counted flash sequence or a steady background level.
constexpr int kFlash = 0;
constexpr int kSteady = 1;
const QString kTimedOut = QStringLiteral("Calibration timed out");
}  // namespace

double TIL1700Form::MeterReading() {
    const QString text = meter_->Reading();
    // After a cancel the text is neither shown nor parsed, so a cancelled run ends without a meter
    // error.
    if (runState_.IsCancelled()) return 0;
    if (progress_) progress_->SetLastReading(text);
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Text that is not a number, or parses to infinity or NaN, raises EMeter.
    if (!ok || !std::isfinite(v)) throw EMeter(QStringLiteral("Il1700 meter display returned rubbish data"));
    return v;
}

void TIL1700Form::LevelsOff() {
    // All four background levels at zero.
    console_->SetBackgroundLevels(head_, false, 0, 0, 0, 0);
    console_->Command8(head_, 1);
}

// Writes the per-flash change in the meter reading into value and stimulator parameter 25 into
// count, and returns false if the run was cancelled, leaving value untouched.
bool TIL1700Form::Measure(int mode, bool xenon, int32_t& count, double& value, const int32_t levelsIn[4],
                          int32_t frequency, int32_t flashes, int strength) {
    TIOCARD& io = *console_;
    const int head = head_;
    // Integer division: 50 Hz gives 20 ms and 3 Hz gives 333 ms; a frequency of 0 or below gives 5
    // ms.
    const int32_t period = frequency <= 0 ? 5 : 1000 / frequency;
    double levels[4];
    // Levels go to the console as fractions of 64000; 32000 becomes 0.5.
    for (int i = 0; i < 4; ++i) levels[i] = levelsIn[i] / 64000.0;
    double xenonLevel = 0;
    int32_t xenonCode = 0;
    if (xenon) {
        // The tube's series by the level set: red LO cap, green HI cap, blue
        // time; bright with 4 added, and an explicit tube selection.
        for (int i = 0; i < 3; ++i) {
            // Example: levelsIn {0, 5000, 0, 0} at strength 0 gives code 2 + 4 = 6, then 0x26, at
            // level 5000 / 64000; the LED levels are then zeroed so that only the tube fires.
            if (levelsIn[i] == 0) continue;
            xenonLevel = levels[i];
            xenonCode = i + 1;
            break;
        }
        if (strength == 0) xenonCode += 4;
        xenonCode |= 0x20;
        std::fill(levels, levels + 4, 0.0);
    }
    // Any strength other than 0 runs with the dim ring.
    const bool dimRing = strength != 0;
    double before = 0;
    if (mode == kFlash) {
        if (progress_) progress_->SetItem(7, flashes);
        io.SetBackgroundLevels(head, true, 0, 0, 0, 0);
        io.Command8(head, 1);
        meter_->CheckFactors();
        // In flash mode the reading before is taken with the backgrounds off, then the sequence is
        // loaded and started.
        before = MeterReading();
        io.SetFlash(head, dimRing, levels[0], levels[1], levels[2], levels[3], xenonLevel, kFlashDurationMs, period,
                    flashes, 0, 1, xenonCode, 1);
        io.Command8(head, 2);
    } else {
        if (progress_) progress_->SetItem(7, 0);
        io.Command8High(head, 3);
        // In steady mode the meter is rezeroed and read before the levels are set; flashes is
        // forced to 1 so the difference is not divided.
        meter_->Rezero();
        before = MeterReading();
        io.SetBackgroundLevels(head, dimRing, levels[0], levels[1], levels[2], levels[3]);
        io.Command8(head, 1);
        flashes = 1;
    }
    io.RequestStatus(true);
    if (mode == kFlash) {
        // A sequence that has not ended well after its last flash will not.
        const int64_t deadline = TickCount() + static_cast<int64_t>(std::max(flashes, 0)) * period + 2000;
        // Polls while flag 24 is set, showing parameter 26 as progress; processing events keeps
        // the cancel control working during the wait.
        while (!runState_.IsCancelled() && io.GetStimulatorFlag(head, 24)) {
            if (progress_) progress_->SetItem(7, io.GetStimulatorParam(head, 26));
            QCoreApplication::processEvents();
            if (TickCount() > deadline) {
                io.Command8High(head, 3);
                throw ETAMRIXERROR(kTimedOut);
            }
            io.RequestStatus(false);
        }
    }
    if (progress_) progress_->SetProgress(progress_->GetProgress() + 1);
    count = io.GetStimulatorParam(head, 25);
    // A 2000 ms wait before the reading after, skipped once cancelled.
    if (!runState_.IsCancelled()) WaitProcessing(2000, runState_);
    meter_->EndMeasurement();
    LevelsOff();
    const double after = runState_.IsCancelled() ? 0 : MeterReading();
    if (runState_.IsCancelled()) {
        io.Command8High(head, 3);
        return false;
    }
    LevelsOff();
    // Example: 0.1 before, 2.1 after and 10 flashes give 0.2 per flash.
    value = (after - before) / std::max(flashes, 1);
    // Read again after the wait, overwriting the value taken right after the sequence.
    count = io.GetStimulatorParam(head, 25);
    return true;
}

void TIL1700Form::RunTest(int visionMode, bool barrelOff, bool xenon) {
    TIOCARD& io = *console_;
    runState_.Value = TCalibrationRunState::Running;
    io.Command2(head_, 0xFFFF, 0);
    io.Command24(0);
    ShowStatus();
    const QString title = (visionMode == 0 ? QStringLiteral("PHOTOPIC") : QStringLiteral("SCOTOPIC")) + QStringLiteral(" TEST");
    // Declining returns before any measurement or meter is created.
    if (ShowMessageBox(title,
                       QStringLiteral("Make sure Ganzfeld head is covered, the IL1700 factor is correct for the "
                                      "photometer head plugged in, and the 5V bias is selected"),
                       kOkCancel) != 1)
        return;

    std::vector<int32_t> steps;
    // Indexed by strength 0..2; a xenon run uses only the first two.
    bool selected[3] = {};
    const bool dome = data_->StimulatorType == kHardwareAuravault;
    int colours = 3;
    bool full = true;
    if (xenon) {
        selected[0] = XenonBrightRadio->GetDown();
        selected[1] = XenonDimRadio->GetDown();
    } else {
        selected[0] = BrightRadio->GetDown();
        selected[1] = DimRadio->GetDown();
        selected[2] = LowRadio->GetDown();
        full = LEDTestRadio->GetDown();
        // Four LED colours on kHardwareAuravault, otherwise three; a xenon run keeps three, one
        // per tube series.
        colours = dome ? 4 : 3;
    }
    auto range = [&](int strength) -> TLEDRange& {
        // Example: an LED range at strength 1 in vision mode 1 is 0 + 2 + 1 = 3.
        return data_->Range((xenon ? rkXenonBrightPhotopic : 0) + 2 * strength + visionMode);
    };
    auto showLevels = [this](const int32_t levels[4]) {
        for (int i = 0; i < 4; ++i) progress_->SetItem(3 + i, levels[i]);
    };
    auto selectRange = [&](int strength) -> TLEDRange& {
        // Strength 2 sends 1, any other strength sends 0.
        io.Command25(head_, strength == 2 ? 1 : 0);
        TLEDRange& r = range(strength);
        r.ScalingActive = barrelOff;
        progress_->SetItem(1, strength);
        return r;
    };

    try {
        meter_ = std::make_unique<TMETER>(data_->MeterPort, runState_);
        // One step for the zero, and per selected range either ClockSteps readings per xenon
        // series or one full-drive reading per colour plus, in full mode, both sets' steps per
        // colour. Example: 3 colours, 10 and 5 steps, full mode, gives 3 + 45 = 48 per range.
        int total = 1;
        for (int b = 0; b < 3; ++b) {
            if (!selected[b]) continue;
            const TLEDRange& r = range(b);
            if (xenon)
                total += r.ClockSteps * kXenonSeries;
            else
                total += colours + (full ? (r.ClockSteps + r.BackgroundClockSteps) * colours : 0);
        }
        progress_ = new TEntryForm(this);
        progress_->SetStateCell(&runState_);
        progress_->SetProgressMax(total);
        if (xenon) progress_->UseXenonLabels();
        progress_->show();
        progress_->SetItem(2, visionMode);

        // Run as a lambda so any early return falls through to the cleanup below, while errors are
        // caught around it.
        [&] {
            // The zero: nothing lit.
            const int32_t dark[4] = {};
            int32_t count = 0;
            double zero = 0;
            progress_->SetItem(0, 2);
            const bool measured = Measure(kSteady, false, count, zero, dark, 0, 0, 0);
            // With barrelOff the zero is divided by 600 before the limit check.
            if (barrelOff) zero /= 600;
            // A cancel or failed zero returns before the limit is checked.
            if (!measured || runState_.IsCancelled()) return;
            if (std::fabs(zero) > 0.1) {
                ShowMessageBox(QString(),
                               QStringLiteral("Zero value (") + FormatFixed(zero, 3) +
                                   QStringLiteral(") is outside (0.1) limits. Make sure no light is entering the Ganzfeld"),
                               kWarning);
                return;
            }

            if (!xenon) {
                // Each LED at full drive, low range first.
                for (int b = 2; b >= 0; --b) {
                    if (!selected[b]) continue;
                    TLEDRange& r = selectRange(b);
                    progress_->SetItem(0, 0);
                    for (int i = 0; i < colours; ++i) {
                        // The series is cleared so the full-drive reading starts it afresh.
                        r.ClearSeries(0, i);
                        int32_t levels[4] = {};
                        levels[i] = kFullDrive;
                        showLevels(levels);
                        double value = 0;
                        if (!Measure(kFlash, false, count, value, levels, r.Frequency, r.Flashes, b)) return;
                        r.Counts[i] = count;
                        r.FlashSeries[static_cast<size_t>(i)].AddReading({kFullDrive, count, 0, value});
                        // Example: a value of 0.02 with DurationMs 4 stores 0.02 * 1000 / 4 = 5.
                        r.SetFlash(i, value * 1000 / r.DurationMs);
                    }
                }
            }

            if (xenon || full) {
                for (int b = 0; b < 3; ++b) {
                    if (!selected[b]) continue;
                    TLEDRange& r = selectRange(b);
                    // A xenon run measures only the flash set; an LED run measures flash then
                    // background.
                    for (int set = 0; set < (xenon ? 1 : 2); ++set) {
                        progress_->SetItem(0, set);
                        const int32_t max = set == 0 ? r.MaxClocks : r.BackgroundMaxClocks;
                        MakeSteps(max, set == 0 ? r.ClockSteps : r.BackgroundClockSteps, steps);
                        for (int i = 0; i < colours; ++i) {
                            // A xenon series is measured anew, unscaled.
                            if (xenon) r.ClearSeries(0, i);
                            auto& series = (set == 0 ? r.FlashSeries : r.BackgroundSeries)[static_cast<size_t>(i)];
                            // Declared per colour, so only the current colour is lit at each step.
                            int32_t levels[4] = {};
                            for (const int32_t s : steps) {
                                TReading reading;
                                reading.Clocks = ExpSpacing(max, s, xenon, r.ClockExpConstant);
                                const int32_t flashes =
                                    xenon ? ExpFlashes(s, r.Flashes, r.MaxFlashes, true, r.FlashExpConstant) : r.Flashes;
                                levels[i] = reading.Clocks;
                                showLevels(levels);
                                // A step below 1 clock is not measured but still counts toward
                                // progress, and its reading is still added to the series.
                                if (reading.Clocks < 1) {
                                    progress_->SetProgress(progress_->GetProgress() + 1);
                                } else if (!Measure(set == 0 ? kFlash : kSteady, xenon, reading.Count, reading.Value, levels,
                                                    r.Frequency, flashes, b)) {
                                    return;
                                }
                                series.AddReading(reading);
                            }
                            if (set == 0) {
                                // The fit bounds start at the first lit value and the value at
                                // full drive; these are the bounds the xenon markers later move.
                                series.FitMin = series.FirstLitValue();
                                series.FitMax = series.ValueAtClocks(kFullDrive);
                                series.Fit();
                            }
                        }
                    }
                }
            }
            // Scaling is applied only when every step above has finished, not after a cancel or an
            // early return.
            for (int b = 0; b < 3; ++b)
                if (selected[b]) range(b).ApplyScaling();
        }();
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
    } catch (const EComPort& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
    }
    // Runs after success, an early return or a caught error; progress_ is nulled because Measure
    // and MeterReading test it.
    meter_.reset();
    delete progress_;
    progress_ = nullptr;
    steps.clear();
    ShowStatus();
    // The screen shows its range in the run's vision mode.
    visionMode_ = visionMode;
    for (QTabBar* tabs : {ResultsTabControl, XenonTabControl}) {
        // Signals are blocked so switching tabs fires no handlers; the screen is redrawn once
        // below.
        const QSignalBlocker block(tabs);
        tabs->setCurrentIndex(visionMode);
    }
    LedNotebook->setCurrentIndex(0);
    XenonNotebook->setCurrentIndex(0);
    Guarded([this] {
        ShowRange(CurrentRange());
        SyncResults(CurrentRange());
    });
}
