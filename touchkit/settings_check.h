#pragma once

#include <QString>

class TMODULELIST;
class TTouchEdit;

// How a value field checks a stored settings line (see TTouchEdit's
// CheckChoiceValue and CheckNumericValue).
enum class TSettingsCheck { Choice, ChoiceByIndex, Numeric };

// Checks line `line` of the settings with the field's rules. A corrected
// value is written back into the line, `count` grows by one per correction
// and the correction's text is added to the message as a line of its own.
void CheckSettingsLine(const TTouchEdit& field, TMODULELIST& settings, int line, TSettingsCheck kind, int& count,
                       QString& message);

// Adds a line to a message of several lines.
void AddMessageLine(QString& message, const QString& line);
