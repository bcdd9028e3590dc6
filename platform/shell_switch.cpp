/*
 * Refuses every request, whichever direction and program: it only fills `error` with a sentence
 * for the operator and returns false.
 */
#include "platform/shell_switch.h"

bool SetSystemShell(bool restore, const QString& programPath, QString* error) {
    Q_UNUSED(restore);
    Q_UNUSED(programPath);
    if (error)
        *error = QStringLiteral("Switching the system shell is not available on this system; "
                                "start the program from the desktop session instead.");
    return false;
}
