#pragma once

// A headless station for the test engine: the shipped settings in a
// registry, a recording host whose test-method parameters are those of
// VEPERG, a recording console, and a fake trigger-output stimulus module
// reached through the real module client and GLOBALCommand.

#include "core/date_time.h"
#include "core/dll_server.h"
#include "core/host_command.h"
#include "core/host_text.h"
#include "core/win1252.h"
#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "engine/engine_context.h"
#include "hardware/console_packets.h"
#include "hardware/console_routines.h"
#include "hardware/io_card.h"
#include "engine/stored_protocol.h"
#include "engine/test_model.h"
#include "hardware/signal_path.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Every console operation, one line each.
class RecordingConsole : public TConsolePort {
public:
    explicit RecordingConsole(QStringList& log) : log_(log) {}
    void SetParam(int id, bool on) override { Log(QStringLiteral("SetParam %1 %2").arg(id).arg(on)); }
    int32_t GetParam(int) override { return 0; }
    int32_t GetIndexedParam(int, int) override { return 0; }
    void RequestStatus(bool wait) override { Log(QStringLiteral("RequestStatus %1").arg(wait)); }
    int Command1(int32_t c, int32_t a, int32_t b, int32_t d, int32_t e, int32_t f) override {
        return Log(QStringLiteral("Command1 %1 %2 %3 %4 %5 %6").arg(c).arg(a).arg(b).arg(d).arg(e).arg(f));
    }
    int Command6(int32_t v) override { return Log(QStringLiteral("Command6 %1").arg(v)); }
    int Command9(int32_t i, int32_t v) override { return Log(QStringLiteral("Command9 %1 %2").arg(i).arg(v)); }
    int Command14(int32_t c, int32_t o) override { return Log(QStringLiteral("Command14 %1 %2").arg(c).arg(o)); }
    int Command24(int32_t v) override { return Log(QStringLiteral("Command24 %1").arg(v)); }
    int Command32(int32_t v) override { return Log(QStringLiteral("Command32 %1").arg(v)); }
    int SetTriggerOutput(int32_t v) override { return Log(QStringLiteral("SetTriggerOutput %1").arg(v)); }
    int SetImpedanceMode(bool on) override { return Log(QStringLiteral("SetImpedanceMode %1").arg(on)); }
    int SetupAcquisition(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
                         int32_t i, int32_t j) override {
        return Log(QStringLiteral("SetupAcquisition %1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                       .arg(a).arg(b).arg(c).arg(d).arg(e).arg(f).arg(g).arg(h).arg(i).arg(j));
    }
    int ResetAcquisition(int32_t v) override { return Log(QStringLiteral("ResetAcquisition %1").arg(v)); }
    int ResetCard(int v) override { return Log(QStringLiteral("ResetCard %1").arg(v)); }
    int CheckHeadbox(int32_t g) override { return Log(QStringLiteral("CheckHeadbox %1").arg(g)), 1; }
    int32_t GetSweep(int mode, TSweepRecord&) override { return Log(QStringLiteral("GetSweep %1").arg(mode)); }
    QString GetLowCutList(int32_t) override { return QString(); }
    QString GetHighCutList(int32_t) override { return QString(); }
    bool MatchFilter(int32_t, double&, double&, bool&, bool&) override { return false; }
    void SetChannelFilter(int c, int32_t r, bool b, bool n, double h, double l) override {
        Log(QStringLiteral("SetChannelFilter %1 %2 %3 %4 %5 %6").arg(c).arg(r).arg(b).arg(n).arg(h).arg(l));
    }
    int32_t GetFilterDelay(int32_t, double, double) override { return 0; }

private:
    int Log(const QString& line) {
        log_ << line;
        return 0;
    }
    QStringList& log_;
};

// The host: the VEPERG parameters of the registry and a record of the calls.
class RecordingHost : public TEngineHost {
public:
    TMODULELIST parameters;
    QStringList log;
    QString programFolder;

    const TMODULELIST& MethodParameters() const override { return parameters; }
    QString HostText(const QString& module, int32_t index) override {
        log << QStringLiteral("HostText %1 %2").arg(module).arg(index);
        return index == 3 ? programFolder : QString();
    }
    bool HostOption(int32_t) override { return false; }
    int32_t HostInteger(int32_t) override { return 0; }
    int32_t ReadButtonBoxKey() override { return 0; }
    void ButtonBoxBeep(int32_t f, int32_t d) override { log << QStringLiteral("Beep %1 %2").arg(f).arg(d); }
    void ButtonBoxText(int32_t line, const QByteArray& text) override {
        log << QStringLiteral("Box %1 %2").arg(line).arg(QString::fromLatin1(text.toHex()));
    }
    QString SubjectField(int32_t index) override { return QStringLiteral("field %1").arg(index); }
    int32_t GetCompatibleTests(TMODULELIST&) override { return 0; }
    int32_t ReadRecord(const QString&, TRECORDCLASS&) override { return 0; }
    int32_t SaveRecord(TRECORDCLASS&) override { return 0; }
    bool FindMatchingNormal(TRECORDCLASS&) override { return false; }
    THostCommand HostCommand() const override { return &GLOBALCommand; }
};

// The trigger-output module as the engine sees it: default settings, a
// trigger configuration, a stimulus period, and a log of what reaches it.
class FakeStimulus : public TDLLSERVERSTIMULUS {
public:
    QStringList log;
    int32_t executeAnswer = 1;
    int32_t hardwareStatus = 0x40;
    int32_t spatialValue = 0;
    // A non-empty correction is what the settings check hands back.
    QString correctedSettings;
    QString correctionMessage;
    // As the trigger-output module does on the console card: before each
    // trial one flash cycle (period 10 positions) and its start, so that the
    // card places a trigger.
    bool placeTriggers = false;

    int32_t HardwareStatus() override { return hardwareStatus; }
    int32_t SpatialInfo(TMODULELIST&, int32_t kind, intptr_t) override { return kind == 0 ? spatialValue : 0; }
    int32_t ValidateSettings(TMODULELIST& settings, QString& message) override {
        if (correctedSettings.isEmpty()) return 0;
        SettingsStringToList(QStringLiteral("EXTOUTTRIG"), correctedSettings, settings);
        message = correctionMessage;
        return 1;
    }
    void PlaceTrigger() {
        uint32_t flash[15] = {CommandHeader(0, kCmdFlash, 0, 14)};
        flash[9] = 10;  // period (ms)
        flash[11] = 1;  // one cycle
        IOCardCommand(15, flash, 0);
        TIOCARD().Command8(0, 2);
    }

    void MakeDefaults(TMODULELIST&, TMODULELIST& settings) override {
        settings.Add(QStringLiteral("10"));
        settings.Add(QStringLiteral("20"));
    }
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) override {
        const auto* progress = reinterpret_cast<const int32_t*>(pointer);
        log << QStringLiteral("Execute %1 %2 {%3,%4,%5}")
                   .arg(mode)
                   .arg(settings.ToStringList().join(QLatin1Char(':')))
                   .arg(progress[0])
                   .arg(progress[1])
                   .arg(progress[2]);
        if (placeTriggers && (mode == 2 || mode == 3)) PlaceTrigger();
        return executeAnswer;
    }
    int32_t CheckBeforeTest(intptr_t value, intptr_t) override {
        log << QStringLiteral("CheckBeforeTest %1").arg(value);
        return 1;
    }
    // 2: the console makes the trigger itself (a flash train); 1 and 16
    // come in at its trigger input.
    int32_t triggerConfig = 2;
    int32_t TriggerConfig() override { return triggerConfig; }
    int32_t StimulusPeriod(TMODULELIST& settings) override {
        return static_cast<int32_t>(static_cast<int64_t>(settings.GetInteger(0)) * 1000);
    }
    void SetTestValues(double os, double od) override { log << QStringLiteral("SetTestValues %1 %2").arg(os).arg(od); }

    // Report lines: "Rate" (Hz), "Width" (ms), then "Setting n", one group
    // per settings line.
    void DescribeSettings(int32_t, TMODULELIST&, TMODULELIST& lines, TMODULELIST& settings) override {
        static const char* const kNames[] = {"Rate", "Width"};
        static const char* const kUnits[] = {"Hz", "ms"};
        for (int i = 0; i < settings.Count(); ++i) {
            lines.Add(i < 2 ? QString::fromLatin1(kNames[i]) : QStringLiteral("Setting %1").arg(i + 1));
            lines.Add(settings.Strings(i));
            lines.Add(i < 2 ? QString::fromLatin1(kUnits[i]) : QString());
            lines.Add(QString());
        }
    }
    // The settings dialog: the answer, after `dialogEdit` changed the settings.
    int32_t dialogAnswer = 2;
    std::function<void(TMODULELIST&)> dialogEdit;
    void SettingsToForm(TMODULELIST& settings) override { formSettings.Assign(settings); }
    int32_t ShowDialog(int32_t flags, intptr_t) override {
        log << QStringLiteral("ShowDialog %1").arg(flags);
        if (dialogEdit) dialogEdit(formSettings);
        return dialogAnswer;
    }
    void FormToSettings(TMODULELIST& settings) override { settings.Assign(formSettings); }
    TMODULELIST formSettings;
};

// A step that records `trials` plain trials of 1000 points at 100 Hz with
// the stimulus given: one result a run, no filter, no rejection.
inline void SetUpPlainRecording(TSTEPCLASS& step, int trials, const QString& stimulus) {
    step.SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:100:0:0:0:%1:0:0:0:0:0:0").arg(trials));
    step.StimulusSettings = stimulus;
    step.ResultsPerRun = 1;
    for (const auto& channel : step.Channels()) {
        channel->FilterDisabled = true;
        channel->AutoReject = false;
    }
}

// A visible marker P50 placed automatically over the first 100 ms on
// every channel.
inline void AddAutoPlacedP50(TSTEPCLASS& step) {
    TMARKCLASS* marker = step.AddMarker();
    marker->Name = QStringLiteral("P50");
    marker->SearchStart = 0;
    marker->SearchRange = 100;
    marker->MarkerType = 0;
    marker->ChannelMask = 0x1F;
    marker->SetFlag(mfVisible | mfAutoPlace, true);
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetNowSource([] { return 46000.5; });
        SetTickSource([] { return int64_t{1000}; });
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return 1;
        });
        QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        folder.Write(QStringLiteral("TAMRIX.INI"), shipped.readAll());
        InstallModuleFramework();
        // The hardware module keeps the button box texts it is given.
        RegisterModuleEntry(QStringLiteral("HARDWARE"), [this](intptr_t, int32_t command, intptr_t x, intptr_t y) {
            if (command == 5)
                boxTexts << QStringLiteral("%1 %2").arg(x).arg(QString::fromLatin1(ToWin1252(HostTextAt(y)).toHex()));
            return command == CmdInitialise ? 1 : 0;
        });
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), DispatchEntry(stimulus));
        registry = std::make_unique<TGlobal>();
        registry->Reload();
        host.parameters.Assign(registry->FindModule(QStringLiteral("VEPERG"))->Parameters());
        host.programFolder = folder.Path();
        context.SetHost(&host);
        context.SetConsoleFactory([this] { return std::make_unique<RecordingConsole>(console); });
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("Pattern VEP"));
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 2);
        // The database hands a test its protocol and whole-test files; here
        // both hold a test without steps.
        WriteEmptyTest(record.GetTempFile(kProtocolDataSlot));
        WriteEmptyTest(record.GetTempFile(kTestDataSlot));
    }

    static void WriteEmptyTest(const QString& path) {
        TVEPERGTESTCLASS empty;
        TRECORDSTREAM stream(path, QIODevice::WriteOnly | QIODevice::Truncate);
        empty.WriteToStream(stream, 1);
        stream.Finish();
    }

    void TearDown() override {
        registry.reset();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetMessageHandler({});
        SetNowSource({});
        SetTickSource({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    TestFolder folder;
    TestFolder temp;
    QStringList messages;
    QStringList console;
    QStringList boxTexts;
    RecordingHost host;
    FakeStimulus stimulus;
    std::unique_ptr<TGlobal> registry;
    TEngineContext context;
    TTESTRECORD record;
};

// The bytes one record writes, alone in a file.
template <typename Record>
QByteArray RecordBytes(Record& record, const TestFolder& folder, int mode = 0) {
    const QString path = folder.File(QStringLiteral("record.tmx"));
    {
        TRECORDSTREAM stream(path, QIODevice::WriteOnly | QIODevice::Truncate);
        record.WriteToStream(stream, mode);
        stream.Finish();
    }
    return folder.Read(QStringLiteral("record.tmx"));
}

// Reads the first record of the bytes into the object.
template <typename Record>
void ReadRecordBytes(Record& record, const QByteArray& bytes, const TestFolder& folder, int mode = 0) {
    folder.Write(QStringLiteral("read.tmx"), bytes);
    TRECORDSTREAM stream(folder.File(QStringLiteral("read.tmx")), QIODevice::ReadOnly);
    record.ReadFromStream(stream, mode);
    stream.Finish();
}
