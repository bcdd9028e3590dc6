/*
 * Models what the IL1700 shows in front of both heads: flash energy summed over the heads since
 * the last zero, ambient light integrated over the same time, and steady light, held once the
 * heads go dark. Look must run while the heads are lit for the hold to capture anything, and Zero
 * resets the baselines.
 */
#include "simulators/light_meter_view.h"

#include <algorithm>

double TLightMeterView::Steady(const std::array<TSimulatedHead, 2>& heads) const {
    double sum = 0;
    // visionMode 1 uses the scotopic set-up; any other value the photopic one.
    for (const TSimulatedHead& head : heads) sum += head.SteadyMeterReadingNow(visionMode == 1 ? 1 : 0);
    return sum;
}

double TLightMeterView::Energy(const std::array<TSimulatedHead, 2>& heads, int mode, int64_t now) const {
    double sum = 0;
    for (const TSimulatedHead& head : heads) sum += head.FlashEnergy(mode, now);
    return sum;
}

void TLightMeterView::Look(const std::array<TSimulatedHead, 2>& heads) {
    const double steady = Steady(heads);
    if (steady > 0) held_ = steady;
}

void TLightMeterView::Zero(const std::array<TSimulatedHead, 2>& heads, int64_t now) {
    // Both detector heads' energies are stored, so changing visionMode after a zero still
    // subtracts the right baseline.
    for (int mode = 0; mode < 2; ++mode) zeroEnergy_[mode] = Energy(heads, mode, now);
    zeroTime_ = now;
    held_ = 0;
}

double TLightMeterView::Reading(const std::array<TSimulatedHead, 2>& heads, int64_t now) const {
    const double steady = Steady(heads);
    // Ambient cd/m2 times seconds since the zero, never negative: 2 cd/m2 over 1500 ms adds 3.
    const double outside = ambient * static_cast<double>(std::max<int64_t>(now - zeroTime_, 0)) / 1000.0;
    const int mode = visionMode == 1 ? 1 : 0;
    return Energy(heads, mode, now) - zeroEnergy_[mode] + outside + (steady > 0 ? steady : held_);
}

QByteArray TLightMeterView::ReadingAnswer(const std::array<TSimulatedHead, 2>& heads, int64_t now) {
    if (!injected.isEmpty()) return injected.takeFirst();
    return Il1700Number(Reading(heads, now)) + '!';
}

QByteArray Il1700Number(double value) {
    // Twelve decimals, then the letter dropped: 1.5e-3 gives "1.500000000000e-03", then
    // "1.500000000000-03".
    QByteArray text = QByteArray::number(value, 'e', 12);
    text.replace('e', QByteArray());
    return text;
}
