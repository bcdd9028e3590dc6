/*
 * Builds the version record of a program file from the version text compiled into the program; the
 * file itself only has to exist. The constructor checks the file, parses the build version into
 * two 32-bit words and copies them as the product version. It then sets the target system and the
 * flags and turns the flags into texts, in that order, since each step reads what the one before
 * set. The free functions cut the same four-part text into a release date or a short version.
 */
#include "core/version_info.h"

#include <QFileInfo>

#ifndef TAMRIX_FILE_VERSION
// Without a build version all four parts are 0, which still parses, so an existing file still gets
// a record.
#define TAMRIX_FILE_VERSION "0.0.0.0"
#endif

namespace {

// Pieces between "." separators: a trailing separator adds no empty piece and
// the empty text gives none.
QStringList VersionParts(const QString& text) {
    QStringList parts = text.split(QLatin1Char('.'));
    // "1.2.3.4." gives four parts; an empty part inside, as in "1..3.4", stays as a part of its
    // own.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    return parts;
}

int StrictInteger(const QString& text) {
    bool ok = false;
    // Blanks around the number are dropped, so " 0115 " gives 115; any other text that is not a
    // decimal whole number raises.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) throw ETAMRIXERROR(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

bool ParseFourParts(const QString& text, quint32& ms, quint32& ls) {
    const QStringList parts = VersionParts(text);
    if (parts.size() != 4) return false;
    quint32 v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toUInt(&ok, 10);
        // Each part must fit the 16 bits it is packed into.
        if (!ok || v[i] > 0xFFFF) return false;
    }
    // "3.2004.0115.123" packs as ms = 3 << 16 | 2004 and ls = 115 << 16 | 123.
    ms = (v[0] << 16) | v[1];
    ls = (v[2] << 16) | v[3];
    return true;
}

}  // namespace

TVerInfoRes::TVerInfoRes(const QString& fileName) : FFileName(fileName) {
    ReadVersionInfo();
    ReadFixedInfo();
    ReadFlags();
}

void TVerInfoRes::ReadVersionInfo() {
    // Only that the name is an existing regular file is checked; a folder of that name counts as
    // missing.
    if (!QFileInfo(FFileName).isFile())
        throw ENoVerInfoError(QStringLiteral("No Version Info Available."));
}

void TVerInfoRes::ReadFixedInfo() {
    if (!ParseFourParts(BuildFileVersion(), FFileVersionMS, FFileVersionLS))
        throw eNoFixeVerInfo(QStringLiteral("No fixed file info"));
    FProductVersionMS = FFileVersionMS;
    FProductVersionLS = FFileVersionLS;
    FFileOS = 0;  // not one of the known target systems
#ifdef NDEBUG
    FFileFlags = 0;
#else
    FFileFlags = 1;
#endif
    // Covers bits 1, 2, 8 and 32, which are all the bits ReadFlags tests.
    FFlagsMask = 0x3F;
}

void TVerInfoRes::ReadFlags() {
    FFlags.clear();
    // A flag counts only when both the mask and the flags have its bit: a debug build lists
    // "Debug", a release build nothing.
    const struct {
        quint32 bit;
        const char* text;
    } flags[] = {{2, "Pre-release"}, {8, "Private build"}, {32, "Special build"}, {1, "Debug"}};
    for (const auto& f : flags)
        if ((FFlagsMask & f.bit) && (FFileFlags & f.bit)) FFlags << QString::fromLatin1(f.text);
}

QString TVerInfoRes::FormatVersion(quint32 ms, quint32 ls) {
    // Upper then lower half of ms, then of ls: the packed "3.2004.0115.123" comes back as
    // "3.2004.115.123", the leading zero of a part lost.
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

QString TVerInfoRes::GetVersionText(int kind) const {
    switch (kind) {
        case 0: return FormatVersion(FFileVersionMS, FFileVersionLS);
        case 1: return FormatVersion(FProductVersionMS, FProductVersionLS);
        case 2: return GetOSText(FFileOS);
        default: return QString();
    }
}

QString TVerInfoRes::GetOSText(quint32 code) {
    switch (code) {
        case 1: return QStringLiteral("Designed for 16-bit Windows");
        case 2: return QStringLiteral("Designed for 16-bit PM");
        case 3: return QStringLiteral("Designed for 32-bit PM");
        case 4: return QStringLiteral("Designed for 32-bit Windows");
        case 0x10000: return QStringLiteral("Designed for MS-DOS");
        case 0x10001: return QStringLiteral("Designed for 16-bit Windows, running on MS-DOS");
        case 0x10004: return QStringLiteral("Designed for Win32 API, running on MS-DOS");
        case 0x20000: return QStringLiteral("Designed for 16-bit OS/2");
        case 0x20002: return QStringLiteral("Designed for 16-bit PM, running on 16-bit OS/2");
        case 0x30000: return QStringLiteral("Designed for 32-bit OS/2");
        case 0x30003: return QStringLiteral("Designed for 32-bit PM, running on 32-bit OS/2");
        case 0x40000: return QStringLiteral("Designed for Windows NT");
        case 0x40004: return QStringLiteral("Designed for Win32 API, running on Windows/NT");
        default: return QStringLiteral("Unknown");
    }
}

QString VersionToReleaseDate(const QString& version) {
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QStringList parts = VersionParts(version);
    if (parts.size() != 4) return QString();
    // Only the third part is read as a number; the year, parts[1], is copied as it stands.
    const int m = StrictInteger(parts[2]);
    // Month times 100 plus day: "0115" gives 115, month 1, day 15, so "15 Jan 2004" for year 2004;
    // "1315" has month 13 and raises.
    const int month = m / 100;
    if (month < 1 || month > 12)
        throw ETAMRIXERROR(QStringLiteral("Version %1 has no valid release month").arg(version));
    return QStringLiteral("%1 %2 %3").arg(m % 100).arg(QLatin1String(months[month - 1]), parts[1]);
}

QString VersionToShortVersion(const QString& version) {
    const QStringList parts = VersionParts(version);
    if (parts.size() != 4) return QString();
    const int b = StrictInteger(parts[3]);
    // The build's digits are split by place: 123 gives 1, 2, 3; a build above 999, such as 1234,
    // gives "12.3.4" after the major part.
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(b / 100).arg((b % 100) / 10).arg(b % 10);
}

bool IsWindowsNT() { return false; }

QString BuildFileVersion() { return QStringLiteral(TAMRIX_FILE_VERSION); }
