#pragma once

// Fills the module table with the entry functions of the modules that are
// part of this program. Modules not yet part of it stay unbound: their
// modules show as not available in the configuration.
void RegisterProgramModules();
