/*
 * Support for a calibration run: a cancel test that also honours termination signals, a wait that
 * keeps the Qt event loop turning, the step plan of drive levels with optional exponential spacing
 * of levels and flash counts, and TMETER, which owns a TIL1700METER and links its abort check to
 * the run's state. The meter's abort hook keeps a pointer to that state, so the state must outlive
 * the TMETER.
 */
#include "stimulators/calibration/calibration_run.h"

#include "core/date_time.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "hardware/com_port_error.h"
#include "hardware/photometer.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <cstdlib>

bool TCalibrationRunState::IsCancelled() const { return Value == Cancelled || TerminationSignal() != 0; }

bool WaitProcessing(int64_t ms, const TCalibrationRunState& state) {
    const int64_t until = TickCount() + ms;
    while (TickCount() < until) {
        QCoreApplication::processEvents();
        if (state.IsCancelled()) return false;
        // Leave the processor to others between looks at the clock.
        QThread::usleep(200);
    }
    return !state.IsCancelled();
}

int MakeSteps(int32_t max, int32_t count, std::vector<int32_t>& list) {
    list.clear();
    const int32_t n = std::abs(count);
    if (n == 0) return 0;
    // Whole-number step: max 64000 with count 3 gives step 21333 and the list 0, 21333, 64000. The
    // last entry is set to max so that rounding never leaves the top short. A negative count acts
    // as its magnitude, and zero gives an empty list.
    const int32_t step = max / n;
    for (int32_t i = 0; i < n; ++i) list.push_back(i == n - 1 ? max : i * step);
    return n;
}

int32_t ExpSpacing(int32_t max, int32_t s, bool enabled, double k) {
    if (!enabled || !(k >= 1) || max == 0) return s;
    // s = 0 maps to 0 and s = max maps to max, with the curve staying low between them. With max
    // 64000, k 4 and s 32000, (1 - e^2)/(1 - e^4) is about 0.119, which gives about 7629.
    const double v = max * (1 - std::exp(k * s / max)) / (1 - std::exp(k));
    return static_cast<int32_t>(RoundHalfEven(v));
}

int32_t ExpFlashes(int32_t s, int32_t minFlashes, int32_t maxFlashes, bool enabled, double k) {
    if (!enabled || !(k >= 1)) return minFlashes;
    // Scaled by the fixed 64000, not by a per-run max. s = 0 gives a share of 1 (maxFlashes) and s
    // = 64000 gives 0 (minFlashes). With k 4, s 32000, min 3 and max 13, the share is about 0.881,
    // and 8.81 + 3 rounds to 12.
    const double share = 1 - (1 - std::exp(k * s / 64000.0)) / (1 - std::exp(k));
    return static_cast<int32_t>(RoundHalfEven(share * (maxFlashes - minFlashes) + minFlashes));
}

// ---- the meter ------------------------------------------------------------------------------------------------

namespace {
const QString kNotDetected = QStringLiteral("IL1700 Controller not detected");
}

TMETER::TMETER(int32_t port, const TCalibrationRunState& state) : meter_(std::make_unique<TIL1700METER>()) {
    meter_->Port = port == 0 ? ptCOM1 : ptCOM2;
    const TCalibrationRunState* run = &state;
    meter_->OnAbortCheck = [run](TIL1700METER* m) {
        QCoreApplication::processEvents();
        m->Abort = run->IsCancelled();
    };
    try {
        meter_->Open();
        if (!meter_->Connected()) throw ETAMRIXERROR(kNotDetected);
    } catch (const std::exception&) {
        meter_->Close();
        throw ETAMRIXERROR(kNotDetected);
    }
}

TMETER::~TMETER() {
    if (meter_) meter_->Close();
}

QString TMETER::Reading() {
    QString text;
    meter_->GetReading(text);
    return text;
}

void TMETER::CheckFactors() { meter_->CheckFactors(); }

void TMETER::Rezero() { meter_->Rezero(); }
