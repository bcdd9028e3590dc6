#include "core/program_folder.h"

#include "core/tamrix_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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

TFileInFolder LookUpFileInFolder(const QString& folder, const QString& name) {
    const QDir dir(folder);
    TFileInFolder found{dir.filePath(name), {}};
    if (QFileInfo::exists(found.path)) return found;
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    QStringList matching;
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) matching.append(entry);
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
