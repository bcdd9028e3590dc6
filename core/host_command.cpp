/*
 * Routes every call that modules make to the host by its handle: a handle of 0 or above reaches
 * the entry of the registry module at that index, the host-service handle reaches HostService, and
 * the database handle reaches the registry's database callback. HostService answers text, option,
 * integer and module queries from the registry. It forwards hardware requests to the hardware
 * module's entry under that entry's own command codes. Address arguments that a service cannot do
 * without raise ETAMRIXERROR when they are 0.
 */
#include "core/host_command.h"

#include "core/host_text.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"

namespace {
// An address argument that the service cannot do without.
template <typename T>
T* Required(intptr_t argument, const char* what) {
    // The message names the missing argument.
    if (argument == 0)
        throw ETAMRIXERROR(QStringLiteral("Host service called without its ") + QString::fromLatin1(what));
    return reinterpret_cast<T*>(argument);
}

TModule* ModuleAt(TGlobal& registry, intptr_t indexArgument) {
    // The argument is the address of the index, not the index itself.
    return registry.Module(*Required<const int32_t>(indexArgument, "module index"));
}

// Forwards to the hardware module's entry; 0 when there is no hardware module
// or it has no entry function.
int32_t Hardware(TGlobal* registry, int32_t command, intptr_t x, intptr_t y) {
    TModule* hardware = registry ? registry->HardwareModule() : nullptr;
    if (!hardware) return 0;
    // An entry that has not been bound yet is bound on first use.
    if (!hardware->Entry()) hardware->BindEntry();
    const TModuleEntry entry = hardware->Entry();
    // The hardware entry always gets user value 0.
    return entry ? entry(0, command, x, y) : 0;
}

int32_t HostService(int32_t command, intptr_t x, intptr_t y) {
    TGlobal* registry = TGlobal::Instance();
    switch (command) {
        case HostGetText: {
            // Without a registry the caller still gets an empty text, not whatever the text held
            // before.
            if (!registry) {
                SetHostTextAt(y, QString());
                return 0;
            }
            QString text;
            // -5 gives the "System Colors" line of the global module's parameters, or an empty
            // text when there is no global module.
            if (x == -5) {
                if (const TModule* global = registry->GlobalModule())
                    text = global->Parameters().FindLine(QStringLiteral("System Colors"));
            } else if (x == -4 || x == -3) {
                const TModule* module = registry->FindModule(HostTextAt(y));
                if (module) text = module->GetKey(x == -4 ? TModule::KeyDescription : TModule::KeyIconFile);
            } else if (x >= INT32_MIN && x <= INT32_MAX) {
                text = registry->GetString(static_cast<int>(x));
            }
            SetHostTextAt(y, text);
            return 0;
        }
        case HostGetOption: {
            const int32_t index = *Required<const int32_t>(x, "option index");
            return registry && registry->GetOption(index) ? 1 : 0;
        }
        case HostGetInteger: {
            const int32_t index = *Required<const int32_t>(x, "integer index");
            return registry ? registry->GetInteger(index) : 0;
        }
        case HostFindModule: {
            int32_t* handle = Required<int32_t>(y, "handle field");
            *handle = registry ? registry->IndexOfModule(HostTextAt(x)) : -1;
            return 0;
        }
        case HostOpenModule:
            if (registry) registry->OpenModule(ModuleAt(*registry, x), y);
            return 0;
        case HostCloseModule:
            if (registry) registry->CloseModule(ModuleAt(*registry, x));
            return 0;
        // Host codes map to hardware codes: status -1, key 1, beep 0, pattern file 2, channel
        // count 3, console port 4, text 5.
        case HostHardwareStatus: return Hardware(registry, -1, x, y);
        case HostReadButtonKey: return Hardware(registry, 1, x, y);
        // The answers for beep, pattern file and text are dropped; the caller always gets 0.
        case HostButtonBeep: Hardware(registry, 0, x, y); return 0;
        case HostPatternFile: Hardware(registry, 2, 0, y); return 0;
        case HostChannelCount: return Hardware(registry, 3, 0, 0);
        case HostModuleParameters: {
            const TModule* module = registry ? registry->FindModule(HostTextAt(x)) : nullptr;
            // An unknown module leaves the transfer buffer untouched and gives 0.
            if (!module) return 0;
            module->Parameters().SaveToBuffer(Required<TTRANSFERBUFFER>(y, "transfer buffer"));
            return 1;
        }
        case HostConsolePort: return Hardware(registry, 4, 0, 0);
        case HostSetOption:
            // Any nonzero y sets the option; an x outside 32 bits is ignored.
            if (registry && x >= INT32_MIN && x <= INT32_MAX) registry->SetOption(static_cast<int>(x), y != 0);
            return 0;
        case HostButtonText: Hardware(registry, 5, x, y); return 0;
        case HostSystemInfo:
            TGlobal::GetSystemInfo(Required<TTRANSFERBUFFER>(y, "transfer buffer"));
            return 0;
        default: return 0;
    }
}
}  // namespace

int32_t GLOBALCommand(int32_t handle, intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    // Handles of 0 and above are indices into the registry's modules.
    if (handle >= 0) {
        TGlobal* registry = TGlobal::Instance();
        if (!registry) throw ETAMRIXERROR(QStringLiteral("Module requested to be read does not exist"));
        TModule* module = registry->Module(handle);
        // A copy: the command may reach the registry again and change the module.
        const TModuleEntry entry = module->Entry();
        // A module without an entry function raises an error.
        if (!entry)
            throw ETAMRIXERROR(QStringLiteral("MODULE ") + module->Name() +
                               QStringLiteral(" is not enabled or registered with the current program"));
        return entry(user, command, x, y);
    }
    if (handle == HostServiceHandle) return HostService(command, x, y);
    if (handle == DatabaseServiceHandle) {
        TGlobal* registry = TGlobal::Instance();
        // Without a database callback, every database service answers 0.
        if (!registry || !registry->DatabaseCallback()) return 0;
        const TModuleEntry callback = registry->DatabaseCallback();
        return callback(user, command, x, y);
    }
    // Any other negative handle is answered with 0.
    return 0;
}
