// The program folder that scripts/run.sh lays out for a fresh station: its
// local settings give it a site number of its own, loaded as the program
// loads it.
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A fresh program folder: the shipped defaults and the empty database, as
// the build lays them out, then the script.
void LayOut(const TestFolder& folder) {
    QFile::copy(QDir(SourceFolder()).filePath(QStringLiteral("core/files/TAMRIX.INI")),
                folder.File(QStringLiteral("TAMRIX.INI")));
    QFile::copy(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")), folder.File(QStringLiteral("EMPTY.DAT")));
    ASSERT_TRUE(QFile::exists(folder.File(QStringLiteral("EMPTY.DAT"))));
    QProcess bash;
    bash.setWorkingDirectory(SourceFolder());
    bash.start(QStringLiteral("bash"), {QStringLiteral("scripts/program-folder.sh"), folder.Path()});
    ASSERT_TRUE(bash.waitForFinished(60000));
    ASSERT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
}

int32_t SiteNumber(const TestFolder& folder) {
    SetProgramFolder(folder.Path());
    TGlobal registry;
    registry.LoadSettings();
    const int32_t site = registry.GetInteger(5);
    SetProgramFolder(QString());
    return site;
}

}  // namespace

TEST(ProgramFolder, AFreshStationGetsASiteNumberOfItsOwn) {
    TestFolder first;
    LayOut(first);
    const int32_t site = SiteNumber(first);
    EXPECT_GE(site, 2);
    EXPECT_LE(site, 2047);
    EXPECT_TRUE(QFile::exists(first.File(QStringLiteral("TAMRIX.FDB"))));
    // Private to the user.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const char* name : {"TXLOCAL.INI", "TAMRIX.FDB"})
        EXPECT_EQ(QFile::permissions(first.File(QLatin1String(name))) & others, QFileDevice::Permissions()) << name;
    // Laid out again, the folder keeps what it has.
    const QByteArray settings = first.Read(QStringLiteral("TXLOCAL.INI"));
    LayOut(first);
    EXPECT_EQ(first.Read(QStringLiteral("TXLOCAL.INI")), settings);
    EXPECT_EQ(SiteNumber(first), site);
}
