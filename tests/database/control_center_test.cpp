// The control center screen driven as an operator drives it.
#include "database_fixture.h"

#include "core/conversions.h"
#include "core/touch_screen_keyboard.h"
#include "database/database_file.h"
#include "platform/disk_space.h"
#include "support/bounded_steps.h"
#include "support/not_a_file.h"
#include "touchkit/file_browser.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_radio.h"

#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// The entries of a zip archive: name and bytes.
QList<QPair<QString, QByteArray>> ZipEntries(const QString& path) {
    QList<QPair<QString, QByteArray>> out;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        out.append({QString::fromUtf8(st.name), data});
    }
    zip_discard(archive);
    return out;
}

// Writes a zip archive of the given entries.
void WriteZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        auto* copy = static_cast<char*>(malloc(size_t(std::max<qsizetype>(data.size(), 1))));
        memcpy(copy, data.constData(), size_t(data.size()));
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(data.size()), 1);
        ASSERT_GE(zip_file_add(archive, name.constData(), source, 0), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Sets the "uncompressed size" of every header of the archive.
void PatchZipSizes(const QString& path, quint32 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) put(at + 22);
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) put(at + 24);
    file.seek(0);
    file.write(bytes);
}


int Mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

class ControlCenterTest : public DatabaseTest {
protected:
    void SetMode(int operatorMode) {
        folder_.Write(QStringLiteral("TXLOCAL.INI"),
                      QStringLiteral("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nOperator Mode=Full Access|Configuration "
                                     "Password|Password|Run Only|IMN:%1:3:0:0:0:0\r\n")
                          .arg(operatorMode)
                          .toUtf8());
        Load();
    }
    int Subjects() {
        Connect();
        const int n = Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt();
        base_->SetConnected(false);
        return n;
    }
    void AddSubject() {
        Connect();
        Call(QStringLiteral("NEWSUBJECT"), {0, 1});
        base_->SetConnected(false);
    }
    // No temporary file is left beside the database or the backups.
    QStringList LeftOvers() const {
        return QDir(folder_.Path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^\\.")));
    }
};

TEST_F(ControlCenterTest, BackupAndRestoreRoundTripByteForByte) {
    AddSubject();
    const QByteArray saved = FileBytes(Database());
    ASSERT_FALSE(saved.isEmpty());
    const QString archive = folder_.File(QStringLiteral("MONDAY.BDB"));

    // Backup from the control center: the browser, then the archive.
    bool sized = false;
    WhenModal([&](QWidget* box) {
        ASSERT_EQ(box, base_.get());
        sized = box->height() == base_->RestoreButton->geometry().bottom() + 1 + 5;
        EXPECT_EQ(base_->windowTitle(), QStringLiteral("Database Control Center"));
        EXPECT_EQ(base_->DatabaseNameLabel->text(), QStringLiteral("TAMRIX.FDB"));
        // The folder as it is: its name is told apart by its case.
        EXPECT_EQ(base_->DatabasePathLabel->text(), folder_.Path());
        EXPECT_EQ(base_->backupDateLabel->text(), DateToText(registry_->GetInteger(0)));
        EXPECT_FALSE(base_->ExportButton->isVisible());
        SaveGrab(box, QStringLiteral("control_center"));
        ChooseFile(folder_.Path(), QStringLiteral("MONDAY"), QStringLiteral("Backup"));
        PushButton(box, QStringLiteral("Backup"));
    });
    base_->ShowControlCenter();
    EXPECT_TRUE(sized);
    EXPECT_EQ(base_->result(), 1);
    const auto entries = ZipEntries(archive);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].first, QStringLiteral("TAMRIX.FDB"));
    EXPECT_TRUE(entries[0].second == saved);
    EXPECT_EQ(Mode(archive), 0600);
    EXPECT_EQ(registry_->GetInteger(0), 46100);  // the backup date is today
    EXPECT_TRUE(FileBytes(folder_.File(QStringLiteral("TXLOCAL.INI"))).contains("Backup Date=46100"));
    EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(QLatin1Char(' ')).toStdString();

    // Work goes on, then the backup comes back over the current database.
    AddSubject();
    ASSERT_NE(FileBytes(Database()), saved);
    QString warning;
    WhenModal([&](QWidget* box) {
        ChooseFile(folder_.Path(), QStringLiteral("MONDAY.BDB"), QStringLiteral("Restore"));
        AnswerNextBox(QStringLiteral("Ok"), &warning);
        PushButton(box, QStringLiteral("Restore"));
    });
    base_->ShowControlCenter();
    EXPECT_EQ(warning, QStringLiteral("WARNING: You are about to overwrite the current database file TAMRIX.FDB do "
                                      "you want to continue"));
    EXPECT_FALSE(base_->IsConnected());
    EXPECT_TRUE(FileBytes(Database()) == saved);
    EXPECT_EQ(Mode(Database()), 0600);
    EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Subjects(), 1);

    // Cancel at the overwrite question changes nothing.
    AddSubject();
    const QByteArray now = FileBytes(Database());
    AnswerNextBox(QStringLiteral("Cancel"));
    EXPECT_FALSE(base_->RestoreFromFile(archive));
    EXPECT_TRUE(FileBytes(Database()) == now);
}

TEST_F(ControlCenterTest, HostileOrForeignArchivesChangeNothing) {
    const QString bare = folder_.File(QStringLiteral("BARE.FDB"));
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    ASSERT_TRUE(isql.waitForStarted());
    isql.write(QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA';\nQUIT;\n").arg(bare).toUtf8());
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(30000));
    const QByteArray oldFormat = FileBytes(bare);
    QFile::remove(bare);
    ASSERT_FALSE(oldFormat.isEmpty());

    const QByteArray database = FileBytes(Database());
    const QString zip = folder_.File(QStringLiteral("BAD.BDB"));
    const struct {
        const char* what;
        QList<QPair<QByteArray, QByteArray>> entries;  // empty: not a zip at all
        bool asksToOverwrite;
        bool patchSizes;
    } cases[] = {
        {"not a zip", {}, false, false},
        {"two entries", {{"TAMRIX.FDB", database}, {"OTHER.FDB", database}}, false, false},
        {"a folder in the name", {{"../TAMRIX.FDB", database}}, false, false},
        {"a sub-folder", {{"sub/TAMRIX.FDB", database}}, false, false},
        {"no database inside", {{"TAMRIX.FDB", QByteArray("plain text, no database")}}, true, false},
        {"a database without VERSION", {{"TAMRIX.FDB", oldFormat}}, true, false},
        {"sizes that lie", {{"TAMRIX.FDB", database}}, true, true},
    };
    AddSubject();
    const QByteArray current = FileBytes(Database());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.entries.isEmpty()) {
            folder_.Write(QStringLiteral("BAD.BDB"), "PK this is not an archive");
        } else {
            WriteZip(zip, c.entries);
        }
        if (c.patchSizes) PatchZipSizes(zip, 4);
        QString message;
        if (c.asksToOverwrite) {
            AnswerBoxes({{QStringLiteral("Ok"), nullptr}, {QStringLiteral("Ok"), &message}});
        } else {
            AnswerNextBox(QStringLiteral("Ok"), &message);
        }
        EXPECT_FALSE(base_->RestoreFromFile(zip));
        EXPECT_FALSE(message.isEmpty());
        EXPECT_TRUE(FileBytes(Database()) == current);
        EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("OTHER.FDB"))));
        EXPECT_FALSE(QFile::exists(QDir(folder_.Path()).filePath(QStringLiteral("../TAMRIX.FDB"))));
        EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(QLatin1Char(' ')).toStdString();
        // The buttons are back.
        EXPECT_TRUE(base_->RestoreButton->GetEnabled());
    }
    EXPECT_EQ(Subjects(), 1);
}

TEST_F(ControlCenterTest, TheArchivesEntryOnlyEverBecomesTheCurrentDatabase) {
    // A sound backup whose one entry carries another name: that of a
    // settings file beside the database, or of another database.
    AddSubject();
    const QByteArray backup = FileBytes(Database());
    AddSubject();
    const QByteArray settings = FileBytes(folder_.File(QStringLiteral("TAMRIX.INI")));
    for (const char* name : {"TAMRIX.INI", "TXLOCAL.INI", "OTHER.FDB"}) {
        SCOPED_TRACE(name);
        const QByteArray local = FileBytes(folder_.File(QStringLiteral("TXLOCAL.INI")));
        WriteZip(folder_.File(QStringLiteral("NAMED.BDB")), {{QByteArray(name), backup}});
        QString question;
        AnswerNextBox(QStringLiteral("Ok"), &question);
        EXPECT_TRUE(base_->RestoreFromFile(folder_.File(QStringLiteral("NAMED.BDB"))));
        EXPECT_EQ(question, QStringLiteral("WARNING: You are about to overwrite the current database file "
                                           "TAMRIX.FDB do you want to continue"));
        EXPECT_TRUE(FileBytes(Database()) == backup);
        EXPECT_TRUE(FileBytes(folder_.File(QStringLiteral("TAMRIX.INI"))) == settings);
        EXPECT_TRUE(FileBytes(folder_.File(QStringLiteral("TXLOCAL.INI"))) == local);
        EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("OTHER.FDB"))));
        EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Subjects(), 1);
        AddSubject();
    }
}

// The database path a link to a file on another volume: the backup saves
// that file, the restore writes it (the link stays a link) when that
// volume has room for it twice over.
TEST_F(ControlCenterTest, ARestoreThroughALinkWritesTheFileTheLinkNames) {
    TestFolder volume;
    const QString real = volume.File(QStringLiteral("REAL.FDB"));
    ASSERT_TRUE(QFile::rename(Database(), real));
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(Database()).constData()), 0);
    AddSubject();
    const QByteArray saved = FileBytes(real);
    const QString archive = folder_.File(QStringLiteral("MONDAY.BDB"));
    ASSERT_TRUE(base_->BackupToFile(archive));
    const auto entries = ZipEntries(archive);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].second == saved);

    AddSubject();
    const QByteArray grown = FileBytes(real);
    // One byte short of room on the volume the link leads to.
    QStringList asked;
    SetDiskSpaceSource([&](const QString& path) {
        asked << path;
        return TDiskSpace{qint64(saved.size()) * 2 - 1, qint64(1) << 40};
    });
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->RestoreFromFile(archive));
    SetDiskSpaceSource({});
    EXPECT_EQ(asked.join(QLatin1Char('|')).toStdString(), volume.Path().toStdString());
    EXPECT_EQ(message.toStdString(), (QStringLiteral("The database in ") + archive +
                                      QStringLiteral(" is larger than the room left on the disk"))
                                         .toStdString());
    EXPECT_TRUE(FileBytes(real) == grown);

    AnswerNextBox(QStringLiteral("Ok"));
    EXPECT_TRUE(base_->RestoreFromFile(archive));
    EXPECT_TRUE(QFileInfo(Database()).isSymLink());
    EXPECT_EQ(QFileInfo(Database()).symLinkTarget(), real);
    EXPECT_TRUE(FileBytes(real) == saved);
    EXPECT_EQ(Mode(real), 0600);
    EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QDir(volume.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("REAL.FDB")});
    EXPECT_EQ(Subjects(), 1);
}

TEST_F(ControlCenterTest, ADatabaseInUseIsNeitherSavedNorReplaced) {
    WriteZip(folder_.File(QStringLiteral("GOOD.BDB")), {{"TAMRIX.FDB", FileBytes(EmptyDatabase())}});
    AddSubject();
    // Another program (here a second connection) has the file open.
    QSqlDatabase other = base_->CloneConnection(QStringLiteral("elsewhere"));
    Connect();
    base_->SetConnected(false);
    ASSERT_TRUE(other.open());
    const QString archive = folder_.File(QStringLiteral("BUSY.BDB"));
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->BackupToFile(archive));
    EXPECT_EQ(message, QStringLiteral("Unknown File Error, the database may be in use by someone else"));
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_EQ(registry_->GetInteger(0), 0);

    message.clear();
    AnswerBoxes({{QStringLiteral("Ok"), nullptr}, {QStringLiteral("Ok"), &message}});
    EXPECT_FALSE(base_->RestoreFromFile(folder_.File(QStringLiteral("GOOD.BDB"))));
    EXPECT_EQ(message, QStringLiteral("Unknown File Error, the database may be in use by someone else"));
    EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(QLatin1Char(' ')).toStdString();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("elsewhere"));
    EXPECT_EQ(Subjects(), 1);  // the empty database of the backup did not come in

    // A database on a server is backed up on the server.
    folder_.Write(QStringLiteral("TXLOCAL.INI"),
                  "[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nDatabase Path=dbhost:/srv/TAMRIX.FDB|PMN:0:80:0:0:0:0\r\n");
    Load();
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->BackupToFile(archive));
    EXPECT_TRUE(message.contains(QLatin1String("server"))) << message.toStdString();
    EXPECT_FALSE(QFile::exists(archive));
}

TEST_F(ControlCenterTest, RightsFollowTheOperatorMode) {
    for (const int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        SetMode(mode);
        const bool full = mode < 2;
        WhenModal([&](QWidget* box) {
            for (TTouchBtn* b : {base_->ConnectButton, base_->CreateButton, base_->ImportButton, base_->CopyButton,
                                 base_->RestoreButton})
                EXPECT_EQ(b->GetEnabled(), full) << b->GetCaption().toStdString();
            EXPECT_TRUE(base_->BackupButton->GetEnabled());
            EXPECT_TRUE(base_->CloseButton->GetEnabled());
            EXPECT_FALSE(base_->CancelButton->GetEnabled());
            if (mode == 2) SaveGrab(box, QStringLiteral("control_center_mode2"));
            PushButton(box, QStringLiteral("Close"));
        });
        base_->ShowControlCenter();
        EXPECT_EQ(base_->result(), 2);
    }
    // The right is checked where the action runs, not only by the button.
    WriteZip(folder_.File(QStringLiteral("GOOD.BDB")), {{"TAMRIX.FDB", FileBytes(EmptyDatabase())}});
    AddSubject();
    const QByteArray before = FileBytes(Database());
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->RestoreFromFile(folder_.File(QStringLiteral("GOOD.BDB"))));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(FileBytes(Database()) == before);
}

TEST_F(ControlCenterTest, NewDatabasesComeFromTheTemplate) {
    Connect();
    Call(QStringLiteral("NEWSUBJECT"), {0, 1});
    // Without the template nothing is made.
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    base_->CreateButtonPush();
    EXPECT_EQ(message, QStringLiteral("Database creation failed. Unable to find empty database"));

    ASSERT_TRUE(QFile::copy(EmptyDatabase(), folder_.File(QStringLiteral("EMPTY.DAT"))));
    // Not over the current database, whatever the name it is given by.
    ASSERT_TRUE(QFile::link(Database(), folder_.File(QStringLiteral("ALIAS.FDB"))));
    ChooseFile(folder_.Path(), QStringLiteral("ALIAS.FDB"), QStringLiteral("Create"));
    AnswerNextBox(QStringLiteral("Ok"), &message);
    base_->CreateButtonPush();
    EXPECT_TRUE(message.startsWith(QLatin1String("A new database cannot replace the current database"))) << message.toStdString();
    EXPECT_TRUE(base_->IsConnected());

    // A new file, private to its owner, connected on request.
    ChooseFile(folder_.Path(), QStringLiteral("CLINIC2"), QStringLiteral("Create"));
    QString question;
    AnswerNextBox(QStringLiteral("Yes"), &question);
    base_->CreateButtonPush();
    const QString created = folder_.File(QStringLiteral("CLINIC2.GDB"));
    EXPECT_EQ(question, QStringLiteral("Database created, do you want to connect to the new database file"));
    EXPECT_TRUE(FileBytes(created) == FileBytes(EmptyDatabase()));
    EXPECT_EQ(Mode(created), 0600);
    EXPECT_TRUE(base_->IsConnected());
    EXPECT_EQ(registry_->GetString(5), created);
    EXPECT_EQ(base_->GetDatabaseVersion(), 3);
    // The station's database kept its patient.
    ASSERT_TRUE(base_->ConnectToFile(Database()));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt(), 1);
}

TEST_F(ControlCenterTest, ProgressGaugeAndTransferOptions) {
    const struct {
        int64_t done;
        int64_t total;
        int position;
    } cases[] = {{5, 0, 0}, {0, 10, 0}, {5, 10, 500}, {1, 3, 333}, {10, 10, 1000},
                 {1500000000, 3000000000, 500}, {2147479, 2147479, 1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(base_->ShowProgress(c.done, c.total), c.done);
        EXPECT_EQ(base_->ProgressGauge->position(), c.position) << c.done << " of " << c.total;
    }

    // The normals page always opens on "Current normal"; the next plain
    // showing is the control center again.
    WhenModal([&](QWidget* box) {
        EXPECT_EQ(base_->windowTitle(), QStringLiteral("Transfer Record(s) from Current Database"));
        EXPECT_EQ(base_->Notebook->currentWidget(), base_->NormalPage);
        EXPECT_TRUE(base_->NormalOnlyRadio->GetDown());
        QTest::mouseClick(base_->NormalAllRadio, Qt::LeftButton);
        EXPECT_TRUE(base_->NormalAllRadio->GetDown());
        EXPECT_FALSE(base_->NormalOnlyRadio->GetDown());
        EXPECT_TRUE(base_->ExportButton->isVisible());
        EXPECT_FALSE(base_->BackupButton->isVisible());
        EXPECT_EQ(box->height(), base_->OptionsPanel->geometry().bottom() + 1 + 10);
        SaveGrab(box, QStringLiteral("transfer_options"));
        PushButton(box, QStringLiteral("Close"));
    });
    EXPECT_TRUE(base_->ShowTransferOptions(3));
    WhenModal([&](QWidget* box) {
        EXPECT_TRUE(base_->NormalOnlyRadio->GetDown());
        PushButton(box, QStringLiteral("Close"));
    });
    base_->ShowTransferOptions(3);
    WhenModal([&](QWidget* box) {
        EXPECT_EQ(base_->Notebook->currentWidget(), base_->StatusPage);
        EXPECT_EQ(base_->OptionsPage(), -1);
        PushButton(box, QStringLiteral("Close"));
    });
    base_->ShowControlCenter();
}

// New and Copy make a database from the template only when it is a file
// that begins as a database does: a pipe, a link to one or to /dev/zero at
// its name is refused before it is opened, and an empty file before anything
// is made, each in words that say what it is. Each step runs in a process of
// its own under a time limit, so that a hang fails it.
TEST_F(ControlCenterTest, NewAndCopyRefuseATemplateThatIsNoDatabase) {
    const QString empty = folder_.File(QStringLiteral("EMPTY.DAT"));
    TestFolder elsewhere;
    // Pushes the button and tells what was said and what is in the folder.
    const auto push = [this](bool copy) {
        QString said;
        if (copy) {
            ChooseFile(folder_.Path(), QStringLiteral("COPY"), QStringLiteral("Copy"), {{QStringLiteral("Ok"), &said}});
            base_->CopyButtonPush();
        } else {
            AnswerNextBox(QStringLiteral("Ok"), &said);
            base_->CreateButtonPush();
        }
        const QStringList made = QDir(folder_.Path()).entryList({QStringLiteral("*.GDB"), QStringLiteral(".*partial*")},
                                                                QDir::Files | QDir::Hidden);
        return said.replace(folder_.Path(), QStringLiteral("<folder>")) + QStringLiteral("\nmade: ") +
               made.join(QLatin1Char(' '));
    };
    std::vector<TBoundedStep> steps;
    for (const bool copy : {false, true}) {
        for (const TNotAFileKind& k : kNotAFileKinds)
            steps.push_back({std::string(copy ? "Copy, " : "New, ") + k.name, [&, copy, kind = k.kind] {
                                 if (!LayNotAFile(empty, kind, elsewhere.Path())) return QStringLiteral("not laid");
                                 return push(copy);
                             }});
        steps.push_back({std::string(copy ? "Copy, " : "New, ") + "an empty file", [&, copy] {
                             folder_.Write(QStringLiteral("EMPTY.DAT"), QByteArray());
                             return push(copy);
                         }});
    }
    const auto outcomes = RunBoundedSteps(steps);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const TStepOutcome& o = outcomes[i];
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(o.ended) << o.output.toStdString();
        const size_t k = i % 4;
        const QString why =
            k < 3 ? NotAFileWords(kNotAFileKinds[k].kind) : QStringLiteral("it is not a database: it is empty");
        EXPECT_TRUE(o.outcome.startsWith(
            QStringLiteral("Database creation failed. EMPTY.DAT in <folder> cannot be used: ") + why))
            << o.outcome.toStdString();
        EXPECT_TRUE(o.outcome.endsWith(QLatin1String("\nmade: "))) << o.outcome.toStdString();
    }
}

// What the operator types on a keyboard as the file browser of Connect
// shows, before touching its file field, goes into that field (with the
// touch screen on, through the on-screen keyboard that opens with the first
// key): a server's path typed so is the one Connect opens.
TEST_F(ControlCenterTest, AServerPathTypedBeforeTheFieldIsClickedIsTaken) {
    const std::string path = "127.0.0.1/1:/data/TAMRIX.FDB";
    const bool touchScreen = TouchScreenKeyboard;
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch screen" : "keyboard");
        TouchScreenKeyboard = touch;
        QString said, typed;
        WhenModal([&](QWidget* box) {
            auto* browser = qobject_cast<TBrowseForm*>(box);
            ASSERT_NE(browser, nullptr);
            browser->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
            if (touch) {
                WhenModal([&path](QWidget* keys) {
                    ASSERT_NE(qobject_cast<TKeyboardForm*>(keys), nullptr);
                    QTest::keyClicks(keys, QString::fromStdString(path.substr(1)));
                    QTest::keyClick(keys, Qt::Key_Return);
                });
                QTest::keyClick(QApplication::focusWidget(), path[0]);
            } else {
                for (const char c : path) QTest::keyClick(QApplication::focusWidget(), c);
            }
            typed = browser->FileEdit->GetText();
            AnswerBoxes({{QStringLiteral("Ok"), &said}});
            PushButton(browser, QStringLiteral("Connect"));
        });
        base_->ConnectButtonPush();
        EXPECT_EQ(typed.toStdString(), path);
        EXPECT_TRUE(said.startsWith(QLatin1String("The database 127.0.0.1/1:/data/TAMRIX.FDB could not be opened")))
            << said.toStdString();
        EXPECT_EQ(registry_->GetString(5), QStringLiteral("TAMRIX.FDB"));
    }
    TouchScreenKeyboard = touchScreen;
}

// What is typed in the file field of Connect, New and Copy is read by the
// one reading of database paths: a server or a share is kept as typed (a
// server's path opened on its server, a share refused in words that say
// what to write), never made a name in the folder shown; "host:" with
// nothing after it, a blank at either end, brackets that hold no address
// and a share with slashes are refused in words. Nothing is made in the
// folder, and the database path stays.
TEST_F(ControlCenterTest, ServersAndSharesTypedInTheFileFieldAreTakenAsTyped) {
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), folder_.File(QStringLiteral("EMPTY.DAT"))));
    const QString share = QStringLiteral(" cannot be opened on this system: name a file of this computer or a server "
                                         "as host:/path");
    const struct {
        const char* typed;
        const char* button;
        QString said;  // the start of the first box
        const char* answer;
    } cases[] = {
        {"db_server:/data/TAMRIX.FDB", "New",
         "Failed to create new database: db_server:/data/TAMRIX.FDB is on a database server", "Ok"},
        {"db_server:/data/TAMRIX.FDB", "Copy",
         "db_server:/data/TAMRIX.FDB file already exists, do you want to append records", "No"},
        {"127.0.0.1/1:/data/TAMRIX.FDB", "Connect", "The database 127.0.0.1/1:/data/TAMRIX.FDB could not be opened",
         "Ok"},
        {"\\\\srv\\share\\x.fdb", "New", "\\\\srv\\share\\x.fdb" + share, "Ok"},
        {"\\\\srv\\share\\x.fdb", "Copy", "\\\\srv\\share\\x.fdb" + share, "Ok"},
        {"\\\\srv\\share\\x.fdb", "Connect", "\\\\srv\\share\\x.fdb" + share, "Ok"},
        {"//server/share/D.GDB", "New", "//server/share/D.GDB" + share, "Ok"},
        {"//server/share/D.GDB", "Connect", "//server/share/D.GDB" + share, "Ok"},
        {"host:", "New", "host: names the server host: but no database on it", "Ok"},
        {"host:", "Copy", "host: names the server host: but no database on it", "Ok"},
        {"host:", "Connect", "host: names the server host: but no database on it", "Ok"},
        {" CLINIC.GDB", "New", "\" CLINIC.GDB\" begins or ends with a blank", "Ok"},
        {"CLINIC.GDB ", "Copy", "\"CLINIC.GDB \" begins or ends with a blank", "Ok"},
        {" CLINIC.GDB", "Connect", "\" CLINIC.GDB\" begins or ends with a blank", "Ok"},
        {"[:]:/x.gdb", "New", "[:]:/x.gdb names no server: [:] is not an IPv6 address", "Ok"},
        {"[1::2::3]:/x.gdb", "Connect", "[1::2::3]:/x.gdb names no server: [1::2::3] is not an IPv6 address", "Ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.typed);
        QString said;
        const bool create = QLatin1String(c.button) == QLatin1String("New");
        ChooseFile(folder_.Path(), QString::fromUtf8(c.typed),
                   create ? QStringLiteral("Create") : QLatin1String(c.button), {{QLatin1String(c.answer), &said}});
        if (create)
            base_->CreateButtonPush();
        else if (QLatin1String(c.button) == QLatin1String("Copy"))
            base_->CopyButtonPush();
        else
            base_->ConnectButtonPush();
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        EXPECT_FALSE(said.contains(folder_.Path())) << said.toStdString();
        EXPECT_EQ(registry_->GetString(5), QStringLiteral("TAMRIX.FDB"));
        // (The local settings file is written as the path is tried.)
        EXPECT_EQ(QDir(folder_.Path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                      .filter(QRegularExpression(QStringLiteral("^(?!TXLOCAL\\.)"))),
                  (QStringList{"EMPTY.DAT", "TAMRIX.FDB", "TAMRIX.INI"}));
    }
    // With "Convert UNC To TCP/IP Drive" a share becomes a server's path, and
    // a share without a path a server with none.
    WriteLocal("Convert UNC To TCP/IP Drive=Off|On|BMN:1:3:0:0:0:0\r\n");
    Load();
    QString said;
    ChooseFile(folder_.Path(), QStringLiteral("\\\\srv\\"), QStringLiteral("Connect"), {{QStringLiteral("Ok"), &said}});
    base_->ConnectButtonPush();
    EXPECT_TRUE(said.startsWith(QLatin1String("srv: names the server srv: but no database on it")))
        << said.toStdString();
}
