#pragma once

#include "core/module.h"

#include <QString>
#include <QStringList>

class TGlobal;

// The binding of module names to the entry functions compiled into the
// program. The names form a fixed table, compared without regard to case:
//
//   HARDWARE                                          HardwareEntry
//   VSGPATTERN / VSGPATTERNHARDWARE / QVTPATTERNHARDWARE   pattern stimulus entries
//   GLINTROVER; GLINTROVERHARDWARE, GLINTROVER1HARDWARE, GLINTROVER2HARDWARE
//   AURAVAULT; AURAVAULTHARDWARE; LANTERNWISP, LANTERNWISPHARDWARE; EOGLEDS
//   EXTOUTTRIG; EXTINTRIG
//   VEPERG, ERGTEST, VEPTEST                          VepErgEntry
//   EOGTEST                                           EogEntry
//
// The libraries that hold the modules (hardware, stimulators, screens) live
// above core, so each fills its slots at start-up with RegisterModuleEntry.
// Nothing is ever loaded from a library file: a name outside the table never
// binds, and a name whose slot is still empty does not bind either.

// The names of the table, in binding order.
QStringList ModuleEntryNames();
// Fills the slot of a name of the table; an empty entry empties it again.
// Returns false (and binds nothing) for a name the table does not hold.
bool RegisterModuleEntry(const QString& name, TModuleEntry entry);
// Empties every slot.
void ClearModuleEntries();
// The entry bound to a name; empty when the name is not in the table or its
// slot is empty.
TModuleEntry FindModuleEntry(const QString& name);

// Installs the binder above and the open and close handlers below into the
// settings registry. The program calls it once at start, before the registry
// loads its settings.
void InstallModuleFramework();

// Opening: nothing for a module that is not available or has load mode 0.
// On the first open, unless the load mode is INTERNAL, the version check
// (command -12; upper half of the word not 256 raises ETAMRIXERROR "Module
// <name> in library <DllFile>.DLL version is out of date" and the module stays
// closed), then the initialise command -9 with the parameter list in a fresh
// transfer buffer and GLOBALCommand. Then the open count grows by one.
void OpenRegisteredModule(TGlobal& registry, TModule& module, intptr_t user);
// Closing: nothing for a module that is not available, has load mode 0, or is
// not open (the count never goes below 0); the last close sends the shut-down
// command -10.
void CloseRegisteredModule(TGlobal& registry, TModule& module);
