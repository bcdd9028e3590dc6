#include "database/database_path.h"

#include "core/program_folder.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace {
const QString kUnc = QStringLiteral("\\\\");

// What may stand before the first colon of a server's path: a host's name
// as an operator types it (labels of letters, digits, underscores and inner
// hyphens, joined by dots), an IPv4 address, or an IPv6 address in
// brackets ("[::1]"), each optionally with "/port" (a number or a
// service's name). A single letter is a drive, not a host; a prefix with a
// blank, a separator or any other character is part of a local path.
bool IsFirebirdServerPrefix(const QString& prefix) {
    static const QRegularExpression host(QStringLiteral(
        "^(\\[[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*(%[A-Za-z0-9_.-]+)?\\]|"
        "[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?(\\.[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?)*)"
        "(/[A-Za-z0-9_-]+)?$"));
    const qsizetype port = prefix.indexOf(QLatin1Char('/'));
    return (port < 0 ? prefix.size() : port) >= 2 && host.match(prefix).hasMatch();
}

// The first colon that ends a server's name: past an IPv6 address's
// brackets, whose colons are the address's.
qsizetype ServerColon(const QString& path) {
    const qsizetype from = path.startsWith(QLatin1Char('[')) ? std::max<qsizetype>(path.indexOf(QLatin1Char(']')), 0) : 0;
    return path.indexOf(QLatin1Char(':'), from);
}
}  // namespace

// The server part is found only at the start of a path: a UNC name typed
// after a folder, or a colon in a local file's name (a time, say), is part
// of a local path, whatever it holds.
QString ExtractServerName(const QString& path) {
    if (path.startsWith(kUnc)) {
        const qsizetype next = path.indexOf(QLatin1Char('\\'), 2);
        return next < 0 ? QString() : path.left(next + 1);
    }
    const qsizetype colon = ServerColon(path);
    if (colon < 0) return QString();
    return IsFirebirdServerPrefix(path.left(colon)) ? path.left(colon + 1) : QString();
}

QString ExtractLocalPath(const QString& path) { return path.mid(ExtractServerName(path).size()); }

QString MakeConnectionPath(const QString& path, bool convertUnc) {
    if (!convertUnc) return path;
    QString server = ExtractServerName(path);
    if (server.isEmpty()) return path;
    const QString local = ExtractLocalPath(path);
    if (server.startsWith(kUnc)) {
        server.remove(0, 2);
        const qsizetype slash = server.indexOf(QLatin1Char('\\'));
        if (slash >= 0) server[slash] = QLatin1Char(':');
    }
    return server + local;
}

TDatabaseTarget ResolveDatabasePath(const QString& connectionPath) {
    TDatabaseTarget target;
    if (connectionPath.trimmed().isEmpty()) {
        target.error = QStringLiteral("No database file is named (\"Database Path\")");
        return target;
    }
    const QString server = ExtractServerName(connectionPath);
    if (!server.isEmpty() && !server.startsWith(kUnc)) {
        target.valid = true;
        target.server = true;
        target.databaseName = connectionPath;
        return target;
    }
    // A drive, and a UNC name with or without its share (which would read
    // here as a file at the top of this computer's folders), name nothing
    // of this system.
    bool ok = false;
    QString local = SettingsPathToLocal(connectionPath, &ok);
    if (!ok || connectionPath.startsWith(kUnc)) {
        target.error = connectionPath + QStringLiteral(" cannot be opened on this system: name a file of this "
                                                       "computer or a server as host:/path");
        return target;
    }
    // Joined as text: a path that begins with ':' is a relative one here,
    // not a resource of the program.
    if (!local.startsWith(QLatin1Char('/'))) local = QDir(ProgramFolder()).absolutePath() + QLatin1Char('/') + local;
    // The engine takes whatever comes before a colon for a server's name,
    // in every form a local file can be given to it.
    if (!local.contains(QLatin1Char(':'))) local = QDir::cleanPath(local);
    if (local.contains(QLatin1Char(':'))) {
        target.error = local + QStringLiteral(" cannot hold a database: a \":\" in its path would be taken for the "
                                              "end of a server's name (as in host:/path). Choose a folder and a file "
                                              "name without \":\"");
        return target;
    }
    target.valid = true;
    target.localFile = local;
    target.databaseName = local;
    return target;
}

QString DisplayDirectory(const QString& folderWithSeparator) {
    QString folder = folderWithSeparator;
    if (folder.size() > 1 && (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) &&
        folder.at(folder.size() - 2) != QLatin1Char(':'))
        folder.chop(1);
    return folder;
}
