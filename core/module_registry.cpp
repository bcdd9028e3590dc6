/*
 * Keeps a fixed table of module names, compared without regard to case, each with an entry slot
 * that RegisterModuleEntry fills. InstallModuleFramework hands the lookup and the open and close
 * handlers to the settings registry. Opening and closing keep a count per module. Only the first
 * open checks the version (unless the load mode is internal) and sends initialise with the
 * parameters in a transfer buffer. Only the last close sends shut-down.
 */
#include "core/module_registry.h"

#include "core/host_command.h"
#include "core/message_hook.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"

#include <memory>
#include <vector>

namespace {
struct EntrySlot {
    QString name;
    TModuleEntry entry;
};

// Built once, on the first call, as a function-local static. Its order is the order of the names
// here and never changes. Every slot starts empty.
std::vector<EntrySlot>& EntryTable() {
    static std::vector<EntrySlot> table = [] {
        std::vector<EntrySlot> names;
        for (const char* name : {"HARDWARE", "VSGPATTERN", "VSGPATTERNHARDWARE", "QVTPATTERNHARDWARE", "GLINTROVER",
                                 "GLINTROVERHARDWARE", "GLINTROVER1HARDWARE", "GLINTROVER2HARDWARE", "AURAVAULT",
                                 "AURAVAULTHARDWARE", "LANTERNWISP", "LANTERNWISPHARDWARE", "EOGLEDS", "EXTOUTTRIG",
                                 "EXTINTRIG", "VEPERG", "ERGTEST", "VEPTEST", "EOGTEST"})
            names.push_back({QString::fromLatin1(name), TModuleEntry()});
        return names;
    }();
    return table;
}

// Linear search that returns the first match without regard to case. It returns null for a name
// outside the table, which is why RegisterModuleEntry then returns false.
EntrySlot* FindSlot(const QString& name) {
    for (EntrySlot& slot : EntryTable())
        if (slot.name.compare(name, Qt::CaseInsensitive) == 0) return &slot;
    return nullptr;
}

// Lets the unique_ptr in OpenRegisteredModule free the buffer through FreeTransferBuffer even when
// SaveToBuffer or the entry throws.
struct TransferBufferDeleter {
    void operator()(TTRANSFERBUFFER* buffer) const { FreeTransferBuffer(buffer); }
};
}  // namespace

QStringList ModuleEntryNames() {
    QStringList names;
    for (const EntrySlot& slot : EntryTable()) names.append(slot.name);
    return names;
}

bool RegisterModuleEntry(const QString& name, TModuleEntry entry) {
    EntrySlot* slot = FindSlot(name);
    if (!slot) return false;
    slot->entry = std::move(entry);
    return true;
}

void ClearModuleEntries() {
    for (EntrySlot& slot : EntryTable()) slot.entry = TModuleEntry();
}

TModuleEntry FindModuleEntry(const QString& name) {
    const EntrySlot* slot = FindSlot(name);
    return slot ? slot->entry : TModuleEntry();
}

void InstallModuleFramework() {
    SetModuleBinder(&FindModuleEntry);
    SetModuleOpenHandlers(&OpenRegisteredModule, &CloseRegisteredModule);
}

void OpenRegisteredModule(TGlobal&, TModule& module, intptr_t user) {
    if (!module.IsAvailable()) return;
    const int mode = module.GetLoadMode();
    if (mode == TModule::LoadNone) return;
    if (module.OpenCount() == 0) {
        // A copy: the module may be reached again from inside its own commands.
        const TModuleEntry entry = module.Entry();
        if (mode != TModule::LoadInternal) {
            // Only the upper 16 bits are compared; for example 0x01000003 shifts to 0x0100. A
            // mismatch throws before the open count grows, so the module stays closed.
            const int32_t version = entry(0, CmdVersion, 0, 0);
            module.SetVersion(version);
            if ((static_cast<uint32_t>(version) >> 16) != ModuleVersionHigh)
                throw ETAMRIXERROR(QStringLiteral("Module ") + module.Name() + QStringLiteral(" in library ") +
                                   module.GetKey(TModule::KeyDllFile) + QStringLiteral(".DLL version is out of date"));
        }
        // A fresh buffer on each first open, freed when this block ends.
        std::unique_ptr<TTRANSFERBUFFER, TransferBufferDeleter> buffer(AllocTransferBuffer());
        module.Parameters().SaveToBuffer(buffer.get());
        entry(user, CmdInitialise, reinterpret_cast<intptr_t>(buffer.get()), reinterpret_cast<intptr_t>(&GLOBALCommand));
    }
    // Later opens only count, so each open must be paired with a close.
    module.SetOpenCount(module.OpenCount() + 1);
}

void CloseRegisteredModule(TGlobal&, TModule& module) {
    if (!module.IsAvailable() || module.GetLoadMode() == TModule::LoadNone) return;
    const int32_t count = module.OpenCount();
    // A close without a matching open does nothing, so the count never drops below 0.
    if (count <= 0) return;
    module.SetOpenCount(count - 1);
    // count holds the value before the decrement, so 1 means this was the last open.
    if (count == 1) {
        const TModuleEntry entry = module.Entry();
        entry(0, CmdShutdown, 0, 0);
    }
}

bool TGlobal::CheckModule(const QString& name) {
    TModule* module = FindModule(name);
    // True only when the module is found and BindEntry succeeds; otherwise a message box reports
    // it and false is returned.
    if (module && module->BindEntry()) return true;
    ShowMessageBox(QStringLiteral("Tamrix"),
                   QStringLiteral("MODULE ") + name + QStringLiteral(" is not enabled or registered with the current program"),
                   48);
    return false;
}
