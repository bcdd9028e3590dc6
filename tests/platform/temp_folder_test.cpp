#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(TempFolder, PrivateFolderAndFiles) {
    TestFolder dir;
    SetPrivateTempFolder(dir.File("private"));
    const QString path = CreateTempFile();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("TMX"));
    EXPECT_TRUE(path.endsWith(".TMP"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.File("private")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // In the folder of this process, inside the private folder.
    EXPECT_EQ(QFileInfo(path).absolutePath(), ProcessTempFolder());
    EXPECT_EQ(QFileInfo(ProcessTempFolder()).absolutePath(), dir.File("private"));
    SetPrivateTempFolder(QString());
}
