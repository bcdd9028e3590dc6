// The files the program writes for the operator (exports, tables, pictures,
// reports) go through one writer: a file is written as a regular file where
// it is named, or refused in words; what stands at its name otherwise is
// left as it was.
#include "core/tamrix_error.h"
#include "core/text_stream.h"
#include "support/swapped_calls.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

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
