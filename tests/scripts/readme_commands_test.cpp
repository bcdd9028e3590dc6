/*
 * Checks that the scripts the README tells users to run call no package manager on a machine where
 * everything is installed. It collects every "bash scripts/….sh" command from README.md and finds
 * the lines in each script that call setup-debian.sh. Each such line runs under bash with apt-get,
 * apt, aptitude, sudo and dpkg replaced by logging stubs placed first in PATH. Scripts other than
 * the set-up script must also contain no package-manager install command at all.
 */
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString ReadText(const QString& path) {
    QFile f(path);
    // An unreadable file yields an empty string, so the ASSERTs on the expected scripts fail
    // instead of the test crashing.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The scripts that the README's commands run ("bash scripts/x.sh").
QStringList ReadmeScripts() {
    QStringList scripts;
    // With MultilineOption, ^\s+ accepts only indented lines such as "    bash scripts/test.sh" in
    // a code block, not prose that names a script mid-sentence.
    const QRegularExpression command(QStringLiteral("^\\s+bash (scripts/[\\w.-]+\\.sh)\\s*$"),
                                     QRegularExpression::MultilineOption);
    auto it = command.globalMatch(ReadText(SourceFolder() + QStringLiteral("/README.md")));
    while (it.hasNext()) {
        const QString script = it.next().captured(1);
        // Duplicates are dropped so each script is checked and run once.
        if (!scripts.contains(script)) scripts << script;
    }
    return scripts;
}

// The set-up step of a script: its calls of the package set-up script (the
// set-up script is its own step).
QStringList SetupSteps(const QString& script) {
    // The set-up script itself is run whole as its single step.
    if (script.endsWith(QLatin1String("/setup-debian.sh"))) return {QStringLiteral("bash ") + script};
    QStringList steps;
    for (const QString& line : ReadText(SourceFolder() + QLatin1Char('/') + script).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("setup-debian.sh")) && !line.trimmed().startsWith(QLatin1Char('#')))
            steps << line.trimmed();
    return steps;
}

}  // namespace

// On a machine that has every package, each README command's set-up step
// calls no package manager (a virtual package in the list, never
// "installed", would call apt-get on every run), and no script calls one
// outside that step.
TEST(ReadmeCommands, SetUpStepsCallNoPackageManagerWhereEverythingIsInstalled) {
    TestFolder fake;
    const QString log = fake.File(QStringLiteral("calls.log"));
    // Each stub appends its name and arguments to calls.log and exits 1, so any call leaves a
    // trace.
    for (const char* tool : {"apt-get", "apt", "aptitude", "sudo", "dpkg"}) {
        const QString path = fake.File(QString::fromLatin1(tool));
        fake.Write(QString::fromLatin1(tool), QByteArray("#!/bin/sh\necho \"") + tool + " $*\" >> \"" +
                                                  QFile::encodeName(log) + "\"\nexit 1\n");
        // The stubs get owner exec permission so bash can run them when found through PATH.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QStringList scripts = ReadmeScripts();
    ASSERT_TRUE(scripts.contains(QStringLiteral("scripts/test.sh")));
    ASSERT_TRUE(scripts.contains(QStringLiteral("scripts/run.sh")));
    ASSERT_TRUE(scripts.contains(QStringLiteral("scripts/bench.sh")));
    ASSERT_TRUE(scripts.contains(QStringLiteral("scripts/setup-debian.sh")));
    // The pattern allows options between the tool and install, e.g. "apt-get -y install", but
    // "apt-get update" does not match.
    const QRegularExpression packageManager(QStringLiteral("\\b(apt-get|apt|aptitude|dpkg)\\s+(-\\S+\\s+)*install\\b"));
    for (const QString& script : scripts) {
        SCOPED_TRACE(script.toStdString());
        if (!script.endsWith(QLatin1String("/setup-debian.sh"))) {
            EXPECT_FALSE(ReadText(SourceFolder() + QLatin1Char('/') + script).contains(packageManager))
                << "installs packages outside its set-up step";
        }
        const QStringList steps = SetupSteps(script);
        // Every README script must reach the set-up step; a script without one fails here.
        ASSERT_FALSE(steps.isEmpty());
        for (const QString& step : steps) {
            // The log is cleared per step so an earlier step's calls are not blamed on this one.
            QFile::remove(log);
            QProcess bash;
            bash.setWorkingDirectory(SourceFolder());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The stub folder is prepended so the stubs shadow the real tools.
            env.insert(QStringLiteral("PATH"), fake.Path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
            bash.setProcessEnvironment(env);
            bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), step});
            ASSERT_TRUE(bash.waitForFinished(60000));
            EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
            // A missing log proves no stub was called.
            EXPECT_FALSE(QFile::exists(log)) << step.toStdString() << " called: " << ReadText(log).toStdString()
                                             << bash.readAllStandardOutput().toStdString();
        }
    }
}
