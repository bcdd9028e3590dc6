#pragma once

// The program around the stimulator modules: a program folder with the
// shipped settings, the module framework with the full-field and trigger
// entries bound as the program binds them, a hardware entry that answers
// the status word, and the USB console on the loopback peer with two
// Glintrover heads carrying fixed calibration records.

#include "fullfield_fixture.h"
#include "stimulus_test_text.h"

#include "core/dll_module.h"
#include "core/host_command.h"
#include "core/host_text.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "platform/temp_folder.h"
#include "stimulators/fullfield/ganz_entries.h"
#include "stimulators/fullfield/ganz_module.h"
#include "stimulators/trigger/ext_trig_modules.h"

#include <QFile>
#include <QStringList>
#include <memory>

class StimulatorProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        folder.Write(QStringLiteral("TAMRIX.INI"), shipped.readAll());
        folder.Write(QStringLiteral("TAMRIX.FDB"), "");
        folder.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n");
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        Emulator().SetDevice(0, kHardwareGlintrover, kSerial1, 318, 12);
        Emulator().SetDevice(1, kHardwareGlintrover, kSerial2, 402, 13);
        OpenCalibrationStore();
        ConsoleCalibrations()->Store(FixedRecord(kHardwareGlintrover, kSerial1));
        ConsoleCalibrations()->Store(FixedRecord(kHardwareGlintrover, kSerial2));
        InstallModuleFramework();
        ClearModuleEntries();
        RegisterModuleEntry(QStringLiteral("HARDWARE"), [this](intptr_t, int32_t command, intptr_t, intptr_t) {
            if (command == CmdInitialise) return 1;
            return command == CmdHardwareStatus ? hardwareStatus : 0;
        });
        RegisterFullFieldModules();
        RegisterTriggerModules();
        registry = std::make_unique<TGlobal>();
        registry->Reload();
        GanzServer().pupil[0] = GanzServer().pupil[1] = 0;
        messages.boxes.clear();
    }

    void TearDown() override {
        registry.reset();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    TConsoleEmulator& Emulator() { return console.peer.Emulator(); }

    // Sets a GLOBAL choice ("Debug Mode", "Operator Mode") to an index.
    void SetGlobalIndex(const QString& name, int index) {
        TMODULELIST& global = registry->FindModule(QStringLiteral("GLOBAL"))->Parameters();
        QString value = global.Values(name);
        const qsizetype bar = value.lastIndexOf(QLatin1Char('|'));
        QStringList descriptor = value.mid(bar + 1).split(QLatin1Char(':'));
        descriptor[1] = QString::number(index);
        global.SetValues(name, value.left(bar + 1) + descriptor.join(QLatin1Char(':')));
    }

public:
    // A module's defaults with items replaced: {position, text}.
    static QString With(const QString& defaults, std::initializer_list<std::pair<int, QString>> items) {
        return WithLines(defaults, items);
    }

protected:
    // Every packet since `from` except status requests, as "command:w1,w2".
    QStringList Sent(size_t from) const {
        QStringList out;
        const auto& all = console.peer.Packets();
        for (size_t i = from; i < all.size(); ++i) {
            const int command = SplitHeader(all[i][0]).command;
            if (command == kCmdStatus) continue;
            QStringList words;
            for (size_t k = 1; k < all[i].size(); ++k) words << QString::number(all[i][k]);
            out << QString::number(command) + QLatin1Char(':') + words.join(QLatin1Char(','));
        }
        return out;
    }
    size_t Mark() const { return console.peer.Packets().size(); }

    // Runs one Execute mode and gives what it sent.
    QStringList Run(TDLLSTIMULUS& client, const QString& settings, int32_t mode, int32_t* result = nullptr) {
        const size_t from = Mark();
        int32_t progress[3] = {0, 0, 0};
        const int32_t r = client.Execute(settings, mode, reinterpret_cast<intptr_t>(progress));
        if (result) *result = r;
        return Sent(from);
    }

    ManualClock clock;
    MessageCapture messages;
    LoopbackConsole console;
    TestFolder folder;
    TestFolder temp;
    int32_t hardwareStatus = 0x41;
    std::unique_ptr<TGlobal> registry;
};

// The console word of a drive level (x 65535, rounded).
inline QString Level(double level) { return QString::number(static_cast<uint32_t>(std::lround(level * 65535.0))); }
