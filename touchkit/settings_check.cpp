/*
 * Checks stored settings lines against a value field's rules. CheckSettingsLine reads the line and
 * sends it to the numeric or choice check, writes the result back only when corrected, and appends
 * the correction text. AddMessageLine skips empty lines and puts newlines between the lines it
 * adds.
 */
#include "touchkit/settings_check.h"

#include "core/module_list.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

void AddMessageLine(QString& message, const QString& line) {
    if (line.isEmpty()) return;
    if (!message.isEmpty()) message += QLatin1Char('\n');
    message += line;
}

void CheckSettingsLine(const TTouchEdit& field, TMODULELIST& settings, int line, TSettingsCheck kind, int& count,
                       QString& message) {
    QString correction;
    bool corrected = false;
    const QString value = settings.GetString(line);
    const QString result =
        kind == TSettingsCheck::Numeric
            ? field.CheckNumericValue(value, count, correction, corrected)
            : field.CheckChoiceValue(value, kind == TSettingsCheck::ChoiceByIndex, count, correction, corrected);
    // An uncorrected value leaves both the line and the message untouched.
    if (!corrected) return;
    settings.SetString(line, result);
    AddMessageLine(message, correction);
}
