/*
 * Gives the embedded Firebird engine a lock folder of the current user: unless FIREBIRD_LOCK is
 * already set, it makes tamrix-firebird-<uid> under the temporary folder, checks it, then sets the
 * variable.
 */
#include "database/firebird_environment.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool PrivateFolder(const QString& folder, QString* error) {
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST is accepted so that an existing folder is reused, though only after the checks below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = QStringLiteral("Cannot make the database lock folder ") + folder;
        return false;
    }
    struct stat st {};
    // lstat is used rather than stat, so a symbolic link fails S_ISDIR instead of being followed;
    // the owner must be the calling user.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error) *error = QStringLiteral("The database lock folder ") + folder +
                            QStringLiteral(" is not a folder of the current user");
        return false;
    }
    // An existing folder that grants group or other access is narrowed to 0700.
    if ((st.st_mode & 0077) != 0) ::chmod(path.constData(), 0700);
    return true;
}
}  // namespace

bool PrepareEmbeddedEngine(QString* error) {
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) return true;
    const QString folder =
        QDir::temp().filePath(QStringLiteral("tamrix-firebird-%1").arg(static_cast<qulonglong>(::getuid())));
    if (!PrivateFolder(folder, error)) return false;
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    return true;
}

QString EmbeddedLockFolder() { return qEnvironmentVariable("FIREBIRD_LOCK"); }
