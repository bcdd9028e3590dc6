#pragma once

#include <QString>

class TMODULELIST;

// One module's parameters read straight from the settings files, for the
// service programs that keep no settings registry: the section's lines of
// the default file, each replaced by the local file's line of the same name
// (names compared without regard to case) with the default's descriptor
// kept, as the registry merges them. Lines only the local file has are left
// out, as the registry leaves them out for a module the default file
// defines. A missing file reads as empty; an unreadable one raises
// ETAMRIXERROR.
void ReadSettingsSection(const QString& defaultFile, const QString& localFile, const QString& section,
                         TMODULELIST& parameters);
