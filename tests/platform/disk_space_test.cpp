#include "platform/disk_space.h"
#include "support/test_support.h"

#include <QStorageInfo>
#include <gtest/gtest.h>

// A file not made yet is asked about through the nearest folder that is
// there: the room of the volume it will be made on.
TEST(DiskSpace, AFileNotMadeYetIsAskedAboutThroughTheFolderThatIsThere) {
    TestFolder folder;
    const TDiskSpace space = DiskSpace(folder.File(QStringLiteral("new/sub/report.pdf")));
    EXPECT_EQ(space.total, QStorageInfo(folder.Path()).bytesTotal());
    EXPECT_GT(space.available, 0);
    EXPECT_LE(space.available, space.total);
    const TDiskSpace none = DiskSpace(QString());
    EXPECT_EQ(none.available, -1);
    EXPECT_EQ(none.total, -1);
}
