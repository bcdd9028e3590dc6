#include "platform/partial_file.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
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

namespace {
// Partial files of `targets` that a program of its own began to write (a
// settings file's start in each) before it was killed; their names. Its
// temporary folder goes with it, as a restart of the computer empties it:
// no note of its files is left.
QStringList PartialFilesOfAKilledWriter(const QStringList& targets) {
    TestFolder tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.Path());
    QProcess writer;
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/work_file_holder"),
                 QStringList{QStringLiteral("--partial")} + targets);
    QStringList made;
    if (!writer.waitForStarted(10000)) return made;
    while (made.size() < targets.size() && writer.waitForReadyRead(20000))
        while (writer.canReadLine()) made << QString::fromLocal8Bit(writer.readLine()).trimmed();
    writer.kill();
    writer.waitForFinished(20000);
    return made;
}
}  // namespace

// Partial files beside a database whose writers have ended: only those
// whose names prove them partial files the program made in that folder
// (here a killed writer's, holding a settings file's start), of this user,
// that no program holds and the station does not name, are removed. A
// person's files stay whatever they hold and however they are named, the
// mark and a suffix of the program's kind included (text beginning with "["
// or ";", a database's header); so does a person's copy of a partial file
// in another folder, and anything else in the folder.
TEST(TempFolder, AbandonedPartialFilesBesideADatabase) {
    TestFolder dir;
    SetPrivateTempFolder(dir.File("private"));
    TestFolder station;
    TestFolder elsewhere;
    const QStringList left = PartialFilesOfAKilledWriter(
        {station.File("COPY.GDB"), station.File("TXLOCAL.INI"), station.File("20260301.EXP"), station.File("OPEN.FDB"),
         station.File("HELD.GDB")});
    ASSERT_EQ(left.size(), 5);
    for (const QString& path : left) ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    const QStringList gone = {left[0], left[1], left[2]};
    const auto make = [](TestFolder& folder, const QString& name, const QByteArray& bytes, int mode) {
        folder.Write(name, bytes);
        ::chmod(QFile::encodeName(folder.File(name)).constData(), mode);
        return folder.File(name);
    };
    QByteArray header(64, '\0');
    header[0] = 1;  // a database's header page
    const QString leftName = QFileInfo(left[0]).fileName();
    QStringList kept = {
        make(station, "TAMRIX.FDB", header, 0600),                                  // not hidden
        make(station, ".TAMRIX.FDB.backup", header, 0600),                          // a person's copies
        make(station, ".clinic.2026Q1", header, 0600),                              //
        make(station, ".profile.backup", "PATH=", 0644),                            //
        make(station, ".notes.~tamrix-partial~abcdef", "[MODULES]\r\n", 0600),      // a person's, bearing the mark
        make(station, ".TXLOCAL.INI.~tamrix-partial~Tx1Ab2", "; mine\r\n", 0600),   //
        make(station, ".SITE.INI.~tamrix-partial~Tx1Ab2Cd3Ef4", "[SITE]\r\n", 0600),  // a suffix of the kind too
        make(station, ".COPY.GDB.~tamrix-partial~Ab12CdEf34Gh", header, 0600),     //
        make(station, ".NEW.GDB.~tamrix-partial~q1W2e3r4T5y6", "", 0600),           //
        // The killed writer's name, but not its file.
        make(station, leftName.left(leftName.size() - 1) + (leftName.endsWith('A') ? "B" : "A"), "[MODULES]", 0600),
        make(station, leftName + ".old", "[MODULES]", 0600),
        make(station, leftName.mid(1), "[MODULES]", 0600),                          // not hidden
        left[3],                                                                    // named by the station
        left[4],                                                                    // held by a program
    };
    // A person's copy of the killed writer's file in another folder.
    ASSERT_TRUE(QFile::copy(left[0], elsewhere.File(leftName)));
    kept << elsewhere.File(leftName);
    // A living writer's partial file (whatever folder notes it).
    TPartialFile living;
    ASSERT_TRUE(living.Create(station.File("NEW.GDB"), nullptr));
    EXPECT_TRUE(IsPartialFileName(QFileInfo(living.FileName()).fileName()));
    kept << living.FileName();
    // One that a program holds (an attached database).
    QFile holder(left[4]);
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(holder.handle(), LOCK_SH), 0);

    const QString namedByStation = station.File(QFileInfo(left[3]).fileName().toLower());
    QStringList removed = RemoveAbandonedPartialFiles(station.Path(), {namedByStation});
    removed << RemoveAbandonedPartialFiles(elsewhere.Path(), {});
    removed.sort();
    QStringList expected = gone;
    expected.sort();
    EXPECT_EQ(removed.join(' ').toStdString(), expected.join(' ').toStdString());
    for (const QString& path : gone) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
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
                               QString(127, wide) + QStringLiteral("x"), QString(10, wide), emoji.repeated(63),
                               // cut where a pair of UTF-16 units makes one character, at each
                               // place of the pair's four bytes
                               QStringLiteral("a") + emoji.repeated(63), QStringLiteral("aa") + emoji.repeated(63),
                               QStringLiteral("aaa") + emoji.repeated(63)};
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
        // Whole characters only: the name on the disk is the one the program holds.
        EXPECT_TRUE(QStringView(made.fileName()).isValidUtf16());
        EXPECT_TRUE(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).contains(made.fileName()));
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
