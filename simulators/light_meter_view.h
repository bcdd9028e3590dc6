#pragma once

#include "simulators/simulated_head.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>

// The IL1700 in front of the heads as the full-field calibration uses it:
// it integrates the energy of every flash fired since it was last zeroed,
// adds the light coming in from outside (ambient, cd/m2) over that time,
// and shows steady light while it is lit and holds it once the levels go
// off. What it sees of each light is the head's light model through the
// detector head of the vision mode (the photopic or the scotopic filter).
// The station lets it look at the heads around every console command; all
// times are of the tick clock.
class TLightMeterView {
public:
    // 0 the photopic detector head, 1 the scotopic one.
    int visionMode = 0;
    double ambient = 0;
    // Answers given before the light is read again (rubbish, a factor
    // display...), one per reading.
    QList<QByteArray> injected;

    // Takes the steady light shown while the heads are lit.
    void Look(const std::array<TSimulatedHead, 2>& heads);
    // The meter's zero ('A').
    void Zero(const std::array<TSimulatedHead, 2>& heads, int64_t now);
    // What the display shows.
    double Reading(const std::array<TSimulatedHead, 2>& heads, int64_t now) const;
    // The answer to a reading request ('0'): a number as the instrument
    // writes it (mantissa, exponent with its sign, no letter), then "!".
    QByteArray ReadingAnswer(const std::array<TSimulatedHead, 2>& heads, int64_t now);

private:
    double Energy(const std::array<TSimulatedHead, 2>& heads, int mode, int64_t now) const;
    double Steady(const std::array<TSimulatedHead, 2>& heads) const;
    // The energy at the zero through either detector head.
    double zeroEnergy_[2] = {};
    int64_t zeroTime_ = 0;
    double held_ = 0;
};

// The IL1700's number text with every digit the calibration needs:
// "1.234567890123-03".
QByteArray Il1700Number(double value);
