#include "core/ini_file.h"
#include "core/message_hook.h"
#include "core/password_hash.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "platform/temp_folder.h"
#include "support/swapped_calls.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <random>
#include <unistd.h>

namespace {
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The fixture files beside this source file.
QString FixtureFolder() {
    return SourceFolder() + QStringLiteral("/tests/core/data/settings");
}

// A program folder with the chosen fixture files and a record of every
// message the registry shows; questions get `answer`.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages.append(text);
            return (flags & 0x0F) == 4 ? answer : 1;
        });
    }
    void TearDown() override {
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
        ::chmod(QFile::encodeName(folder.Path()).constData(), 0700);
    }
    void Copy(const QString& name, const QString& as = QString()) {
        folder.Write(as.isEmpty() ? name : as, ReadFile(FixtureFolder() + QLatin1Char('/') + name));
    }
    void CopyAll() {
        Copy(QStringLiteral("TAMRIX.INI"));
        Copy(QStringLiteral("TXLOCAL.INI"));
        Copy(QStringLiteral("GLOBAL.INI"));
    }
    static QString Line(const TMODULELIST& list, const QString& name, int* level = nullptr) {
        const int i = list.IndexOfName(name);
        if (level) *level = i < 0 ? -1 : static_cast<int>(list.Objects(i));
        return i < 0 ? QString() : list.Strings(i);
    }
    int Messages(const QString& part) const {
        int n = 0;
        for (const QString& m : messages) n += m.contains(part) ? 1 : 0;
        return n;
    }

    TestFolder folder;
    TestFolder temp;
    QStringList messages;
    int answer = 7;
};

struct ExpectedLine {
    const char* module;
    const char* name;
    const char* line;  // nullptr: no such line
    int level;
};
}  // namespace

TEST_F(RegistryTest, MergesTheThreeLevelsAndUpgradesAnOldLocalFile) {
    CopyAll();
    TGlobal registry;
    registry.Reload();

    const ExpectedLine params[] = {
        // Items and index from the local file, descriptor from the defaults;
        // the global value of the same parameter loses.
        {"GLOBAL", "Sweep Time", "Sweep Time=5|6|7|FMN:2:6:0:0:1000:0.5:\"ms\"", 1},
        {"GLOBAL", "Examining Doctor", "Examining Doctor=Dr Local|SAN:0:30:0:0:0:0", 1},
        {"GLOBAL", "Hospital Name", "Hospital Name=Clinic of the Site|SRN:0:40:0:0:0:0", 2},
        {"GLOBAL", "Serial Number", "Serial Number=2049|IRN:0:6:0:0:0:0", 0},
        // Only set in files that did not declare the module: ignored.
        {"GLOBAL", "Not Declared", nullptr, -1},
        {"DATABASE", "Delete Records", "Delete Records=Never|Ask|Always|IMN:2:1:0:0:0:0", 2},
        {"GLINTROVER", "Flash Strength", "Flash Strength=2|4|FMN:1:6:0:0:100:0.1:\"cd.s/m2\"", 1},
        // The version 0 local file also fills the two hardware modules.
        {"GLINTROVERHARDWARE", "Flash Strength", "Flash Strength=2|4|FMN:1:6:0:0:100:0.1", 1},
        {"GLINTROVER1HARDWARE", "Flash Strength", "Flash Strength=2|4|FMN:1:6:0:0:100:0.1", 1},
        {"LOCALONLY", "Speed", "Speed=fast|slow|SMN:1:10:0:0:0:0", 1},
        {"OLDSTIM", "Level", "Level=3|IRN:0:3:0:0:0:0", 1},
        {"SITEMODULE", "Site Key", "Site Key=yes|SRN:0:10:0:0:0:0", 2},
        // Included parameters first, own lines replacing them.
        {"FLASHCOPY", "Flash Strength", "Flash Strength=1|3|10|FMN:0:6:0:0:100:0.1:\"cd.s/m2\"", 0},
        {"FLASHCOPY", "Background", "Background=No|Yes|BMN:1:3:0:0:0:0", 0},
    };
    for (const auto& e : params) {
        const TModule* module = registry.FindModule(QString::fromLatin1(e.module));
        ASSERT_NE(module, nullptr) << e.module;
        int level = -1;
        EXPECT_EQ(Line(module->Parameters(), QString::fromUtf8(e.name), &level),
                  e.line ? QString::fromUtf8(e.line) : QString())
            << e.module << " " << e.name;
        EXPECT_EQ(level, e.level) << e.module << " " << e.name;
    }

    QStringList names;
    QList<int> levels;
    for (int i = 0; i < registry.ModuleCount(); ++i) {
        names << registry.Module(i)->Name();
        levels << registry.Module(i)->Level();
    }
    EXPECT_EQ(names, (QStringList{"GLOBAL", "DATABASE", "HARDWARE", "GLINTROVER", "VEPERG", "FLASHCOPY", "OLDSTIM",
                                  "LOCALONLY", "GLINTROVERHARDWARE", "GLINTROVER1HARDWARE", "SITEMODULE"}));
    EXPECT_EQ(levels, (QList<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2}));
    // The second declaration of GLOBAL in the local file is ignored.
    EXPECT_EQ(registry.GlobalModule()->Type(), QStringLiteral("GLOBAL"));
    EXPECT_EQ(registry.FindModule(QStringLiteral("glintroverhardware"))->Type(), QStringLiteral("HARDWARE"));


    // Keys: old one-line declarations give default-level keys (the saves
    // below keep them); a key the defaults do not declare is ignored in a
    // module of the defaults.
    const TModule* old = registry.FindModule(QStringLiteral("OLDSTIM"));
    EXPECT_EQ(old->Keys().ToStringList(),
              (QStringList{"Enabled=True", "Channels=2", "DllFile=OLDSTIM", "TestMethod=VEPERG",
                           "ConfigureText=Configure old", "ConfigureIcon=Colors.bmp", "IconFile=old.ico",
                           "LoadMode=STATIC", "Description=Old stimulator"}));
    for (int i = 0; i < old->Keys().Count(); ++i) EXPECT_EQ(old->Keys().Objects(i), 0);
    const TModule* glintrover = registry.FindModule(QStringLiteral("GLINTROVER"));
    int level = -1;
    EXPECT_EQ(Line(glintrover->Keys(), QStringLiteral("Enabled"), &level), QStringLiteral("Enabled=False"));
    EXPECT_EQ(level, 1);
    EXPECT_EQ(Line(glintrover->Keys(), QStringLiteral("Invented")), QString());
    EXPECT_EQ(glintrover->Parameters().GetHeader(), QStringLiteral("GLINTROVER=Flash stimulator|"));
    // The icon that cannot be read is reported (at each file read after the
    // declaration), the module stays.
    EXPECT_EQ(Messages(QStringLiteral("Error in loading the icon old.ico")), 2);
    EXPECT_FALSE(old->HasIcon());
}

TEST_F(RegistryTest, OneLineDeclarationsStillGiveWayToKeySectionsAndSurviveASave) {
    Copy(QStringLiteral("TAMRIX.INI"));
    folder.Write(QStringLiteral("TXLOCAL.INI"), QByteArray("[MODULES]\r\nVERSION=1\r\nOLD=INTERNAL~True~1~OLD.DLL~"
                                                           "VEPERG~0~~STATIC~~Old one\r\n[OLD MODULE]\r\n"
                                                           "Enabled=False\r\n"));
    folder.Write(QStringLiteral("GLOBAL.INI"),
                 QByteArray("[MODULES]\r\nVERSION=2\r\n[OLD MODULE]\r\nDescription=Site name\r\n"));
    TGlobal registry;
    registry.Reload();
    const TModule* old = registry.FindModule(QStringLiteral("OLD"));
    EXPECT_EQ(old->Type(), QStringLiteral("INTERNAL"));
    EXPECT_EQ(old->Keys().ToStringList(),
              (QStringList{"Enabled=False", "Channels=1", "DllFile=OLD.DLL", "TestMethod=VEPERG", "IconFile=",
                           "LoadMode=INTERNAL", "Description=Site name"}));
    ASSERT_TRUE(registry.SaveLocalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")),
              QByteArray("[MODULES]\r\nVERSION=2\r\nOLD=INTERNAL\r\n[OLD MODULE]\r\nEnabled=False\r\nChannels=1\r\n"
                         "DllFile=OLD.DLL\r\nTestMethod=VEPERG\r\nIconFile=\r\nLoadMode=INTERNAL\r\n"));
}

TEST_F(RegistryTest, SavesEachLevelWithABackupAndVersion2) {
    CopyAll();
    // A local file made readable by all; its backup holds the password too.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.File("TXLOCAL.INI")).constData(), 0644), 0);
    const QByteArray oldLocal = folder.Read(QStringLiteral("TXLOCAL.INI"));
    const QByteArray oldGlobal = folder.Read(QStringLiteral("GLOBAL.INI"));
    TGlobal registry;
    registry.Reload();
    ASSERT_TRUE(registry.SaveLocalSettings());
    // Nothing of the global level changed: the shared file is left alone.
    ASSERT_TRUE(registry.SaveGlobalSettings());
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("GLOBAL.bak"))));
    EXPECT_EQ(folder.Read(QStringLiteral("GLOBAL.INI")), oldGlobal);
    TMODULELIST& global = registry.GlobalModule()->Parameters();
    global.SetValues(QStringLiteral("Hospital Name"), QStringLiteral("Clinic of the Region|SRN:0:40:0:0:0:0"));
    ASSERT_TRUE(registry.SaveGlobalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.bak")), oldLocal);
    EXPECT_EQ(folder.Read(QStringLiteral("GLOBAL.bak")), oldGlobal);
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), ReadFile(FixtureFolder() + "/TXLOCAL.saved.INI"));
    EXPECT_EQ(folder.Read(QStringLiteral("GLOBAL.INI")), ReadFile(FixtureFolder() + "/GLOBAL.saved.INI"));
    struct stat st {};
    for (const char* name : {"TXLOCAL.INI", "TXLOCAL.bak"}) {
        ASSERT_EQ(::stat(QFile::encodeName(folder.File(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(folder.Read(QStringLiteral("TAMRIX.INI")), ReadFile(FixtureFolder() + "/TAMRIX.INI"));

    // Reading the saved files again gives the same registry.
    TGlobal again;
    again.Reload();
    ASSERT_EQ(again.ModuleCount(), registry.ModuleCount());
    for (int m = 0; m < registry.ModuleCount(); ++m) {
        const TModule* a = registry.Module(m);
        const TModule* b = again.Module(m);
        EXPECT_EQ(a->Name(), b->Name());
        EXPECT_EQ(a->Level(), b->Level()) << a->Name().toStdString();
        EXPECT_EQ(a->Keys().ToStringList(), b->Keys().ToStringList()) << a->Name().toStdString();
        EXPECT_EQ(a->Parameters().ToStringList(), b->Parameters().ToStringList()) << a->Name().toStdString();
    }
    // A second save replaces the backup with the first saved file.
    const QByteArray firstSave = folder.Read(QStringLiteral("TXLOCAL.INI"));
    ASSERT_TRUE(again.SaveLocalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.bak")), firstSave);
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), firstSave);
}

// A local file that is a symbolic link (here a chain: TXLOCAL.INI leads to
// LINKED.INI, which leads to a shared file in another folder) is saved into
// the file the links lead to, every time: whole, through a partial file in
// that file's folder, the links staying links. The previous text is kept as
// TXLOCAL.bak beside the link, a file of its own.
TEST_F(RegistryTest, ASaveThroughASymbolicLinkWritesTheFileItLeadsTo) {
    CopyAll();
    TestFolder shared;
    const QByteArray oldLocal = folder.Read(QStringLiteral("TXLOCAL.INI"));
    ASSERT_TRUE(QFile::rename(folder.File(QStringLiteral("TXLOCAL.INI")), shared.File(QStringLiteral("STATION.INI"))));
    const QString sharedFile = shared.File(QStringLiteral("STATION.INI"));
    ASSERT_EQ(::symlink(QFile::encodeName(sharedFile).constData(),
                        QFile::encodeName(folder.File(QStringLiteral("LINKED.INI"))).constData()), 0);
    ASSERT_EQ(::symlink("LINKED.INI", QFile::encodeName(folder.File(QStringLiteral("TXLOCAL.INI"))).constData()), 0);
    const auto expectLinks = [&] {
        EXPECT_EQ(QFileInfo(folder.File(QStringLiteral("TXLOCAL.INI"))).symLinkTarget(), folder.File("LINKED.INI"));
        EXPECT_EQ(QFileInfo(folder.File(QStringLiteral("LINKED.INI"))).symLinkTarget(), sharedFile);
        EXPECT_EQ(QDir(shared.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"STATION.INI"}));
        EXPECT_FALSE(QFileInfo(folder.File(QStringLiteral("TXLOCAL.bak"))).isSymLink());
    };
    TGlobal registry;
    registry.Reload();
    ASSERT_TRUE(registry.SaveLocalSettings());
    expectLinks();
    EXPECT_EQ(ReadFile(sharedFile), ReadFile(FixtureFolder() + "/TXLOCAL.saved.INI"));
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.bak")), oldLocal);

    // The next save too.
    const QByteArray firstSave = ReadFile(sharedFile);
    TMODULELIST& params = registry.GlobalModule()->Parameters();
    params.SetValues(QStringLiteral("Hospital Name"), QStringLiteral("Clinic of the Link|SRN:0:40:0:0:0:0"));
    params.PutObject(params.IndexOfName(QStringLiteral("Hospital Name")), 1);
    ASSERT_TRUE(registry.SaveLocalSettings());
    expectLinks();
    EXPECT_TRUE(ReadFile(sharedFile).contains("Hospital Name=Clinic of the Link|"))
        << ReadFile(sharedFile).toStdString();
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.bak")), firstSave);
}

// A local or global settings file that is, or leads through its link to,
// a folder is refused in those words, at the load and at a save (the link
// made after the load), and nothing is written: no backup, no partial file.
TEST_F(RegistryTest, ASettingsFileThatLeadsToAFolderIsRefusedSayingSo) {
    const struct {
        const char* file;
        bool global;
        bool linkedAfterTheLoad;
    } cases[] = {
        {"TXLOCAL.INI", false, false},
        {"TXLOCAL.INI", false, true},
        {"GLOBAL.INI", true, false},
        {"GLOBAL.INI", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.linkedAfterTheLoad ? ", linked after the load" : ", linked before"));
        QDir(folder.Path()).removeRecursively();
        QDir().mkpath(folder.Path());
        CopyAll();
        TestFolder elsewhere;
        const QString target = elsewhere.File(QStringLiteral("SETTINGS"));
        ASSERT_TRUE(QDir().mkpath(target));
        const QString path = folder.File(QLatin1String(c.file));
        const auto link = [&] {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        };
        if (!c.linkedAfterTheLoad) link();
        messages.clear();
        TGlobal registry;
        registry.Reload();
        if (c.linkedAfterTheLoad) link();
        TMODULELIST& params = registry.GlobalModule()->Parameters();
        params.SetValues(QStringLiteral("Hospital Name"), QStringLiteral("Clinic of the Folder|SRN:0:40:0:0:0:0"));
        params.PutObject(params.IndexOfName(QStringLiteral("Hospital Name")), c.global ? 2 : 1);
        EXPECT_FALSE(c.global ? registry.SaveGlobalSettings() : registry.SaveLocalSettings());
        const QString why = QStringLiteral("its link leads to the folder %1, not to a file")
                                .arg(QFileInfo(target).canonicalFilePath());
        EXPECT_EQ(Messages(why), 1) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Messages(QStringLiteral(".bak")), 0) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Messages(QStringLiteral("was not saved")), 1) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        EXPECT_EQ(QDir(elsewhere.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"SETTINGS"});
        EXPECT_EQ(QDir(folder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"GLOBAL.INI", "TAMRIX.INI", "TXLOCAL.INI"}));
    }
}

// A local file with another name (a hard link, here a file another station
// reads) is saved whole in its place, never written into: the other name
// keeps the settings as they were, and the operator is told so. Its backup
// is a file of its own, owner-only, and the other name's mode is the one
// it had. (Writing through the shared file instead could leave every name
// with half a file at a power cut.)
TEST_F(RegistryTest, ASaveOfAHardLinkedFileSaysTheOtherNamesKeepTheOldSettings) {
    CopyAll();
    TestFolder shared;
    const QString other = shared.File(QStringLiteral("STATION.INI"));
    const QString local = folder.File(QStringLiteral("TXLOCAL.INI"));
    ASSERT_EQ(::chmod(QFile::encodeName(local).constData(), 0644), 0);
    ASSERT_EQ(::link(QFile::encodeName(local).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray before = folder.Read(QStringLiteral("TXLOCAL.INI"));
    TGlobal registry;
    registry.Reload();
    messages.clear();
    ASSERT_TRUE(registry.SaveLocalSettings());
    EXPECT_EQ(messages, QStringList{QStringLiteral("The settings file %1 was saved, but the file had 1 other name "
                                                   "(hard link), which still holds the settings as they were before: "
                                                   "the new settings are in %1 only. To share one settings file, make "
                                                   "the other names symbolic links to it")
                                        .arg(local)});
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), ReadFile(FixtureFolder() + "/TXLOCAL.saved.INI"));
    EXPECT_EQ(ReadFile(other), before);
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.bak")), before);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(QFile::encodeName(folder.File(QStringLiteral("TXLOCAL.bak"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    // The file has no other name now: the next save says nothing more.
    messages.clear();
    ASSERT_TRUE(registry.SaveLocalSettings());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RegistryTest, AFailedSaveKeepsThePreviousFileAndSaysSo) {
    CopyAll();
    const QByteArray oldLocal = folder.Read(QStringLiteral("TXLOCAL.INI"));
    TGlobal registry;
    registry.Reload();
    messages.clear();
    {
        // The disk takes no more than 16 bytes: the new text cannot be written.
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const bool ok = registry.SaveLocalSettings();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), oldLocal);
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("TXLOCAL.bak"))));
    EXPECT_EQ(Messages(QStringLiteral("was not saved")), 1);
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";
    // A disk that takes 16 bytes and then refuses the rest: the same, in
    // the system's words.
    messages.clear();
    FillDiskUnder(QDir(folder.Path()).canonicalPath(), 16);
    EXPECT_FALSE(registry.SaveLocalSettings());
    FailWritesUnder(QString(), 0);
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), oldLocal);
    EXPECT_EQ(Messages(QStringLiteral("No space left on device")), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";
    // A backup that cannot be replaced (here a folder of that name) stops the
    // save before anything is moved.
    messages.clear();
    QDir(folder.Path()).mkdir(QStringLiteral("TXLOCAL.bak"));
    QDir(folder.File(QStringLiteral("TXLOCAL.bak"))).mkdir(QStringLiteral("x"));
    EXPECT_FALSE(registry.SaveLocalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), oldLocal);
    EXPECT_EQ(Messages(QStringLiteral("was not saved")), 1);
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";
    // The default file is never written.
    EXPECT_FALSE(registry.SaveSettings(folder.File(QStringLiteral("TAMRIX.INI")), 0));
    EXPECT_EQ(folder.Read(QStringLiteral("TAMRIX.INI")), ReadFile(FixtureFolder() + "/TAMRIX.INI"));
}

namespace {
// The local settings saved by a program of its own with the file trace
// preloaded: what it said, and the trace's lines. `failFolderSync` makes the
// disk fail every fsync of a folder from that one on.
struct TracedSave {
    QString said;
    QStringList trace;
};
TracedSave SaveInAProgram(const QString& folder, const QString& temp, const QString& failFolderSync = QString()) {
    const QString built = QCoreApplication::applicationDirPath();
    const QString trace = QDir(temp).filePath(QStringLiteral("trace"));
    QFile::remove(trace);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("LD_PRELOAD"), built + QStringLiteral("/libfile_trace.so"));
    env.insert(QStringLiteral("TAMRIX_FILE_TRACE"), trace);
    if (!failFolderSync.isEmpty()) env.insert(QStringLiteral("TAMRIX_FAIL_FOLDER_SYNC"), failFolderSync);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(built + QStringLiteral("/settings_saving"), {folder});
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    QFile lines(trace);
    TracedSave run{QString::fromLocal8Bit(program.readAllStandardOutput()), {}};
    if (lines.open(QIODevice::ReadOnly)) run.trace = QString::fromLocal8Bit(lines.readAll()).split(QLatin1Char('\n'));
    return run;
}
}  // namespace

// The local file (it holds the database password) is saved by a program
// whose other threads make files meanwhile: the new file is owner-only from
// its making, never first with the mode of the file it replaces (here
// readable by all), and the process's umask is never switched for it. The
// bytes are those of any save.
TEST_F(RegistryTest, TheLocalFileIsOwnerOnlyFromItsMakingWithTheUmaskLeftAlone) {
    CopyAll();
    ASSERT_EQ(::chmod(QFile::encodeName(folder.File("TXLOCAL.INI")).constData(), 0644), 0);
    const TracedSave run = SaveInAProgram(folder.Path(), temp.Path());
    EXPECT_TRUE(run.said.contains(QStringLiteral("result 1"))) << run.said.toStdString();
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), ReadFile(FixtureFolder() + "/TXLOCAL.saved.INI"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.File("TXLOCAL.INI")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString all = run.trace.join(QLatin1Char('\n'));
    int made = 0;
    for (const QString& line : run.trace) {
        const QStringList parts = line.split(QLatin1Char(' '));
        EXPECT_FALSE(line.startsWith(QLatin1String("umask "))) << all.toStdString();
        if (parts.size() != 3 || (parts[0] != QLatin1String("create") && parts[0] != QLatin1String("chmod"))) continue;
        const QString name = QFileInfo(parts[1]).fileName();
        if (!name.startsWith(QLatin1String("TXLOCAL.INI.")) && !name.startsWith(QLatin1String(".TXLOCAL.INI.")))
            continue;
        EXPECT_EQ(parts[2], QStringLiteral("600")) << line.toStdString();
        made += parts[0] == QLatin1String("create") ? 1 : 0;
    }
    EXPECT_EQ(made, 1) << all.toStdString();
}

// A private local file behind a link to a shared file (which has another
// name, another station's, readable by all): the save, whether it is done
// or fails at the disk, never makes the shared file owner-only. Its backup
// is a copy of its own.
TEST_F(RegistryTest, APrivateSaveThroughALinkNeverChangesTheSharedFilesMode) {
    const struct {
        const char* how;
        const char* failFolderSync;
        bool saved;
    } cases[] = {{"saved", "", true}, {"failing at the disk", "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QDir(folder.Path()).removeRecursively();
        QDir().mkpath(folder.Path());
        CopyAll();
        TestFolder shared;
        const QString station = shared.File(QStringLiteral("STATION.INI"));
        const QString other = shared.File(QStringLiteral("OTHER.INI"));
        ASSERT_TRUE(QFile::rename(folder.File(QStringLiteral("TXLOCAL.INI")), station));
        ASSERT_EQ(::chmod(QFile::encodeName(station).constData(), 0644), 0);
        ASSERT_EQ(::link(QFile::encodeName(station).constData(), QFile::encodeName(other).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(station).constData(),
                            QFile::encodeName(folder.File(QStringLiteral("TXLOCAL.INI"))).constData()),
                  0);
        const QByteArray before = ReadFile(station);
        const TracedSave run = SaveInAProgram(folder.Path(), temp.Path(), QString::fromLatin1(c.failFolderSync));
        EXPECT_TRUE(run.said.contains(c.saved ? QStringLiteral("result 1") : QStringLiteral("result 0")))
            << run.said.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(ReadFile(other), before);
        if (!c.saved) {
            ASSERT_EQ(::stat(QFile::encodeName(station).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u);
            EXPECT_EQ(ReadFile(station), before);
        } else {
            EXPECT_EQ(ReadFile(station), ReadFile(FixtureFolder() + "/TXLOCAL.saved.INI"));
            const QString backup = folder.File(QStringLiteral("TXLOCAL.bak"));
            EXPECT_EQ(ReadFile(backup), before);
            ASSERT_EQ(::stat(QFile::encodeName(backup).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(QDir(shared.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"OTHER.INI", "STATION.INI"}));
    }
}

// A folder that cannot take the new file's entry to the disk: the save says
// so, and the file is the one before.
TEST_F(RegistryTest, ASaveWhoseFolderCannotBeSyncedSaysSoAndKeepsTheFile) {
    CopyAll();
    const QByteArray before = folder.Read(QStringLiteral("TXLOCAL.INI"));
    const TracedSave run = SaveInAProgram(folder.Path(), temp.Path(), QStringLiteral("1"));
    EXPECT_TRUE(run.said.contains(QStringLiteral("result 0"))) << run.said.toStdString();
    EXPECT_TRUE(run.said.contains(QStringLiteral("was not saved"))) << run.said.toStdString();
    EXPECT_TRUE(run.said.contains(QStringLiteral("could not be written to the disk"))) << run.said.toStdString();
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), before);
}

// The disk fails the folder only once the new file has taken its name: the
// save is done, and the operator is told that a power cut may lose it, not
// that the file was not saved.
TEST_F(RegistryTest, ASaveInPlaceWhoseFolderCannotBeSyncedSaysItMayNotSurviveAPowerCut) {
    CopyAll();
    const TracedSave run = SaveInAProgram(folder.Path(), temp.Path(), QStringLiteral("renamed"));
    EXPECT_TRUE(run.said.contains(QStringLiteral("result 1"))) << run.said.toStdString();
    EXPECT_TRUE(run.said.contains(QStringLiteral("was saved, but it may not survive a power cut")))
        << run.said.toStdString();
    EXPECT_TRUE(run.said.contains(QStringLiteral("is in place, but its folder could not be written to the disk")))
        << run.said.toStdString();
    EXPECT_FALSE(run.said.contains(QStringLiteral("not saved"))) << run.said.toStdString();
    EXPECT_TRUE(run.trace.join(QLatin1Char('\n')).contains(QStringLiteral("rename "))) << run.said.toStdString();
}

// A station killed at any moment while it saves its local file again and
// again (a power cut) always finds the file whole at the next start.
TEST_F(RegistryTest, ASaveKilledAtAnyMomentNeverLeavesTheFileMissing) {
    CopyAll();
    TGlobal registry;
    registry.Reload();
    ASSERT_TRUE(registry.SaveLocalSettings());
    const QByteArray saved = folder.Read(QStringLiteral("TXLOCAL.INI"));
    std::mt19937 random(17);
    for (int kill = 0; kill < 300; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saving in earnest once, then on and on until killed.
            registry.SaveLocalSettings();
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            for (;;) registry.SaveLocalSettings();
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(random() % 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), saved) << "after kill " << kill;
    }
}

TEST_F(RegistryTest, AnUnreadableLocalFileIsReportedAndNeverOverwritten) {
    Copy(QStringLiteral("TAMRIX.INI"));
    // A local "file" that cannot be read as one.
    QDir(folder.Path()).mkdir(QStringLiteral("TXLOCAL.INI"));
    TGlobal registry;
    registry.Reload();
    EXPECT_EQ(Messages(QStringLiteral("Unable to read the settings file")), 1);
    EXPECT_EQ(registry.GetString(0), QStringLiteral("Dr Brown")) << "the defaults are in force";
    EXPECT_FALSE(registry.SaveLocalSettings());
    registry.SetInteger(0, 46000);
    EXPECT_EQ(Messages(QStringLiteral("was not saved")), 2);
    EXPECT_TRUE(QFileInfo(folder.File(QStringLiteral("TXLOCAL.INI"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("TXLOCAL.bak"))));
}

TEST_F(RegistryTest, MissingOrIncompleteDefaultFileEndsTheStart) {
    TGlobal registry;
    try {
        registry.LoadSettings();
        FAIL() << "no error";
    } catch (const ETAMRIXERROR& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TAMRIX fatal error: Unable to find the configuration file ") +
                                   folder.File(QStringLiteral("TAMRIX.INI")));
    }
    for (const QByteArray& bytes : {QByteArray(), QByteArray("[MODULES]\r\nGLOBAL=GLOBAL\r\nHARDWARE=HARDWARE\r\n"),
                                    QByteArray("\x00\xff\x80[\r\n=\r\n[[]]\r\n", 13)}) {
        folder.Write(QStringLiteral("TAMRIX.INI"), bytes);
        TGlobal other;
        try {
            other.Reload();
            FAIL() << "no error";
        } catch (const ETAMRIXERROR& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("TAMRIX fatal error: Default INI file does not contain GLOBAL or DATABASE sections"));
        }
    }
    // The default file is found without regard to the case of its name.
    QFile::remove(folder.File(QStringLiteral("TAMRIX.INI")));
    Copy(QStringLiteral("TAMRIX.INI"), QStringLiteral("tamrix.ini"));
    TGlobal found;
    EXPECT_NO_THROW(found.Reload());
    EXPECT_NE(found.HardwareModule(), nullptr);
}

TEST_F(RegistryTest, HostileLocalAndGlobalFilesAreReadWithoutHarm) {
    Copy(QStringLiteral("TAMRIX.INI"));
    QByteArray junk;
    for (int i = 0; i < 70000; ++i) junk += static_cast<char>((i * 7919) % 256);
    junk += "\r\n[MODULES]\r\nVERSION=-99999999999999999999\r\n=\r\n~~~~\r\nX=~\r\nY=~~~~~~~~~~~~~~~~~~~~\r\n[GLOBAL]\r\n";
    junk += "Sweep Time=\r\nSweep Time\r\nExamining Doctor=" + QByteArray(100000, '|') + "\r\n";
    folder.Write(QStringLiteral("TXLOCAL.INI"), junk);
    folder.Write(QStringLiteral("GLOBAL.INI"), junk);
    TGlobal registry;
    EXPECT_NO_THROW(registry.Reload());
    EXPECT_NE(registry.FindModule(QStringLiteral("Y")), nullptr);
    EXPECT_EQ(registry.FindModule(QStringLiteral("Y"))->Type(), QString());
    EXPECT_TRUE(registry.SaveLocalSettings());
}

// An icon is read only from a regular file of an icon's size: a device, a
// pipe or a huge file would hold up the start.
TEST_F(RegistryTest, IconFilesAreReadOnlyFromRegularFilesOfSaneSize) {
    Copy(QStringLiteral("TAMRIX.INI"));
    folder.Write(QStringLiteral("GOOD.ICO"), QByteArray(1000, 'i'));
    QFile huge(folder.File(QStringLiteral("HUGE.ICO")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(64 * 1024 * 1024));
    huge.close();
    const QByteArray fifo = QFile::encodeName(folder.File(QStringLiteral("PIPE.ICO")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QByteArray local("[MODULES]\r\nVERSION=2\r\n");
    const char* icons[] = {"GOOD.ICO", "/dev/zero", "PIPE.ICO", "HUGE.ICO", "."};
    for (int i = 0; i < 5; ++i) local += "ICON" + QByteArray::number(i) + "=STIMULUS\r\n";
    for (int i = 0; i < 5; ++i)
        local += "[ICON" + QByteArray::number(i) + " MODULE]\r\nIconFile=" + QByteArray(icons[i]) + "\r\n";
    folder.Write(QStringLiteral("TXLOCAL.INI"), local);
    TGlobal registry;
    registry.Reload();
    EXPECT_TRUE(registry.FindModule(QStringLiteral("ICON0"))->HasIcon());
    for (int i = 1; i < 5; ++i) {
        EXPECT_FALSE(registry.FindModule(QStringLiteral("ICON") + QString::number(i))->HasIcon()) << icons[i];
        EXPECT_EQ(Messages(QStringLiteral("Error in loading the icon ") + QLatin1String(icons[i])), 1) << icons[i];
    }
}

TEST_F(RegistryTest, LargeSettingsFilesAreReadAndWrittenWhole) {
    Copy(QStringLiteral("TAMRIX.INI"));
    // Thousands of modules and an old section of many lines that the upgrade
    // copies twice.
    QByteArray local("[MODULES]\r\nVERSION=0\r\n");
    for (int i = 0; i < 20000; ++i) local += "M" + QByteArray::number(i) + "=STIMULUS\r\n";
    local += "[M19999]\r\n";
    for (int i = 0; i < 50000; ++i) local += "P" + QByteArray::number(i) + "=1~IRN:0:3:0:0:0:0\r\n";
    local += "[GLINTROVER]\r\n";
    for (int i = 0; i < 50000; ++i) local += "G" + QByteArray::number(i) + "=1~IRN:0:3:0:0:0:0\r\n";
    folder.Write(QStringLiteral("TXLOCAL.INI"), local);
    TGlobal registry;
    registry.Reload();
    EXPECT_EQ(registry.ModuleCount(), 6 + 20000 + 2);
    EXPECT_EQ(registry.FindModule(QStringLiteral("m19999"))->Parameters().Count(), 50000);
    EXPECT_EQ(registry.FindModule(QStringLiteral("GLINTROVER1HARDWARE"))->Parameters().Count(), 50000);
    ASSERT_TRUE(registry.SaveLocalSettings());
    TGlobal again;
    again.Reload();
    EXPECT_EQ(again.ModuleCount(), registry.ModuleCount());
    EXPECT_EQ(again.FindModule(QStringLiteral("M19999"))->Parameters().Strings(49999),
              QStringLiteral("P49999=1|IRN:0:3:0:0:0:0"));
    // A file beyond any settings file's size is refused, not read.
    QFile big(folder.File(QStringLiteral("TXLOCAL.INI")));
    ASSERT_TRUE(big.resize(TIniFile::kMaxFileSize + 1));
    messages.clear();
    TGlobal refused;
    refused.Reload();
    EXPECT_EQ(Messages(QStringLiteral("larger than")), 1);
}

TEST_F(RegistryTest, GlobalFileWarningAndDriveLetters) {
    Copy(QStringLiteral("TAMRIX.INI"));
    {
        TGlobal registry;
        registry.Reload();
        EXPECT_TRUE(messages.isEmpty()) << "the warning option is off";
    }
    // Option 10 on: the missing global file is named.
    TIniFile ini;
    ini.Load(folder.File(QStringLiteral("TAMRIX.INI")));
    ini.WriteString(QStringLiteral("GLOBAL"), QStringLiteral("Global INI Not Found Warning"),
                    QStringLiteral("No|Yes|BMN:1:3:0:0:0:0"));
    ini.Save(folder.File(QStringLiteral("TAMRIX.INI")));
    {
        TGlobal registry;
        registry.Reload();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Unable to find the GLOBAL INI configuration file ") +
                                        folder.File(QStringLiteral("GLOBAL.INI"))});
    }
    // A drive letter is shown, never guessed, and nothing is written there.
    messages.clear();
    ini.WriteString(QStringLiteral("GLOBAL"), QStringLiteral("Global INI Path"),
                    QStringLiteral("G:\\SITE\\GLOBAL.INI|PRN:0:80:0:0:0:0"));
    ini.Save(folder.File(QStringLiteral("TAMRIX.INI")));
    TGlobal registry;
    registry.Reload();
    EXPECT_EQ(Messages(QStringLiteral("drive letter")), 1);
    EXPECT_TRUE(registry.SaveGlobalSettings()) << "nothing of the global level to write";
    registry.GlobalModule()->Parameters().PutObject(
        registry.GlobalModule()->Parameters().IndexOfName(QStringLiteral("Hospital Name")), 2);
    EXPECT_FALSE(registry.SaveGlobalSettings());
    EXPECT_EQ(Messages(QStringLiteral("drive letter")), 2);
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList{"TAMRIX.INI"});
}

// The global path may not name the default file or the local file (by any
// spelling that reaches the same file): no global file is read, and a save
// of the global level never writes over either.
TEST_F(RegistryTest, GlobalPathNamingTheDefaultOrLocalFileIsRefused) {
    CopyAll();
    ::symlink(QFile::encodeName(folder.File(QStringLiteral("TXLOCAL.INI"))).constData(),
              QFile::encodeName(folder.File(QStringLiteral("LINK.INI"))).constData());
    QDir(folder.Path()).mkdir(QStringLiteral("SUB"));
    const QByteArray defaults = folder.Read(QStringLiteral("TAMRIX.INI"));
    const QByteArray local = folder.Read(QStringLiteral("TXLOCAL.INI"));
    for (const QString& path : {QStringLiteral("TAMRIX.INI"), folder.File(QStringLiteral("SUB/../TAMRIX.INI")),
                                QStringLiteral("TXLOCAL.INI"), QStringLiteral("LINK.INI")}) {
        SCOPED_TRACE(path.toStdString());
        TIniFile ini;
        ini.LoadFromBytes(defaults);
        ini.WriteString(QStringLiteral("GLOBAL"), QStringLiteral("Global INI Path"),
                        path + QStringLiteral("|PMN:0:80:0:0:0:0"));
        ini.Save(folder.File(QStringLiteral("TAMRIX.INI")));
        const QByteArray written = folder.Read(QStringLiteral("TAMRIX.INI"));
        messages.clear();
        TGlobal registry;
        registry.Reload();
        EXPECT_EQ(Messages(QStringLiteral("The GLOBAL INI path ") + path + QStringLiteral(" names the")), 1);
        // Read as no global file: the site module of GLOBAL.INI is not there.
        EXPECT_EQ(registry.FindModule(QStringLiteral("SITEMODULE")), nullptr);
        TMODULELIST& params = registry.GlobalModule()->Parameters();
        params.PutObject(params.IndexOfName(QStringLiteral("Hospital Name")), 2);
        EXPECT_FALSE(registry.SaveGlobalSettings());
        EXPECT_EQ(folder.Read(QStringLiteral("TAMRIX.INI")), written);
        EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), local);
    }
}

TEST_F(RegistryTest, AFileThatAppearedAfterLoadingIsNotReplaced) {
    Copy(QStringLiteral("TAMRIX.INI"));
    TGlobal registry;
    registry.Reload();
    // The shared global file comes back (a network drive) after the load.
    Copy(QStringLiteral("GLOBAL.INI"));
    const QByteArray shared = folder.Read(QStringLiteral("GLOBAL.INI"));
    EXPECT_TRUE(registry.SaveGlobalSettings()) << "nothing to write";
    TMODULELIST& params = registry.GlobalModule()->Parameters();
    params.PutObject(params.IndexOfName(QStringLiteral("Hospital Name")), 2);
    EXPECT_FALSE(registry.SaveGlobalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("GLOBAL.INI")), shared);
    EXPECT_EQ(Messages(QStringLiteral("was made after the settings were read")), 1);
    // A local file that did not exist is made by the first save, then saved
    // again normally.
    EXPECT_TRUE(registry.SaveLocalSettings());
    EXPECT_TRUE(registry.SaveLocalSettings());
    registry.Reload();
    TMODULELIST& again = registry.GlobalModule()->Parameters();
    again.PutObject(again.IndexOfName(QStringLiteral("Examining Doctor")), 2);
    EXPECT_TRUE(registry.SaveGlobalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("GLOBAL.bak")), shared);
}

// A shared global file the station cannot write (here its backup cannot be
// made) is no obstacle as long as nothing of the global level changed; a
// change to it, a module declaration included, is reported.
TEST_F(RegistryTest, GlobalFileIsWrittenOnlyWhenItsLinesChanged) {
    CopyAll();
    QDir(folder.Path()).mkpath(QStringLiteral("GLOBAL.bak/x"));
    const QByteArray shared = folder.Read(QStringLiteral("GLOBAL.INI"));
    TGlobal registry;
    registry.Reload();
    messages.clear();
    ASSERT_TRUE(registry.SaveLocalSettings());
    EXPECT_TRUE(registry.SaveGlobalSettings());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    registry.FindModule(QStringLiteral("LOCALONLY"))->SetLevel(2);
    EXPECT_FALSE(registry.SaveGlobalSettings());
    EXPECT_EQ(Messages(QStringLiteral("was not saved")), 1);
    EXPECT_EQ(folder.Read(QStringLiteral("GLOBAL.INI")), shared);
    registry.FindModule(QStringLiteral("LOCALONLY"))->SetLevel(1);
    EXPECT_TRUE(registry.SaveGlobalSettings());
}

TEST_F(RegistryTest, BackupDateGoesStraightIntoTheLocalFileAndStaysThere) {
    CopyAll();
    TGlobal registry;
    registry.Reload();
    const QByteArray before = folder.Read(QStringLiteral("TXLOCAL.INI"));
    registry.SetInteger(0, 46005);
    registry.SetInteger(1, 7);  // other indexes do nothing
    EXPECT_EQ(registry.GetInteger(0), 46005);
    int level = -1;
    EXPECT_EQ(Line(registry.DatabaseModule()->Parameters(), QStringLiteral("Backup Date"), &level),
              QStringLiteral("Backup Date=46005|IRH:0:10:0:0:0:0"));
    EXPECT_EQ(level, 1);
    // Only the one key was added to the file; no backup was made.
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")),
              before + QByteArray("[DATABASE]\r\nBackup Date=46005|IRH:0:10:0:0:0:0\r\n"));
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("TXLOCAL.bak"))));
    // A later full save keeps it.
    ASSERT_TRUE(registry.SaveLocalSettings());
    TIniFile saved;
    saved.Load(folder.File(QStringLiteral("TXLOCAL.INI")));
    EXPECT_EQ(saved.ReadString(QStringLiteral("DATABASE"), QStringLiteral("Backup Date")),
              QStringLiteral("46005|IRH:0:10:0:0:0:0"));
}

TEST_F(RegistryTest, DatabasePathAndEnabledMoveToTheLocalLevel) {
    Copy(QStringLiteral("TAMRIX.INI"));
    TGlobal registry;
    registry.Reload();
    registry.SetString(4, QStringLiteral("ignored"));
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("TXLOCAL.INI"))));
    registry.SetString(5, QStringLiteral("/data/NEW.FDB"));
    EXPECT_EQ(registry.GetString(5), QStringLiteral("/data/NEW.FDB"));
    EXPECT_EQ(registry.GetString(22), QStringLiteral("/data/"));
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")),
              QByteArray("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nDatabase Path=/data/NEW.FDB|PRN:0:80:0:0:0:0\r\n"));

    TModule* glintrover = registry.FindModule(QStringLiteral("GLINTROVER"));
    glintrover->SetFlag(TModule::KeyEnabled, false);
    glintrover->SetFlag(TModule::KeyHidden, true);  // only Enabled can be set
    TModule* global = registry.GlobalModule();
    global->SetFlag(TModule::KeyEnabled, false);  // no Enabled line: nothing
    EXPECT_EQ(Line(global->Keys(), QStringLiteral("Enabled")), QString());
    ASSERT_TRUE(registry.SaveLocalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")),
              QByteArray("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nDatabase Path=/data/NEW.FDB|PRN:0:80:0:0:0:0\r\n"
                         "[GLINTROVER MODULE]\r\nEnabled=False\r\n"));
}

// A line of the local file written without its descriptor is its value
// (the one item, chosen), the descriptor coming from the default file: it
// is never read as a descriptor and lost. A line with its descriptor, and
// one of items and an index, read as ever.
TEST_F(RegistryTest, ALocalLineWithoutItsDescriptorIsTakenAsItsValue) {
    Copy(QStringLiteral("TAMRIX.INI"));
    folder.Write(QStringLiteral("TXLOCAL.INI"),
                 "[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nDatabase Path=localhost/3050:/data/TAMRIX.FDB\r\n"
                 "Delete Records=Never|Ask|Always|IMN:2:1:0:0:0:0\r\n"
                 "[GLOBAL]\r\nHospital Name=Clinic of the Bare Line\r\nSweep Time=100|200|300|FMN:2:6:0:0:1000:0.5\r\n");
    TGlobal registry;
    registry.Reload();
    EXPECT_EQ(registry.GetString(5), QStringLiteral("localhost/3050:/data/TAMRIX.FDB"));
    const struct {
        const char* module;
        const char* name;
        const char* line;
    } lines[] = {
        {"DATABASE", "Database Path", "Database Path=localhost/3050:/data/TAMRIX.FDB|PRN:0:80:0:0:0:0"},
        {"DATABASE", "Delete Records", "Delete Records=Never|Ask|Always|IMN:2:1:0:0:0:0"},
        {"GLOBAL", "Hospital Name", "Hospital Name=Clinic of the Bare Line|SRN:0:40:0:0:0:0"},
        {"GLOBAL", "Sweep Time", "Sweep Time=100|200|300|FMN:2:6:0:0:1000:0.5:\"ms\""},
    };
    for (const auto& l : lines)
        EXPECT_EQ(Line(registry.FindModule(QLatin1String(l.module))->Parameters(), QLatin1String(l.name)),
                  QLatin1String(l.line));
}

// Values that begin with a short word and a colon (a server's name, a
// drive, a title) are values, not descriptors: through the real loader with
// the shipped default file they come back whole, as the values that never
// looked like one always did.
TEST_F(RegistryTest, LocalValuesThatBeginWithAShortWordAndAColonComeBackWhole) {
    folder.Write(QStringLiteral("TAMRIX.INI"), ReadFile(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI")));
    const char* const databases[] = {"SRV:/data/TAMRIX.FDB", "DB:/data/TAMRIX.FDB", "D:\\TAMRIX\\TAMRIX.FDB",
                                     "localhost/3050:/data/TAMRIX.FDB", "fbsrv:/data/TAMRIX.FDB", "E:\\DATA\\T.FDB"};
    const char* const hospitals[] = {"Dr: Smith Eye Unit", "City: Eye Unit", "Pi: 3", "SIC: 10:20", "X:"};
    for (const char* database : databases)
        for (const char* hospital : hospitals) {
            SCOPED_TRACE(std::string(database) + " / " + hospital);
            folder.Write(QStringLiteral("TXLOCAL.INI"), QByteArray("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nDatabase Path=") +
                                                            database + "\r\n[GLOBAL]\r\nHospital Name=" + hospital +
                                                            "\r\n");
            TGlobal registry;
            registry.Reload();
            EXPECT_EQ(registry.GetString(5), QLatin1String(database));
            EXPECT_EQ(registry.GetString(1), QLatin1String(hospital));
        }
    // What has a descriptor's form keeps being read as one: the items
    // before it, the index it chooses.
    folder.Write(QStringLiteral("TXLOCAL.INI"),
                 "[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nHospital Name=A|B|SRN:1:40:0:0:0:0\r\n");
    TGlobal registry;
    registry.Reload();
    EXPECT_EQ(registry.GetString(1), QStringLiteral("B"));
}

TEST_F(RegistryTest, OperatorPasswordIsKeptHashedAndComparedExactly) {
    Copy(QStringLiteral("TAMRIX.INI"));
    folder.Write(QStringLiteral("TXLOCAL.INI"),
                 QByteArray("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nOperator Password=Secret|SRH:0:30:0:0:0:0\r\n"));
    TGlobal registry;
    registry.Reload();
    const QString stored = registry.GetString(6);
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(registry.CheckOperatorPassword(QStringLiteral("Secret")));
    EXPECT_FALSE(registry.CheckOperatorPassword(QStringLiteral("SECRET")));
    EXPECT_FALSE(registry.CheckOperatorPassword(QString()));
    // The clear text found in the file was written back hashed, in place.
    const QByteArray file = folder.Read(QStringLiteral("TXLOCAL.INI"));
    EXPECT_FALSE(file.contains("Secret"));
    EXPECT_TRUE(file.contains(stored.toLatin1() + "|SRH:0:30:0:0:0:0\r\n"));
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("TXLOCAL.bak"))));

    // A password typed into the configuration is saved as a hash.
    TMODULELIST& params = registry.GlobalModule()->Parameters();
    params.Put(params.IndexOfName(QStringLiteral("Operator Password")),
               QStringLiteral("Operator Password=New one|SRH:0:30:0:0:0:0"));
    ASSERT_TRUE(registry.SaveLocalSettings());
    EXPECT_FALSE(folder.Read(QStringLiteral("TXLOCAL.INI")).contains("New one"));
    TGlobal again;
    again.Reload();
    EXPECT_TRUE(again.CheckOperatorPassword(QStringLiteral("New one")));
    EXPECT_FALSE(again.CheckOperatorPassword(QStringLiteral("Secret")));
    // A stored hash asking for more rounds than the program writes is
    // refused at once, with a message, and stays as it is.
    QString costly = again.GetString(6);
    costly.replace(QStringLiteral("$100000$"), QStringLiteral("$10000000$"));
    folder.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nOperator Password=" +
                                                   costly.toLatin1() + "|SRH:0:30:0:0:0:0\r\n");
    TGlobal refused;
    refused.Reload();
    EXPECT_EQ(refused.GetString(6), costly);
    messages.clear();
    EXPECT_FALSE(refused.CheckOperatorPassword(QStringLiteral("New one")));
    EXPECT_EQ(Messages(QStringLiteral("more hash rounds")), 1);
    // The empty default password matches only the empty entry.
    folder.Write(QStringLiteral("TXLOCAL.INI"), QByteArray());
    TGlobal plain;
    plain.Reload();
    EXPECT_EQ(plain.GetString(6), QString());
    EXPECT_TRUE(plain.CheckOperatorPassword(QString()));
    EXPECT_FALSE(plain.CheckOperatorPassword(QStringLiteral("x")));
}

TEST_F(RegistryTest, TheDatabasePasswordIsKeptOutOfTheGlobalFile) {
    Copy(QStringLiteral("TAMRIX.INI"));
    TIniFile ini;
    ini.Load(folder.File(QStringLiteral("TAMRIX.INI")));
    ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("Password"), QStringLiteral("|SRN:0:30:0:0:0:0"));
    ini.Save(folder.File(QStringLiteral("TAMRIX.INI")));
    folder.Write(QStringLiteral("GLOBAL.INI"),
                 QByteArray("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nPassword=masterkey|SRN:0:30:0:0:0:0\r\n"));
    TGlobal registry;
    registry.Reload();
    EXPECT_EQ(registry.GetString(18), QStringLiteral("masterkey"));
    ASSERT_TRUE(registry.SaveGlobalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("GLOBAL.INI")), QByteArray("[MODULES]\r\nVERSION=2\r\n"));
    ASSERT_TRUE(registry.SaveLocalSettings());
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")),
              QByteArray("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nPassword=masterkey|SRN:0:30:0:0:0:0\r\n"));
    TGlobal again;
    again.Reload();
    EXPECT_EQ(again.GetString(18), QStringLiteral("masterkey"));
}

TEST_F(RegistryTest, MissingDatabaseIsCreatedFromTheTemplateOnRequest) {
    Copy(QStringLiteral("TAMRIX.INI"));
    TIniFile ini;
    ini.Load(folder.File(QStringLiteral("TAMRIX.INI")));
    ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("Create Default Database"),
                    QStringLiteral("No|Yes|BMN:1:3:0:0:0:0"));
    ini.Save(folder.File(QStringLiteral("TAMRIX.INI")));
    const QByteArray empty = ReadFile(BuiltProgramFolder() + QStringLiteral("/EMPTY.DAT"));
    ASSERT_FALSE(empty.isEmpty());
    folder.Write(QStringLiteral("EMPTY.DAT"), empty);
    answer = 7;
    {
        TGlobal registry;
        registry.Reload();
        EXPECT_EQ(messages, QStringList{"Unable to find default database DATA/TAMRIX.FDB , do you want to create a "
                                        "new database"});
        EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("DATA/TAMRIX.FDB"))));
    }
    // The folder is missing: the failed copy is reported.
    answer = 6;
    messages.clear();
    {
        TGlobal registry;
        registry.Reload();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Unable to create the database DATA/TAMRIX.FDB")));
    }
    QDir(folder.Path()).mkdir(QStringLiteral("DATA"));
    messages.clear();
    TGlobal registry;
    registry.Reload();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(folder.Read(QStringLiteral("DATA/TAMRIX.FDB")) == empty);
}

// The offer reads "Database Path" as the connection reads it: a server's
// database, a share (with backslashes or slashes, converted to a server's
// path or not), a drive and brackets that hold no address are no file of
// this computer to make, and nothing is asked or made.
TEST_F(RegistryTest, NoDatabaseIsOfferedForAServerOrAShare) {
    Copy(QStringLiteral("TAMRIX.INI"));
    folder.Write(QStringLiteral("EMPTY.DAT"), ReadFile(BuiltProgramFolder() + QStringLiteral("/EMPTY.DAT")));
    answer = 6;
    for (const char* path : {"db_server:/data/D.FDB", "\\\\srv\\share\\D.FDB", "//srv/share/D.FDB",
                             "C:\\DATA\\D.FDB", "[:]:/D.FDB", "host:"}) {
        for (const char* unc : {"0", "1"}) {
            SCOPED_TRACE(std::string(path) + " converted " + unc);
            folder.Write(QStringLiteral("TXLOCAL.INI"),
                         QByteArray("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n"
                                    "Create Default Database=No|Yes|BMN:1:3:0:0:0:0\r\n"
                                    "Convert UNC To TCP/IP Drive=Off|On|BMN:") +
                             unc + ":3:0:0:0:0\r\nDatabase Path=" + path + "|PMN:0:80:0:0:0:0\r\n");
            messages.clear();
            TGlobal registry;
            registry.Reload();
            EXPECT_EQ(registry.GetString(5), QString::fromLatin1(path));
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        }
    }
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"EMPTY.DAT", "TAMRIX.INI", "TXLOCAL.INI"}));
}

TEST_F(RegistryTest, LeftoverTemporaryFilesAreDeletedAtCreation) {
    for (const char* name : {"TMX0001.TMP", "tmxABCD.tmp", "OTHER.TMP", "TMX0002.DAT"}) temp.Write(name, "x");
    // Folders of processes that ended (their lock free, or no lock file at
    // all), one being made by a process starting now (no lock file yet),
    // and this process's own, whose lock it holds.
    QDir dir(temp.Path());
    for (const char* name : {"process-1-aaaaaa", "process-2-bbbbbb", ".starting-cccccc", "other"})
        dir.mkdir(QLatin1String(name));
    temp.Write(QStringLiteral("process-1-aaaaaa/lock"), "");
    temp.Write(QStringLiteral("process-1-aaaaaa/TMX0003.TMP"), "x");
    const QString own = CreateTempFile();
    ASSERT_FALSE(own.isEmpty());
    TGlobal registry;
    EXPECT_EQ(dir.entryList(QDir::Files), (QStringList{"OTHER.TMP", "TMX0002.DAT"}));
    EXPECT_EQ(dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{".starting-cccccc", "other", QFileInfo(ProcessTempFolder()).fileName()}));
    EXPECT_TRUE(QFileInfo(own).isFile());
    EXPECT_EQ(TGlobal::Instance(), &registry);
}

TEST_F(RegistryTest, ModulesAreOpenedAtReloadAndClosedOnceAtTheEnd) {
    CopyAll();
    QStringList log;
    SetModuleOpenHandlers([&log](TGlobal&, TModule& m, intptr_t) { log << "open " + m.Name(); },
                          [&log](TGlobal&, TModule& m) { log << "close " + m.Name(); });
    {
        TGlobal registry;
        registry.Reload();
        EXPECT_EQ(log, (QStringList{"open HARDWARE", "open VEPERG", "open OLDSTIM"}));
        EXPECT_TRUE(registry.GetOption(9));
        registry.SetOption(9, false);
        EXPECT_FALSE(registry.GetOption(9));
        EXPECT_THROW(registry.Module(registry.ModuleCount()), ETAMRIXERROR);
        EXPECT_THROW(registry.Module(-1), ETAMRIXERROR);
        EXPECT_EQ(registry.IndexOfModule(QStringLiteral("nothing")), -1);
        EXPECT_EQ(registry.GetModuleIconFile(QStringLiteral("oldstim")), QStringLiteral("old.ico"));
        log.clear();
    }
    EXPECT_EQ(log.size(), 11);
    EXPECT_EQ(log.first(), QStringLiteral("close SITEMODULE"));
    EXPECT_EQ(log.last(), QStringLiteral("close GLOBAL"));

    // A module being shut down still finds itself in the registry; one that
    // fails does not keep the others from closing, and the failure comes out
    // of the reload.
    log.clear();
    SetModuleOpenHandlers({}, [&log](TGlobal& registry, TModule& m) {
        log << m.Name() + (registry.FindModule(m.Name()) == &m ? " found" : " lost");
        if (m.Name() == QLatin1String("VEPERG")) throw ETAMRIXERROR(QStringLiteral("shut-down failed"));
    });
    {
        TGlobal registry;
        registry.Reload();
        log.clear();
        EXPECT_THROW(registry.Reload(), ETAMRIXERROR);
        EXPECT_EQ(log.size(), 11);
        EXPECT_FALSE(log.join(' ').contains(QStringLiteral("lost")));
        EXPECT_EQ(registry.ModuleCount(), 0);
        log.clear();
    }
    SetModuleOpenHandlers({}, {});
}
