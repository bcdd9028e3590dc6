// What the main program's start removes beside the station's database, with
// real processes: the partial database of a copy that was killed (its notes
// went with a temporary folder of its own) goes and the log names it; a
// person's hidden copies of a database there stay whatever their names end
// in, the station's own database stays though its name ends like them, a
// file the settings name stays whatever its name, and the partial files of
// a copy and a backup that other programs, with temporary folders of their
// own, are writing at that moment stay and become their files.
#include "program_station.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Helper(const QString& name) { return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name; }

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Another station's program (temporary and runtime folders of its own)
// copying its database into the new file `file`, or backing it up there:
// started, and stopped by itself just before the finished file takes its
// name. The files it has made beside `file` by then, empty when it did not
// get there.
struct TWorkOfAnotherStation {
    TProgramStation station;
    TestFolder tmp;
    TestFolder runtime;
    QProcess process;

    QStringList StartStoppedBeforeItsName(const QString& operation, const QString& file) {
        const QStringList before = Entries(QFileInfo(file).absolutePath());
        QProcessEnvironment env = station.Environment(tmp, runtime);
        env.insert(QStringLiteral("LD_PRELOAD"), Helper(QStringLiteral("libfile_trace.so")));
        env.insert(QStringLiteral("TAMRIX_STOP_BEFORE_RENAME_TO"), file);
        process.setProcessEnvironment(env);
        process.start(Helper(QStringLiteral("database_work")), {station.Path(), operation, file});
        const auto stopped = [this] { return ProcessState(process.processId()) == "T"; };
        if (!station.Ready() || !process.waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return stopped() || process.state() != QProcess::Running; }, 60000) || !stopped())
            return {};
        QStringList made;
        for (const QString& name : Entries(QFileInfo(file).absolutePath()))
            if (!before.contains(name)) made << QFileInfo(file).absoluteDir().filePath(name);
        return made;
    }
    ~TWorkOfAnotherStation() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// The main program started on the station until it has connected its
// database, then ended: whether it connected, and its log.
struct TStartedTamrix {
    bool connected = false;
    QString log;
};
TStartedTamrix StartTamrix(const TProgramStation& station) {
    TestFolder tmp;
    TestFolder runtime;
    QProcess tamrix;
    tamrix.setProcessEnvironment(station.Environment(tmp, runtime));
    tamrix.start(Helper(QStringLiteral("tamrix_pressing_start")), QStringList());
    TStartedTamrix run;
    if (!tamrix.waitForStarted(10000)) return run;
    run.connected = QTest::qWaitFor(
                        [&] {
                            tamrix.waitForReadyRead(50);
                            return tamrix.canReadLine() || tamrix.state() != QProcess::Running;
                        },
                        30000) &&
                    tamrix.readLine().trimmed() == "connected";
    ::kill(pid_t(tamrix.processId()), SIGTERM);
    if (!tamrix.waitForFinished(10000)) {
        tamrix.kill();
        tamrix.waitForFinished(5000);
    }
    run.log = QString::fromLocal8Bit(tamrix.readAllStandardError());
    return run;
}
}  // namespace

TEST(StartCleanUp, TheMainProgramRemovesOnlyWhatKilledWorkLeftAndSaysSo) {
    TProgramStation station;
    ASSERT_TRUE(station.Ready());
    // The station's database under a name with six letters and digits after
    // its last dot, as a backup copy's might have.
    const QString database = station.File(QStringLiteral(".clinic.db.2026Q1"));
    ASSERT_TRUE(QFile::rename(station.File(QStringLiteral("TAMRIX.FDB")), database));
    QFile local(station.File(QStringLiteral("TXLOCAL.INI")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A file the settings name, whatever its name, is the station's too.
    const QString named = QStringLiteral(".DIAGNOSE.INI.~tamrix-partial~Kx7Qz2");
    local.write("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nDatabase Path=.clinic.db.2026Q1|PMN:0:80:0:0:0:0\r\n"
                "Backup Frequency=Never|Daily|Weekly|Monthly|SMNU:0:7:0:0:0:0\r\n"
                "Diagnoses File=" + named.toLatin1() + "|PMN:0:80:0:0:0:0\r\n");
    local.close();
    // A person's hidden copies of a database beside it, owner-only as a copy
    // that keeps the database's mode is.
    QHash<QString, QByteArray> kept;
    for (const QString& name : {QStringLiteral(".TAMRIX.FDB.backup"), QStringLiteral(".clinic.2026Q1"),
                                QStringLiteral(".PATIENTS.FDB.old001")}) {
        const QString copy = station.File(name);
        ASSERT_TRUE(QFile::copy(database, copy));
        ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0600), 0);
        kept.insert(copy, FileHash(copy));
    }
    QFile codes(station.File(named));
    ASSERT_TRUE(codes.open(QIODevice::WriteOnly));
    codes.close();
    ASSERT_EQ(::chmod(QFile::encodeName(codes.fileName()).constData(), 0600), 0);
    kept.insert(codes.fileName(), FileHash(codes.fileName()));

    // Other stations' programs put new files beside this one's database: a
    // copy is killed just before it took its name; a copy and a backup are
    // stopped there while the main program starts.
    TWorkOfAnotherStation killed;
    const QStringList left =
        killed.StartStoppedBeforeItsName(QStringLiteral("copy"), station.File(QStringLiteral("DEAD.GDB")));
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(::kill(pid_t(killed.process.processId()), SIGKILL), 0);
    ASSERT_TRUE(killed.process.waitForFinished(10000));
    const struct {
        const char* operation;
        const char* file;
    } livingWork[] = {{"copy", "LIVE.GDB"}, {"backup", "LIVE.BDB"}};
    TWorkOfAnotherStation living[2];
    QStringList writing;
    for (int i = 0; i < 2; ++i) {
        const QStringList made = living[i].StartStoppedBeforeItsName(QLatin1String(livingWork[i].operation),
                                                                      station.File(QLatin1String(livingWork[i].file)));
        ASSERT_EQ(made.size(), 1) << livingWork[i].operation << ": " << made.join(QLatin1Char(' ')).toStdString();
        writing << made;
    }

    // The main program starts on the station and connects its database.
    const TStartedTamrix run = StartTamrix(station);
    const QString& log = run.log;
    EXPECT_TRUE(run.connected) << log.toStdString();

    EXPECT_TRUE(QFileInfo::exists(database)) << log.toStdString();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        EXPECT_EQ(FileHash(it.key()).toHex().toStdString(), it.value().toHex().toStdString())
            << it.key().toStdString();
        EXPECT_FALSE(log.contains(QFileInfo(it.key()).fileName())) << log.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(left.first())) << left.first().toStdString();
    EXPECT_TRUE(log.contains(left.first())) << log.toStdString();
    for (const QString& partial : writing) {
        EXPECT_TRUE(QFileInfo::exists(partial)) << partial.toStdString();
        EXPECT_FALSE(log.contains(partial)) << log.toStdString();
    }

    // The living work goes on and puts its whole file in place.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(livingWork[i].operation);
        QProcess& work = living[i].process;
        ASSERT_EQ(::kill(pid_t(work.processId()), SIGCONT), 0);
        ASSERT_TRUE(work.waitForFinished(60000));
        const QString done = QString::fromLocal8Bit(work.readAllStandardOutput());
        EXPECT_TRUE(done.contains(QStringLiteral("result 1"))) << done.toStdString();
        EXPECT_FALSE(QFileInfo::exists(writing[i]));
    }
    const TGfixRun gfix =
        RunGfix({QStringLiteral("-v"), QStringLiteral("-full")}, station.File(QStringLiteral("LIVE.GDB")),
                living[0].tmp.File(QStringLiteral("tamrix-firebird-%1").arg(static_cast<qulonglong>(::getuid()))));
    EXPECT_EQ(gfix.exitCode, 0);
    EXPECT_EQ(gfix.output.toStdString(), "");
    QFile backup(station.File(QStringLiteral("LIVE.BDB")));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.read(4), QByteArray("PK\3\4"));
}

// A save of the station's local settings file, which is a link to a shared
// file in another folder, is killed just before the new file takes the
// shared file's name (its temporary folder, with the note of the partial
// file, gone with it, as after a restart): the main program's next start
// removes the partial file it left beside the shared file and names it in
// the log; a look-alike file there that the program cannot prove it made
// stays, and so does the shared file, as it was.
TEST(StartCleanUp, APartialFileOfAKilledSettingsSaveIsRemovedBesideTheFileItsLinkLeadsTo) {
    TProgramStation station;
    ASSERT_TRUE(station.Ready());
    TestFolder shared;
    const QString sharedFile =
        QDir(QFileInfo(shared.Path()).canonicalFilePath()).filePath(QStringLiteral("STATION.INI"));
    ASSERT_TRUE(QFile::rename(station.File(QStringLiteral("TXLOCAL.INI")), sharedFile));
    ASSERT_EQ(::symlink(QFile::encodeName(sharedFile).constData(),
                        QFile::encodeName(station.File(QStringLiteral("TXLOCAL.INI"))).constData()),
              0);
    const QByteArray settings = FileHash(sharedFile);
    const QString lookAlike = shared.File(QStringLiteral(".STATION.INI.~tamrix-partial~Ab12Cd34Ef56"));
    {
        QFile file(lookAlike);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[MODULES]\r\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(lookAlike).constData(), 0600), 0);

    // The save, stopped before its rename and killed there.
    TestFolder tmp;
    TestFolder runtime;
    QProcess saving;
    QProcessEnvironment env = station.Environment(tmp, runtime);
    env.insert(QStringLiteral("LD_PRELOAD"), Helper(QStringLiteral("libfile_trace.so")));
    env.insert(QStringLiteral("TAMRIX_STOP_BEFORE_RENAME_TO"), sharedFile);
    saving.setProcessEnvironment(env);
    saving.start(Helper(QStringLiteral("settings_saving")), {station.Path()});
    ASSERT_TRUE(saving.waitForStarted(10000));
    const auto stopped = [&] { return ProcessState(saving.processId()) == "T"; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped() || saving.state() != QProcess::Running; }, 60000) && stopped())
        << saving.readAllStandardOutput().toStdString() << saving.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(saving.processId()), SIGKILL), 0);
    ASSERT_TRUE(saving.waitForFinished(10000));
    QStringList left;
    for (const QString& name : Entries(shared.Path()))
        if (name != QLatin1String("STATION.INI") && shared.File(name) != lookAlike) left << shared.File(name);
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(QFileInfo(left.first()).fileName().startsWith(QLatin1String(".STATION.INI.~tamrix-partial~")));

    const TStartedTamrix run = StartTamrix(station);
    EXPECT_TRUE(run.connected) << run.log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(left.first())) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(QFileInfo(left.first()).fileName())) << run.log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(lookAlike));
    EXPECT_FALSE(run.log.contains(QFileInfo(lookAlike).fileName())) << run.log.toStdString();
    EXPECT_EQ(FileHash(sharedFile), settings);
    EXPECT_EQ(QFileInfo(station.File(QStringLiteral("TXLOCAL.INI"))).symLinkTarget(), sharedFile);
}
