/*
 * Reads facts about the host from Qt and from POSIX and Linux calls; each function gives an empty
 * string or 0 when its call fails.
 */
#include "platform/system_info.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

QString SystemComputerName() { return QSysInfo::machineHostName(); }

QString SystemUserName() {
    // sysconf gives -1 when there is no fixed limit, and 16384 bytes are then taken for the record
    // buffer.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    struct passwd pwd {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    // Without a password entry for the uid, $USER is used, and an unset $USER gives an empty name.
    const char* user = std::getenv("USER");
    return user ? QString::fromLocal8Bit(user) : QString();
}

QString SystemVersionText() {
    struct utsname names {};
    if (::uname(&names) != 0) return QString();
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = numbers.match(QString::fromLocal8Bit(names.release));
    if (!m.hasMatch()) return QString();
    const int major = m.captured(1).toInt();
    const int minor = m.captured(2).toInt();
    // A missing third number gives 0, so "6.1-rt" yields "6.1 (0.<product>)" and "6.1.55-amd64"
    // yields "6.1 (55.<product>)".
    const int build = m.captured(3).toInt() & 0xFFFF;
    return QStringLiteral("%1.%2 (%3.%4)").arg(major).arg(minor).arg(build).arg(QSysInfo::prettyProductName());
}

uint64_t SystemTotalMemoryBytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}
