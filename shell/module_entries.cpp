#include "shell/module_entries.h"

#include "hardware/hardware_module.h"
#include "stimulators/pattern/pattern_module.h"

void RegisterProgramModules() {
    // Each module server that is part of the program binds its entry here;
    // modules not yet part of it stay unbound and show as not available.
    RegisterHardwareModule();
    // The pattern stimulator's three names; it draws on the software card,
    // which the hardware module starts when the settings load.
    RegisterPatternModule();
}
