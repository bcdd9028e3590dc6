#pragma once

#include "core/module.h"

#include <QString>
#include <cstdint>

class TTRANSFERBUFFER;

// The five database services that modules reach through the host command
// function with handle -2. The patient database's control center implements
// them; the main screen installs the relay below as the registry's database
// callback (TGlobal::SetDatabaseCallback). Records travel as field lists in
// the transfer buffer; the kind is 1 protocol, 2 test, 3 normal, 4 subject.
class TDatabaseServices {
public:
    virtual ~TDatabaseServices() = default;
    // Service 1: the current patient's tests compatible with the current one
    // written into the buffer; the number of lines.
    virtual int32_t GetCompatibleTests(TTRANSFERBUFFER* buffer) = 0;
    // Service 2: 1 and the record's field list in the buffer when the record
    // numbered `key` is found; 0 and the buffer unchanged otherwise.
    virtual int32_t ReadRecord(const QString& key, int32_t kind, TTRANSFERBUFFER* buffer) = 0;
    // Service 3: saves the record in the buffer; its number, 0 when not saved.
    virtual int32_t SaveRecord(TTRANSFERBUFFER* buffer, int32_t kind) = 0;
    // Service 4: a field of the current test's patient (at most 255 characters).
    virtual void GetSubjectField(int32_t index, QString& text) = 0;
    // Service 5: fills the normal record in the buffer from the first matching
    // stored normal; 1 when one matched.
    virtual int32_t FindMatchingNormal(TTRANSFERBUFFER* buffer) = 0;
};

// Decodes one database service call and passes it on: 1 buffer Y; 2 key text
// X, kind = user value, buffer Y; 3 buffer X, kind = user value; 4 field index
// X, text Y (result 0); 5 buffer Y. Other commands give 0. A missing buffer
// raises ETAMRIXERROR before the services are reached.
int32_t RelayDatabaseService(TDatabaseServices& services, intptr_t user, int32_t command, intptr_t x, intptr_t y);
// The relay as a callback for TGlobal::SetDatabaseCallback; the services must
// outlive the callback.
TModuleEntry MakeDatabaseCallback(TDatabaseServices& services);
