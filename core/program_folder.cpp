#include "core/program_folder.h"

#include "core/tamrix_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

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

QString OutputFolder(const QString& setting) {
    bool ok = false;
    QString local = SettingsPathToLocal(setting.trimmed(), &ok);
    if (ok && !local.isEmpty()) {
        if (QFileInfo(local).isRelative()) local = QDir(ProgramFolder()).filePath(local);
        if (QFileInfo(local).isDir()) return QDir::cleanPath(QFileInfo(local).absoluteFilePath());
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return QDir::cleanPath(documents);
    return QDir::homePath();
}
