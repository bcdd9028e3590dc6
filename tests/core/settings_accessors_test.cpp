/*
 * Checks how TGlobal reads its settings. Each fixture test writes a TAMRIX.INI into a temporary
 * program folder, loads a fresh registry from it, and checks the integer, option and text
 * accessors by index, while the message handler collects any messages shown. A parameter line is a
 * name, '=', values separated by '|', and then a descriptor carrying a selected index after its
 * first colon. Standalone tests cover module keys and binding and the level rules of
 * MergeSettings; further fixture tests cover the system information list, the unavailable shell
 * switch and the shipped default file.
 */
#include "core/message_hook.h"
#include "core/module.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "core/transfer_buffer.h"
#include "core/version_info.h"
#include "platform/shell_switch.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

namespace {
// A registry read from a default file with the given GLOBAL and DATABASE
// parameter lines.
class AccessorTest : public ::testing::Test {
protected:
    // Points the program and private temp folders at this test's own folders, so Reload and
    // SaveLocalSettings use only those. Each message's text is recorded instead of being shown,
    // and the handler returns 1 as its reply.
    void SetUp() override {
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetMessageHandler([this](const QString&, const QString& text, int) {
            messages << text;
            return 1;
        });
    }
    // Clears the handler and both folders, so nothing set here outlives the fixture.
    void TearDown() override {
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }
    // Writes a default file with CRLF line ends: a MODULES section naming the GLOBAL, DATABASE and
    // HARDWARE modules, followed by the given lines for the two sections. It then builds and
    // reloads a new registry. Each call replaces the previous registry, so a reference returned by
    // an earlier call must not be used after the next one.
    TGlobal& Load(const QByteArray& global, const QByteArray& database = QByteArray()) {
        folder.Write(QStringLiteral("TAMRIX.INI"),
                     "[MODULES]\r\nGLOBAL=GLOBAL\r\nDATABASE=DATABASE\r\nHARDWARE=HARDWARE\r\n[GLOBAL]\r\n" + global +
                         "[DATABASE]\r\n" + database);
        registry = std::make_unique<TGlobal>();
        registry->Reload();
        return *registry;
    }

    TestFolder folder;
    TestFolder temp;
    QStringList messages;
    std::unique_ptr<TGlobal> registry;
};
}  // namespace

TEST_F(AccessorTest, IntegersWithTheirDefaults) {
    const struct {
        const char* global;
        const char* database;
        int index;
        int32_t expected;
    } cases[] = {
        {"Serial Number=2049|IRN:0:6:0:0:0:0\r\n", "", 5, 1},
        {"Serial Number=-1|IRN:0:6:0:0:0:0\r\n", "", 5, -1},
        {"Serial Number=-4097|IRN:0:6:0:0:0:0\r\n", "", 5, -1},
        {"Serial Number=|IRN:0:6:0:0:0:0\r\n", "", 5, 0},
        {"Serial Number=abc|IRN:0:6:0:0:0:0\r\n", "", 5, 0},
        {"", "Delete Records=A|B|C|D|IMN:0:1:0:0:0:0\r\n", 6, -1},
        {"", "Delete Records=A|B|C|D|IMN:3:1:0:0:0:0\r\n", 6, 3},
        {"", "", 6, -1},
        {"Mains Frequency=|IRN:0:3:0:0:0:0\r\n", "", 11, 60},
        {"Mains Frequency=50|60|IRN:0:3:0:0:0:0\r\n", "", 11, 50},
        {"Mains Frequency=x|IRN:0:3:0:0:0:0\r\n", "", 11, 60},
        {"Century Start Date=|IRN:0:4:0:0:0:0\r\n", "", 9, 1900},
        {"Century Start Date=1950|IRN:0:4:0:0:0:0\r\n", "", 9, 1950},
        {"", "Backup Date=46001|IRH:0:10:0:0:0:0\r\n", 0, 46001},
        {"", "Backup Date=soon|IRH:0:10:0:0:0:0\r\n", 0, 0},
        {"Country Type=UK|USA|IMN:1:3:0:0:0:0\r\n", "", 2, 1},
        {"Operator Mode=Full|Part|Locked|IMN:2:3:0:0:0:0\r\n", "", 3, 2},
        {"", "Backup Frequency=None|Daily|Weekly|Monthly|IMN:3:3:0:0:0:0\r\n", 4, 3},
        {"", "Show Hidden Records=No|Yes|IMN:1:3:0:0:0:0\r\n", 7, 1},
        {"", "Password Options=A|B|C|IMN:2:3:0:0:0:0\r\n", 8, 2},
        {"Debug Mode=0|8|IMN:1:3:0:0:0:0\r\n", "", 10, 1},
        {"Serial Number=5|IRN:0:6:0:0:0:0\r\n", "", 1, 0},
        {"Serial Number=5|IRN:0:6:0:0:0:0\r\n", "", 12, 0},
        {"Serial Number=5|IRN:0:6:0:0:0:0\r\n", "", -1, 0},
    };
    // From the table: Serial Number 2049 reads as 1 and -4097 as -1, while an empty or non-numeric
    // value reads as 0. Delete Records gives -1 both at index 0 and when missing. Mains Frequency
    // falls back to 60 and takes the first of 50|60. Indices 1, 12 and -1 give 0.
    for (const auto& c : cases)
        EXPECT_EQ(Load(c.global, c.database).GetInteger(c.index), c.expected) << c.global << c.database << c.index;
}

TEST_F(AccessorTest, OptionsBySelectedIndex) {
    TGlobal& r = Load("Touch Screen=No|Yes|BMN:1:3:0:0:0:0\r\n"
                      "AutoBackup Test=No|Yes|BMN:0:3:0:0:0:0\r\n"
                      "Host Computer=No|Yes|BMN:0:3:0:0:0:0\r\n"
                      "Windows Shell=No|Yes|BMN:1:3:0:0:0:0\r\n"
                      "Play Sounds=No|Yes|BMN:1:3:0:0:0:0\r\n"
                      "Stimulator Buttons=No|Yes|BMN:1:3:0:0:0:0\r\n"
                      "Global INI Not Found Warning=No|Yes|BMN:0:3:0:0:0:0\r\n",
                      "Convert UNC To TCP/IP Drive=No|Yes|BMN:1:3:0:0:0:0\r\n"
                      "Compress Data Records=No|Yes|BMN:1:3:0:0:0:0\r\n"
                      "Subject Check before Test=No|Yes|BMN:1:3:0:0:0:0\r\n"
                      "Create Default Database=No|Yes|BMN:0:3:0:0:0:0\r\n");
    // One entry for each option index from 0 to 13. Option 2, Host Computer, reads true when its
    // line selects index 0, as the second load below shows.
    const bool expected[] = {true, false, true, true, false, true, false, true, true, true, false, true, false, false};
    for (int i = 0; i <= 13; ++i) EXPECT_EQ(r.GetOption(i), expected[i]) << i;
    EXPECT_FALSE(r.GetOption(-1));
    // PlaySounds is a free function, yet it follows the registry loaded last. Option 8 is on here,
    // and it is off after the next Load, whose file has no Play Sounds line.
    EXPECT_TRUE(PlaySounds()) << "the sound cues follow option 8";
    // Host Computer at index 1 is off.
    EXPECT_FALSE(Load("Host Computer=No|Yes|BMN:1:3:0:0:0:0\r\n").GetOption(2));
    EXPECT_FALSE(PlaySounds());
    // A missing parameter reads as index 0.
    EXPECT_TRUE(Load("").GetOption(2));
}

TEST_F(AccessorTest, TextsByIndex) {
    TGlobal& r = Load("Examining Doctor=Dr A|Dr B|SAN:1:30:0:0:0:0\r\n"
                      "Hospital Name=General|SRN:0:30:0:0:0:0\r\n"
                      "Hospital Address=1 Main St|SRN:0:30:0:0:0:0\r\n"
                      "Autosave Path=\\\\server\\tests\\|DRN:0:80:0:0:0:0\r\n"
                      "Global INI Path=SITE.INI|PRN:0:80:0:0:0:0\r\n"
                      "Upgrade Path=/media/usb/|DRN:0:80:0:0:0:0\r\n"
                      "Print header=Head|SRN:0:80:0:0:0:0\r\n"
                      "Print Footer=Foot|SRN:0:80:0:0:0:0\r\n"
                      "Electrode Types=Gold|Skin|SAN:1:30:0:0:0:0\r\n"
                      "Export Destination=/exports|DRN:0:80:0:0:0:0\r\n"
                      "Export Separator=Tab|Comma|SRN:1:30:0:0:0:0\r\n",
                      "Database Path=db:/srv/data/TAMRIX.FDB|PRN:0:80:0:0:0:0\r\n"
                      "Report Viewing Program=/usr/bin/viewer|PRN:0:80:0:0:0:0\r\n"
                      "Password=masterkey|SRH:0:30:0:0:0:0\r\n"
                      "Backup Destination=/backup|DRN:0:80:0:0:0:0\r\n"
                      "Diagnoses File=DIAG.INI|PRN:0:80:0:0:0:0\r\n");
    // Relative file names are resolved against the program folder, written with a trailing slash.
    const QString dir = folder.Path() + QLatin1Char('/');
    const QString version = TGlobal::GetProgramVersion();
    // Index by index: 3 is the program folder; 7, 8, 9 and 23 join file names to that folder; 14
    // and 21 return the whole parameter line; 15 to 17 come from the program version; and 22 is
    // the folder part of the database path, trailing slash kept.
    const QString expected[] = {
        "Dr B", "General", "1 Main St", dir, "\\\\server\\tests\\", "db:/srv/data/TAMRIX.FDB", "", dir + "SITE.INI",
        dir + "TAMRIX.INI", dir + "TXLOCAL.INI", "/usr/bin/viewer", "/media/usb/", "Head", "Foot",
        "Electrode Types=Gold|Skin|SAN:1:30:0:0:0:0", version, VersionToShortVersion(version),
        VersionToReleaseDate(version), "masterkey", "/backup", "/exports", "Export Separator=Tab|Comma|SRN:1:30:0:0:0:0",
        "db:/srv/data/", dir + "DIAG.INI"};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(r.GetString(i), expected[i]) << i;
    // Indices outside 0 to 23 give an empty text.
    for (int i : {-1, 24, 100}) EXPECT_EQ(r.GetString(i), QString()) << i;
    // Names that already hold a folder are taken as they are.
    TGlobal& other = Load("Global INI Path=/etc/tamrix/SITE.INI|PRN:0:80:0:0:0:0\r\n",
                          "Diagnoses File=CODES\\DIAG.INI|PRN:0:80:0:0:0:0\r\n");
    EXPECT_EQ(other.GetString(7), QStringLiteral("/etc/tamrix/SITE.INI"));
    // A relative name that already holds a folder gets no program-folder prefix, and its backslash
    // becomes '/'.
    EXPECT_EQ(other.GetString(23), QStringLiteral("CODES/DIAG.INI"));
    // Without a Database Path line, its folder part is empty.
    EXPECT_EQ(other.GetString(22), QString());
}

TEST_F(AccessorTest, SystemInformationList) {
    EXPECT_EQ(TGlobal::GetProgramVersion(), BuildFileVersion());
    // The total is longer than four characters, so it holds more than the " Kb" suffix.
    EXPECT_TRUE(TGlobal::GetTotalMemory().endsWith(QStringLiteral(" Kb")));
    EXPECT_GT(TGlobal::GetTotalMemory().size(), 4);
    EXPECT_FALSE(TGlobal::GetUserName().isEmpty());
    EXPECT_FALSE(TGlobal::GetComputerName().isEmpty());
    EXPECT_TRUE(TGlobal::GetOSVersion().contains(QLatin1Char('('))) << TGlobal::GetOSVersion().toStdString();

    TTRANSFERBUFFER buffer;
    // GetSystemInfo fills the transfer buffer, which a module list then reads as alternating
    // description and value lines.
    TGlobal::GetSystemInfo(&buffer);
    TMODULELIST list;
    list.LoadFromBuffer(&buffer);
    QStringList descriptions;
    // Even indices hold descriptions. The count must be even for the pairs to line up.
    for (int i = 0; i < list.Count(); i += 2) descriptions << list.Strings(i);
    ASSERT_EQ(list.Count() % 2, 0);
    EXPECT_EQ(descriptions.first(), QStringLiteral("Tamrix Version"));
    EXPECT_EQ(list.Strings(1), TGlobal::GetProgramVersion());
    // Any Build lines are dropped, so the remaining five descriptions can be compared in order.
    descriptions.removeAll(QStringLiteral("Build"));
    EXPECT_EQ(descriptions, (QStringList{"Tamrix Version", "OS Version", "Log-in name", "Computer name", "Total memory"}));
}

TEST_F(AccessorTest, ShellSwitchIsNotAvailableAndSaysSo) {
    TGlobal& r = Load("");
    QString error;
    // SetSystemShell refuses and fills in a reason.
    EXPECT_FALSE(SetSystemShell(false, QStringLiteral("/opt/tamrix/tamrix"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The registry's own switch fails as well. It reports that same reason once through the
    // message handler, and that is all messages holds.
    EXPECT_FALSE(r.SetWindowsShell(true));
    EXPECT_EQ(messages, QStringList{error});
}

TEST(ModuleKeys, KeysFlagsAndLoadModes) {
    TModule m(QStringLiteral("GLINTROVER"), QStringLiteral("STIMULUS"), 0);
    // Keys are name=value lines, and GetKey returns the value part.
    m.Keys().AddStrings(QStringList{"TestMethod=VEPERG ERGTEST", "ConfigureText=Set up", "Hidden=on",
                                    "Information=1", "Channels=4", "LoadMode=static", "CalibrateText="});
    EXPECT_EQ(m.GetKey(TModule::KeyTestMethod), QStringLiteral("VEPERG ERGTEST"));
    EXPECT_EQ(m.GetKey(6), QStringLiteral("0"));
    EXPECT_EQ(m.GetKey(99), QString());
    EXPECT_EQ(m.GetLoadMode(), TModule::LoadStatic);
    EXPECT_TRUE(m.GetFlag(TModule::KeyEnabled)) << "a missing Enabled counts as enabled";
    // A text key counts as set when its value is non-empty, so ConfigureText reads as set and the
    // empty CalibrateText does not.
    EXPECT_TRUE(m.GetFlag(TModule::KeyConfigureText));
    EXPECT_FALSE(m.GetFlag(TModule::KeyCalibrateText));
    EXPECT_TRUE(m.IsHidden());
    EXPECT_TRUE(m.GetFlag(-3));
    EXPECT_TRUE(m.GetFlag(-1));
    EXPECT_FALSE(m.GetFlag(-2));
    // A numeric value such as Channels=4 does not count as a set flag.
    EXPECT_FALSE(m.GetFlag(TModule::KeyChannels));
    // Without a binder nothing binds; load mode 0 needs no entry.
    SetModuleBinder({});
    EXPECT_FALSE(m.BindEntry());
    EXPECT_FALSE(m.IsAvailable());
    // The binder matches the name without regard to case and returns an entry that echoes its
    // command argument. Any other name gets an empty entry.
    SetModuleBinder([](const QString& name) {
        return name.compare(QLatin1String("glintrover"), Qt::CaseInsensitive) == 0
                   ? TModuleEntry([](intptr_t, int32_t command, intptr_t, intptr_t) { return command; })
                   : TModuleEntry();
    });
    // IsAvailable binds on demand: it was false before a binder was set and is true now, with no
    // further BindEntry call.
    EXPECT_TRUE(m.IsAvailable());
    EXPECT_EQ(m.Entry()(0, -12, 0, 0), -12);
    TModule group(QStringLiteral("GLOBAL"), QStringLiteral("GLOBAL"), 0);
    // GLOBAL gets an empty entry from the binder and still binds, because its load mode is None.
    EXPECT_TRUE(group.BindEntry());
    EXPECT_EQ(group.GetLoadMode(), TModule::LoadNone);
    // Cleared so that later tests start without a binder.
    SetModuleBinder({});
    TModule copy;
    // Assign copies the name and every key line.
    copy.Assign(m);
    EXPECT_EQ(copy.Name(), m.Name());
    EXPECT_EQ(copy.Keys().ToStringList(), m.Keys().ToStringList());
}

TEST(MergeSettings, LevelsDecideWhichLineWins) {
    TMODULELIST target;
    // Each target line starts with object 0.
    target.AddObject(QStringLiteral("Range=1|2|3|FMN:0:6:0:0:10:0.1:\"mV\""), 0);
    target.AddObject(QStringLiteral("Name=abc|SRN:0:30:0:0:0:0"), 0);
    target.AddObject(QStringLiteral("Bare line"), 0);
    // First merge, at level 1. Names match without regard to case, so range=7|8 updates the Range
    // line.
    TGlobal::MergeSettings(target, {"range=7|8|XRH:1:2:0:0:0:0", "Name=x|y", "New=1", "Bare line"}, 1, false, true);
    TGlobal::MergeSettings(target, {"RANGE=9|FMN:0:6:0:0:10:0.1", "New=2"}, 2, true, true);
    // After both merges, range has the level-1 values, spelling and selected index 1, but keeps
    // the target's descriptor with its "mV" tail; the level-2 RANGE line leaves it as it is.
    // Name=x|y gains the target's descriptor, and New holds the level-2 value.
    EXPECT_EQ(target.ToStringList(),
              (QStringList{"range=7|8|FMN:1:6:0:0:10:0.1:\"mV\"", "Name=x|y|SRN:0:30:0:0:0:0", "Bare line", "New=2"}));
    // Each line's object ends as the level of the merge that last set it: 1 for the three original
    // lines, including the identical bare line, and 2 for New.
    EXPECT_EQ(target.Objects(0), 1);
    EXPECT_EQ(target.Objects(1), 1);
    EXPECT_EQ(target.Objects(2), 1);
    EXPECT_EQ(target.Objects(3), 2);
    // Keys are taken whole.
    TMODULELIST keys;
    keys.AddObject(QStringLiteral("Enabled=True"), 0);
    // With the last argument false, the incoming line replaces the key line whole and no
    // descriptor is kept.
    TGlobal::MergeSettings(keys, {"Enabled=False|X"}, 2, false, false);
    EXPECT_EQ(keys.Strings(0), QStringLiteral("Enabled=False|X"));
    // Descriptors that are not in the usual form still only change the index.
    EXPECT_EQ(TGlobal::KeepDescriptor(QStringLiteral("a|b|I"), QStringLiteral("c|d|e|S:-4"), QLatin1Char('|')),
              QStringLiteral("c|d|e|IRNS:0:30:0:0:0:0"));
    EXPECT_EQ(TGlobal::KeepDescriptor(QStringLiteral("a|SRN:3"), QString(), QLatin1Char('|')), QStringLiteral("SRN:0"));
}

TEST_F(AccessorTest, ShippedDefaultFileDeclaresEveryModuleAndSetting) {
    // SourceFolder locates the source tree, so the file checked is the shipped one, not a file the
    // test wrote.
    const QString shipped = SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI");
    QFile file(shipped);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every '\n' is part of a CRLF pair exactly when the two counts are equal.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "CRLF line ends";
    folder.Write(QStringLiteral("TAMRIX.INI"), bytes);
    TGlobal r;
    // Reload reads the copy from the program folder set in SetUp.
    r.Reload();
    // Only the offer to create the missing database.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.value(0).startsWith(QStringLiteral("Unable to find default database")));
    for (const char* name :
         {"GLOBAL", "DATABASE", "HARDWARE", "AMPLIFIER", "VSGPATTERN", "VSGPATTERNHARDWARE", "QVTPATTERNHARDWARE",
          "GLINTROVER", "GLINTROVERHARDWARE", "GLINTROVER1HARDWARE", "GLINTROVER2HARDWARE", "AURAVAULT",
          "AURAVAULTHARDWARE", "LANTERNWISP", "LANTERNWISPHARDWARE", "EOGLEDS", "EXTOUTTRIG", "EXTINTRIG", "VEPERG",
          "ERGTEST", "VEPTEST", "EOGTEST"})
        EXPECT_NE(r.FindModule(QString::fromLatin1(name)), nullptr) << name;
    const QStringList global{"Examining Doctor", "Hospital Name", "Hospital Address", "Autosave Path",
                             "Operator Password", "Global INI Path", "Upgrade Path", "Print header", "Print Footer",
                             "Electrode Types", "Export Destination", "Export Separator", "Touch Screen",
                             "AutoBackup Test", "Host Computer", "Windows Shell", "Play Sounds", "Stimulator Buttons",
                             "Global INI Not Found Warning", "Country Type", "Operator Mode", "Serial Number",
                             "Century Start Date", "Debug Mode", "Mains Frequency", "System Colors"};
    const QStringList database{"Database Path", "Report Viewing Program", "Password", "Backup Destination",
                               "Diagnoses File", "Convert UNC To TCP/IP Drive", "Compress Data Records",
                               "Subject Check before Test", "Create Default Database", "Backup Date",
                               "Backup Frequency", "Delete Records", "Show Hidden Records", "Password Options"};
    for (const QString& name : global) EXPECT_GE(r.GlobalModule()->Parameters().IndexOfName(name), 0) << name.toStdString();
    for (const QString& name : database)
        EXPECT_GE(r.DatabaseModule()->Parameters().IndexOfName(name), 0) << name.toStdString();
    EXPECT_EQ(r.HardwareModule()->GetLoadMode(), TModule::LoadInternal);
    // Values the shipped file sets: a mains frequency of 60 and a century start of 1950.
    EXPECT_EQ(r.GetInteger(11), 60);
    EXPECT_EQ(r.GetInteger(9), 1950);
    EXPECT_EQ(r.GetInteger(3), 0) << "full access: no password asked";
    EXPECT_EQ(r.GetString(6), QString());
    // Included parameters: the ERG tests start from the VEP/ERG list.
    const TMODULELIST& erg = r.FindModule(QStringLiteral("ERGTEST"))->Parameters();
    EXPECT_EQ(erg.Count(), r.FindModule(QStringLiteral("VEPERG"))->Parameters().Count());
    EXPECT_EQ(erg.GetCurrentValue(QStringLiteral("Marker Names")), QStringLiteral("a-wave"));
    // Nothing in the default file is written to a local file.
    ASSERT_TRUE(r.SaveLocalSettings());
    // Only the MODULES header and VERSION=2 are written, with CRLF line ends.
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), QByteArray("[MODULES]\r\nVERSION=2\r\n"));
}
