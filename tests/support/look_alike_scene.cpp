/*
 * Lays three scenes in one folder and checks through gtest that a caller's outcome follows the
 * exact name, not a name that differs only in case. Lay first removes both names, then makes a
 * symbolic link at the exact name, the look-alike file, or both.
 * ExpectTheExactNameBeforeALookAlike runs the caller after each scene and compares the outcome
 * strings with the folder's path masked.
 */
#include "support/look_alike_scene.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {
enum class TScene { LinkAlone, LinkAndLookAlike, LookAlikeAlone };

void Lay(const QString& folder, const TLookAlike& file, TScene scene) {
    const QDir dir(folder);
    for (const QString& name : {file.exact, file.lookAlike}) QFile::remove(dir.filePath(name));
    if (scene != TScene::LookAlikeAlone) {
        // The target lies under a folder that does not exist, so the link leads nowhere, as on a
        // share that is not mounted.
        const QByteArray target = QFile::encodeName(QStringLiteral("/nonexistent-share/") + file.exact);
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(dir.filePath(file.exact)).constData()), 0);
    }
    if (scene != TScene::LinkAlone) {
        QFile lookAlike(dir.filePath(file.lookAlike));
        ASSERT_TRUE(lookAlike.open(QIODevice::WriteOnly));
        ASSERT_EQ(lookAlike.write(file.bytes), file.bytes.size());
    }
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

void ExpectTheExactNameBeforeALookAlike(const QString& folder, const TLookAlike& file,
                                        const std::function<QString()>& run) {
    SCOPED_TRACE(file.exact.toStdString() + " beside " + file.lookAlike.toStdString());
    const auto outcome = [&](TScene scene) {
        Lay(folder, file, scene);
        // Masking the folder keeps the outcome text free of the temporary path.
        return run().replace(folder, QStringLiteral("<folder>")).toStdString();
    };
    const std::string linkAlone = outcome(TScene::LinkAlone);
    // This scene runs second so that the look-alike checked below is the one Lay has just written.
    const std::string withLookAlike = outcome(TScene::LinkAndLookAlike);
    EXPECT_EQ(withLookAlike, linkAlone) << "a link leading nowhere with a look-alike beside it";
    EXPECT_EQ(withLookAlike.find(file.taken.toStdString()), std::string::npos) << withLookAlike;
    EXPECT_TRUE(Bytes(QDir(folder).filePath(file.lookAlike)) == file.bytes) << "the look-alike was changed";
    const std::string lookAlikeAlone = outcome(TScene::LookAlikeAlone);
    EXPECT_NE(lookAlikeAlone.find(file.taken.toStdString()), std::string::npos)
        << "the look-alike alone is not taken: " << lookAlikeAlone;
    // The folder is left holding neither name.
    for (const QString& name : {file.exact, file.lookAlike}) QFile::remove(QDir(folder).filePath(name));
}
