/*
 * Path helpers for the file controls, built on QFileInfo, QDir and QStorageInfo. SplitFilePath
 * combines them to turn an entered text into volume, folder and file parts, and the volume-text
 * routines format the entries of the volume chooser.
 */
#include "touchkit/file_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

bool FolderExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString JoinPath(const QString& folder, const QString& name) {
    // Example: "/home" and "a" give "/home/a", while "/" and "a" give "/a" with no doubled
    // separator.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

int CountBackslashes(const QString& path) { return static_cast<int>(path.count(QLatin1Char('/'))); }

QString VolumeOf(const QString& path) {
    const QStorageInfo info(path);
    return info.isValid() ? info.rootPath() : QString();
}

static QString Cased(const QString& text, bool upperCase) { return upperCase ? text.toUpper() : text.toLower(); }

QString VolumeLabelText(const QString& volumeRoot, bool upperCase) {
    const QStorageInfo info(volumeRoot);
    const QString label = info.isValid() && info.isReady() ? info.name() : QString();
    return Cased(QLatin1Char('[') + label + QLatin1Char(']'), upperCase);
}

QString NetworkVolumeText(const QString& volumeRoot, bool upperCase) {
    const QStorageInfo info(volumeRoot);
    const QByteArray type = info.fileSystemType();
    // The device string is used for file system types that start with nfs, smb or fuse.sshfs, or
    // are exactly cifs; every other type falls back to the bracketed label.
    if (type.startsWith("nfs") || type == "cifs" || type.startsWith("smb") || type.startsWith("fuse.sshfs"))
        return Cased(QString::fromLocal8Bit(info.device()), upperCase);
    return VolumeLabelText(volumeRoot, upperCase);
}

QString TrimFolder(const QString& folder) {
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) return folder.left(folder.size() - 1);
    return folder;
}

void SplitFilePath(const QString& text, const QString& baseFolder, QString& volume, QString& folder,
                   QString& file) {
    QString entry = text;
    if (entry.size() >= 2 && entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']')))
        entry = entry.mid(1, entry.size() - 2);
    // The entry is resolved against the base folder first and then cleaned of "." and "..": base
    // "/home/u" with "../x" gives "/home/x".
    const QString path = QDir::cleanPath(QDir(baseFolder).absoluteFilePath(entry));
    const QFileInfo info(path);
    const QString name = info.fileName();
    const bool wildcard = name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
    if (info.isDir() || (!wildcard && !info.isFile())) {
        folder = path;
        file.clear();
    } else {
        folder = info.absolutePath();
        file = name;
    }
    // When the resolved folder does not exist, the volume is taken from the base folder instead.
    volume = VolumeOf(FolderExists(folder) ? folder : baseFolder);
}
