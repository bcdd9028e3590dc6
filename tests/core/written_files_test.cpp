// The files the program writes for the operator (exports, tables, pictures,
// reports) go through one writer: a file is written as a regular file where
// it is named, or refused in words; what stands at its name otherwise is
// left as it was.
#include "core/tamrix_error.h"
#include "core/text_stream.h"
#include "platform/output_file.h"
#include "support/filling_disk.h"
#include "support/swapped_calls.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const QString& path) { return QFile::encodeName(path); }

mode_t TypeAt(const QString& path) {
    struct stat st {};
    return ::lstat(Bytes(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

QString LinkTarget(const QString& path) { return QFile::symLinkTarget(path); }

// Writes "new" as an export does; the refusal's words, empty when written.
QString WriteAsExport(const QString& path) {
    try {
        TTEXTSTREAM stream(path, true);
        stream.Write("new");
        stream.Close();
    } catch (const ETAMRIXERROR& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

// What stands at the name, and what the writer does there: a new or a
// regular file is written, a link to a regular file writes that file (the
// link stays); a pipe, a folder, a device, links in a loop and a link that
// leads to any of them or nowhere are refused in words and stay as they
// were, with nothing made at the end of a link.
TEST(WrittenFiles, AFileIsWrittenAsAFileWhereItIsNamedOrRefusedInWords) {
    struct Case {
        const char* name;
        // Lays what stands at `at` (`elsewhere` a folder for what links lead
        // to); false where it cannot be made (a device node without the rights).
        std::function<bool(const QString& at, const QString& elsewhere)> lay;
        // The refusal after "Cannot create file NAME: "; nullptr: written.
        std::function<QString(const QString& elsewhere)> words;
        // What must stand where a link led (its path in `elsewhere`, and its type).
        const char* kept = nullptr;
        mode_t keptType = 0;
    };
    const auto pipeAt = [](const QString& path) { return ::mkfifo(Bytes(path).constData(), 0600) == 0; };
    const auto linkTo = [](const QString& target, const QString& at) {
        return ::symlink(Bytes(target).constData(), Bytes(at).constData()) == 0;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const QString&, const QString&) { return true; }, nullptr},
        {"a regular file",
         [](const QString& at, const QString&) {
             QFile f(at);
             return f.open(QIODevice::WriteOnly) && f.write("old") == 3;
         },
         nullptr},
        {"a link to a regular file",
         [&](const QString& at, const QString& elsewhere) {
             QFile f(elsewhere + QStringLiteral("/file"));
             return f.open(QIODevice::WriteOnly) && f.write("old") == 3 && linkTo(f.fileName(), at);
         },
         nullptr, "file", S_IFREG},
        {"a pipe", [&](const QString& at, const QString&) { return pipeAt(at); },
         [](const QString&) { return QStringLiteral("it is a pipe, not a file"); }},
        {"a link to a pipe",
         [&](const QString& at, const QString& elsewhere) {
             return pipeAt(elsewhere + QStringLiteral("/pipe")) && linkTo(elsewhere + QStringLiteral("/pipe"), at);
         },
         [](const QString& elsewhere) {
             return QStringLiteral("its link leads to the pipe %1/pipe, not to a file").arg(elsewhere);
         },
         "pipe", S_IFIFO},
        {"a link to a device of the test's own",
         [&](const QString& at, const QString& elsewhere) {
             const QString node = elsewhere + QStringLiteral("/null");
             return ::mknod(Bytes(node).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 && linkTo(node, at);
         },
         [](const QString& elsewhere) {
             return QStringLiteral("its link leads to the device %1/null, not to a file").arg(elsewhere);
         },
         "null", S_IFCHR},
        {"a link that leads nowhere",
         [&](const QString& at, const QString& elsewhere) { return linkTo(elsewhere + QStringLiteral("/gone"), at); },
         [](const QString& elsewhere) {
             return QStringLiteral("its link leads to %1/gone, which does not exist").arg(elsewhere);
         },
         "gone", 0},
        {"links in a loop",
         [&](const QString& at, const QString& elsewhere) {
             return linkTo(elsewhere + QStringLiteral("/loop"), at) && linkTo(at, elsewhere + QStringLiteral("/loop"));
         },
         [](const QString&) { return QStringLiteral("its links go round in a loop"); }},
        {"a folder", [](const QString& at, const QString&) { return QDir().mkdir(at); },
         [](const QString&) { return QStringLiteral("it is a folder, not a file"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        TestFolder other;
        const QString elsewhere = QDir(other.Path()).canonicalPath();
        const QString at = folder.File(QStringLiteral("Export.txt"));
        if (!c.lay(at, elsewhere)) {
            // Only a device node needs rights a test may lack.
            ASSERT_EQ(std::string(c.name), "a link to a device of the test's own");
            continue;
        }
        const mode_t before = TypeAt(at);
        const QString link = before == S_IFLNK ? LinkTarget(at) : QString();
        const QString said = WriteAsExport(at);
        if (!c.words) {
            EXPECT_EQ(said, QString());
            const QString written = c.kept ? elsewhere + QLatin1Char('/') + QLatin1String(c.kept) : at;
            EXPECT_EQ(TypeAt(written), S_IFREG);
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("new"));
            EXPECT_EQ(file.permissions() & 0x0077, 0) << "an export is its owner's only";
        } else {
            EXPECT_EQ(said, QStringLiteral("Cannot create file %1: %2").arg(at, c.words(elsewhere)));
            if (c.kept) {
                EXPECT_EQ(TypeAt(elsewhere + QLatin1Char('/') + QLatin1String(c.kept)), c.keptType);
            }
        }
        // The name keeps what stood there: a link stays the same link.
        EXPECT_EQ(TypeAt(at), before == 0 ? mode_t(S_IFREG) : before);
        if (before == S_IFLNK) {
            EXPECT_EQ(LinkTarget(at), link);
        }
        // Nothing else is left beside it.
        EXPECT_EQ(QDir(folder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Export.txt")});
    }
}

// A disk that fills while the file is written: said in the system's words,
// and the file there before stays as it was.
TEST(WrittenFiles, AFullDiskIsSaidAndTheOldFileStays) {
    TestFolder folder;
    folder.Write(QStringLiteral("Export.txt"), "old");
    const QString at = folder.File(QStringLiteral("Export.txt"));
    FailWritesUnder(QDir(folder.Path()).canonicalPath(), ENOSPC);
    const QString said = WriteAsExport(at);
    FailWritesUnder(QString(), 0);
    EXPECT_EQ(said, QStringLiteral("Cannot write file %1: No space left on device").arg(at));
    EXPECT_EQ(folder.Read(QStringLiteral("Export.txt")), QByteArray("old"));
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Export.txt")});
}

namespace {

// The text of `size` bytes an export writes a field at a time.
QString WriteFieldsAsExport(const QString& path, int size, bool ownerOnly = true) {
    try {
        TTEXTSTREAM stream(path, ownerOnly);
        stream.Separator = QLatin1Char('\t');
        for (int written = 0; written < size; written += 10) stream.WriteField(QStringLiteral("123456789"), false);
        stream.Close();
    } catch (const ETAMRIXERROR& e) {
        return e.Message();
    }
    return QString();
}

struct TFileState {
    QByteArray bytes;
    mode_t mode = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const QString& path) {
    TFileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) state.bytes = file.readAll();
    struct stat st {};
    if (::stat(Bytes(path).constData(), &st) == 0) {
        state.mode = st.st_mode & 07777;
        state.inode = st.st_ino;
        state.links = st.st_nlink;
    }
    return state;
}

// In the order of their characters.
QStringList NamesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

}  // namespace

// A disk that takes part of a write and then refuses the rest, as a disk
// that fills does: the export is refused in the system's words, never
// "Unknown error"; the file that stood at the name stays as it was and
// nothing cut off is left beside it. On a small real file system where the
// test may mount one, and on the stand-in.
class PartWayDisk : public ::testing::TestWithParam<TDiskKind> {};

TEST_P(PartWayDisk, AnExportIsRefusedInTheSystemsWordsAndTheOldFileStays) {
    TFillingDisk disk(GetParam(), 16 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    disk.Put(QStringLiteral("Export.txt"), "old");
    const QString at = disk.File(QStringLiteral("Export.txt"));
    const TFileState before = StateOf(at);
    EXPECT_EQ(WriteFieldsAsExport(at, 300 * 1024), QStringLiteral("Cannot write file %1: No space left on device").arg(at));
    EXPECT_EQ(StateOf(at), before);
    EXPECT_EQ(disk.Names(), QStringList{QStringLiteral("Export.txt")});
    // A new file is not made at all.
    const QString fresh = disk.File(QStringLiteral("New.txt"));
    EXPECT_EQ(WriteFieldsAsExport(fresh, 300 * 1024),
              QStringLiteral("Cannot write file %1: No space left on device").arg(fresh));
    EXPECT_EQ(disk.Names(), QStringList{QStringLiteral("Export.txt")});
}

// A file with a second name is written where it stands, so that both names
// keep naming it; on a disk that has no room for the new text it is
// refused in the system's words before a byte of it changes.
TEST_P(PartWayDisk, AFileWithASecondNameKeepsItWhetherWrittenOrRefused) {
    TFillingDisk disk(GetParam(), 16 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    disk.Put(QStringLiteral("Export.txt"), QByteArray(100, 'o'));
    const QString at = disk.File(QStringLiteral("Export.txt"));
    const QString second = disk.File(QStringLiteral("Second name.txt"));
    ASSERT_EQ(::link(Bytes(at).constData(), Bytes(second).constData()), 0);
    const TFileState before = StateOf(at);
    EXPECT_EQ(WriteFieldsAsExport(at, 300 * 1024), QStringLiteral("Cannot write file %1: No space left on device").arg(at));
    EXPECT_EQ(StateOf(at), before);
    EXPECT_EQ(StateOf(second), before);
    EXPECT_EQ(disk.Names(), QStringList({QStringLiteral("Export.txt"), QStringLiteral("Second name.txt")}));

    // What fits is written, under both names, as the owner's only.
    EXPECT_EQ(WriteFieldsAsExport(at, 8200), QString());
    const TFileState after = StateOf(second);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.links, 2u);
    EXPECT_EQ(after.bytes.size(), 8200);
    EXPECT_TRUE(after.bytes.startsWith("123456789\t123456789\t"));
    EXPECT_EQ(after.mode, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Disks, PartWayDisk,
                         ::testing::Values(TDiskKind::SmallFileSystem, TDiskKind::StandIn),
                         [](const ::testing::TestParamInfo<TDiskKind>& info) { return DiskKindName(info.param); });

// Where the file system cannot set room aside for a file written where it
// stands, a disk that refuses part of the new text gets what the file held
// written back: its names still read what they read.
TEST(WrittenFiles, AFileWrittenWhereItStandsIsWrittenBackWhenTheDiskRefusesPartOfIt) {
    TestFolder folder;
    const QString real = QDir(folder.Path()).canonicalPath();
    folder.Write(QStringLiteral("Table.txt"), QByteArray(20000, 'o'));
    const QString at = real + QStringLiteral("/Table.txt");
    ASSERT_EQ(::link(Bytes(at).constData(), Bytes(real + QStringLiteral("/Other.txt")).constData()), 0);
    const TFileState before = StateOf(at);
    FillDiskUnder(real, 4096, false);
    const QString said = WriteFieldsAsExport(at, 64 * 1024, false);
    FailWritesUnder(QString(), 0);
    EXPECT_EQ(said, QStringLiteral("Cannot write file %1: No space left on device").arg(at));
    EXPECT_EQ(StateOf(at), before);
    EXPECT_EQ(StateOf(real + QStringLiteral("/Other.txt")), before);
}

// A file no one may write is refused in words and stays as it was, by every
// writer of the one writer; a file that is replaced keeps its mode unless it
// is to be its owner's only; a new one takes the mode of any new file.
TEST(WrittenFiles, AReadOnlyFileIsRefusedAndAReplacedOneKeepsItsMode) {
    TestFolder folder;
    const QString real = QDir(folder.Path()).canonicalPath();
    const QString at = real + QStringLiteral("/Stimulus.txt");
    const struct {
        const char* writer;
        std::function<QString()> write;
        QString refused;
    } writers[] = {
        {"the text writer", [&] { return WriteAsExport(at); },
         QStringLiteral("Cannot create file %1: it is read-only").arg(at)},
        {"a whole file",
         [&] {
             QString why;
             return WriteOutputFile(at, "new", false, &why) ? QString() : why;
         },
         QStringLiteral("it is read-only")},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.writer);
        folder.Write(QStringLiteral("Stimulus.txt"), "old");
        ASSERT_EQ(::chmod(Bytes(at).constData(), 0444), 0);
        const TFileState before = StateOf(at);
        EXPECT_EQ(w.write(), w.refused);
        EXPECT_EQ(StateOf(at), before);
        EXPECT_EQ(NamesIn(real), QStringList{QStringLiteral("Stimulus.txt")});
        ASSERT_EQ(::chmod(Bytes(at).constData(), 0640), 0);
    }
    QString why;
    ASSERT_TRUE(WriteOutputFile(at, "kept mode", false, &why)) << why.toStdString();
    EXPECT_EQ(StateOf(at).mode, 0640u);
    EXPECT_EQ(StateOf(at).bytes, QByteArray("kept mode"));
    ASSERT_TRUE(WriteOutputFile(at, "owner's", true, &why)) << why.toStdString();
    EXPECT_EQ(StateOf(at).mode, 0600u);
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(WriteOutputFile(real + QStringLiteral("/New.txt"), "new", false, &why)) << why.toStdString();
    ::umask(mask);
    EXPECT_EQ(StateOf(real + QStringLiteral("/New.txt")).mode, 0640u);
}

// The name is checked again when the file is put in place: a link that has
// come to lead elsewhere while the file was written is said, and neither
// the file it led to nor the one it leads to now changes.
TEST(WrittenFiles, ANameThatComesToLeadElsewhereWhileWrittenIsRefused) {
    TestFolder folder;
    const QString real = QDir(folder.Path()).canonicalPath();
    folder.Write(QStringLiteral("a.txt"), "a");
    folder.Write(QStringLiteral("b.txt"), "b");
    const QString link = real + QStringLiteral("/Export.txt");
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/a.txt"), link));
    {
        TOutputFile file;
        QString why;
        ASSERT_TRUE(file.Open(link, false, &why)) << why.toStdString();
        ASSERT_TRUE(file.Write("new", &why));
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::link(real + QStringLiteral("/b.txt"), link));
        EXPECT_FALSE(file.Commit(&why));
        EXPECT_EQ(why, QStringLiteral("it has come to lead to %1/b.txt while it was written").arg(real));
    }
    EXPECT_EQ(folder.Read(QStringLiteral("a.txt")), QByteArray("a"));
    EXPECT_EQ(folder.Read(QStringLiteral("b.txt")), QByteArray("b"));
    EXPECT_EQ(NamesIn(real), QStringList({QStringLiteral("Export.txt"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

// A file that may be written, in a folder that takes no new file, is
// written where it stands (a folder of no rights to an ordinary user; for
// the superuser, whom rights do not stop, a folder on a file system mounted
// read-only with the file mounted from a writable one).
TEST(WrittenFiles, AWritableFileInAFolderThatTakesNoNewFileIsWrittenWhereItStands) {
    TestFolder base;
    TestFolder elsewhere;
    const QString folder = QDir(base.Path()).canonicalPath() + QStringLiteral("/Exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString at = folder + QStringLiteral("/Export.txt");
    std::function<void()> undo;
    if (::geteuid() != 0) {
        base.Write(QStringLiteral("Exports/Export.txt"), "old");
        ASSERT_EQ(::chmod(Bytes(folder).constData(), 0555), 0);
        undo = [&] { ::chmod(Bytes(folder).constData(), 0755); };
    } else {
        if (const QString why = OwnMountNamespace(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        elsewhere.Write(QStringLiteral("file"), "old");
        ASSERT_EQ(::mount("tamrix-test", Bytes(folder).constData(), "tmpfs", 0, "size=64k"), 0);
        QFile(at).open(QIODevice::WriteOnly);
        ASSERT_EQ(::mount(Bytes(elsewhere.File(QStringLiteral("file"))).constData(), Bytes(at).constData(), nullptr,
                          MS_BIND, nullptr),
                  0);
        ASSERT_EQ(::mount(nullptr, Bytes(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        undo = [&] {
            ::umount2(Bytes(at).constData(), MNT_DETACH);
            ::umount2(Bytes(folder).constData(), MNT_DETACH);
        };
    }
    ASSERT_EQ(QFile(at).open(QIODevice::Append), true) << "the file may be written";
    const ino_t inode = StateOf(at).inode;
    EXPECT_EQ(WriteAsExport(at), QString());
    EXPECT_EQ(StateOf(at).bytes, QByteArray("new"));
    EXPECT_EQ(StateOf(at).inode, inode);
    EXPECT_EQ(NamesIn(folder), QStringList{QStringLiteral("Export.txt")});
    // A new file there cannot be made: said, nothing made.
    EXPECT_TRUE(WriteAsExport(folder + QStringLiteral("/New.txt")).startsWith(QStringLiteral("Cannot create file ")));
    EXPECT_EQ(NamesIn(folder), QStringList{QStringLiteral("Export.txt")});
    undo();
}

// A copy into a file being made (the database template, a settings file
// chosen at the start) on a disk that takes part of it says why in the
// system's words.
TEST(WrittenFiles, ACopyOntoAFillingDiskSaysWhy) {
    TestFolder from;
    TestFolder to;
    from.Write(QStringLiteral("source"), QByteArray(40000, 's'));
    const QString real = QDir(to.Path()).canonicalPath();
    TPartialFile partial;
    QString why;
    ASSERT_TRUE(partial.Create(real + QStringLiteral("/copy"), &why)) << why.toStdString();
    FillDiskUnder(real, 1000);
    const bool copied = CopyFileInto(from.File(QStringLiteral("source")), partial.FileName(), &why);
    FailWritesUnder(QString(), 0);
    EXPECT_FALSE(copied);
    EXPECT_EQ(why, QStringLiteral("No space left on device"));
}
