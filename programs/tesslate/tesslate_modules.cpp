#include "programs/tesslate/tesslate_modules.h"

#include "core/module_registry.h"
#include "hardware/hardware_module.h"
#include "stimulators/calibration/full_field_calibration.h"
#include "stimulators/fullfield/ganz_entries.h"
#include "stimulators/pattern/pattern_module.h"
#include "stimulators/trigger/ext_trig_modules.h"

const QStringList& TesslateStimulusModules() {
    static const QStringList names = {QStringLiteral("VSGPATTERN"), QStringLiteral("GLINTROVER"),
                                      QStringLiteral("EXTOUTTRIG"), QStringLiteral("LANTERNWISP"),
                                      QStringLiteral("AURAVAULT")};
    return names;
}

QString TesslateStimulusModule(const QString& name) {
    for (const QString& offered : TesslateStimulusModules())
        if (offered.compare(name, Qt::CaseInsensitive) == 0) return offered;
    return QString();
}

void RegisterTesslateModules() {
    InstallModuleFramework();
    RegisterHardwareModule();
    // The pattern stimulator draws on the software card, which the hardware
    // module starts when the settings switch it on.
    RegisterPatternModule();
    RegisterFullFieldModules();
    // The full-field heads' calibration screen, which "Calibrate" reaches.
    RegisterFullFieldCalibration();
    RegisterTriggerModules();
}
