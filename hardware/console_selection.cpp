/*
 * Reads the console choice from the module definitions and builds settings file names relative to
 * the program folder.
 */
#include "hardware/console_selection.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/program_folder.h"

TConsoleSelection SelectConsole(const TMODULELIST& definitions, bool restrictedPortAccess) {
    TConsoleSelection selection;
    const bool enabled = TextToBool(definitions.GetCurrentValue(QStringLiteral("IO Card Enabled")));
    const bool directIO = definitions.GetCurrentIndex(QStringLiteral("Windows XP Direct IO")) != 0;
    // Where port access is restricted, the card is used only with the Direct IO index nonzero.
    if (enabled && (!restrictedPortAccess || directIO)) {
        selection.cardType = definitions.GetCurrentIndex(QStringLiteral("IO Card Type"));
        // The value is trimmed first; an empty value or one that is not a number gives 672.
        selection.port = TextToIntDef(definitions.GetCurrentValue(QStringLiteral("IO Card Port")).trimmed(), 672);
        selection.voltageReading =
            TextToIntDef(definitions.GetCurrentValue(QStringLiteral("IO Card Voltage Reading")).trimmed(), 4095);
    }
    return selection;
}

QString InProgramFolder(const QString& folder, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QString();
    const QString local = SettingsPathToLocal(trimmed);
    // A slash or colon anywhere counts as naming a folder or drive, and the name is returned as it
    // stands; "filters.txt" with folder "/opt/app" gives "/opt/app/filters.txt".
    if (local.contains(QLatin1Char('/')) || local.contains(QLatin1Char(':'))) return local;
    QString prefix = folder;
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    return prefix + local;
}
