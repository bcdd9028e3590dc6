/*
 * Runs "systemctl poweroff" and turns a nonzero exit code into text for the operator: the
 * command's output, or the code when it printed nothing.
 */
#include "platform/power.h"

#include "platform/system_command.h"

bool RequestSystemShutdown(QString* error) {
    QString output;
    const int code = RunSystemCommand(QStringLiteral("systemctl"), {QStringLiteral("poweroff")}, &output);
    if (code == 0) return true;
    if (error) {
        *error = output.isEmpty() ? QStringLiteral("The system refused to shut down (code %1)").arg(code) : output;
    }
    return false;
}
