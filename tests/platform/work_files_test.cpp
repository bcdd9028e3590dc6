// Work files of running programs: another program's start leaves them
// alone; what a killed program left goes at the next start, what a program
// that ended left is gone already. Real processes: the holder keeps a swap
// file and a protocol scratch file, the starter builds the settings registry.
#include "platform/single_instance.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Helper() { return QCoreApplication::applicationDirPath() + QStringLiteral("/work_file_holder"); }

// The private folder the programs use when the system temp folder is `tmp`.
QString PrivateFolderIn(const TestFolder& tmp) {
    return tmp.File(QStringLiteral("tamrix-%1").arg(static_cast<qulonglong>(::getuid())));
}

QProcessEnvironment Environment(const TestFolder& tmp) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.Path());
    return env;
}

// A program start: builds the registry and ends.
void StartAnotherProgram(const TestFolder& tmp) {
    QProcess start;
    start.setProcessEnvironment(Environment(tmp));
    start.start(Helper(), {QStringLiteral("--start")});
    ASSERT_TRUE(start.waitForFinished(20000));
    ASSERT_EQ(start.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
}

// Starts the holder; the names of its two work files once it has made them.
QStringList StartHolder(QProcess& holder, const QProcessEnvironment& env) {
    holder.setProcessEnvironment(env);
    holder.start(Helper(), QStringList());
    QStringList files;
    if (!holder.waitForStarted(10000)) return files;
    while (files.size() < 2 && holder.waitForReadyRead(20000)) {
        while (holder.canReadLine()) files << QString::fromLocal8Bit(holder.readLine()).trimmed();
    }
    return files;
}

}  // namespace

TEST(WorkFiles, AnotherStartKeepsThemAndOnlyLeftoversGo) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        TestFolder tmp;
        QProcess holder;
        const QStringList files = StartHolder(holder, Environment(tmp));
        ASSERT_EQ(files.size(), 2) << holder.readAllStandardError().toStdString();
        // A loose work file of an earlier release, left when it ended.
        const QString loose = QDir(PrivateFolderIn(tmp)).filePath(QStringLiteral("TMX00AB.TMP"));
        QFile(loose).open(QIODevice::WriteOnly);

        StartAnotherProgram(tmp);
        for (const QString& file : files) {
            EXPECT_TRUE(QFileInfo(file).isFile()) << "another start took " << file.toStdString();
            EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).absolutePath(), PrivateFolderIn(tmp));
        }
        EXPECT_FALSE(QFileInfo::exists(loose));

        if (killed) {
            holder.kill();  // SIGKILL: nothing of the program runs any more
        } else {
            holder.closeWriteChannel();
        }
        ASSERT_TRUE(holder.waitForFinished(20000));
        EXPECT_EQ(holder.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
        for (const QString& file : files) EXPECT_EQ(QFileInfo::exists(file), killed);

        StartAnotherProgram(tmp);
        for (const QString& file : files) {
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));
        }
        EXPECT_TRUE(QFileInfo(PrivateFolderIn(tmp)).isDir());
    }
}

// A folder at the private folder's place that is not this user's own
// private folder (another user made it first, or put a link there, or it is
// open to others) is never used: neither for the work files of a program
// (a real one, which says so once) nor for the one-instance lock and socket,
// even with a socket planted there that answers.
TEST(WorkFiles, APlantedWorkFolderIsNotUsed) {
    enum TPlanted { ptLink, ptOtherOwner, ptWrongMode };
    const struct {
        const char* name;
        TPlanted kind;
        bool runtimeFolder;  // XDG_RUNTIME_DIR names a private folder
    } cases[] = {
        {"a link to another folder", ptLink, true},
        {"another user's folder", ptOtherOwner, false},
        {"a folder of mode 0755", ptWrongMode, true},
    };
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.name);
        TestFolder tmp;
        TestFolder runtime;
        TestFolder elsewhere;
        const QString folder = PrivateFolderIn(tmp);
        const QByteArray path = QFile::encodeName(folder);
        switch (planted.kind) {
            case ptLink:
                ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.Path()).constData(), path.constData()), 0);
                break;
            case ptOtherOwner: {
                ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
                // Another user: as root the test gives it away; otherwise
                // the folder of root, which every system has, stands in.
                if (::getuid() == 0) {
                    ASSERT_EQ(::chown(path.constData(), 12345, 12345), 0);
                } else {
                    ::rmdir(path.constData());
                    ASSERT_EQ(::symlink("/", path.constData()), 0);
                }
                break;
            }
            case ptWrongMode:
                ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
                ASSERT_EQ(::chmod(path.constData(), 0755), 0);
                break;
        }
        const auto entries = [](const QString& at) {
            return QDir(at).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList before = entries(folder);

        QProcess holder;
        QProcessEnvironment env = Environment(tmp);
        if (planted.runtimeFolder) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.Path());
        } else {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        }
        const QStringList files = StartHolder(holder, env);
        ASSERT_EQ(files.size(), 2) << holder.readAllStandardError().toStdString();
        const QString used = QFileInfo(QFileInfo(files.first()).absolutePath()).absolutePath();
        for (const QString& file : files) {
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
            EXPECT_FALSE(file.startsWith(folder + QLatin1Char('/'))) << file.toStdString();
        }
        EXPECT_TRUE(IsPrivateFolder(used)) << used.toStdString();
        if (planted.runtimeFolder) {
            EXPECT_EQ(used, runtime.File(QStringLiteral("tamrix")));
        } else {
            EXPECT_TRUE(used.startsWith(folder + QLatin1Char('-'))) << used.toStdString();
        }
        EXPECT_EQ(entries(folder), before);
        EXPECT_TRUE(entries(elsewhere.Path()).isEmpty());
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(20000));
        EXPECT_EQ(holder.exitCode(), 0);
        // Said once, naming both folders.
        const QString said = QString::fromLocal8Bit(holder.readAllStandardError());
        EXPECT_EQ(said.count(QStringLiteral("is not a private folder of this user")), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(folder) && said.contains(used)) << said.toStdString();
        // A fresh folder of its own goes with the program.
        if (!planted.runtimeFolder) {
            EXPECT_FALSE(QFileInfo::exists(used));
        }
    }
}

TEST(WorkFiles, TheOneInstanceLockAndSocketLiveOnlyInAPrivateFolder) {
    // The private folder's place taken by a folder open to everyone, with
    // someone's socket in it that answers as a running instance would.
    TestFolder tmp;
    TestFolder runtime;
    const QString planted = PrivateFolderIn(tmp);
    ASSERT_EQ(::mkdir(QFile::encodeName(planted).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0777), 0);
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.Path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.Path()));
    SetPrivateTempFolder(QString());
    {
        TSingleInstance instance(QStringLiteral("tamrix"));
        QLocalServer other;
        ASSERT_TRUE(other.listen(QDir(planted).filePath(QFileInfo(instance.SocketPath()).fileName())));
        QObject::connect(&other, &QLocalServer::newConnection, &other, [&other] {
            while (QLocalSocket* socket = other.nextPendingConnection()) socket->write("OK\n");
        });
        EXPECT_EQ(instance.Claim(1000), TSingleInstance::ciFirst);
        EXPECT_TRUE(instance.Listening());
        const QString own = runtime.File(QStringLiteral("tamrix"));
        EXPECT_EQ(QFileInfo(instance.SocketPath()).absolutePath(), own);
        EXPECT_EQ(QFileInfo(instance.LockPath()).absolutePath(), own);
        // A folder given to it is used only when private too.
        TSingleInstance given(QStringLiteral("tamrix"), planted);
        EXPECT_EQ(QFileInfo(given.SocketPath()).absolutePath(), own);
    }
    qputenv("TMPDIR", savedTmp);
    if (savedRuntime.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    if (savedTmp.isNull()) qunsetenv("TMPDIR");
}
