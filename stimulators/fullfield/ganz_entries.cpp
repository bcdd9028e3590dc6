/*
 * Holds the program's single full-field stimulus server and binds each module name to an entry
 * function. Every entry hands ForwardWithSelection the server, its current selection and a fixed
 * pair of model and hardware type, so the one server answers as whichever module name was called.
 */
#include "stimulators/fullfield/ganz_entries.h"

#include "core/module_registry.h"
#include "core/module_selection.h"
#include "stimulators/fullfield/ganz_module.h"

namespace {
int32_t Forward(TGanzSelection wanted, intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    TDLLGanz& server = GanzServer();
    return ForwardWithSelection(server, server.selection, wanted, user, command, x, y);
}
}  // namespace

TDLLGanz& GanzServer() {
    // A function-local static, built on the first call with thread-safe initialisation and kept
    // until the program ends.
    static TDLLGanz server;
    return server;
}

int32_t GlintroverEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    // A hardware type of 0 makes HardwareStatus accept heads by model rather than requiring an
    // exact type on head 1.
    return Forward({kModelGlintrover, 0}, user, command, x, y);
}

int32_t GlintroverHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward({kModelGlintrover, 5}, user, command, x, y);
}

int32_t LanternwispEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward({kModelLanternwisp, 7}, user, command, x, y);
}

int32_t AuravaultEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward({kModelAuravault, 0}, user, command, x, y);
}

int32_t AuravaultHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward({kModelAuravault, 6}, user, command, x, y);
}

int32_t EogLedsEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward({kModelEogLeds, 0}, user, command, x, y);
}

void RegisterFullFieldModules() {
    const struct {
        const char* name;
        int32_t (*entry)(intptr_t, int32_t, intptr_t, intptr_t);
    } kBindings[] = {
        {"GLINTROVER", GlintroverEntry},
        {"GLINTROVERHARDWARE", GlintroverHardwareEntry},
        {"GLINTROVER1HARDWARE", GlintroverHardwareEntry},
        {"GLINTROVER2HARDWARE", GlintroverHardwareEntry},
        {"LANTERNWISP", LanternwispEntry},
        {"LANTERNWISPHARDWARE", LanternwispEntry},
        {"AURAVAULT", AuravaultEntry},
        {"AURAVAULTHARDWARE", AuravaultHardwareEntry},
        {"EOGLEDS", EogLedsEntry},
    };
    // Names sharing an entry behave the same, and both Lanternwisp names select hardware type 7.
    for (const auto& b : kBindings) RegisterModuleEntry(QString::fromLatin1(b.name), b.entry);
}
