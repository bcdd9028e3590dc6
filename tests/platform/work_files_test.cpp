// Work files of running programs: another program's start leaves them
// alone; what a killed program left goes at the next start, what a program
// that ended left is gone already. Real processes: the holder keeps a swap
// file and a protocol scratch file, the starter builds the settings registry.
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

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

}  // namespace

TEST(WorkFiles, AnotherStartKeepsThemAndOnlyLeftoversGo) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        TestFolder tmp;
        QProcess holder;
        holder.setProcessEnvironment(Environment(tmp));
        holder.start(Helper(), QStringList());
        ASSERT_TRUE(holder.waitForStarted(10000));
        QStringList files;
        while (files.size() < 2 && holder.waitForReadyRead(20000)) {
            while (holder.canReadLine()) files << QString::fromLocal8Bit(holder.readLine()).trimmed();
        }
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
