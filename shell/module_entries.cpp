#include "shell/module_entries.h"

void RegisterProgramModules() {
    // No module server is part of the program yet; each one registers its
    // entry here (RegisterModuleEntry) as it comes.
}
