// The README's main command as shipped: scripts/run.sh with no argument,
// on a machine where the packages are installed and the build is done (the
// build step answers at once here), in a build folder of the test's own
// whose program folder holds links to the built programs and their files.
// Without a display the script starts Tamrix through xvfb-run, which here
// starts it on the offscreen platform with what the script passes.
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

void WriteTool(const TestFolder& folder, const QString& name, const QByteArray& script) {
    folder.Write(name, script);
    QFile::setPermissions(folder.File(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

TEST(MainCommand, StartsTamrixOnTheSimulatedStation) {
    TestFolder tools;
    // The build is there already.
    WriteTool(tools, QStringLiteral("cmake"), "#!/bin/sh\nexit 0\n");
    // xvfb-run's options are its own; the program and its arguments follow.
    WriteTool(tools, QStringLiteral("xvfb-run"),
              "#!/bin/sh\n"
              "while [ $# -gt 0 ]; do case \"$1\" in -a) shift ;; -s) shift 2 ;; *) break ;; esac; done\n"
              "QT_QPA_PLATFORM=offscreen exec \"$@\"\n");

    QTemporaryDir build(QDir(BuiltProgramFolder()).filePath(QStringLiteral("../main-command-XXXXXX")));
    ASSERT_TRUE(build.isValid());
    const QDir bin(build.filePath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir().mkpath(bin.path()));
    const QDir built(BuiltProgramFolder());
    for (const QString& name : built.entryList(QDir::Files)) {
        if (name == QLatin1String("TXLOCAL.INI") || name.endsWith(QLatin1String(".FDB"))) continue;
        const QByteArray source = QFile::encodeName(built.filePath(name));
        ASSERT_TRUE(::link(source.constData(), QFile::encodeName(bin.filePath(name)).constData()) == 0 ||
                    QFile::copy(built.filePath(name), bin.filePath(name)))
            << name.toStdString();
    }

    TestFolder tmp, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tools.Path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("TAMRIX_BUILD_DIR"), build.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("TMPDIR"), tmp.Path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.Path());
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(tmp.Path());
    run.start(QStringLiteral("bash"), {SourceFolder() + QStringLiteral("/scripts/run.sh")});
    ASSERT_TRUE(run.waitForStarted(10000));

    // Tamrix (the script ends in it) says what it runs on.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    const QByteArray said = "Tamrix runs on the simulated station";
    while (!out.contains(said) && run.state() == QProcess::Running && clock.elapsed() < 120000) {
        run.waitForReadyRead(1000);
        out += run.readAllStandardOutput();
    }
    EXPECT_TRUE(out.contains(said)) << out.toStdString() << run.readAllStandardError().toStdString();
    // The program folder was laid out for it.
    EXPECT_TRUE(QFile::exists(bin.filePath(QStringLiteral("TXLOCAL.INI"))));
    EXPECT_TRUE(QFile::exists(bin.filePath(QStringLiteral("TAMRIX.FDB"))));
    // It ends on a signal as on its own Finish.
    if (run.state() == QProcess::Running) ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    EXPECT_TRUE(run.waitForFinished(30000));
    if (run.state() != QProcess::NotRunning) {
        run.kill();
        run.waitForFinished(5000);
    }
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}
