/*
 * Gives the shell tests a settings text, a fake module server and a gtest fixture built on them.
 * SetUp writes the settings and an empty database file into a test folder, and a minimal local
 * file when asked. It then points the program and temp folders at test folders, registers two
 * FakeModule entries and fixes the clock. TearDown resets that process-wide state. Tests read and
 * replace the local file through WriteLocal and Local.
 */
#pragma once

#include "core/date_time.h"
#include "core/module_list.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/transfer_buffer.h"
#include "platform/temp_folder.h"
#include "shell/shell_bitmaps.h"
#include "support/test_support.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touchkit_init.h"
#include "../touchkit/touch_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

// The default settings of the test station: the three required modules, a
// stimulus module without an Enabled line and a test method.
inline QByteArray TestDefaultSettings() {
    // SECRET is listed as a stimulus module but marked Hidden, and only GLINTROVER and VEPERG get
    // fake entries in ShellTest.
    return "[MODULES]\r\nVERSION=2\r\nGLOBAL=GLOBAL\r\nDATABASE=DATABASE\r\nHARDWARE=HARDWARE\r\n"
           "GLINTROVER=STIMULUS\r\nVEPERG=TESTMETHOD\r\nSECRET=STIMULUS\r\n\r\n"
           "[GLOBAL MODULE]\r\nDescription=System Settings\r\n\r\n"
           "[GLOBAL]\r\n"
           "Examining Doctor=Dr Adams|Dr Brown|SAN:1:30:0:0:0:0\r\n"
           "Hospital Name=Eye Clinic|SMN:0:60:0:0:0:0\r\n"
           "Hospital Address=1 Main Street|SMN:0:80:0:0:0:0\r\n"
           "Serial Number=2049|IMN:0:6:0:0:0:0\r\n"
           "Operator Mode=Full Access|Standard Access|Password|Run Only|SMNU:0:15:0:0:0:0\r\n"
           "Operator Password=|SMN:0:30:0:0:0:0\r\n"
           "Touch Screen=Off|On|BMN:0:3:0:0:0:0\r\n"
           "Country Type=International|USA|IMN:0:3:0:0:0:0\r\n"
           "Century Start Date=1950|IMN:0:4:0:1900:2100:1\r\n"
           "Debug Mode=0|1|2|3|4|5|6|7|8|IMT:0:2:0:0:0:0\r\n"
           "Service Code=7|IMH:0:4:0:0:0:0\r\n"
           "Global INI Path=TXGLOBAL.INI|PMN:0:80:0:0:0:0\r\n"
           "Upgrade Path=|DMN:0:80:0:0:0:0\r\n\r\n"
           "[DATABASE MODULE]\r\nDescription=Patient Database\r\n\r\n"
           "[DATABASE]\r\n"
           "Database Path=TAMRIX.FDB|PMN:0:80:0:0:0:0\r\n"
           "User Name=TAMRIX|SMN:0:30:0:0:0:0\r\n"
           "Create Default Database=Off|On|BMN:0:3:0:0:0:0\r\n"
           "Backup Frequency=Never|Daily|Weekly|Monthly|IMN:2:3:0:0:0:0\r\n"
           "Backup Date=46000|IRH:0:10:0:0:0:0\r\n\r\n"
           "[HARDWARE MODULE]\r\nDescription=Acquisition Hardware\r\n\r\n"
           "[HARDWARE]\r\nIO Card Port=672|IMN:0:4:0:256:1023:16\r\n\r\n"
           "[GLINTROVER MODULE]\r\nDescription=Glintrover Flash Stimulator\r\nLoadMode=DYNAMIC\r\n"
           "DllFile=TAMRIX\r\nInformation=True\r\nCalibrateText=Calibrate Stimulator\r\n\r\n"
           "[GLINTROVER]\r\nFlash Strength=1|2|3|IMN:0:3:0:0:0:0\r\n"
           "Flash Colours=Red|Green|SANS:0:10:0:0:0:0\r\n\r\n"
           "[VEPERG MODULE]\r\nDescription=VEP and ERG Tests\r\nLoadMode=DYNAMIC\r\nEnabled=True\r\n\r\n"
           "[VEPERG]\r\nTrial duration=1000|IMN:0:6:0:1:10000:1:\"ms\"\r\n\r\n"
           "[SECRET MODULE]\r\nDescription=Hidden Stimulator\r\nHidden=True\r\n\r\n";
}

// A module server of the test: counts its commands, answers the version
// check, gives an information list and, as its calibration dialog, sets
// "Flash Strength" to its third item.
struct FakeModule {
    // Counts calls per command number, unknown ones included, so a test can check how often each
    // was sent.
    QMap<int32_t, int> commands;
    // Returned for the information command (-16), so a test can choose its outcome.
    int32_t infoAnswer = 1;
    QStringList info{QStringLiteral("Status"), QStringLiteral("Ready")};

    // The lambda captures this, so the FakeModule must outlive its registration; ShellTest keeps
    // both fakes as members and clears the entries in TearDown.
    TModuleEntry Entry() {
        return [this](intptr_t, int32_t command, intptr_t x, intptr_t y) -> int32_t {
            ++commands[command];
            switch (command) {
            case -12: return 0x01000000;
            // Writes the info list into the buffer passed as y, then answers infoAnswer.
            case -16: {
                TMODULELIST list;
                list.AddStrings(info);
                list.SaveToBuffer(reinterpret_cast<TTRANSFERBUFFER*>(y));
                return infoAnswer;
            }
            // Reads the parameter list from x and rewrites it in that same buffer.
            case -11: {
                auto* buffer = reinterpret_cast<TTRANSFERBUFFER*>(x);
                TMODULELIST list;
                list.LoadFromBuffer(buffer);
                const int i = list.IndexOfName(QStringLiteral("Flash Strength"));
                // Without a Flash Strength line the buffer is left untouched and 0 is returned.
                if (i < 0) return 0;
                // The descriptor's index goes from 0 to 2, so of the items 1|2|3 the third, "3",
                // becomes selected.
                list.Put(i, QStringLiteral("Flash Strength=1|2|3|IMN:2:3:0:0:0:0"));
                list.SaveToBuffer(buffer);
                return 1;
            }
            // Other commands are still counted above, but answer 0.
            default: return 0;
            }
        };
    }
};

// A program folder with the test's default settings (and, unless asked
// otherwise, an empty local file), the module framework with the two fake
// modules, and a fixed "now".
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        InitShellResources();
        folder_.Write(QStringLiteral("TAMRIX.INI"), TestDefaultSettings());
        folder_.Write(QStringLiteral("TAMRIX.FDB"), "");
        // withLocalFile_ is read here, so a derived fixture must change it in its constructor,
        // before SetUp runs.
        if (withLocalFile_) folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n");
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        InstallModuleFramework();
        // Entries left by an earlier test are dropped before this test's two fakes are registered.
        ClearModuleEntries();
        RegisterModuleEntry(QStringLiteral("GLINTROVER"), glintrover_.Entry());
        RegisterModuleEntry(QStringLiteral("VEPERG"), veperg_.Entry());
        // Every read of "now" gives 46100.5, so dated output is the same on each run.
        SetNowSource([]() { return 46100.5; });
    }
    void TearDown() override {
        ClearModuleEntries();
        // The empty function resets the source of "now", and the empty paths reset the folders, so
        // later tests do not see this test's state.
        SetNowSource({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }
    void WriteLocal(const QByteArray& text) { folder_.Write(QStringLiteral("TXLOCAL.INI"), text); }
    QString Local() const { return QString::fromLatin1(folder_.Read(QStringLiteral("TXLOCAL.INI"))); }

    // Set to false to start without TXLOCAL.INI; WriteLocal can then create it.
    bool withLocalFile_ = true;
    TestFolder folder_;
    TestFolder temp_;
    FakeModule glintrover_;
    FakeModule veperg_;
};
