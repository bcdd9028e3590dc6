#pragma once

#include <QString>

// The main screen's caption; the single-instance check and the main screen
// use this one text.
inline QString MainWindowTitle() { return QStringLiteral("Tamrix Visual Electrophysiology System"); }

// The application's title (its task bar text).
inline QString ApplicationTitle() { return QStringLiteral("TAMRIX"); }
