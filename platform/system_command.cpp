/*
 * Runs a system tool through a replaceable process-wide function, or through QProcess when that
 * function is empty. The function lives in a function-local static, so it exists before anything
 * sets or reads it.
 */
#include "platform/system_command.h"

#include <QProcess>

namespace {

SystemCommandRunner& Runner() {
    static SystemCommandRunner runner;
    return runner;
}

int RunProcess(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000)) {
        if (output) *output = process.errorString();
        return -1;
    }
    // The tool gets 10 s to start and 60 s to finish; one that hangs is killed and given 1 s more
    // to end.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        if (output) *output = QStringLiteral("%1 did not finish").arg(program);
        return -1;
    }
    if (output) *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // A tool that crashed keeps its output but reports -1, not its exit code.
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

}  // namespace

int RunSystemCommand(const QString& program, const QStringList& arguments, QString* output) {
    if (Runner()) return Runner()(program, arguments, output);
    return RunProcess(program, arguments, output);
}

void SetSystemCommandRunner(SystemCommandRunner runner) { Runner() = std::move(runner); }
