#pragma once

#include <QString>

// Temporary record files ("TMX*.TMP") live in a private per-user folder under
// the system temp folder: the folder has mode 0700, the files 0600.
QString PrivateTempFolder();
void SetPrivateTempFolder(const QString& folder);  // tests; empty restores the default

// Creates a new empty file "<prefix>nnnn.TMP" in the private folder and
// returns its path (empty on failure).
QString CreateTempFile(const QString& prefix = QStringLiteral("TMX"));
