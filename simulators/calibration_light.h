#pragma once

#include "simulators/head_light_model.h"
#include "simulators/simulated_head.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>

// What a photometer in front of a head sees while the head is calibrated:
// the LEDs' output against drive in each range and vision mode, and the
// xenon tube's flash energy against drive for each of its series. Drives
// are fractions 0..1 of full drive; the heads resolve them to the 64000
// clocks of full drive that the calibration works in.
struct TLightCurves {
    // Scotopic luminance (cd/m2) of each LED at full drive, per range; the
    // photopic one is the head's light model's.
    double ledScotopic[kLightRanges][kLedColours];
    // Below this drive an LED stays dark; above it its output rises in a
    // straight line to full output at full drive.
    double ledThreshold;
    // The xenon tube, bright (0) and dim (1) range, series LO-ADC, HI-ADC and
    // time: the drive (clocks) that gives a photopic flash energy E
    // (cd.s/m2) is c0 + c1 E + c2 E^2 + c3 E^3. Below c0 the tube does not
    // fire.
    double xenonCurve[2][3][4];
    // Scotopic flash energy of the tube against photopic.
    double xenonScotopic;
};

// The curves of a head of hardware kind 5, 6 or 7 (others: no light).
TLightCurves DefaultLightCurves(int kind);

// Luminance (cd/m2) of one LED at `fraction` of full drive in `range`
// (lrBright, lrDim, lrLow), photopic (0) or scotopic (1), drift included.
double LedOutput(const THeadLightModel& model, const TLightCurves& curves, int range, int colour, double fraction,
                 int visionMode);
// The drive (clocks) an LED needs for a flash energy over `onMs` - the
// known straight line the calibration finds: c0 + c1 E.
void LedClocksLine(const THeadLightModel& model, const TLightCurves& curves, int range, int colour, int onMs,
                   int visionMode, double coefficients[2]);
// Flash energy (cd.s/m2) of the tube at `fraction` of full drive.
double XenonEnergy(const TLightCurves& curves, bool bright, int series, double fraction, int visionMode);
// The drive (clocks) the tube needs for a flash energy: the known curve,
// coefficients lowest power first.
void XenonClocksCurve(const TLightCurves& curves, bool bright, int series, int visionMode, double coefficients[4]);
// Energy of one flash as the head was told to give it: the LEDs in `range`
// for the flash's on time and, with an explicit tube selection in the flag
// word (series code in bits 0-1, bit 2 the bright range), the tube.
double FlashEnergy(const THeadLightModel& model, const TLightCurves& curves, const TSimulatedHead::Flash& flash,
                   int range, int visionMode);
// Steady luminance of LEDs at `levels` in `range`.
double SteadyView(const THeadLightModel& model, const TLightCurves& curves, int range, const double levels[kLedColours],
                  int visionMode);

// The IL1700's view of the two heads: it integrates the energy of every
// flash fired since it was last zeroed, adds the light coming in from
// outside (ambient, cd/m2) over that time, and shows steady light while it
// is lit and held afterwards. The station keeps it up to date as commands
// arrive; all times are of the tick clock.
class TLightMeterView {
public:
    // 0 the photopic detector head, 1 the scotopic one.
    int visionMode = 0;
    double ambient = 0;
    std::array<TLightCurves, 2> curves{DefaultLightCurves(0), DefaultLightCurves(0)};
    // Answers given before the light is read again (rubbish, a factor
    // display...), one per reading.
    QList<QByteArray> injected;

    // Around every console command: before it the runs going on are
    // counted up, after it a run just started is taken on.
    void Before(const std::array<TSimulatedHead, 2>& heads, int64_t now);
    void After(const std::array<TSimulatedHead, 2>& heads, int64_t now);
    // The meter's zero ('A').
    void Zero(const std::array<TSimulatedHead, 2>& heads, int64_t now);
    // What the display shows.
    double Reading(const std::array<TSimulatedHead, 2>& heads, int64_t now) const;
    // The answer to a reading request ('0'): a number as the instrument
    // writes it (mantissa, exponent with its sign, no letter), then "!".
    QByteArray ReadingAnswer(const std::array<TSimulatedHead, 2>& heads, int64_t now);

private:
    struct Track {
        int runs = 0;
        double perFlash = 0;
        double banked = 0;   // energy of the runs before the current one
        int64_t fired = 0;   // flashes of the current run at the last look
    };
    double Energy(const std::array<TSimulatedHead, 2>& heads, int64_t now) const;
    double Steady(const std::array<TSimulatedHead, 2>& heads) const;
    std::array<Track, 2> tracks_{};
    double zeroEnergy_ = 0;
    int64_t zeroTime_ = 0;
    double held_ = 0;
};

// The IL1700's number text: "1.234567890123-03".
QByteArray Il1700Number(double value);
