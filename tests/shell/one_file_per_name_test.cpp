// The files the system names, each through the real module that uses it:
// a name is the file of exactly that name whatever is there (a symbolic
// link leading nowhere too), and a file named like it but for case stands
// in only where nothing of the name is.
#include "../hardware/console_test_support.h"
#include "program_folder_start.h"
#include "support/look_alike_scene.h"

#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "hardware/calibration_store.h"
#include "hardware/console_signal.h"
#include "hardware/hardware_module.h"
#include "hardware/io_card.h"
#include "platform/temp_folder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using OneFilePerName = ProgramFolderStart;

// The database template with words of its own inside a page past its
// header: a database still, told apart from the template by its words.
QByteArray LookAlikeTemplate() {
    QFile shipped(BuiltProgramFolder() + QStringLiteral("/EMPTY.DAT"));
    QByteArray bytes = shipped.open(QIODevice::ReadOnly) ? shipped.readAll() : QByteArray();
    const QByteArray words = "look-alike template";
    if (bytes.size() > 3 * 8192) bytes.replace(2 * 8192 + 100, words.size(), words);
    return bytes;
}

const QByteArray kNoDatabaseQuestion = "[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n";
const QByteArray kNoConsole = "[HARDWARE]\r\nIO Card Enabled=False|True|BMN:0:5:0:0:0:0\r\n";

}  // namespace

// Every file the start and the hardware name, on one table: the default and
// local settings (read and saved), a head's calibration, the database made
// at the start from the template, the filter file, the console's firmware
// and a sound cue.
TEST_F(OneFilePerName, ALinkLeadingNowhereIsTheFileNamedAndNoLookAlikeStandsIn) {
    struct Caller {
        const char* what;
        TLookAlike file;
        std::function<QString()> run;
    };
    QFile filters(SourceFolder() + QStringLiteral("/hardware/files/TXFILTER.INI"));
    ASSERT_TRUE(filters.open(QIODevice::ReadOnly));
    const QByteArray shippedFilters = filters.readAll();
    const std::vector<Caller> callers = {
        {"the default settings at the start",
         {"TAMRIX.INI", "tamrix.ini",
          QByteArray(defaults).replace("Hospital Name=Hospital Name|", "Hospital Name=Look-alike Clinic|"),
          "Look-alike"},
         [&] {
             said.clear();
             folder.Write(QStringLiteral("TXLOCAL.INI"), kNoDatabaseQuestion);
             QString outcome = Load(false);
             if (registry) outcome = QStringLiteral("hospital: ") + registry->GetString(1) + QLatin1Char('\n');
             return outcome + Said();
         }},
        {"the local settings, read and saved at the start",
         {"TXLOCAL.INI", "txlocal.ini",
          kNoDatabaseQuestion + "[GLOBAL]\r\nHospital Name=Look-alike Clinic|SMN:0:60:0:0:0:0\r\n", "Look-alike"},
         [&] {
             said.clear();
             folder.Write(QStringLiteral("TAMRIX.INI"), defaults);
             QString outcome = Load(false);
             if (!registry) return outcome;
             outcome += QStringLiteral("hospital: ") + registry->GetString(1) + QLatin1Char('\n');
             outcome += registry->SaveLocalSettings() ? QStringLiteral("saved\n") : QStringLiteral("not saved\n");
             return outcome + Said();
         }},
        {"a head's calibration at the start",
         {"AVLT1234.CAL", "avlt1234.cal", "[AURAVAULTHARDWARE]\r\nSerial Number=1234|IRN:0:0:1:0:0:0\r\n",
          "calibration stored"},
         [&] {
             QString outcome = Start(kNoDatabaseQuestion +
                                         kNoConsole + "[AURAVAULTHARDWARE]\r\nSerial Number=1234|IAN:0:8:0:0:0:0\r\n",
                                     true);
             const TMATRICES* store = ConsoleCalibrations();
             outcome += store && store->Find(6, 1234) >= 0 ? QStringLiteral("calibration stored\n")
                                                            : QStringLiteral("no calibration\n");
             return outcome + Said();
         }},
        {"the database made at the start from the template",
         {"EMPTY.DAT", "empty.dat", LookAlikeTemplate(), "look-alike template"},
         [&] {
             QString outcome = Start("[DATABASE]\r\nDatabase Path=NEW.FDB|PMN:0:80:0:0:0:0\r\n"
                                     "Create Default Database=Off|On|BMN:1:3:0:0:0:0\r\n",
                                     false);
             outcome += QString::fromLatin1(folder.Read(QStringLiteral("NEW.FDB"))) + QLatin1Char('\n');
             QFile::remove(folder.File(QStringLiteral("NEW.FDB")));
             return outcome + Said();
         }},
        {"the filter file",
         {"TXFILTER.INI", "txfilter.ini", shippedFilters, "filters read"},
         [&] {
             QString outcome = Start(kNoDatabaseQuestion + kNoConsole, true);
             outcome += ConsoleFilters().Filters().empty() ? QStringLiteral("no filters\n")
                                                            : QStringLiteral("filters read\n");
             return outcome + Said();
         }},
        {"the console's firmware",
         {"PROGRAM.S", "program.s", FirmwareFile(), "firmware loaded"},
         [&] {
             said.clear();
             TConsolePeer peer;
             peer.SetAwaitFirmware(true);
             SetConsoleLinkFactory([&peer] { return std::make_unique<TLoopbackLink>(peer); });
             folder.Write(QStringLiteral("BOOT.S"), SLine(0, {0, 0}, {}) + SLine(9, {0x10, 0x00}, {}));
             OpenIOCard(1, 0, QStringLiteral("PROGRAM.S"), QString(), QStringLiteral("BOOT.S"));
             const QString outcome = peer.FirmwareLoaded() ? QStringLiteral("firmware loaded\n") : QString();
             CloseIOCard();
             SetConsoleLinkFactory({});
             return outcome + Said();
         }},
        {"a sound cue",
         {"TXWAV2.WAV", "txwav2.wav", "look-alike sound", "played"},
         [&] {
             QString outcome;
             SetPlaySounds(true);
             SetSoundPlayer([&outcome](const QString& path) { outcome = QStringLiteral("played ") + path; });
             PlaySoundCue(-2);
             SetSoundPlayer({});
             return outcome;
         }},
    };
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.what);
        ExpectTheExactNameBeforeALookAlike(folder.Path(), caller.file, caller.run);
    }
}
