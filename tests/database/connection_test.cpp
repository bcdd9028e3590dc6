// Paths, log-in and the connection of the control center.
#include "database_fixture.h"

#include "core/tamrix_error.h"
#include "core/database_path.h"
#include "support/not_a_file.h"
#include "touchkit/password_form.h"

#include <QLineEdit>
#include <QRegularExpression>

TEST(DatabasePaths, ServerPartLocalPartAndConnectionPath) {
    const struct {
        const char* path;
        const char* server;
        const char* converted;  // with "Convert UNC To TCP/IP Drive" on
    } cases[] = {
        {"C:\\folder\\file.gdb", "", "C:\\folder\\file.gdb"},
        {"server:C:\\folder\\file.gdb", "server:", "server:C:\\folder\\file.gdb"},
        {"\\\\server\\C:\\folder\\file.gdb", "\\\\server\\", "server:C:\\folder\\file.gdb"},
        {"\\\\server", "", "\\\\server"},  // no backslash after the server name
        {"dbhost:/srv/tamrix/TAMRIX.FDB", "dbhost:", "dbhost:/srv/tamrix/TAMRIX.FDB"},
        {"10.0.0.7/3051:/srv/TAMRIX.FDB", "10.0.0.7/3051:", "10.0.0.7/3051:/srv/TAMRIX.FDB"},
        {"/var/lib/tamrix/TAMRIX.FDB", "", "/var/lib/tamrix/TAMRIX.FDB"},
        {"TAMRIX.FDB", "", "TAMRIX.FDB"},
        {"/data/odd:name.fdb", "", "/data/odd:name.fdb"},
        // What stands before the first colon is a server only where it could
        // be a host's name; a local path is local whatever it holds.
        {"/data/2024-01-01 10:30:00.GDB", "", "/data/2024-01-01 10:30:00.GDB"},
        {"2024-01-01 10:30:00.GDB", "", "2024-01-01 10:30:00.GDB"},
        {"/data/\\\\srv\\share\\D.GDB", "", "/data/\\\\srv\\share\\D.GDB"},
        {"data\\\\srv\\C:\\D.GDB", "", "data\\\\srv\\C:\\D.GDB"},
        {"db-1.clinic.example/gds_db:/srv/D.FDB", "db-1.clinic.example/gds_db:",
         "db-1.clinic.example/gds_db:/srv/D.FDB"},
        // Host names as an operator types them: underscores, and IPv6
        // addresses in brackets, whose colons are the address's.
        {"db_server:/x.gdb", "db_server:", "db_server:/x.gdb"},
        {"db_server.clinic_north/3051:/x.gdb", "db_server.clinic_north/3051:", "db_server.clinic_north/3051:/x.gdb"},
        {"[::1]:/x.gdb", "[::1]:", "[::1]:/x.gdb"},
        {"[2001:db8::7]/3051:/srv/x.gdb", "[2001:db8::7]/3051:", "[2001:db8::7]/3051:/srv/x.gdb"},
        {"[fe80::1%eth0]:/x.gdb", "[fe80::1%eth0]:", "[fe80::1%eth0]:/x.gdb"},
        {"[::1/x.gdb", "", "[::1/x.gdb"},
        // Between brackets only an address.
        {"[:]:/x.gdb", "", "[:]:/x.gdb"},
        {"[1::2::3]:/x.gdb", "", "[1::2::3]:/x.gdb"},
        // A share written with slashes is a share as with backslashes.
        {"//server/share/D.GDB", "//server/", "server:share/D.GDB"},
        {"//server", "", "//server"},
        {":x\\..\\TAMRIX.FDB", "", ":x\\..\\TAMRIX.FDB"},
        {"_:/x.gdb", "", "_:/x.gdb"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractServerName(path), QString::fromUtf8(c.server));
        EXPECT_EQ(ExtractServerName(path) + ExtractLocalPath(path), path);
        EXPECT_EQ(MakeConnectionPath(path, false), path);
        const QString converted = MakeConnectionPath(path, true);
        EXPECT_EQ(converted, QString::fromUtf8(c.converted));
        EXPECT_EQ(MakeConnectionPath(converted, true), converted);
    }
}

TEST(DatabasePaths, WhereAConnectionLeads) {
    SetProgramFolder(QStringLiteral("/opt/tamrix"));
    const TDatabaseTarget relative = ResolveDatabasePath(QStringLiteral("data\\TAMRIX.FDB"));
    EXPECT_TRUE(relative.valid);
    EXPECT_FALSE(relative.server);
    EXPECT_EQ(relative.databaseName, QStringLiteral("/opt/tamrix/data/TAMRIX.FDB"));
    for (const char* path : {"dbhost/3051:/srv/TAMRIX.FDB", "db_server:/x.gdb", "[::1]:/x.gdb"}) {
        const TDatabaseTarget server = ResolveDatabasePath(QLatin1String(path));
        EXPECT_TRUE(server.valid) << path;
        EXPECT_TRUE(server.server) << path;
        EXPECT_EQ(server.databaseName, QLatin1String(path));
    }
    for (const char* refused : {"C:\\DATA\\TAMRIX.GDB", "\\\\server\\C:\\x.gdb", "", "/data/2024-01-01 10:30:00.GDB",
                                "\\\\server", "\\\\server\\", ":x\\..\\TAMRIX.FDB", ":TAMRIX.FDB"}) {
        const TDatabaseTarget t = ResolveDatabasePath(QLatin1String(refused));
        EXPECT_FALSE(t.valid) << refused;
        EXPECT_FALSE(t.error.isEmpty());
    }
    // Each refused in words that say what is wrong and what to write.
    const struct {
        const char* path;
        const char* said;
    } words[] = {
        {"host:", "host: names the server host: but no database on it: write the database's path on the server "
                  "after the colon, as in host:/data/TAMRIX.FDB"},
        {"srv/3051:", "srv/3051: names the server srv/3051: but no database on it"},
        {" TAMRIX.FDB", "\" TAMRIX.FDB\" begins or ends with a blank"},
        {"TAMRIX.FDB ", "\"TAMRIX.FDB \" begins or ends with a blank"},
        {"dbhost:/srv/x.gdb\t", "\"dbhost:/srv/x.gdb\t\" begins or ends with a blank"},
        {"[:]:/x.gdb", "[:]:/x.gdb names no server: [:] is not an IPv6 address"},
        {"[1::2::3]:/x.gdb", "[1::2::3]:/x.gdb names no server: [1::2::3] is not an IPv6 address"},
        {"[]/3051:/x.gdb", "[]/3051:/x.gdb names no server: [] is not an IPv6 address"},
        {"//server/share/D.GDB", "//server/share/D.GDB cannot be opened on this system"},
        {"\\\\server\\share\\D.GDB", "\\\\server\\share\\D.GDB cannot be opened on this system"},
    };
    for (const auto& w : words) {
        const TDatabaseTarget t = ResolveDatabasePath(QString::fromUtf8(w.path));
        EXPECT_FALSE(t.valid) << w.path;
        EXPECT_TRUE(t.error.startsWith(QString::fromUtf8(w.said))) << w.path << ": " << t.error.toStdString();
    }
    // "Convert UNC To TCP/IP Drive" makes a share without a path a server
    // with none, refused as such.
    EXPECT_TRUE(ResolveDatabasePath(MakeConnectionPath(QStringLiteral("\\\\srv\\"), true))
                    .error.startsWith(QLatin1String("srv: names the server srv: but no database on it")));
    EXPECT_EQ(DisplayDirectory(QStringLiteral("C:\\")), QStringLiteral("C:\\"));
    EXPECT_EQ(DisplayDirectory(QStringLiteral("/data/db/")), QStringLiteral("/data/db"));
    SetProgramFolder(QString());
}

class LoginTest : public DatabaseTest {
protected:
    // Connects with the dialog: remembers that it showed and answers it.
    void AnswerLogin(const QString& user, const QString& password, int result, bool* shown) {
        WhenModal([=](QWidget* box) {
            auto* form = qobject_cast<TPasswordForm*>(box);
            *shown = form != nullptr;
            if (!form) return;
            EXPECT_EQ(form->PasswordEdit->echoMode(), QLineEdit::Password);
            form->SetEntry(0, user);
            form->SetEntry(1, password);
            form->done(result);
        });
    }
};

TEST_F(LoginTest, TheFixedLogInTakesItsPasswordOnlyFromTheLocalFile) {
    QStringList params{QStringLiteral("SERVER NAME=x"), QStringLiteral("PASSWORD=old")};
    base_->DatabaseLogin(params);
    EXPECT_EQ(params, QStringList({QStringLiteral("SERVER NAME=x"), QStringLiteral("PASSWORD="),
                                   QStringLiteral("USER NAME=TAMRIX")}));
    // A password in the shared default file is not taken; one in the
    // station's private local file is.
    QByteArray shipped = FileBytes(folder_.File(QStringLiteral("TAMRIX.INI")));
    shipped.replace("\r\nPassword=|SMN", "\r\nPassword=shared|SMN");
    folder_.Write(QStringLiteral("TAMRIX.INI"), shipped);
    Load();
    params.clear();
    base_->DatabaseLogin(params);
    EXPECT_TRUE(params.contains(QStringLiteral("PASSWORD=")));
    WriteLocal("User Name=CLINIC|SMN:0:30:0:0:0:0\r\nPassword=station|SMN:0:30:0:0:0:0\r\n");
    Load();
    params.clear();
    base_->DatabaseLogin(params);
    EXPECT_EQ(params, QStringList({QStringLiteral("USER NAME=CLINIC"), QStringLiteral("PASSWORD=station")}));
    Connect();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CURRENT_USER FROM RDB$DATABASE")).toString().trimmed(),
              QStringLiteral("CLINIC"));
}

TEST_F(LoginTest, PasswordOptionsChooseTheUser) {
    // 1: the system user, never a dialog.
    WriteLocal("Password Options=Fixed User|System User Name|Log-in Dialog|IMN:1:3:0:0:0:0\r\n");
    Load();
    Connect();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CURRENT_USER FROM RDB$DATABASE")).toString().trimmed(),
              TGlobal::GetUserName().toUpper());
    base_->SetConnected(false);

    // 2: the dialog at the first open only, again after a failed open and
    // after switching files; Cancel refuses the connection.
    WriteLocal("Password Options=Fixed User|System User Name|Log-in Dialog|IMN:2:3:0:0:0:0\r\n");
    Load();
    bool shown = false;
    AnswerLogin(QStringLiteral("DOCTOR"), QStringLiteral("x"), 1, &shown);
    Connect();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CURRENT_USER FROM RDB$DATABASE")).toString().trimmed(),
              QStringLiteral("DOCTOR"));
    base_->SetConnected(false);
    Connect();  // the log-in holds: no dialog (a dialog would block here)
    base_->SetConnected(false);

    QFile::rename(Database(), Database() + QStringLiteral(".away"));
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    base_->SetConnected(true);
    EXPECT_FALSE(base_->IsConnected());
    EXPECT_TRUE(message.endsWith(QLatin1String("file does not exist"))) << message.toStdString();
    EXPECT_FALSE(base_->LoggedIn());
    QFile::rename(Database() + QStringLiteral(".away"), Database());

    shown = false;
    AnswerLogin(QStringLiteral("NURSE"), QString(), 2, &shown);
    AnswerNextBox(QStringLiteral("Ok"), &message);
    base_->SetConnected(true);
    EXPECT_TRUE(shown);
    EXPECT_EQ(message, QStringLiteral("Connection to database cancelled"));
    EXPECT_FALSE(base_->IsConnected());

    AnswerLogin(QStringLiteral("NURSE"), QString(), 1, &shown);
    Connect();
    const QString copy = folder_.File(QStringLiteral("COPY.FDB"));
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), copy));
    shown = false;
    AnswerLogin(QStringLiteral("NURSE"), QString(), 1, &shown);
    EXPECT_TRUE(base_->ConnectToFile(copy));
    EXPECT_TRUE(shown);
}

TEST_F(LoginTest, ConnectingToAnotherFileAndBack) {
    Connect();
    // Closing a closed connection says nothing.
    base_->SetConnected(false);
    base_->SetConnected(false);
    EXPECT_EQ(base_->GetDatabaseVersion(), 0);
    Connect();

    const QString other = folder_.File(QStringLiteral("OTHER.FDB"));
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), other));
    EXPECT_TRUE(base_->ConnectToFile(other));
    EXPECT_TRUE(base_->IsConnected());
    EXPECT_EQ(registry_->GetString(5), other);
    EXPECT_TRUE(FileBytes(folder_.File(QStringLiteral("TXLOCAL.INI"))).contains(other.toUtf8()));
    EXPECT_EQ(base_->DatabaseNameLabel->text(), QStringLiteral("OTHER.FDB"));

    // A file that is no database (or is missing, or has a ":" in its path,
    // one or a time's two), a share's name typed after a folder, and a
    // server that does not answer leave everything as they were; the
    // operator is told in the program's words (the engine's code aside).
    const QString colon = QStringLiteral(" cannot hold a database: a \":\" in its path would be taken for the end of a "
                                         "server's name (as in host:/path). Choose a folder and a file name without "
                                         "\":\"");
    const struct {
        QString path;
        QByteArray bytes;
        QString told;
    } bad[] = {
        {folder_.File(QStringLiteral("TEXT.FDB")), QByteArray("just some text\n"),
         QStringLiteral("The database %1 could not be opened: the file is not a database this program can open, or it "
                        "could not be read")
             .arg(folder_.File(QStringLiteral("TEXT.FDB")))},
        {folder_.File(QStringLiteral("MISSING.FDB")), QByteArray(),
         folder_.File(QStringLiteral("MISSING.FDB")) + QStringLiteral(" file does not exist")},
        {folder_.File(QStringLiteral("ODD:NAME.FDB")), QByteArray(),
         folder_.File(QStringLiteral("ODD:NAME.FDB")) + colon},
        {folder_.File(QStringLiteral("2024-01-01 10:30:00.FDB")), QByteArray("just some text\n"),
         folder_.File(QStringLiteral("2024-01-01 10:30:00.FDB")) + colon},
        {folder_.File(QStringLiteral("\\\\srv\\share\\D.FDB")), QByteArray(),
         folder_.File(QStringLiteral("srv/share/D.FDB")) + QStringLiteral(" file does not exist")},
        {QStringLiteral("127.0.0.1/1:/srv/TAMRIX.FDB"), QByteArray(),
         QStringLiteral("The database 127.0.0.1/1:/srv/TAMRIX.FDB could not be opened: the server 127.0.0.1/1 did not "
                        "answer, or did not take the log-in or the database's path")},
        // Host names as an operator types them are servers; a UNC name
        // without its share and a path beginning with ':' (a relative one)
        // are refused in the program's words.
        {QStringLiteral("[::1]/1:/srv/TAMRIX.FDB"), QByteArray(),
         QStringLiteral("The database [::1]/1:/srv/TAMRIX.FDB could not be opened: the server [::1]/1 did not "
                        "answer, or did not take the log-in or the database's path")},
        {QStringLiteral("db_server.invalid/1:/srv/TAMRIX.FDB"), QByteArray(),
         QStringLiteral("The database db_server.invalid/1:/srv/TAMRIX.FDB could not be opened: the server "
                        "db_server.invalid/1 did not answer, or did not take the log-in or the database's path")},
        {QStringLiteral("\\\\server"), QByteArray(),
         QStringLiteral("\\\\server cannot be opened on this system: name a file of this computer or a server as "
                        "host:/path")},
        {QStringLiteral(":x\\..\\TAMRIX.FDB"), QByteArray(),
         folder_.Path() + QStringLiteral("/:x/../TAMRIX.FDB") + colon},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.path.toStdString());
        if (!b.bytes.isEmpty()) folder_.Write(QFileInfo(b.path).fileName(), b.bytes);
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);
        EXPECT_FALSE(base_->ConnectToFile(b.path));
        message.replace(QRegularExpression(QStringLiteral(" \\(error -?\\d+\\)$")), QString());
        EXPECT_EQ(message.toStdString(), b.told.toStdString());
        EXPECT_TRUE(base_->IsConnected());
        EXPECT_EQ(registry_->GetString(5), other);
        if (!b.bytes.isEmpty()) {
            EXPECT_EQ(FileBytes(b.path), b.bytes);
        }
    }
}

// Something at the database's name that is no file (a pipe, a link to one,
// a link to a device) is said for what it is, and never opened; a path
// holding a NUL, as a settings file may give it, is refused before anything
// is opened, for the engine would read the name only up to it.
TEST_F(LoginTest, ADatabasePathThatNamesNoFileIsSaidForWhatItIs) {
    TestFolder elsewhere;
    const QString path = folder_.File(QStringLiteral("NOTAFILE.FDB"));
    for (const TNotAFileKind& k : kNotAFileKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(LayNotAFile(path, k.kind, elsewhere.Path()));
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);
        EXPECT_FALSE(base_->ConnectToFile(path));
        EXPECT_TRUE(message.startsWith(path + QStringLiteral(" is not a database file: ") + NotAFileWords(k.kind)))
            << message.toStdString();
    }
    const QByteArray nul("Database Path=TAMRIX.FDB\0.old|PMN:0:80:0:0:0:0\r\n", 48);
    WriteLocal(nul);
    Load();
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    base_->SetConnected(true);
    EXPECT_FALSE(base_->IsConnected());
    EXPECT_EQ(message, QStringLiteral("\"TAMRIX.FDB\\0.old\" holds a NUL character (\\0), where the database's name "
                                      "would end: write the path without it"));
}

TEST_F(LoginTest, ProceduresAreNamedByTheProgramOnly) {
    Connect();
    for (const char* name : {"VERSION; DROP TABLE SUBJECTS", "VERSION(1)", "", "1VERSION"})
        EXPECT_THROW(base_->ExecuteProcedure(QLatin1String(name)), ETAMRIXERROR) << name;
    EXPECT_EQ(base_->ExecuteProcedure(QStringLiteral("version")).value(0).toInt(), 3);
    base_->SetConnected(false);
    EXPECT_THROW(base_->ExecuteProcedure(QStringLiteral("VERSION")), ETAMRIXERROR);
}
