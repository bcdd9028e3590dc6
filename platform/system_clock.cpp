/*
 * Sets the clock by running timedatectl through RunSystemCommand, so a recorder put in place with
 * SetSystemCommandRunner sees the call instead of the system.
 */
#include "platform/system_clock.h"

#include "platform/system_command.h"

bool SetSystemLocalTime(const QDateTime& local, QString* error) {
    if (!local.isValid()) {
        if (error) *error = QStringLiteral("Invalid date or time");
        return false;
    }
    const QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString output;
    const int code =
        RunSystemCommand(QStringLiteral("timedatectl"), {QStringLiteral("set-time"), text}, &output);
    if (code == 0) return true;
    // When the tool printed nothing, the reason names its exit code.
    if (error) {
        *error = output.isEmpty() ? QStringLiteral("The system refused to set the clock (code %1)").arg(code)
                                  : output;
    }
    return false;
}
