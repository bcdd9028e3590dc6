// Files of patients' data are the owner's only from the moment they are
// made: a file that the opening makes never has the umask's mode first, not
// even for a moment (another user could open it then and keep it open).
#include "core/private_file.h"
#include "support/test_support.h"

#include <QFile>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <type_traits>

#include <sys/stat.h>

namespace {

// Notes the file's mode right after the opening made it.
template <typename File>
class TMadeMode : public File {
public:
    using File::File;
    bool open(QIODevice::OpenMode mode) override {
        const bool opened = File::open(mode);
        struct stat st {};
        if (opened && ::fstat(this->handle(), &st) == 0) made = int(st.st_mode & 07777);
        return opened;
    }
    int made = -1;
};

template <typename File>
void ExpectOwnerOnlyFromTheStart(const QString& path) {
    TMadeMode<File> file(path);
    ASSERT_TRUE(OpenPrivateFile(file));
    EXPECT_EQ(file.made, 0600);
    file.write("patient");
    if constexpr (std::is_same_v<File, QSaveFile>) {
        ASSERT_TRUE(file.commit());
    } else {
        file.close();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

TEST(PrivateFile, AFileTheOpeningMakesIsOwnerOnlyFromTheStart) {
    TestFolder folder;
    // The most open umask there is: whatever the opening makes with it
    // would be readable by everyone.
    const mode_t previous = ::umask(0);
    {
        SCOPED_TRACE("a plain file");
        ExpectOwnerOnlyFromTheStart<QFile>(folder.File(QStringLiteral("plain.txt")));
    }
    {
        SCOPED_TRACE("a file saved whole");
        ExpectOwnerOnlyFromTheStart<QSaveFile>(folder.File(QStringLiteral("saved.txt")));
    }
    ::umask(previous);
    // Other files of the program keep the umask's mode.
    QFile other(folder.File(QStringLiteral("other.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(other.fileName()).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 0777), 0666 & ~int(previous));
}
