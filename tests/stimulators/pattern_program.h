#pragma once

// The program around the pattern stimulator: the shipped default settings,
// a local settings file the test writes, the hardware module and the three
// pattern module names registered as the program does, with either the
// software card on a manual frame clock or a console whose slot 0 holds a
// QVT pattern generator. Clients reach the module as the engine and the
// configuration screen do.

#include "core/dll_module.h"
#include "core/host_command.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "hardware/calibration_record.h"
#include "hardware/console_link.h"
#include "hardware/console_packets.h"
#include "hardware/console_peer.h"
#include "hardware/hardware_module.h"
#include "hardware/loopback_link.h"
#include "platform/pattern_card.h"
#include "platform/soft_pattern_card.h"
#include "platform/temp_folder.h"
#include "stimulators/pattern/pattern_card_install.h"
#include "stimulators/pattern/pattern_module.h"

#include "stimulus_test_text.h"
#include "support/test_support.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

inline QByteArray ShippedFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A console link that tells an observer about every pattern generator
// command the console has taken, as soon as the host wrote it.
class ObservedLink : public TLoopbackLink {
public:
    using Observer = std::function<void(const std::vector<uint32_t>& payload)>;
    ObservedLink(TConsolePeer& peer, Observer observer) : TLoopbackLink(peer), peer_(peer), observer_(std::move(observer)) {}
    int Write(const void* data, int bytes, int* written) override {
        const int result = TLoopbackLink::Write(data, bytes, written);
        const auto& commands = peer_.Emulator().patternCommands;
        for (; seen_ < commands.size(); ++seen_)
            if (observer_) observer_(commands[seen_]);
        return result;
    }

private:
    TConsolePeer& peer_;
    Observer observer_;
    size_t seen_ = 0;
};

class PatternProgram : public ::testing::Test {
protected:
    static constexpr int32_t kSerial = 4321;

    void SetUp() override {
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages << text;
            lastFlags = flags;
            return answer;
        });
        folder.Write(QStringLiteral("TAMRIX.INI"),
                     ShippedFile(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI")));
        Set("DATABASE", "Create Default Database=Off|On|BMN:0:3:0:0:0:0");
        InstallModuleFramework();
        RegisterHardwareModule();
        RegisterPatternModule();
    }

    void TearDown() override {
        registry.reset();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetPatternCard(nullptr);
        SetConsoleLinkFactory({});
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // A parameter line for the local settings file (replacing one of the same name).
    void Set(const char* section, const QString& line) {
        QStringList& lines = local[QString::fromLatin1(section)];
        const QString name = line.left(line.indexOf(QLatin1Char('=')) + 1);
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(name); }),
                    lines.end());
        lines << line;
    }
    void Set(const char* section, const char* line) { Set(section, QString::fromUtf8(line)); }

    // The software card, started by the hardware module from the shipped
    // configuration file, stepped by hand.
    void UseCard() {
        folder.Write(QStringLiteral("VSGCONF.VSG"),
                     ShippedFile(qEnvironmentVariable("TAMRIX_PROGRAM_DIR") + QStringLiteral("/VSGCONF.VSG")));
        Set("VSGPATTERNHARDWARE", "Pattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0");
        auto soft = std::make_unique<TSoftPatternCard>(StandInMonitorColours);
        soft->AttachFrameClock(clock);
        soft->SetCallLogging(true);
        card = soft.get();
        SetPatternCard(std::move(soft));
    }

    // The USB console on a loopback link with a QVT pattern generator in
    // slot 0; `observer` sees every generator command the console takes.
    void UseQvt(ObservedLink::Observer observer = {}) {
        SetConsoleLinkFactory([this, observer] { return std::make_unique<ObservedLink>(peer, observer); });
        Set("HARDWARE", "IO Card Enabled=False|True|BMN:1:5:0:0:0:0");
        Set("HARDWARE", "IO Card Type=ISA Card|USB Console|IMN:1:3:0:0:0:0");
        TConsoleEmulator::Device& qvt = peer.Emulator().devices[0];
        qvt.kind = kHardwarePattern;
        qvt.version = 205;
        qvt.model = 2;
        qvt.serial = 0x10000 + kSerial;  // the console reports the low 16 bits
    }

    // Loads the settings, which opens the hardware module.
    void Start() {
        QByteArray text;
        for (auto it = local.cbegin(); it != local.cend(); ++it) {
            text += "[" + it.key().toUtf8() + "]\r\n";
            for (const QString& line : it.value()) text += line.toLatin1() + "\r\n";
        }
        folder.Write(QStringLiteral("TXLOCAL.INI"), text);
        registry = std::make_unique<TGlobal>();
        registry->Reload();
    }

    // The generator commands the console received since the last look:
    // command byte first, then the payload words.
    std::vector<std::vector<uint32_t>> Commands() {
        std::vector<std::vector<uint32_t>> out;
        const auto& all = peer.Emulator().patternCommands;
        for (; seenCommands < all.size(); ++seenCommands) {
            const auto& p = all[seenCommands];
            out.emplace_back(p.begin() + 1, p.end());
        }
        return out;
    }

    // The card calls logged since the last look, by name.
    QStringList CardCalls(const QString& name = QString()) {
        const QStringList all = card->CallLog();
        card->ClearCallLog();
        if (name.isEmpty()) return all;
        QStringList out;
        for (const QString& call : all)
            if (call.startsWith(name + QLatin1Char('('))) out << call;
        return out;
    }

    TestFolder folder, temp;
    QMap<QString, QStringList> local;
    QStringList messages;
    int lastFlags = 0;
    int answer = 1;
    std::unique_ptr<TGlobal> registry;
    TManualFrameClock clock;
    TSoftPatternCard* card = nullptr;
    TConsolePeer peer;
    size_t seenCommands = 0;
};

