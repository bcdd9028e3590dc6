// A program at work, for the tests of the temporary folders: it swaps the
// trials of a result out to their file and gives a protocol record its
// scratch file, prints both names (one a line) and runs until its standard
// input ends (then it ends as a program does) or it is killed. With
// "--start" it only builds the settings registry, as every program does at
// its start, and ends. With "--partial" and files, it begins to write each
// of them anew (a partial file beside it holding the start of a settings
// file), prints the partial files' names and runs as above.
#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "platform/partial_file.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--start"))) {
        TGlobal registry;
        return 0;
    }
    std::vector<std::unique_ptr<TPartialFile>> partial;
    if (app.arguments().value(1) == QLatin1String("--partial")) {
        for (const QString& target : app.arguments().mid(2)) {
            partial.push_back(std::make_unique<TPartialFile>());
            QString error;
            if (!partial.back()->Create(target, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            QFile file(partial.back()->FileName());
            if (!file.open(QIODevice::WriteOnly) || file.write("[MODULES]\r\nVERSION=2\r\n") < 0) return 1;
            std::printf("%s\n", qPrintable(partial.back()->FileName()));
        }
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    TTESTRECORD record;
    record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, 1);
    {
        TVEPERGTESTCLASS empty;
        TRECORDSTREAM stream(record.GetTempFile(kTestDataSlot), QIODevice::WriteOnly | QIODevice::Truncate);
        empty.WriteToStream(stream, 1);
        stream.Finish();
    }
    TEngineContext context;
    TTESTCLASS test(context, record, tmLoadOnly);
    TSTEPCLASS* step = test.AddStep();
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:8:0:0:0:1:0:0:0:0:0:0"));
    TCHANCLASS& channel = *step->GetChannel(0);
    channel.AddResult()->AddTrial();
    channel.AddResult()->AddTrial();
    channel.CurrentResult = 0;
    channel.SelectResult(1);
    const QString swap = channel.GetResult(0)->SwapFileName();
    const QString scratch = record.GetTempFile(kProtocolDataSlot);
    std::printf("%s\n%s\n", qPrintable(swap), qPrintable(scratch));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
