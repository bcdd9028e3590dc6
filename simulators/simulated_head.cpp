/*
 * Simulates one stimulator head's lights and flash runs on the tick clock in milliseconds.
 * SetBackground and SetFlash only store settings. Command8 lights the stored background and, for
 * modes 2 and 3, opens a run from the stored flash; a stop freezes the run's counts. Run progress
 * is never stepped: it is worked out from now and the run's start, period and cycles. Each closed
 * run's meter energy is folded into pastEnergy_ per setup, so FlashEnergy sums past runs with the
 * open one.
 */
#include "simulators/simulated_head.h"

#include <algorithm>

namespace {
constexpr uint32_t kStopBit = 0x8000;
}  // namespace

// A range word of 0 is bright; any other word picks low or dim by the current command 25 setting,
// read at each call.
int TSimulatedHead::ActualRange(int rangeWord) const {
    if (rangeWord == 0) return lrBright;
    return lowRange_ ? lrLow : lrDim;
}

void TSimulatedHead::SetBackground(int range, const double levels[kLedColours]) {
    // Stored only: these levels light when Command8 next starts with mode 1 to 3.
    backgroundRange_ = range;
    std::copy(levels, levels + kLedColours, background_);
}

void TSimulatedHead::Command8(uint32_t mode, int64_t now) {
    if (mode & kStopBit) {
        const uint32_t code = mode & 0xFF;
        // Only codes 2, 3 and 255 end a run; a stop with no run going changes no counts.
        if (running_ && (code == 255 || code == 3 || code == 2)) {
            CloseRun(now);
            // These are taken while running_ is still true, because once it is false PeriodsDone
            // and SensorCount return these frozen values.
            stoppedPeriods_ = PeriodsDone(now);
            stoppedCount_ = SensorCount(now);
            running_ = false;
            cycles_ = 0;
        }
        if (code == 4 || code == 255) outputs.eogCycle = false;
        if (code == 255) {
            lit_ = false;
            std::fill(steady_, steady_ + kLedColours, 0.0);
        }
        return;
    }
    if (mode == 4 || mode == 12 || mode == 5 || mode == 13) {
        outputs.eogCycle = true;
        outputs.eogBuzzer = mode == 12 || mode == 13;
        return;
    }
    if (mode < 1 || mode > 3) return;
    // Every start lights the background last set.
    std::copy(background_, background_ + kLedColours, steady_);
    steadyRange_ = backgroundRange_;
    lit_ = true;
    if (mode == 1) return;
    // Any run still open has its fired flashes added to pastEnergy_ before runFlash_ is replaced.
    CloseRun(now);
    running_ = true;
    ++runs_;
    start_ = now;
    // A period below one millisecond still takes one.
    period_ = std::max<int64_t>(pending_.periodMs, 1);
    // A negative cycle count becomes 0, a continuous run.
    cycles_ = std::max(pending_.cycles, 0);
    perFlash_ = FlashSensorCount(model, ActualRange(pending_.range), pending_.levels, pending_.xenon, pending_.onMs);
    stoppedCount_ = 0;
    stoppedPeriods_ = 0;
    runOpen_ = true;
    // runFlash_ keeps this run's flash, so a later SetFlash cannot change the energy of flashes
    // already fired.
    runFlash_ = pending_;
    runRange_ = ActualRange(pending_.range);
}

void TSimulatedHead::SetAdaptationLight(int32_t lightBits, int32_t level) {
    // Each set bit sets its light to level / 64000, with a negative level counted as 0: level
    // 32000 gives 0.5.
    for (int a = 0; a < kAdaptometerLights; ++a)
        if (lightBits & (1 << a)) adaptometer_[a] = std::max(level, 0) / 64000.0;
}

int64_t TSimulatedHead::FlashesFired(int64_t now) const {
    // A flash fires at the start of each period, hence the + 1. With period 100 from 0, at 250 two
    // periods are done and three flashes fired; with cycles 2 it is held to 2.
    int64_t flashes = PeriodsDone(now) + 1;
    if (cycles_ > 0) flashes = std::min<int64_t>(flashes, cycles_);
    return flashes;
}

void TSimulatedHead::CloseRun(int64_t now) {
    // A second call adds nothing.
    if (!runOpen_) return;
    const int64_t flashes = FlashesFired(now);
    for (int s = 0; s < kMeterSetups; ++s)
        pastEnergy_[s] += static_cast<double>(flashes) * FlashMeterEnergy(model, s, runRange_, runFlash_.levels,
                                                                          runFlash_.onMs, runFlash_.xenon,
                                                                          runFlash_.flags);
    runOpen_ = false;
}

double TSimulatedHead::FlashEnergy(int setup, int64_t now) const {
    // An out-of-range setup reads the nearest valid one.
    const int s = std::clamp(setup, 0, kMeterSetups - 1);
    double energy = pastEnergy_[s];
    if (runOpen_)
        energy += static_cast<double>(FlashesFired(now)) *
                  FlashMeterEnergy(model, s, runRange_, runFlash_.levels, runFlash_.onMs, runFlash_.xenon, runFlash_.flags);
    return energy;
}

double TSimulatedHead::SteadyMeterReadingNow(int setup) const {
    static const double off[kLedColours] = {};
    return SteadyMeterReading(model, setup, BackgroundRange(), lit_ ? steady_ : off, adaptometer_);
}

int64_t TSimulatedHead::PeriodsDone(int64_t now) const {
    if (!running_) return stoppedPeriods_;
    // Times at or before the start count as no periods; integer division drops the part period.
    const int64_t done = now <= start_ ? 0 : (now - start_) / period_;
    return cycles_ > 0 ? std::min<int64_t>(done, cycles_) : done;
}

bool TSimulatedHead::Running(int64_t now) const {
    if (!running_) return false;
    // Example: with cycles 3 and period 100, PeriodsDone reaches 3 at 300 and the run no longer
    // shows as running.
    return cycles_ == 0 || PeriodsDone(now) < cycles_;
}

int32_t TSimulatedHead::FlashesToCome(int64_t now) const {
    if (!running_ || cycles_ == 0) return 0;
    return static_cast<int32_t>(cycles_ - PeriodsDone(now));
}

uint32_t TSimulatedHead::SensorCount(int64_t now) const {
    if (!running_) return stoppedCount_;
    // The product is taken in 64 bits and then cut to 32.
    return static_cast<uint32_t>(static_cast<uint64_t>(FlashesFired(now)) * static_cast<uint64_t>(perFlash_));
}

double TSimulatedHead::SteadyLuminanceNow() const {
    return lit_ ? SteadyLuminance(model, BackgroundRange(), steady_) : 0.0;
}

double TSimulatedHead::FlashPhotopicEnergy() const {
    // Uses the flash last set, not the open run's, with its range resolved by the current
    // low-range setting.
    return FlashMeterEnergy(model, msPhotopic, ActualRange(pending_.range), pending_.levels, pending_.onMs,
                            pending_.xenon, pending_.flags);
}
