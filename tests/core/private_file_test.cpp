// Files of patients' data are the owner's only from the moment they are
// made: a file that the opening makes never has the umask's mode first, not
// even for a moment (another user could open it then and keep it open).
#include "core/private_file.h"
#include "support/test_support.h"

#include <QFile>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Notes the mode the opening made the file with: what it is when its mode
// is first set, right after the opening.
template <typename File>
class TMadeMode : public File {
public:
    using File::File;
    bool setPermissions(QFileDevice::Permissions permissions) override {
        struct stat st {};
        if (made < 0 && this->isOpen() && ::fstat(this->handle(), &st) == 0) made = int(st.st_mode & 07777);
        return File::setPermissions(permissions);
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

// The umask is one for the whole process: making a private file must not
// make the files that other threads create meanwhile (a copy's worker, the
// database engine) owner-only by accident.
TEST(PrivateFile, FilesOtherThreadsMakeMeanwhileKeepTheUmasksMode) {
    TestFolder folder;
    const mode_t previous = ::umask(022);
    std::atomic<bool> done{false};
    int made = 0, ownerOnly = 0;
    std::thread other([&] {
        const QByteArray path = QFile::encodeName(folder.File(QStringLiteral("other.db")));
        while (!done) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0) continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) == 0600) ++ownerOnly;
            ++made;
            ::close(fd);
            ::unlink(path.constData());
        }
    });
    bool opened = true;
    for (int i = 0; i < 2000 && opened; ++i) {
        QFile file(folder.File(QStringLiteral("report.pdf")));
        opened = OpenPrivateFile(file);
        file.remove();
    }
    done = true;
    other.join();
    ::umask(previous);
    EXPECT_TRUE(opened);
    EXPECT_GT(made, 0);
    EXPECT_EQ(ownerOnly, 0) << "of " << made;
}
