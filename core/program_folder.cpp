#include "core/program_folder.h"

#include "core/tamrix_error.h"
#include "platform/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {
QString& Override() {
    static QString folder;
    return folder;
}
}  // namespace

QString ProgramFolder() {
    if (!Override().isEmpty()) return Override();
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void SetProgramFolder(const QString& folder) { Override() = folder; }

namespace {
// Whether two file names are one without regard to case, as Windows, where
// the system's names come from, compares them: each character upper-cased
// on its own by the simple Unicode mapping, nothing normalised. So "café"
// is "CAFÉ", but the Kelvin sign is not "K" (it has no upper case of its
// own) and an "E" followed by a combining acute is not the precomposed "É".
bool SameNameIgnoringCase(const QString& a, const QString& b) {
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](uint x, uint y) { return QChar::toUpper(x) == QChar::toUpper(y); });
}
}  // namespace

TFileInFolder LookUpFileInFolder(const QString& folder, const QString& name) {
    const QDir dir(folder);
    TFileInFolder found{dir.filePath(name), {}};
    // Anything of exactly that name is the file named, a link that leads
    // nowhere (a share not mounted) included: its callers refuse it in their
    // words, and no other file stands in for it.
    const QFileInfo exact(found.path);
    if (exact.exists() || exact.isSymLink()) return found;
    // Every entry, pipes, devices and links leading nowhere among them.
    const QStringList entries = dir.entryList(
        QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    QStringList matching;
    for (const QString& entry : entries)
        if (SameNameIgnoringCase(entry, name)) matching.append(entry);
    matching.sort(Qt::CaseSensitive);
    if (matching.size() == 1) found.path = dir.filePath(matching.first());
    if (matching.size() > 1) found.clashing = matching;
    return found;
}

QString FindFileInFolder(const QString& folder, const QString& name) {
    const TFileInFolder found = LookUpFileInFolder(folder, name);
    if (!found.clashing.isEmpty())
        throw ETAMRIXERROR(QStringLiteral("%1 in %2 names several files that differ only in case: %3")
                               .arg(name, QDir::toNativeSeparators(QDir(folder).path()),
                                    found.clashing.join(QStringLiteral(", "))));
    return found.path;
}

QString SettingsPathToLocal(const QString& path, bool* ok) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(path).hasMatch()) {
        if (ok) *ok = false;
        return path;
    }
    if (ok) *ok = true;
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

namespace {
// The folder a setting names, as a path of this computer (a relative one
// within the program folder); empty with `why` when it names a drive.
QString SettingFolder(const QString& setting, QString* why) {
    bool ok = false;
    QString local = SettingsPathToLocal(setting.trimmed(), &ok);
    if (!ok) {
        *why = QStringLiteral("a drive letter, which this system cannot reach");
        return QString();
    }
    if (QFileInfo(local).isRelative()) local = QDir(ProgramFolder()).filePath(local);
    return local;
}

// The folder files go to when the setting names none they can go to.
QString FallbackOutputFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return QDir::cleanPath(documents);
    return QDir::homePath();
}
}  // namespace

QString OutputFolderRefusal(const QString& setting) {
    if (setting.trimmed().isEmpty()) return QString();
    QString why;
    const QString folder = SettingFolder(setting, &why);
    if (folder.isEmpty()) return why;
    int error = 0;
    const QString kind = FileKindAt(folder, &error);
    if (kind.isEmpty()) {
        if (error == ELOOP) return QStringLiteral("whose links go round in a loop");
        if (error == ENOENT || error == ENOTDIR) return QStringLiteral("which does not exist");
        return QStringLiteral("which cannot be reached: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    if (kind != QLatin1String("folder")) return QStringLiteral("which is a %1, not a folder").arg(kind);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("a folder this user cannot write in");
    return QString();
}

QString OutputFolder(const QString& setting) {
    if (!setting.trimmed().isEmpty() && OutputFolderRefusal(setting).isEmpty()) {
        QString why;
        return QDir::cleanPath(QFileInfo(SettingFolder(setting, &why)).absoluteFilePath());
    }
    return FallbackOutputFolder();
}

QString OutputFolderNote(const QString& setting) {
    const QString why = OutputFolderRefusal(setting);
    if (why.isEmpty()) return QString();
    return QStringLiteral("\"Export Destination\" names %1, %2: files go to %3 instead.")
        .arg(setting.trimmed(), why, QDir::toNativeSeparators(FallbackOutputFolder()));
}

QString OutputFolderNote(const QString& setting, const QString& writtenFile) {
    const QString note = OutputFolderNote(setting);
    if (note.isEmpty() || writtenFile.isEmpty()) return note;
    return QDir::cleanPath(QFileInfo(writtenFile).absolutePath()) == OutputFolder(setting) ? note : QString();
}
