#pragma once

#include <QString>

// The template of new patient databases, "EMPTY.DAT" in the program folder,
// from which the start's offer of a new database, the control center's New
// and the copy into a new database make their files.
struct TDatabaseTemplate {
    QString path;     // where it is a file that begins as a database does
    bool missing = false;  // nothing of its name (or a link leading nowhere)
    // Why it cannot be used, naming it ("EMPTY.DAT in /opt/tamrix is a
    // pipe, not a file", "... is not a database: it is empty"); several
    // files of its name that differ only in case are refused too.
    QString problem;
};
TDatabaseTemplate FindDatabaseTemplate();

// Copies the template found to `target` through a partial file in the
// target's folder (TPartialFile), put in place when whole and on the disk,
// over a file there only when `replace`; the copy is readable by its owner
// only (0600). False and the reason when it fails; the target is then as it
// was.
bool CopyDatabaseTemplate(const QString& templatePath, const QString& target, bool replace, QString* error);
