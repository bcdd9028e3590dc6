// The control center's long work (copy, backup, restore) as a program of its
// own on a station of real embedded databases, met in the middle by a signal
// or a kill: a signal stops it at its next step, rolls it back and the
// program ends within 5 s; a kill leaves no file that a station could take
// for the database, backup or copy, and the next program start removes the
// partial files of the dead program but never a living one's; finished work
// is on the disk before it takes its name. gfix checks every database left.
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

QString Built(const QString& name) { return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name; }

const QString kUid = QString::number(static_cast<qulonglong>(::getuid()));

// A station: the shipped settings, the template and the database (a copy
// of one that holds 1500 patients with a test each, made once) in a program
// folder of its own, and a system temp folder of its own.
class TStation {
public:
    explicit TStation(const QString& database) {
        const auto copy = [this](const QString& from, const QString& name) {
            EXPECT_TRUE(QFile::copy(from, folder_.File(name))) << name.toStdString();
            QFile::setPermissions(folder_.File(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        };
        copy(QDir(SourceFolder()).filePath(QStringLiteral("core/files/TAMRIX.INI")), QStringLiteral("TAMRIX.INI"));
        copy(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")), QStringLiteral("EMPTY.DAT"));
        copy(database, QStringLiteral("TAMRIX.FDB"));
        folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n");
    }
    QString File(const QString& name) const { return folder_.File(name); }
    QString Path() const { return folder_.Path(); }
    QString Temp() const { return tmp_.Path(); }

    // With a trace, the file trace is preloaded; `failFolderSync` is then
    // its TAMRIX_FAIL_FOLDER_SYNC.
    QProcessEnvironment Environment(const QString& trace = QString(), const QString& failFolderSync = QString()) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), tmp_.Path());
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        if (!trace.isEmpty()) {
            env.insert(QStringLiteral("LD_PRELOAD"), Built(QStringLiteral("libfile_trace.so")));
            env.insert(QStringLiteral("TAMRIX_FILE_TRACE"), trace);
            if (!failFolderSync.isEmpty()) env.insert(QStringLiteral("TAMRIX_FAIL_FOLDER_SYNC"), failFolderSync);
        }
        return env;
    }

    // Runs the work to its end; its output.
    QString Run(const QStringList& arguments, const QString& trace = QString(),
                const QString& failFolderSync = QString()) const {
        QProcess work;
        work.setProcessEnvironment(Environment(trace, failFolderSync));
        work.start(Built(QStringLiteral("database_work")), QStringList{folder_.Path()} + arguments);
        EXPECT_TRUE(work.waitForFinished(120000));
        EXPECT_EQ(work.exitCode(), 0) << work.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(work.readAllStandardOutput());
    }

    // Starts the work and returns once it has stopped itself under way (or
    // where `pause` says, which it says as `mark`).
    bool StartPaused(QProcess& work, const QStringList& arguments, const QString& pause = QStringLiteral("--pause"),
                     const QByteArray& mark = "under way") const {
        work.setProcessEnvironment(Environment());
        work.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Started as from a desktop, with the signals' default actions.
        work.setChildProcessModifier([] {
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        });
        work.start(Built(QStringLiteral("database_work")),
                   QStringList{folder_.Path()} + arguments + QStringList{pause});
        if (!work.waitForStarted(10000)) return false;
        QByteArray said;
        while (!said.contains(mark) && work.waitForReadyRead(60000)) said += work.readAllStandardOutput();
        return said.contains(mark) &&
               QTest::qWaitFor([&] { return ProcessState(work.processId()) == "T"; }, 10000);
    }

    // A program starts on the station, as every program does.
    void NextStart() const {
        QProcess start;
        start.setProcessEnvironment(Environment());
        start.start(Built(QStringLiteral("work_file_holder")), {QStringLiteral("--start")});
        ASSERT_TRUE(start.waitForFinished(20000));
        ASSERT_EQ(start.exitCode(), 0);
    }

    // The main program starts on the station (its database control center
    // is made).
    void ProgramStart() const {
        EXPECT_TRUE(Run({QStringLiteral("start"), QStringLiteral("-")}).contains(QStringLiteral("result 1")));
    }

    // A restart that empties the system temp folder (held in memory).
    void EmptyTemp() const {
        QDir(tmp_.Path()).removeRecursively();
        QDir().mkpath(tmp_.Path());
    }

    // Files of the program folder beside the station's own: partial files
    // and anything made there.
    QStringList Extra(const QStringList& expected) const {
        QStringList extra;
        for (const QString& name :
             QDir(folder_.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!expected.contains(name)) extra << name;
        }
        return extra;
    }

    // gfix finds the database whole, with the engine's lock folder the
    // programs of the station used.
    void ExpectWhole(const QString& database) const {
        const TGfixRun gfix = RunGfix({QStringLiteral("-v"), QStringLiteral("-full")}, database,
                                      QDir(tmp_.Path()).filePath(QStringLiteral("tamrix-firebird-") + kUid));
        EXPECT_EQ(gfix.exitCode, 0) << database.toStdString();
        EXPECT_TRUE(gfix.output.isEmpty()) << database.toStdString() << "\n" << gfix.output.toStdString();
    }

    // No process folder of a program is left in the private folder.
    QStringList ProcessFolders() const {
        return QDir(QDir(tmp_.Path()).filePath(QStringLiteral("tamrix-") + kUid))
            .entryList({QStringLiteral("process-*")}, QDir::Dirs | QDir::Hidden);
    }

private:
    TestFolder folder_;
    TestFolder tmp_;
};

const QStringList kStationFiles = {QStringLiteral("TAMRIX.INI"), QStringLiteral("TXLOCAL.INI"),
                                   QStringLiteral("EMPTY.DAT"), QStringLiteral("TAMRIX.FDB")};

}  // namespace

class LongWorkTest : public ::testing::Test {
protected:
    // The database of 1500 patients and its backup, made once.
    static void SetUpTestSuite() {
        made_ = new TestFolder;
        TStation station(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")));
        EXPECT_TRUE(station.Run({QStringLiteral("fill"), QStringLiteral("1500")}).contains(QStringLiteral("result 1")));
        EXPECT_TRUE(station.Run({QStringLiteral("backup"), made_->File(QStringLiteral("FULL.BDB"))})
                        .contains(QStringLiteral("result 1")));
        EXPECT_TRUE(QFile::copy(station.File(QStringLiteral("TAMRIX.FDB")), made_->File(QStringLiteral("FULL.FDB"))));
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }
    static QString Full() { return made_->File(QStringLiteral("FULL.FDB")); }
    static QString FullBackup() { return made_->File(QStringLiteral("FULL.BDB")); }

    // The work of one case: the file it writes in the program folder and
    // the files there that must stay as they were until it is done.
    struct TWork {
        QString operation;
        QString file;
        QStringList kept;
    };
    // A station for the work: for a backup an old backup to write over,
    // for a restore a station whose database is the empty one and the
    // backup of the full one.
    static TWork Prepare(std::unique_ptr<TStation>& station, const QString& operation) {
        const bool restore = operation == QLatin1String("restore");
        station = std::make_unique<TStation>(restore ? QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT"))
                                                     : Full());
        if (operation == QLatin1String("backup")) {
            QFile old(station->File(QStringLiteral("OLD.BDB")));
            EXPECT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the backup of last week");
            return {operation, QStringLiteral("OLD.BDB"), {QStringLiteral("OLD.BDB"), QStringLiteral("TXLOCAL.INI")}};
        }
        if (restore) {
            EXPECT_TRUE(QFile::copy(FullBackup(), station->File(QStringLiteral("FULL.BDB"))));
            return {operation, QStringLiteral("FULL.BDB"), {QStringLiteral("TAMRIX.FDB"), QStringLiteral("FULL.BDB")}};
        }
        return {operation, QStringLiteral("COPY.GDB"), {}};
    }

    static TestFolder* made_;
};

TestFolder* LongWorkTest::made_ = nullptr;

TEST_F(LongWorkTest, ASignalStopsTheWorkAndTheProgramEndsWithNothingHalfDone) {
    const struct {
        const char* operation;
        int signal;
    } cases[] = {{"copy", SIGTERM}, {"backup", SIGHUP}, {"restore", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, signal %2").arg(QLatin1String(c.operation)).arg(c.signal).toStdString());
        std::unique_ptr<TStation> station;
        const TWork work = Prepare(station, QLatin1String(c.operation));
        QHash<QString, QByteArray> before;
        for (const QString& name : work.kept) before.insert(name, FileHash(station->File(name)));

        QProcess process;
        ASSERT_TRUE(station->StartPaused(process, {work.operation, station->File(work.file)}));
        ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0);
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGCONT), 0);
        const bool ended = process.waitForFinished(5000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "still working 5 s after the signal";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().contains("result 0"));

        // Rolled back: nothing new, nothing changed, nothing half-made.
        for (const QString& name : work.kept)
            EXPECT_EQ(FileHash(station->File(name)), before.value(name)) << name.toStdString();
        EXPECT_EQ(station->Extra(kStationFiles + work.kept), QStringList());
        EXPECT_EQ(station->ProcessFolders(), QStringList());
        station->ExpectWhole(station->File(QStringLiteral("TAMRIX.FDB")));
    }
}

TEST_F(LongWorkTest, AKilledWorkLeavesNothingThatLooksWholeAndTheNextStartClearsIt) {
    for (const char* operation : {"copy", "backup", "restore"}) {
        SCOPED_TRACE(operation);
        std::unique_ptr<TStation> station;
        const TWork work = Prepare(station, QLatin1String(operation));
        QHash<QString, QByteArray> before;
        for (const QString& name : work.kept) before.insert(name, FileHash(station->File(name)));
        const QStringList own = kStationFiles + work.kept;

        QProcess process;
        ASSERT_TRUE(station->StartPaused(process, {work.operation, station->File(work.file)}));
        const QStringList partial = station->Extra(own);
        EXPECT_FALSE(partial.isEmpty());
        for (const QString& name : partial) EXPECT_TRUE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        // A start while the work lives leaves its files alone.
        station->NextStart();
        EXPECT_EQ(station->Extra(own), partial);

        ASSERT_EQ(::kill(pid_t(process.processId()), SIGKILL), 0);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        // No copy, and the old files as they were.
        EXPECT_FALSE(QFileInfo::exists(station->File(QStringLiteral("COPY.GDB"))));
        for (const QString& name : work.kept)
            EXPECT_EQ(FileHash(station->File(name)), before.value(name)) << name.toStdString();

        station->NextStart();
        EXPECT_EQ(station->Extra(own), QStringList());
        EXPECT_EQ(station->ProcessFolders(), QStringList());
        station->ExpectWhole(station->File(QStringLiteral("TAMRIX.FDB")));
    }
}

// A restart that empties the temporary folder takes the notes of killed
// work with it: the next start of the main program removes the work's
// partial files beside the station's database all the same (the hidden
// partial database of a copy among them), and never those of work that is
// still running.
TEST_F(LongWorkTest, AKilledWorkIsClearedAtTheNextStartAfterTheTemporaryFolderWasEmptied) {
    for (const char* operation : {"copy", "backup", "restore"}) {
        SCOPED_TRACE(operation);
        std::unique_ptr<TStation> station;
        const TWork work = Prepare(station, QLatin1String(operation));
        const QStringList own = kStationFiles + work.kept;
        QProcess process;
        ASSERT_TRUE(station->StartPaused(process, {work.operation, station->File(work.file)}));
        const QStringList partial = station->Extra(own);
        EXPECT_FALSE(partial.isEmpty());
        station->ProgramStart();
        EXPECT_EQ(station->Extra(own), partial);

        ASSERT_EQ(::kill(pid_t(process.processId()), SIGKILL), 0);
        ASSERT_TRUE(process.waitForFinished(10000));
        station->EmptyTemp();
        station->ProgramStart();
        EXPECT_EQ(station->Extra(own), QStringList());
        station->ExpectWhole(station->File(QStringLiteral("TAMRIX.FDB")));
    }
}

// The file a backup, a restore or a copy into a new file makes is synced to
// the disk under its temporary name before it takes its name, and the folder
// after.
TEST_F(LongWorkTest, FinishedWorkIsOnTheDiskBeforeItTakesItsName) {
    for (const char* operation : {"copy", "backup", "restore"}) {
        SCOPED_TRACE(operation);
        std::unique_ptr<TStation> station;
        const TWork work = Prepare(station, QLatin1String(operation));
        const QString trace = station->Temp() + QStringLiteral("/trace");
        EXPECT_TRUE(station->Run({work.operation, station->File(work.file)}, trace).contains(QStringLiteral("result 1")));
        const QString made =
            station->File(work.operation == QLatin1String("restore") ? QStringLiteral("TAMRIX.FDB") : work.file);
        QFile file(trace);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
        qsizetype renamed = -1;
        QString from;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QStringList parts = lines[i].split(QLatin1Char(' '));
            if (parts.size() == 3 && parts[0] == QLatin1String("rename") && parts[2] == made) {
                renamed = i;
                from = parts[1];
            }
        }
        ASSERT_GE(renamed, 0) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QFileInfo(from).absolutePath(), station->Path());
        EXPECT_TRUE(lines.mid(0, renamed).contains(QStringLiteral("fsync ") + from))
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.mid(renamed + 1).contains(QStringLiteral("fsync ") + station->Path()))
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(station->Extra(kStationFiles + work.kept + QStringList{work.file}), QStringList());
        station->ExpectWhole(made.endsWith(QLatin1String(".BDB")) ? station->File(QStringLiteral("TAMRIX.FDB")) : made);
    }
}

// The disk takes the finished file but fails its folder after it has taken
// its name: the operator is told that the file is in place but may not be
// after a power cut, not that nothing was made. A copy says first what it
// made and asks whether to connect it, as after any copy; a backup records
// its date; a restore ends as done.
TEST_F(LongWorkTest, FinishedWorkWhoseFolderTheDiskFailsIsSaidToBeInPlace) {
    const QString inPlace = QStringLiteral(" is in place, but its folder could not be written to the disk");
    const struct {
        const char* operation;
        QStringList boxes;  // the beginnings of its boxes, in order (%1 the file made)
    } cases[] = {
        {"copy",
         {QStringLiteral("Database has been successfully copied in "),
          QStringLiteral("Database copied, do you want to connect to the new database file"),
          QStringLiteral("%1") + inPlace}},
        {"backup", {QStringLiteral("%1") + inPlace}},
        {"restore", {QStringLiteral("%1") + inPlace}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        std::unique_ptr<TStation> station;
        const TWork work = Prepare(station, QLatin1String(c.operation));
        const QString said = station->Run({work.operation, station->File(work.file)},
                                          station->Temp() + QStringLiteral("/trace"), QStringLiteral("renamed"));
        const QString made =
            station->File(work.operation == QLatin1String("restore") ? QStringLiteral("TAMRIX.FDB") : work.file);
        qsizetype at = 0;
        for (const QString& box : c.boxes) {
            at = said.indexOf(QStringLiteral("box ") + QString(box).replace(QStringLiteral("%1"), made), at);
            EXPECT_GE(at, 0) << box.toStdString() << "\n" << said.toStdString();
            if (at < 0) break;
        }
        for (const char* wrong :
             {"The database copy was stopped", "No database was made", "File creation error", "Stream Write Error"})
            EXPECT_FALSE(said.contains(QLatin1String(wrong))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("result 1"))) << said.toStdString();
        if (work.operation == QLatin1String("backup")) {
            const qint64 today = QDate(1899, 12, 30).daysTo(QDate::currentDate());
            QFile local(station->File(QStringLiteral("TXLOCAL.INI")));
            ASSERT_TRUE(local.open(QIODevice::ReadOnly));
            EXPECT_TRUE(local.readAll().contains(QStringLiteral("Backup Date=%1|").arg(today).toLatin1()));
        }
        station->ExpectWhole(made.endsWith(QLatin1String(".BDB")) ? station->File(QStringLiteral("TAMRIX.FDB")) : made);
    }
}

// Work killed where its file is not beside the station's database, its
// notes then lost with the temporary folder: its partial file is hidden and
// marked, and the next start of the main program finds it all the same. A
// restore behind a database path that is a link (to a data volume) writes
// beside the real file; an export writes in the folder the settings name for
// exports.
TEST_F(LongWorkTest, KilledWorkBehindALinkOrInTheExportFolderIsClearedAtTheNextStart) {
    for (const char* operation : {"restore", "export"}) {
        SCOPED_TRACE(operation);
        const bool restore = QLatin1String(operation) == QLatin1String("restore");
        std::unique_ptr<TStation> station;
        TestFolder elsewhere;
        QString file;
        QStringList own;
        if (restore) {
            const TWork work = Prepare(station, QStringLiteral("restore"));
            const QString linked = station->File(QStringLiteral("TAMRIX.FDB"));
            ASSERT_TRUE(QFile::rename(linked, elsewhere.File(QStringLiteral("TAMRIX.FDB"))));
            ASSERT_TRUE(QFile::link(elsewhere.File(QStringLiteral("TAMRIX.FDB")), linked));
            file = station->File(work.file);
            own = {QStringLiteral("TAMRIX.FDB")};
        } else {
            station = std::make_unique<TStation>(Full());
            QFile local(station->File(QStringLiteral("TXLOCAL.INI")));
            ASSERT_TRUE(local.open(QIODevice::WriteOnly | QIODevice::Truncate));
            local.write("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n[GLOBAL]\r\nExport Destination=" +
                        QFile::encodeName(elsewhere.Path()) + "|DMN:0:80:0:0:0:0\r\n");
            local.close();
            file = elsewhere.File(QStringLiteral("20260301.EXP"));
        }
        const auto extra = [&] {
            QStringList names = QDir(elsewhere.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QString& name : own) names.removeAll(name);
            return names;
        };
        QProcess process;
        ASSERT_TRUE(station->StartPaused(process, {QLatin1String(operation), file}));
        const QStringList partial = extra();
        ASSERT_EQ(partial.size(), 1) << partial.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(partial.first().startsWith(QLatin1Char('.'))) << partial.first().toStdString();
        EXPECT_TRUE(partial.first().contains(QStringLiteral(".~tamrix-partial~"))) << partial.first().toStdString();
        EXPECT_EQ(station->Extra(kStationFiles + QStringList{QStringLiteral("FULL.BDB")}), QStringList());

        ASSERT_EQ(::kill(pid_t(process.processId()), SIGKILL), 0);
        ASSERT_TRUE(process.waitForFinished(10000));
        station->EmptyTemp();
        station->ProgramStart();
        EXPECT_EQ(extra().join(QLatin1Char(' ')).toStdString(), "");
        if (restore) station->ExpectWhole(elsewhere.File(QStringLiteral("TAMRIX.FDB")));
    }
}

// A backup and a copy under the longest names the folder takes: their
// partial files' names fit there too, and the work is done.
TEST_F(LongWorkTest, WorkUnderTheLongestNamesTheFolderTakes) {
    const struct {
        const char* operation;
        int length;  // of the file's name, in bytes
    } cases[] = {{"backup", 232}, {"backup", 240}, {"backup", 255}, {"copy", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.operation)).arg(c.length).toStdString());
        TStation station(Full());
        const QString name = QString(c.length - 4, QLatin1Char('b')) +
                             (QLatin1String(c.operation) == QLatin1String("copy") ? QStringLiteral(".GDB")
                                                                                   : QStringLiteral(".BDB"));
        const QString said = station.Run({QLatin1String(c.operation), station.File(name)});
        EXPECT_TRUE(said.contains(QStringLiteral("result 1"))) << said.toStdString();
        EXPECT_EQ(station.Extra(kStationFiles + QStringList{name}), QStringList());
        ASSERT_TRUE(QFileInfo::exists(station.File(name)));
    }
}

// A signal that comes while the import decides a large group of patients
// (300 JOHN SMITHs of one moment here and in the file, each certain of one
// here by his date of birth, all decided without a question) ends the
// decision there and the import with it: nothing written, the program
// ended, the decision never finished.
TEST_F(LongWorkTest, ASignalWhileAGroupIsDecidedEndsTheImportWithNothingWritten) {
    TStation source(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")));
    ASSERT_TRUE(source.Run({QStringLiteral("namesakes"), QStringLiteral("300@2021")}).contains(QStringLiteral("result 1")));
    const QString file = source.File(QStringLiteral("NAMESAKES.EXP"));
    ASSERT_TRUE(source.Run({QStringLiteral("export"), file}).contains(QStringLiteral("result 1")));
    TStation here(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")));
    ASSERT_TRUE(here.Run({QStringLiteral("namesakes"), QStringLiteral("300@2020")}).contains(QStringLiteral("result 1")));
    // What the database holds before: a finished import would keep the 300
    // patients (each certain of one here) but add their 300 tests.
    const auto counted = [&here] {
        for (const QString& line : here.Run({QStringLiteral("count"), QStringLiteral("-")}).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("patients "))) return line.trimmed().toStdString();
        return std::string();
    };
    const std::string before = counted();
    ASSERT_EQ(before, "patients 300 tests 300");

    QProcess process;
    ASSERT_TRUE(here.StartPaused(process, {QStringLiteral("import"), file}, QStringLiteral("--pause-deciding"), "deciding"));
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGCONT), 0);
    const bool ended = process.waitForFinished(20000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    const QByteArray said = process.readAllStandardOutput();
    EXPECT_FALSE(said.contains("decided")) << said.toStdString();
    EXPECT_TRUE(said.contains("result 0")) << said.toStdString();
    EXPECT_EQ(counted(), before);
    here.ExpectWhole(here.File(QStringLiteral("TAMRIX.FDB")));
}
