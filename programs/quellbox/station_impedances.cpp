/*
 * Seeds simulated electrode impedances per channel and forwards the form's test-load choice to the
 * amplifier.
 */
#include "programs/quellbox/station_impedances.h"

#include "programs/quellbox/ganz_form.h"
#include "simulators/simulated_station.h"

void ConnectSimulatedImpedances(TGanzForm& form, TSimulatedStation& station) {
    TSimulatedAmplifier& amplifier = station.Amplifier();
    for (int c = 0; c < TSimulatedAmplifier::kChannels; ++c)
        amplifier.electrodeOhms[static_cast<size_t>(c)] = {2200.0 + 1100 * c, 3300.0 + 800 * c};
    QObject::connect(&form, &TGanzForm::ImpedanceTestLoad, &form,
                     [&amplifier](int ohms) { amplifier.testLoadOhms = ohms; });
}
