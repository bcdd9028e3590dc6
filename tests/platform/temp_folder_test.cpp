#include "platform/partial_file.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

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
// letters or digits), owner-only and holding the start of a database or an
// archive or nothing, that no program holds and the station does not name,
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
    const QStringList gone = {make(".COPY.GDB.~tamrix-partial~Ab12Cd", header, 0600),
                              make(".NEW.GDB.~tamrix-partial~q1W2e3", "", 0600),
                              make(".OLD.BDB.~tamrix-partial~x9Y8z7", "PK\3\4", 0600)};
    const QStringList kept = {
        make("TAMRIX.FDB", header, 0600),                          // not hidden
        make(".TAMRIX.FDB.backup", header, 0600),                  // a person's copies
        make(".clinic.2026Q1", header, 0600),                      //
        make(".PATIENTS.FDB.old001", header, 0600),                //
        make(".profile.backup", "PATH=", 0644),                    // not the program's
        make(".notes.~tamrix-partial~abcdef", "my notes", 0600),   // not a database or archive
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
    ASSERT_TRUE(living.Create(station.File("NEW.GDB"), true, nullptr));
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
