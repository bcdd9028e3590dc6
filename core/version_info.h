#pragma once

#include "core/tamrix_error.h"

#include <QString>
#include <QStringList>

// Version information of the program files. The four-part file version comes
// from the build (every library is compiled with it); there is no separate
// version resource to read here.
//
// A version has four parts: major, year of release, month and day of release
// (month * 100 + day), build (minor, release and patch as three decimal
// digits), for example 3.2004.0115.123.

class EVerInfoError : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};
class ENoVerInfoError : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};
class eNoFixeVerInfo : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};

class TVerInfoRes {
public:
    // Reads the version information of the named program file at once. A file
    // that does not exist has no version information (ENoVerInfoError).
    explicit TVerInfoRes(const QString& fileName);

    // 0 the file version, 1 the product version, 2 the target system text;
    // any other kind the empty text.
    QString GetVersionText(int kind) const;
    // Text for a target operating-system code of the fixed version record.
    static QString GetOSText(quint32 code);

    const QStringList& BuildFlags() const { return FFlags; }
    const QString& FileName() const { return FFileName; }

private:
    void ReadVersionInfo();
    void ReadFixedInfo();
    void ReadFlags();
    static QString FormatVersion(quint32 ms, quint32 ls);

    quint32 FFileVersionMS = 0, FFileVersionLS = 0;
    quint32 FProductVersionMS = 0, FProductVersionLS = 0;
    quint32 FFileOS = 0;
    quint32 FFlagsMask = 0, FFileFlags = 0;
    QStringList FFlags;
    QString FFileName;
};

// "15 Jan 2004" from "3.2004.0115.123"; the empty text unless the version
// has exactly four parts. A part that is not a number, or a month outside
// 1..12, raises ETAMRIXERROR.
QString VersionToReleaseDate(const QString& version);
// "3.1.2.3" from "3.2004.0115.123"; the empty text unless there are four parts.
QString VersionToShortVersion(const QString& version);
// Never true on this platform.
bool IsWindowsNT();
// The file version the program was built with, e.g. "1.2026.1214.0".
QString BuildFileVersion();
