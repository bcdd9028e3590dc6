#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TIL1700METER;

// The state of a calibration run, shared by the run's waits and the
// progress dialog: 0 while the run proceeds, 2 once Cancel was pressed (1
// "next" and 3 "repeat" exist for the dialog but nothing acts on them).
class TCalibrationRunState {
public:
    enum : int32_t { Running = 0, Next = 1, Cancelled = 2, Repeat = 3 };
    int32_t Value = Running;
    // Cancel was pressed, or a signal asks the program to end: the run
    // stops as at Cancel, at its next step or wait.
    bool IsCancelled() const;
};

// Waits `ms` milliseconds of the tick clock while the user interface keeps
// running; returns early (false) once the run is cancelled.
bool WaitProcessing(int64_t ms, const TCalibrationRunState& state);

// The step plan: `count` drive levels 0, step, 2 step, ... ending at `max`
// (step = max div count). One step gives [max], two [0, max]. Returns the
// count.
int MakeSteps(int32_t max, int32_t count, std::vector<int32_t>& list);
// Maps the linear step s (0..max) onto a plan dense at low drive when
// enabled with k >= 1; otherwise s.
int32_t ExpSpacing(int32_t max, int32_t s, bool enabled, double k);
// Flashes of a step: many at low drive, few at full drive when enabled with
// k >= 1; otherwise minFlashes.
int32_t ExpFlashes(int32_t s, int32_t minFlashes, int32_t maxFlashes, bool enabled, double k);

// The IL1700 photometer of a run, opened on "COM 1" (port 0) or "COM 2" and
// closed when freed. Its waits keep the user interface running and end once
// the run is cancelled.
class TMETER {
public:
    // Raises "IL1700 Controller not detected" when the meter does not open.
    TMETER(int32_t port, const TCalibrationRunState& state);
    ~TMETER();
    TMETER(const TMETER&) = delete;
    TMETER& operator=(const TMETER&) = delete;

    // The meter's reading as text (cd/m2).
    QString Reading();
    void CheckFactors();
    void Rezero();
    // Nothing to do for the IL1700.
    void EndMeasurement() {}

private:
    std::unique_ptr<TIL1700METER> meter_;
};
