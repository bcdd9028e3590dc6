#include "platform/partial_file.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/file.h>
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

// Partial files beside a database whose writers have ended: only hidden
// files named as the program names its partial files (the mark, then six
// letters or digits), owner-only and holding the start of a database, an
// archive, a settings file or a transfer file, or nothing, that no program holds and the station does not name,
// are removed; a person's hidden copies beside them stay whatever their
// names end in, and so does anything else in the folder.
TEST(TempFolder, AbandonedPartialFilesBesideADatabase) {
    TestFolder dir;
    SetPrivateTempFolder(dir.File("private"));
    TestFolder station;
    const auto make = [&station](const QString& name, const QByteArray& bytes, int mode) {
        station.Write(name, bytes);
        ::chmod(QFile::encodeName(station.File(name)).constData(), mode);
        return station.File(name);
    };
    QByteArray header(64, '\0');
    header[0] = 1;  // a database's header page
    const QStringList gone = {// a transfer file's
                              make(".20260301.EXP.~tamrix-partial~Ex1Ab2", QByteArray("TMX\xF0\0\0\0\0", 8), 0600),
                              make(".COPY.GDB.~tamrix-partial~Ab12Cd", header, 0600),
                              make(".NEW.GDB.~tamrix-partial~q1W2e3", "", 0600),
                              make(".OLD.BDB.~tamrix-partial~x9Y8z7", "PK\3\4", 0600),
                              // a settings file's
                              make(".TXLOCAL.INI.~tamrix-partial~Tx1Ab2", "\r\n[MODULES]\r\nVERSION=2\r\n", 0600)};
    const QStringList kept = {
        make("TAMRIX.FDB", header, 0600),                          // not hidden
        make(".TAMRIX.FDB.backup", header, 0600),                  // a person's copies
        make(".clinic.2026Q1", header, 0600),                      //
        make(".PATIENTS.FDB.old001", header, 0600),                //
        make(".profile.backup", "PATH=", 0644),                    // not the program's
        make(".notes.~tamrix-partial~abcdef", "my notes", 0600),   // not a file the program writes
        make(".TXLOCAL.INI.~tamrix-partial~Tx1Ab3", "[MODULES]", 0644),  // not owner-only
        make(".COPY.GDB.~tamrix-partial~Ab12C", header, 0600),     // not its kind of name
        make(".COPY.GDB.~tamrix-partial~Ab-2Cd", header, 0600),    //
        make(".COPY.GDB.tamrix-partial~Ab12Cd", header, 0600),     //
        make(".COPY.GDB.~tamrix-partial~Ab12Cd.old", header, 0600),  //
        make("COPY.GDB.~tamrix-partial~Ab12Cd", header, 0600),     // not hidden
        make(".OLD.BDB.~tamrix-partial~x9Y8z7.q1W2e3", "", 0600),  // not its kind of name
        make(".OPEN.FDB.~tamrix-partial~Zz9Yy8", header, 0600),    // named by the station
    };
    // A living writer's partial file (whatever folder notes it).
    TPartialFile living;
    ASSERT_TRUE(living.Create(station.File("NEW.GDB"), nullptr));
    EXPECT_TRUE(IsPartialFileName(QFileInfo(living.FileName()).fileName()));
    // One that a program holds (an attached database).
    const QString held = make(".HELD.GDB.~tamrix-partial~Zz9Yy8", header, 0600);
    QFile holder(held);
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(holder.handle(), LOCK_SH), 0);

    QStringList removed =
        RemoveAbandonedPartialFiles(station.Path(), {station.File(".open.fdb.~TAMRIX-PARTIAL~zz9yy8")});
    removed.sort();
    EXPECT_EQ(removed.join(' ').toStdString(), gone.join(' ').toStdString());
    for (const QString& path : gone) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept + QStringList{living.FileName(), held})
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    living.Discard();
    SetPrivateTempFolder(QString());
}

// Every partial file is hidden, beside its target, under a name that fits
// where the target's fits (the mark is kept, the target's name cut at a
// whole character), also for a name that begins with ':' or a dot; while
// partial it is owner-only, and it takes the mode asked for as it is put in
// place.
TEST(TempFolder, PartialFilesAreHiddenBesideTheirTargetsUnderNamesThatFit) {
    TestFolder dir;
    SetPrivateTempFolder(dir.File("private"));
    TestFolder folder;
    const QChar wide(0xE9);                                          // two bytes
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");  // four bytes, two UTF-16 units
    const QStringList names = {QStringLiteral(":backup.BDB"), QStringLiteral(".hidden.GDB"),
                               QString(231, QLatin1Char('a')), QString(232, QLatin1Char('b')),
                               QString(240, QLatin1Char('c')), QString(251, QLatin1Char('d')) + QStringLiteral(".BDB"),
                               QString(127, wide) + QStringLiteral("x"), QString(10, wide), emoji.repeated(63)};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString target = folder.Path() + QLatin1Char('/') + name;
        TPartialFile partial;
        QString error;
        ASSERT_TRUE(partial.Create(target, &error)) << error.toStdString();
        const QFileInfo made(partial.FileName());
        EXPECT_EQ(made.absolutePath(), folder.Path());
        EXPECT_TRUE(made.fileName().startsWith(QLatin1Char('.')));
        EXPECT_FALSE(made.fileName().startsWith(QStringLiteral("..")));
        EXPECT_TRUE(IsPartialFileName(made.fileName()));
        EXPECT_LE(QFile::encodeName(made.fileName()).size(), 255);
        EXPECT_FALSE(made.fileName().contains(QChar::ReplacementCharacter));
        ASSERT_TRUE(partial.Commit(target, false, &error)) << error.toStdString();
        EXPECT_TRUE(QFileInfo(target).isFile());
    }
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).size(), names.size());

    // The mode it takes in place: owner-only, that of any new file, or one
    // given; owner-only until then.
    const mode_t umask = ::umask(027);
    const struct {
        bool ownerOnly;
        int given;
        mode_t expected;
    } modes[] = {{true, -1, 0600}, {false, -1, 0640}, {false, 0644, 0644}};
    for (const auto& m : modes) {
        const QString target = folder.File(QStringLiteral("MODE.INI"));
        TPartialFile partial;
        ASSERT_TRUE(partial.Create(target, nullptr, m.ownerOnly));
        if (m.given >= 0) partial.SetFinalMode(mode_t(m.given));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(partial.FileName()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(partial.Commit(target, true, nullptr));
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, m.expected) << m.ownerOnly << " " << m.given;
    }
    ::umask(umask);
    SetPrivateTempFolder(QString());
}
