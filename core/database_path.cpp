#include "core/database_path.h"

#include "core/program_folder.h"

#include <QDir>
#include <QRegularExpression>

#include <arpa/inet.h>

#include <algorithm>

namespace {
bool IsSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

// A Windows share's name begins with two separators, backslashes or
// slashes ("\\server\share", "//server/share").
bool IsUncPath(const QString& path) { return path.size() >= 2 && IsSeparator(path.at(0)) && IsSeparator(path.at(1)); }

// An IPv6 address as written between brackets, with a zone after "%"
// ("::1", "fe80::1%eth0").
bool IsIpv6Address(const QString& text) {
    const QString address = text.section(QLatin1Char('%'), 0, 0);
    in6_addr parsed{};
    return !address.isEmpty() && ::inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1;
}

// What may stand before the first colon of a server's path: a host's name
// as an operator types it (labels of letters, digits, underscores and inner
// hyphens, joined by dots), an IPv4 address, or an IPv6 address in
// brackets ("[::1]"), each optionally with "/port" (a number or a
// service's name). A single letter is a drive, not a host; a prefix with a
// blank, a separator or any other character is part of a local path.
bool IsFirebirdServerPrefix(const QString& prefix) {
    static const QRegularExpression host(QStringLiteral(
        "^(\\[([0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*(%[A-Za-z0-9_.-]+)?)\\]|"
        "[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?(\\.[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?)*)"
        "(/[A-Za-z0-9_-]+)?$"));
    const qsizetype port = prefix.indexOf(QLatin1Char('/'));
    const QRegularExpressionMatch match = host.match(prefix);
    // Between brackets only an address: "[:]" and "[1::2::3]" are none.
    return (port < 0 ? prefix.size() : port) >= 2 && match.hasMatch() &&
           (match.capturedLength(2) == 0 || IsIpv6Address(match.captured(2)));
}

// Whether a path begins "[...]:" or "[...]/port:", the form of a server's
// IPv6 address; `inside` gets what stands between the brackets.
bool BracketsBeforeColon(const QString& path, QString* inside = nullptr) {
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]*)\\](/[^:]*)?:"));
    const QRegularExpressionMatch m = bracketed.match(path);
    if (inside) *inside = m.captured(1);
    return m.hasMatch();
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
    if (IsUncPath(path)) {
        qsizetype next = 2;
        while (next < path.size() && !IsSeparator(path.at(next))) ++next;
        return next < path.size() ? path.left(next + 1) : QString();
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
    if (IsUncPath(server)) {
        server.remove(0, 2);
        server[server.size() - 1] = QLatin1Char(':');
    }
    return server + local;
}

TDatabaseTarget ResolveDatabasePath(const QString& connectionPath) {
    TDatabaseTarget target;
    const auto refuse = [&target](const QString& error) {
        target.error = error;
        return target;
    };
    if (connectionPath.trimmed().isEmpty())
        return refuse(QStringLiteral("No database file is named (\"Database Path\")"));
    // The engine reads a name only up to a NUL: it would open another file
    // than the one named.
    if (connectionPath.contains(QChar(0)))
        return refuse(QStringLiteral("\"%1\" holds a NUL character (\\0), where the database's name would end: write "
                                     "the path without it")
                          .arg(QString(connectionPath).replace(QChar(0), QStringLiteral("\\0"))));
    // A blank at either end would be part of a file's or a server's name.
    if (connectionPath.trimmed() != connectionPath)
        return refuse(QStringLiteral("\"%1\" begins or ends with a blank, which would be taken as part of the "
                                     "database's name: write the path without it")
                          .arg(connectionPath));
    const QString server = ExtractServerName(connectionPath);
    if (!server.isEmpty() && !IsUncPath(server)) {
        if (ExtractLocalPath(connectionPath).isEmpty())
            return refuse(QStringLiteral("%1 names the server %2 but no database on it: write the database's path on "
                                         "the server after the colon, as in %2/data/TAMRIX.FDB")
                              .arg(connectionPath, server));
        target.valid = true;
        target.server = true;
        target.databaseName = connectionPath;
        return target;
    }
    // Brackets before the colon hold a server's IPv6 address or nothing.
    if (QString inside; BracketsBeforeColon(connectionPath, &inside))
        return refuse(QStringLiteral("%1 names no server: [%2] is not an IPv6 address").arg(connectionPath, inside));
    // A drive, and a Windows share with or without its folder (which would
    // read here as a file at the top of this computer's folders), name
    // nothing of this system.
    bool ok = false;
    QString local = SettingsPathToLocal(connectionPath, &ok);
    if (!ok || IsUncPath(connectionPath))
        return refuse(connectionPath + QStringLiteral(" cannot be opened on this system: name a file of this "
                                                      "computer or a server as host:/path"));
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

bool TakenAsTyped(const QString& typed) {
    bool local = true;
    SettingsPathToLocal(typed, &local);
    return !local || IsUncPath(typed) || !ExtractServerName(typed).isEmpty() || BracketsBeforeColon(typed) ||
           typed.trimmed() != typed;
}

QString DisplayDirectory(const QString& folderWithSeparator) {
    QString folder = folderWithSeparator;
    if (folder.size() > 1 && (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) &&
        folder.at(folder.size() - 2) != QLatin1Char(':'))
        folder.chop(1);
    return folder;
}
