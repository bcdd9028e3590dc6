#pragma once

// A working test read only to be worked on in a benchmark: no console, no
// stimulator; its record's whole-test file holds a test without steps.

#include "core/database_records.h"
#include "core/record_stream.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "platform/temp_folder.h"

#include <QTemporaryDir>
#include <memory>

struct TLoadOnlyTest {
    QTemporaryDir temp;
    TEngineContext context;
    TTESTRECORD record;
    std::unique_ptr<TTESTCLASS> test;

    explicit TLoadOnlyTest(int32_t channels) {
        SetPrivateTempFolder(temp.path());
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, channels);
        {
            TVEPERGTESTCLASS empty;
            TRECORDSTREAM stream(record.GetTempFile(kTestDataSlot), QIODevice::WriteOnly | QIODevice::Truncate);
            empty.WriteToStream(stream, 2);
            stream.Finish();
        }
        test = std::make_unique<TTESTCLASS>(context, record, tmLoadOnly);
    }
    ~TLoadOnlyTest() {
        test.reset();
        SetPrivateTempFolder(QString());
    }
};
