#pragma once

#include "simulators/head_light_model.h"

#include <cstdint>

// One stimulator connector's head as the console runs it: background levels
// wait after command 4 until command 8 starts them; a flash set by command 5
// runs with command 8 code 2 (a measurement run) or 3 (a flash run). While a
// run lasts the head's flag 24 is up; parameter 26 (flashes still to come)
// counts down by one each period on the tick clock, and parameter 25 is the
// light-sensor count of the run's flashes so far. A stop (command 8 with bit
// 15) ends the run; stop code 255 also puts the background out. Command 18
// lights the dark adaptometer. What the IL1700 sees of the head comes from
// the light model: the steady light now, and the energy of every flash
// fired so far (FlashEnergy), from which the meter takes what came after its
// last zero.
class TSimulatedHead {
public:
    THeadLightModel model = DefaultLightModel(0);

    // Command 4: range word and the four levels (0..1).
    void SetBackground(int range, const double levels[kLedColours]);
    // Command 5, with the levels and the xenon drive as fractions.
    struct Flash {
        int range = 0;
        double levels[kLedColours] = {};
        double xenon = 0;
        int32_t onMs = 0;
        int32_t periodMs = 0;
        int32_t code = 0;
        int32_t cycles = 0;  // 0 continuous
        int32_t mode = 0;
        int32_t source = 0;
        int32_t flags = 0;
    };
    void SetFlash(const Flash& flash) { pending_ = flash; }
    // Command 25: the dim ring's low range on or off.
    void SetLowRange(bool on) { lowRange_ = on; }
    // Command 18: the adaptometer lights of `lightBits` (1, 2, 4, 8) at
    // `level` (64000 lights one fully, 0 puts it out).
    void SetAdaptationLight(int32_t lightBits, int32_t level);
    // Command 8 with `mode` at `now` (milliseconds of the tick clock). Modes
    // 4 and 12 (the console test program's) and 5 and 13 (an EOG test's run)
    // start the EOG LED cycle (12 and 13 with the buzzer); a stop with code 4
    // or 255 ends it.
    void Command8(uint32_t mode, int64_t now);

    // The head's other outputs as the console last set them.
    struct Outputs {
        uint32_t ledBits = 0;  // command 2: fixation or EOG LED bits
        int32_t ledIntensity = 0;
        uint32_t adaptationBits = 0;  // command 18
        int32_t adaptationLevel = 0;
        int32_t sound = 0;  // command 9: the last sound value
        int sounds = 0;     // and how many were given
        bool eogCycle = false;
        bool eogBuzzer = false;
        // The head's status word: bit 2 the tube is not charged; on the
        // Auravault bit 0 lock off (command 3 toggles it), bit 2 the 250 V
        // supply low, bit 3 the 295 V supply low.
        uint32_t statusBits = 0;
    };
    Outputs outputs;

    // The head's status words at `now`.
    bool Running(int64_t now) const;
    int32_t FlashesToCome(int64_t now) const;
    uint32_t SensorCount(int64_t now) const;

    // What the head shows now (the meter's view): the steady levels lit and
    // their range, and the flash last set.
    bool BackgroundOn() const { return lit_; }
    int BackgroundRange() const { return ActualRange(steadyRange_); }
    const double* BackgroundLevels() const { return steady_; }
    double SteadyLuminanceNow() const;
    const Flash& LastFlash() const { return pending_; }
    // The photopic energy (cd.s/m2) of one flash of the flash last set.
    double FlashPhotopicEnergy() const;
    // The adaptometer lights (fractions of level 64000, bit order 1, 2, 4, 8).
    const double* AdaptometerLevels() const { return adaptometer_; }
    // What the IL1700 reads through `setup` of the steady light now (LEDs
    // lit and adaptometer), without its dark reading.
    double SteadyMeterReadingNow(int setup) const;
    // What the IL1700 integrates through `setup` of every flash fired up to
    // `now` since the head was made.
    double FlashEnergy(int setup, int64_t now) const;
    // Runs started so far.
    int Runs() const { return runs_; }

private:
    int ActualRange(int rangeWord) const;
    // Periods of the run completed by `now`, held to the run's flashes.
    int64_t PeriodsDone(int64_t now) const;
    // Flashes of the run fired by `now` (one at the start of each period).
    int64_t FlashesFired(int64_t now) const;
    // Adds the flashes the run fired by `now` to the energy of runs past.
    void CloseRun(int64_t now);

    Flash pending_;
    double background_[kLedColours] = {};
    int backgroundRange_ = 0;
    double steady_[kLedColours] = {};
    int steadyRange_ = 0;
    bool lit_ = false;
    bool lowRange_ = false;
    double adaptometer_[kAdaptometerLights] = {};

    bool running_ = false;
    int64_t start_ = 0;
    int64_t period_ = 1;
    int32_t cycles_ = 0;
    int64_t perFlash_ = 0;
    // The flash of the run whose energy is not yet in pastEnergy_.
    bool runOpen_ = false;
    Flash runFlash_;
    int runRange_ = 0;
    double pastEnergy_[kMeterSetups] = {};
    uint32_t stoppedCount_ = 0;
    int64_t stoppedPeriods_ = 0;
    int runs_ = 0;
};
