#pragma once

#include <QString>

// Paths of the patient database. A settings path may be written Windows
// style ("\\server\C:\folder\file", "server:C:\folder\file") or name a
// Firebird server ("host:/path", "host/port:/path"); a path with neither is
// a file of this computer, opened by the embedded engine.

// The server part of a path, or empty: "\\server\" of a path that begins as
// a UNC path, with backslashes or slashes ("//server/"; empty when no
// separator follows the server name), or "host:" /
// "host/port:" where what stands before the first colon could be a host's
// name as an operator types it ("db_server:", "[::1]/3051:"; between
// brackets only an IPv6 address, not "[:]" or "[1::2::3]"), also before a
// Windows drive ("server:C:\..."). A drive path such as
// "C:\folder\file" has none, nor has a local path that holds a colon or two
// backslashes further on ("/data/10:30:00.GDB", "/data/\\srv\share\D.GDB").
QString ExtractServerName(const QString& path);
// The path without its server part.
QString ExtractLocalPath(const QString& path);
// With `convertUnc` ("Convert UNC To TCP/IP Drive") a UNC path becomes the
// server form: "\\server\C:\folder\file" -> "server:C:\folder\file"; every
// other path, and every path without the option, comes back unchanged.
// Converting twice changes nothing. (This system has no network drives.)
QString MakeConnectionPath(const QString& path, bool convertUnc);

// Where a connection path leads.
struct TDatabaseTarget {
    bool valid = false;
    bool server = false;
    // The name the Firebird client opens: the server form as it stands, or
    // the absolute path of a local file.
    QString databaseName;
    // A local file's absolute path (empty for a server).
    QString localFile;
    // Why the path cannot be used (when not valid).
    QString error;
};
// The one reading of a database path, for the "Database Path" setting and
// the file fields of New, Copy and Connect alike. A relative local path is
// taken in the program folder (one beginning with ':' too); a drive letter and a UNC name, with or without its share
// (with backslashes or slashes), are refused (this system has neither), and
// so are a local path holding a colon, which the engine would read as a
// server's name, a path with a blank at either end, a server with no path
// after its colon ("host:", or "\\srv\" converted), and brackets before
// the colon that hold no IPv6 address ("[:]:/x.gdb"), and a path holding a
// NUL character (where the engine would end the name), each in words that
// say what to write.
TDatabaseTarget ResolveDatabasePath(const QString& connectionPath);

// Whether a path typed in a file field is taken as it stands rather than as
// a name in the field's folder: a server's path, a share, a drive, and a
// text with a blank at either end (which ResolveDatabasePath refuses).
bool TakenAsTyped(const QString& typed);

// The directory of a path for the operator: without its final separator
// unless that follows a colon ("C:\" stays).
QString DisplayDirectory(const QString& folderWithSeparator);
