#pragma once

// A station for the test-method module and its screens: the shipped
// settings in a real registry, the module bound to its four names and
// reached through a module client and GLOBALCommand, a hardware module that
// feeds button-box keys and records the box's texts, the fake trigger-output
// stimulator, a database that records its calls, and the demonstration card
// as the console.

#include "engine/engine_fixture.h"
#include "touchkit/touch_test_support.h"

#include "core/database_services.h"
#include "core/dll_module.h"
#include "core/module_list.h"
#include "core/transfer_buffer.h"
#include "engine/vep_save_form.h"
#include "engine/test_model.h"
#include "hardware/console_routines.h"
#include "hardware/fake_card.h"
#include "hardware/io_card.h"
#include "screens/chan_form.h"
#include "touchkit/drawn_list.h"
#include "screens/test_method_module.h"
#include "screens/trigger_led.h"
#include "screens/vep_form.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/led_clock.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <deque>
#include <functional>

// The patient database as the module reaches it through handle -2.
class RecordingDatabase : public TDatabaseServices {
public:
    QStringList log;
    // The subject's stored tests: date text and record number.
    QList<QPair<QString, int32_t>> tests;

    int32_t GetCompatibleTests(TTRANSFERBUFFER* buffer) override {
        TMODULELIST list;
        for (const auto& test : tests) list.AddObject(test.first, test.second);
        list.SaveToBuffer(buffer);
        log << QStringLiteral("tests");
        return list.Count();
    }
    int32_t ReadRecord(const QString& key, int32_t kind, TTRANSFERBUFFER*) override {
        log << QStringLiteral("read %1 %2").arg(key).arg(kind);
        return 0;
    }
    int32_t SaveRecord(TTRANSFERBUFFER*, int32_t kind) override {
        log << QStringLiteral("save %1").arg(kind);
        return 0;
    }
    void GetSubjectField(int32_t index, QString& text) override {
        log << QStringLiteral("field %1").arg(index);
        text = index == 0 ? QStringLiteral("Lindqvist, Maja") : QString();
    }
    int32_t FindMatchingNormal(TTRANSFERBUFFER*) override {
        log << QStringLiteral("normal");
        return 0;
    }
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetNowSource([] { return 46000.5; });
        QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        folder.Write(QStringLiteral("TAMRIX.INI"), shipped.readAll());
        // Questions of the settings registry (a missing local settings file)
        // are recorded and answered 1.
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return 1;
        });
        InstallModuleFramework();
        // The hardware module: button-box keys from the queue (each read
        // counted) and the box's lines recorded.
        RegisterModuleEntry(QStringLiteral("HARDWARE"), [this](intptr_t, int32_t command, intptr_t x, intptr_t y) {
            if (command == 1) {
                ++keyReads;
                if (keys.empty()) return 0;
                const int32_t key = keys.front();
                keys.pop_front();
                return key;
            }
            if (command == 5)
                boxTexts << QStringLiteral("%1 %2").arg(x).arg(QString::fromLatin1(ToWin1252(HostTextAt(y)).toHex()));
            return command == CmdInitialise ? 1 : 0;
        });
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), DispatchEntry(stimulus));
        for (const char* name : {"VEPERG", "ERGTEST", "VEPTEST"})
            RegisterModuleEntry(QString::fromLatin1(name), &VepErgEntry);
        RegisterModuleEntry(QStringLiteral("EOGTEST"), &EogEntry);
        registry = std::make_unique<TGlobal>();
        registry->Reload();
        registry->SetDatabaseCallback(MakeDatabaseCallback(database));
        parameters.parameters.Assign(registry->FindModule(QStringLiteral("VEPERG"))->Parameters());

        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("Flash ERG"));
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 2);
        stimulus.placeTriggers = true;
        OpenDemonstrationCard();
    }

    void TearDown() override {
        if (Module().Screen() && !Module().Screen()->isModal()) TearDownScreens();
        client.reset();
        CloseIOCard();
        registry.reset();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetNowSource({});
        InstallTouchMessageHandler();
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // The protocol the database hands the module: `steps` steps of 1000 Hz,
    // 100 ms after the trigger, `trials` trials per result, on the record's
    // channels, each with an automatic P50 peak marker; written into the
    // record's protocol file (and an empty test into its test file).
    void WriteProtocol(int steps, int trials = 3, std::function<void(TTESTCLASS&)> edit = {}) {
        TEngineContext context;
        context.SetHost(&parameters);
        context.SetConsoleFactory([this] { return std::make_unique<RecordingConsole>(console); });
        context.State().ReadRunParameters(parameters.parameters);
        TTESTCLASS protocol(context, record, tmProtocolOnly | tmDefaultProtocol);
        while (protocol.StepCount() < steps) protocol.AddStep();
        for (int s = 0; s < steps; ++s) {
            TSTEPCLASS* step = protocol.GetStep(s);
            SetUpPlainRecording(*step, trials, QStringLiteral("EXTOUTTRIG:%1").arg(s + 1));
            step->Description = QStringLiteral("Step %1").arg(s + 1);
            if (step->MarkerCount() == 0) AddAutoPlacedP50(*step);
        }
        protocol.StepSequencer = 0;
        if (edit) edit(protocol);
        for (const int slot : {kProtocolDataSlot, kTestDataSlot}) {
            TVEPERGTESTCLASS empty;
            TRECORDSTREAM stream(record.GetTempFile(slot), QIODevice::WriteOnly | QIODevice::Truncate);
            empty.WriteToStream(stream, 1);
            stream.Finish();
        }
        protocol.SaveToFile(record.GetTempFile(kProtocolDataSlot), 1);
    }

    // The demonstration card as the console, as the hardware module opens it.
    void OpenDemonstrationCard() {
        OpenIOCard(-1, 0, QString(), QString(), QString());
        TIOCARD().SetAmplifierScaling(0, 1, 2, 3, 4, 1.0, 2.0);
    }

    TDLLVEPERG& Module() { return TestMethodModule(); }
    TVEPForm& Screen() { return *Module().Screen(); }
    TChanForm& Side() { return *Module().SideWindow(); }
    TTESTCLASS* Test() { return Module().State().CurrentTest; }

    // Runs Execute through the module client; `script` runs once the
    // screen shows, inside its modal loop, and must close it.
    int32_t Execute(int32_t mode, std::function<void()> script, const QString& name = QStringLiteral("VEPERG")) {
        client = std::make_unique<TDLLTESTMETHOD>(name, &GLOBALCommand);
        record.SaveToBuffer(client->Buffer());
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&timer, script]() {
            TVEPForm* screen = TestMethodModule().Screen();
            if (!screen || !screen->isVisible() || QApplication::activeModalWidget() != screen) return;
            timer.stop();
            script();
        });
        timer.start();
        return client->Execute(QString(), mode, reinterpret_cast<intptr_t>(client->Buffer()));
    }

    // The screens of an execution built and the record loaded onto them,
    // without the modal run: for driving single operations. The engine's
    // questions are answered from `answers` (1 when it is empty).
    void Open(int32_t mode, const std::function<void()>& beforeScreens = {}) {
        client = std::make_unique<TDLLTESTMETHOD>(QStringLiteral("VEPERG"), &GLOBALCommand);
        if (beforeScreens) beforeScreens();
        Module().OpenScreens(mode);
        Module().Context().SetDialogs(&dialogs);
        Module().State().TransferRecord.Assign(record);
        for (int slot : {kProtocolDataSlot, kTestDataSlot})
            Module().State().TransferRecord.SetTempFile(slot, record.GetTempFile(slot));
        Screen().LoadTest(Module().State().TransferRecord, mode + 0x1100);
        if (Module().State().RunAllowed) {
            Test()->ButtonBoxDisabled = 0;
        } else {
            Side().FillLoadList();
            Test()->ButtonBoxDisabled = -1;
        }
        Screen().show();
        if (QTimer* timer = Test()->Timer()) timer->stop();
    }
    void TearDownScreens() {
        if (Test()) Test()->SetRunState(0);
        Module().CloseScreens();
    }

    // Closes the screen: a test with something to save is not saved (No);
    // otherwise the exit question is answered Yes.
    void CloseScreen() {
        WhenModal([](QWidget* box) {
            PushButton(box, qobject_cast<TVEPSaveForm*>(box) ? QStringLiteral("No") : QStringLiteral("Yes"));
        });
        Tap(Screen().ExitButton);
    }

    static void Tap(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

    // A picture of the widget into TAMRIX_GRAB_DIR when set; never empty.
    static void Grab(QWidget* widget, const QString& name) {
        QApplication::processEvents();
        const QPixmap picture = widget->grab();
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        SaveGrab(widget, name);
    }

    TestFolder folder;
    TestFolder temp;
    QStringList messages;
    std::deque<int32_t> keys;
    int keyReads = 0;
    QStringList boxTexts;
    QStringList console;
    FakeStimulus stimulus;
    RecordingDatabase database;
    // Answers to the engine's questions for screens opened with Open().
    struct AnsweringDialogs : TEngineDialogs {
        std::deque<int32_t> answers;
        QStringList asked;
        int32_t MessageBox(const QString&, const QString& text, int32_t flags) override {
            asked << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            if (answers.empty()) return 1;
            const int32_t answer = answers.front();
            answers.pop_front();
            return answer;
        }
    } dialogs;
    RecordingHost parameters;
    std::unique_ptr<TGlobal> registry;
    std::unique_ptr<TDLLTESTMETHOD> client;
    TTESTRECORD record;
};
