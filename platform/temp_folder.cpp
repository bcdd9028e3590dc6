#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString& Override() {
    static QString folder;
    return folder;
}
}  // namespace

QString PrivateTempFolder() {
    QString folder = Override();
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("tamrix-%1").arg(static_cast<qulonglong>(::getuid())));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0) {
        // Already there: make sure it is ours and private.
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            ::chmod(path.constData(), 0700);
    }
    return folder;
}

void SetPrivateTempFolder(const QString& folder) { Override() = folder; }

QString CreateTempFile(const QString& prefix) {
    const QDir dir(PrivateTempFolder());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const quint32 n = QRandomGenerator::global()->bounded(0x10000u);
        const QString name = QStringLiteral("%1%2.TMP").arg(prefix).arg(n, 4, 16, QLatin1Char('0')).toUpper();
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
    }
    return QString();
}
