/*
 * Turns one database service call from a module into a call on a TDatabaseServices object: the
 * command picks the service, the user value narrowed to 32 bits is the record kind for services 2
 * and 3, and X and Y carry key texts, field indexes or transfer buffer addresses.
 */
#include "core/database_services.h"

#include "core/host_command.h"
#include "core/host_text.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"

namespace {
TTRANSFERBUFFER* BufferAt(intptr_t argument) {
    // A zero address stops the call with an error instead of handing the services a null buffer.
    if (argument == 0) throw ETAMRIXERROR(QStringLiteral("Database service called without its transfer buffer"));
    return reinterpret_cast<TTRANSFERBUFFER*>(argument);
}
}  // namespace

int32_t RelayDatabaseService(TDatabaseServices& services, intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    const auto kind = static_cast<int32_t>(user);
    switch (command) {
        case DbCompatibleTests: return services.GetCompatibleTests(BufferAt(y));
        case DbReadRecord: return services.ReadRecord(HostTextAt(x), kind, BufferAt(y));
        case DbSaveRecord: return services.SaveRecord(BufferAt(x), kind);
        case DbSubjectField: {
            QString text;
            services.GetSubjectField(static_cast<int32_t>(x), text);
            SetHostTextAt(y, text);
            return 0;
        }
        case DbMatchingNormal: return services.FindMatchingNormal(BufferAt(y));
        default: return 0;
    }
}

TModuleEntry MakeDatabaseCallback(TDatabaseServices& services) {
    return [&services](intptr_t user, int32_t command, intptr_t x, intptr_t y) {
        return RelayDatabaseService(services, user, command, x, y);
    };
}
