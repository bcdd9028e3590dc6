/*
 * SetUp points the program and temp folders at test folders and collects host messages as "text
 * (flags)". It writes TAMRIX.INI and installs the framework, then registers the entries and
 * finally builds and reloads a TGlobal. Recording makes each reached override append to its log
 * and return an answer the test can set beforehand. RecordingDatabase does the same for database
 * calls. Tests inspect messages, hardwareLog and the servers' logs, and TearDown resets every
 * global that SetUp or a test changed.
 */
#pragma once

// A small program around the module framework: a registry read from its own
// default settings file, a fake hardware entry and two recording servers (a
// test method bound to VEPERG, a stimulus module bound to EXTOUTTRIG), each
// registered like a real module.

#include "core/database_services.h"
#include "core/dll_server.h"
#include "core/host_command.h"
#include "core/host_text.h"
#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "core/touch_screen_keyboard.h"
#include "core/transfer_buffer.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Records every operation the dispatcher reaches.
template <typename Base>
class Recording : public Base {
public:
    QStringList log;
    // Answers a test can set before the call: HardwareStatus starts at 1, ShowDialog at 2 and the
    // others at 0.
    int32_t hardwareStatus = 1;
    int32_t dialogAnswer = 2;
    int32_t calibrateAnswer = 0;
    int32_t validateAnswer = 0;
    int32_t queryAnswer = 0;
    // Optional hook for Execute; when it is empty, Execute returns 1.
    std::function<int32_t(int32_t mode, intptr_t pointer, TMODULELIST& settings)> onExecute;

    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) override {
        // Settings are joined with commas, so mode 1 with the two default items logs "Execute 1
        // 10,20".
        log << QStringLiteral("Execute %1 %2").arg(mode).arg(settings.ToStringList().join(QLatin1Char(',')));
        return onExecute ? onExecute(mode, pointer, settings) : 1;
    }
    int32_t HardwareStatus() override {
        log << QStringLiteral("HardwareStatus");
        return hardwareStatus;
    }
    int32_t Initialise(TMODULELIST& definitions) override {
        log << QStringLiteral("Initialise ") + definitions.GetHeader();
        return 1;
    }
    void SetupForm(TMODULELIST&) override { log << QStringLiteral("SetupForm"); }
    void Shutdown() override { log << QStringLiteral("Shutdown"); }
    void FreeForm() override { log << QStringLiteral("FreeForm"); }
    // Two settings: item 0 shapes the stimulus, item 1 (object set) does not.
    void MakeDefaults(TMODULELIST&, TMODULELIST& settings) override {
        settings.AddObject(QStringLiteral("10"), 0);
        settings.AddObject(QStringLiteral("20"), 1);
    }
    void UpgradeSettings(TMODULELIST& settings) override {
        log << QStringLiteral("Upgrade ") + settings.ToStringList().join(QLatin1Char(','));
    }
    void SettingsToForm(TMODULELIST&) override { log << QStringLiteral("SettingsToForm"); }
    // The "dialog" doubles item 0.
    void FormToSettings(TMODULELIST& settings) override {
        log << QStringLiteral("FormToSettings");
        settings.SetInteger(0, settings.GetInteger(0) * 2);
    }
    int32_t ShowDialog(int32_t flags, intptr_t pointer) override {
        log << QStringLiteral("ShowDialog %1 %2").arg(flags).arg(pointer);
        return dialogAnswer;
    }
    int32_t Calibrate(int32_t mode, TMODULELIST& list) override {
        log << QStringLiteral("Calibrate %1 %2").arg(mode).arg(list.ToStringList().join(QLatin1Char(',')));
        // The line is appended after logging, so the log shows the list as it arrived.
        list.Add(QStringLiteral("Calibrated=1"));
        return calibrateAnswer;
    }
    int32_t ValidateSettings(TMODULELIST& settings, QString& message) override {
        // Only a non-zero answer rewrites item 0 to "5" and sets the message; this call is not
        // logged.
        if (validateAnswer != 0) {
            settings.SetString(0, QStringLiteral("5"));
            message = QStringLiteral("Item 0 was too large");
        }
        return validateAnswer;
    }
    int32_t CheckBeforeTest(intptr_t value, intptr_t pointer) override {
        log << QStringLiteral("CheckBeforeTest %1 %2").arg(value).arg(pointer);
        return 7;
    }
    int32_t Query(int32_t command, intptr_t x, intptr_t y) override {
        log << QStringLiteral("Query %1 %2 %3").arg(command).arg(x).arg(y);
        return queryAnswer;
    }
    // Four lines per setting: label, value, units, style.
    void DescribeSettings(int32_t mode, TMODULELIST&, TMODULELIST& lines, TMODULELIST& settings) override {
        log << QStringLiteral("Describe %1").arg(mode);
        for (int i = 0; i < settings.Count(); ++i) {
            lines.Add(QStringLiteral("Item %1").arg(i));
            lines.Add(settings.Strings(i));
            lines.Add(QStringLiteral("ms"));
            lines.Add(QString());
        }
    }
};

class TestMethodServer : public Recording<TDLLSERVERMETHOD> {};

class TestStimulusServer : public Recording<TDLLSERVERSTIMULUS> {
public:
    double a = 0, b = 0;
    // Item 0 times 1000, so "10" gives 10000.
    int32_t StimulusPeriod(TMODULELIST& settings) override { return settings.GetInteger(0) * 1000; }
    int32_t TriggerConfig() override { return 288; }
    int32_t SpatialInfo(TMODULELIST& settings, int32_t kind, intptr_t pointer) override {
        // Kind 0 returns a number. Other kinds write text through the pointer with SetHostTextAt
        // and return 0: a fixed label for kind 1, the text of setting item 1 otherwise.
        if (kind == 0) return 42;
        SetHostTextAt(pointer, kind == 1 ? QStringLiteral("Size (deg)") : settings.GetString(1));
        return 0;
    }
    void SetTestValues(double os, double od) override {
        a = os;
        b = od;
    }
};

// Database services that record each call.
class RecordingDatabase : public TDatabaseServices {
public:
    QStringList log;
    // Writes a one-line list with its object value into the buffer and returns 1.
    int32_t GetCompatibleTests(TTRANSFERBUFFER* buffer) override {
        TMODULELIST list;
        list.AddObject(QStringLiteral("01-Feb-2026"), 1048577);
        list.SaveToBuffer(buffer);
        log << QStringLiteral("tests");
        return 1;
    }
    int32_t ReadRecord(const QString& key, int32_t kind, TTRANSFERBUFFER* buffer) override {
        log << QStringLiteral("read %1 %2").arg(key).arg(kind);
        // Only key "42" is found; any other key returns 0 and leaves the buffer unwritten.
        if (key != QLatin1String("42")) return 0;
        TMODULELIST list;
        list.SetStrings({"42", "VEPERG"});
        list.SaveToBuffer(buffer);
        return 1;
    }
    int32_t SaveRecord(TTRANSFERBUFFER* buffer, int32_t kind) override {
        TMODULELIST list;
        list.LoadFromBuffer(buffer);
        log << QStringLiteral("save %1 %2").arg(kind).arg(list.GetLine(3));
        return kind > 0 ? 99 : 0;
    }
    void GetSubjectField(int32_t index, QString& text) override {
        log << QStringLiteral("field %1").arg(index);
        // Index 0 yields a 300-character text; every other index yields an empty one.
        text = index == 0 ? QString(300, QLatin1Char('x')) : QString();
    }
    int32_t FindMatchingNormal(TTRANSFERBUFFER* buffer) override {
        TMODULELIST list;
        list.LoadFromBuffer(buffer);
        log << QStringLiteral("normal %1").arg(list.GetLine(3));
        list.SetLine(15, QStringLiteral("1.5"));
        list.SaveToBuffer(buffer);
        return 1;
    }
};

class ModuleFrameworkTest : public ::testing::Test {
protected:
    static QByteArray DefaultFile() {
        // Each module has a "[NAME MODULE]" section, and most also have a settings section named
        // after them. EXTOUTTRIG spells its load mode in lower case, PLAIN has no load mode, and
        // SetUp registers no entry for PLAIN or UNBOUND.
        return "[MODULES]\r\nVERSION=2\r\nGLOBAL=GLOBAL\r\nDATABASE=DATABASE\r\nHARDWARE=HARDWARE\r\n"
               "VEPERG=TESTMETHOD\r\nEXTOUTTRIG=STIMULUS\r\nPLAIN=STIMULUS\r\nUNBOUND=STIMULUS\r\n"
               "[GLOBAL MODULE]\r\nDescription=System settings\r\n"
               "[GLOBAL]\r\n"
               "Examining Doctor=Dr Brown|SRN:0:30:0:0:0:0\r\n"
               "Touch Screen=Off|On|BMN:1:3:0:0:0:0\r\n"
               "Play Sounds=Off|On|BMN:1:3:0:0:0:0\r\n"
               "Serial Number=2049|IRN:0:6:0:0:0:0\r\n"
               "System Colors=255|65280|SRN:0:30:0:0:0:0\r\n"
               "Stimulator Buttons=No|Yes|BMN:0:3:0:0:0:0\r\n"
               "[DATABASE MODULE]\r\nDescription=Database\r\n[DATABASE]\r\n"
               "[HARDWARE MODULE]\r\nDescription=Hardware\r\nLoadMode=INTERNAL\r\nEnabled=True\r\n"
               "[HARDWARE]\r\nPort=672|IRN:0:5:0:0:1000:1\r\n"
               "[VEPERG MODULE]\r\nDescription=VEP and ERG tests\r\nIconFile=vep.ico\r\nDllFile=TXVEP\r\n"
               "LoadMode=DYNAMIC\r\nEnabled=True\r\n"
               "[VEPERG]\r\nNotes Template File=notes.txt|PRN:0:80:0:0:0:0\r\n"
               "[EXTOUTTRIG MODULE]\r\nDescription=Trigger output\r\nDllFile=TXTRIG\r\nLoadMode=dynamic\r\n"
               "[EXTOUTTRIG]\r\nPulse=1|IRN:0:5:0:0:1000:1\r\n"
               "[PLAIN MODULE]\r\nDescription=No load mode\r\n"
               "[UNBOUND MODULE]\r\nDescription=Not in the binding\r\nLoadMode=DYNAMIC\r\n";
    }

    void SetUp() override {
        // Folders and the message handler are set before the default file is written and the
        // framework installed. The entries are registered before the registry is built, so they
        // exist when Reload runs.
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return 1;
        });
        folder.Write(QStringLiteral("TAMRIX.INI"), DefaultFile());
        folder.Write(QStringLiteral("vep.ico"), "icon");
        InstallModuleFramework();
        // The hardware entry logs every call. It answers 1 to CmdInitialise and writes
        // "PATTERN.CFG" through y for command 2. For any other command it returns 100 plus the
        // command, e.g. 105 for 5.
        RegisterModuleEntry(QStringLiteral("HARDWARE"), [this](intptr_t user, int32_t command, intptr_t x, intptr_t y) {
            hardwareLog << QStringLiteral("%1 %2 %3 %4").arg(user).arg(command).arg(x).arg(y);
            if (command == CmdInitialise) return 1;
            if (command == 2) SetHostTextAt(y, QStringLiteral("PATTERN.CFG"));
            return 100 + command;
        });
        // Registered under a mixed-case spelling of VEPERG. A non-zero methodVersion answers
        // CmdVersion in place of the server; every other command goes to the method server's
        // Dispatch.
        RegisterModuleEntry(QStringLiteral("vepERG"), [this](intptr_t user, int32_t command, intptr_t x, intptr_t y) {
            if (command == CmdVersion && methodVersion) return methodVersion;
            return method.Dispatch(user, command, x, y);
        });
        // The stimulus server is registered through DispatchEntry without any interception.
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), DispatchEntry(stimulus));
        registry = std::make_unique<TGlobal>();
        registry->Reload();
    }

    void TearDown() override {
        // The registry is released before the entries are cleared. Then every hook, folder and
        // flag is reset so one test's state does not reach the next.
        registry.reset();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
        TouchScreenKeyboard = false;
        SetPlaySounds(false);
    }

    // Look up a module, or its index, through the registry by a Latin-1 name.
    TModule* Module(const char* name) const { return registry->FindModule(QString::fromLatin1(name)); }
    int32_t Index(const char* name) const { return registry->IndexOfModule(QString::fromLatin1(name)); }

    TestFolder folder;
    TestFolder temp;
    QStringList messages;
    QStringList hardwareLog;
    TestMethodServer method;
    TestStimulusServer stimulus;
    int32_t methodVersion = 0;  // a version word the VEPERG entry answers instead of its server's
    std::unique_ptr<TGlobal> registry;
};
