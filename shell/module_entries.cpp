#include "shell/module_entries.h"

#include "core/module_registry.h"
#include "hardware/hardware_module.h"
#include "screens/test_method_module.h"
#include "stimulators/fullfield/ganz_entries.h"
#include "stimulators/pattern/pattern_module.h"
#include "stimulators/trigger/ext_trig_modules.h"

void RegisterProgramModules() {
    // Each module server that is part of the program binds its entry here;
    // modules not yet part of it stay unbound and show as not available.
    RegisterHardwareModule();
    RegisterFullFieldModules();
    RegisterTriggerModules();
    // The pattern stimulator's three names; it draws on the software card,
    // which the hardware module starts when the settings load.
    RegisterPatternModule();
    // The test-method module: the VEP/ERG names and the EOG name.
    for (const char* name : {"VEPERG", "ERGTEST", "VEPTEST"}) RegisterModuleEntry(QString::fromLatin1(name), &VepErgEntry);
    RegisterModuleEntry(QStringLiteral("EOGTEST"), &EogEntry);
}
