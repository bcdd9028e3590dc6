#pragma once

// A protocol of the VEPERG method as the protocol editor would leave it,
// prepared without the editor: the module's default protocol with the
// shipped method settings (the registry of the program folder set), shaped
// by the test, written as a protocol file (mode 1) that a PROTOCOL row or
// the editor's stand-in hands to the program.
#include "../engine/engine_fixture.h"

#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "engine/test_model.h"

#include <functional>
#include <memory>

inline void SavePreparedProtocol(const QString& file, const QString& stimulus, int channels,
                                 const std::function<void(TTESTCLASS&)>& shape) {
    TGlobal registry;
    registry.Reload();
    RecordingHost host;
    host.parameters.Assign(registry.FindModule(QStringLiteral("VEPERG"))->Parameters());
    QStringList console;
    TEngineContext context;
    context.SetHost(&host);
    context.SetConsoleFactory([&console] { return std::make_unique<RecordingConsole>(console); });
    context.State().ReadRunParameters(host.parameters);
    TTESTRECORD record;
    record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
    record.SetString(TPROTOCOLRECORD::StimulatorModule, stimulus);
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, channels);
    TTESTCLASS protocol(context, record, tmProtocolOnly | tmDefaultProtocol);
    ASSERT_GT(protocol.StepCount(), 0);
    shape(protocol);
    {
        TVEPERGTESTCLASS empty;
        TRECORDSTREAM stream(file, QIODevice::WriteOnly | QIODevice::Truncate);
        empty.WriteToStream(stream, 1);
        stream.Finish();
    }
    protocol.SaveToFile(file, 1);
}
