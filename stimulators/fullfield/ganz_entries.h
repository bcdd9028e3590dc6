#pragma once

#include <cstdint>

class TDLLGanz;

// The one full-field stimulus server of the program.
TDLLGanz& GanzServer();

// The entries of the full-field module names. Each selects the model and
// the hardware type its heads must report for the length of the call, then
// forwards to the server's dispatcher.
int32_t GlintroverEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);          // GLINTROVER
int32_t GlintroverHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);  // GLINTROVER[12]HARDWARE
int32_t LanternwispEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);  // LANTERNWISP[HARDWARE]
int32_t AuravaultEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);    // AURAVAULT
int32_t AuravaultHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);  // AURAVAULTHARDWARE
int32_t EogLedsEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);            // EOGLEDS

// Binds the nine module names to their entries (core/module_registry.h).
void RegisterFullFieldModules();
