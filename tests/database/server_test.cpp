// Several stations on one Firebird server that the test starts itself: its
// own configuration, security database, lock folder and port. What one
// station holds of a patient while another deletes him or saves him.
#include "database_fixture.h"
#include "transfer_fixture.h"

#include "core/database_records.h"

#include "core/database_records.h"
#include "core/tamrix_error.h"
#include "database/database_row.h"
#include "database/database_transaction.h"
#include "database/lock_wait.h"
#include "database/protocol_form.h"
#include "database/protocol_module.h"
#include "database/subjects_form.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/db_controls.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

const QString kServer = QStringLiteral("/usr/sbin/firebird");
const QString kSecuritySql = QStringLiteral("/usr/share/firebird/3.0/security.sql");

// Runs isql-fb embedded in the server's environment; false with its output.
bool Isql(const QProcessEnvironment& env, const QStringList& arguments, const QByteArray& input, QString* output) {
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), arguments);
    if (!isql.waitForStarted()) return false;
    isql.write(input);
    isql.closeWriteChannel();
    const bool done = isql.waitForFinished(60000);
    *output = QString::fromLocal8Bit(isql.readAll());
    return done && isql.exitCode() == 0 && !output->contains(QLatin1String("Statement failed"));
}

int FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        if (!QFile::exists(kServer) || !QFile::exists(kSecuritySql))
            GTEST_SKIP() << "the Firebird server (Debian firebird3.0-server) is not installed";
        const QString t = server_.Path();
        port_ = FreePort();
        server_.Write(QStringLiteral("firebird.conf"), QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = "
                                                                      "127.0.0.1\nSecurityDatabase = %2\n")
                                                           .arg(port_)
                                                           .arg(t + QStringLiteral("/security3.fdb"))
                                                           .toUtf8());
        server_.Write(QStringLiteral("databases.conf"), "");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("FIREBIRD"), t);
        env_.insert(QStringLiteral("FIREBIRD_LOCK"), t);
        env_.insert(QStringLiteral("FIREBIRD_TMP"), t);
        QString out;
        ASSERT_TRUE(Isql(env_, {QStringLiteral("-q")},
                         QStringLiteral("CREATE DATABASE '%1/security3.fdb';\n").arg(t).toUtf8(), &out))
            << out.toStdString();
        ASSERT_TRUE(Isql(env_,
                         {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-i"),
                          kSecuritySql, t + QStringLiteral("/security3.fdb")},
                         QByteArray(), &out))
            << out.toStdString();
        ASSERT_TRUE(Isql(env_,
                         {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                          t + QStringLiteral("/security3.fdb")},
                         "CREATE USER CLINIC PASSWORD 'w4rd-Seven';\nCOMMIT;\n", &out))
            << out.toStdString();
        ASSERT_TRUE(QFile::copy(EmptyDatabase(), server_.File(QStringLiteral("SHARED.FDB"))));

        process_.setProcessEnvironment(env_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(kServer, {QStringLiteral("-d")});
        ASSERT_TRUE(process_.waitForStarted());
        // The server listens within a moment.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port_));
            if (socket.waitForConnected(200)) {
                listening_ = true;
                break;
            }
            QThread::msleep(50);
        }
        ASSERT_TRUE(listening_) << process_.readAll().toStdString();
    }
    void TearDown() override {
        stations_.clear();
        registries_.clear();
        if (process_.state() != QProcess::NotRunning && !StopServer()) process_.kill();
        SetProgramFolder(QString());
    }

    // Ends the server once the stations have left it: as a service manager
    // does (SIGTERM), or, where the server lets that pass (it does now and
    // then, a minute and more with no client attached), for good: whatever
    // was committed is on the disk (forced writes). Whether it ended.
    bool StopServer() {
        process_.terminate();
        if (process_.waitForFinished(3000)) return true;
        process_.kill();
        return process_.waitForFinished(10000);
    }

    // The server ends, and the engine checks the shared database: what it
    // says (nothing when the database is whole).
    std::string CheckDatabase() {
        stations_.clear();
        EXPECT_TRUE(StopServer());
        const TGfixRun gfix = RunGfix({QStringLiteral("-v"), QStringLiteral("-full")},
                                      server_.File(QStringLiteral("SHARED.FDB")), server_.Path());
        EXPECT_EQ(gfix.exitCode, 0);
        return gfix.output.toStdString();
    }
    // A station: its own program folder, site number and password.
    TSQLBASE& Station(int site, const QString& password) {
        StationFolder(site, password);
        auto registry = std::make_unique<TGlobal>();
        registry->LoadSettings();
        auto station = std::make_unique<TSQLBASE>(*registry);
        registries_.push_back(std::move(registry));
        stations_.push_back(std::move(station));
        return *stations_.back();
    }
    // The program folder of a station on the server, made the program
    // folder.
    QString StationFolder(int site, const QString& password) {
        auto folder = std::make_unique<TestFolder>();
        QFile::copy(QDir(SourceFolder()).filePath(QStringLiteral("core/files/TAMRIX.INI")),
                    folder->File(QStringLiteral("TAMRIX.INI")));
        folder->Write(QStringLiteral("TXLOCAL.INI"),
                      QStringLiteral("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nSerial Number=%1|IMN:0:6:0:0:0:0\r\n"
                                     "[DATABASE]\r\nDatabase Path=127.0.0.1/%2:%3|PMN:0:80:0:0:0:0\r\n"
                                     "User Name=CLINIC|SMN:0:30:0:0:0:0\r\nPassword=%4|SMN:0:30:0:0:0:0\r\n")
                          .arg(site)
                          .arg(port_)
                          .arg(server_.File(QStringLiteral("SHARED.FDB")), password)
                          .toUtf8());
        SetProgramFolder(folder->Path());
        folders_.push_back(std::move(folder));
        return folders_.back()->Path();
    }

    TestFolder server_;
    int port_ = 0;
    bool listening_ = false;
    QProcessEnvironment env_;
    QProcess process_;
    std::vector<std::unique_ptr<TestFolder>> folders_;
    std::vector<std::unique_ptr<TGlobal>> registries_;
    std::vector<std::unique_ptr<TSQLBASE>> stations_;
};

TEST_F(ServerTest, TwoStationsShareOneDatabase) {
    TSQLBASE& first = Station(1, QStringLiteral("w4rd-Seven"));
    TSQLBASE& second = Station(2, QStringLiteral("w4rd-Seven"));
    EXPECT_TRUE(first.Target().server);
    first.SetConnected(true);
    second.SetConnected(true);
    ASSERT_TRUE(first.IsConnected());
    ASSERT_TRUE(second.IsConnected());
    EXPECT_EQ(first.GetDatabaseVersion(), 3);

    // New numbers from both stations, interleaved, never collide and carry
    // each station's site.
    QSet<qint64> numbers;
    for (int i = 0; i < 25; ++i) {
        for (TSQLBASE* station : {&first, &second}) {
            const int site = station == &first ? 1 : 2;
            const qint64 n = station->ExecuteProcedure(QStringLiteral("NEWSUBJECT"), {0, site}).at(0).toLongLong();
            EXPECT_EQ(n >> 20, site);
            numbers.insert(n);
        }
    }
    EXPECT_EQ(numbers.size(), 50);

    // Each sees what the other posted.
    const qint64 subject = *numbers.begin();
    TDatabaseRow mine(first.ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"));
    ASSERT_TRUE(mine.Open(subject));
    mine.Edit();
    mine.SetFieldText(QStringLiteral("FAMILY_NAME"), QStringLiteral("Nakamura"));
    mine.Post();
    TDatabaseRow theirs(second.ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"));
    ASSERT_TRUE(theirs.Open(subject));
    EXPECT_EQ(theirs.FieldText(QStringLiteral("FAMILY_NAME")), QStringLiteral("Nakamura"));
    const int count = second.ExecuteProcedure(QStringLiteral("COUNTSUBJECTTESTS"), {subject}).at(0).toInt();
    EXPECT_EQ(count, 0);

    // A wrong password is refused, and the message does not show it.
    TSQLBASE& intruder = Station(3, QStringLiteral("guess-1234"));
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    intruder.SetConnected(true);
    EXPECT_FALSE(intruder.IsConnected());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains(QLatin1String("guess-1234")));
    EXPECT_TRUE(first.IsConnected());
}

// Two stations bring the same transfer file into the shared database at
// once: the one that comes second is told by the program that another
// station is importing, and nothing of its import is written (the records
// are not added twice).
TEST_F(ServerTest, TwoStationsImportingOneFileAtOnce) {
    const QString secondFolder = StationFolder(2, QStringLiteral("w4rd-Seven"));
    TSQLBASE& first = Station(1, QStringLiteral("w4rd-Seven"));
    first.SetConnected(true);
    ASSERT_TRUE(first.IsConnected());
    const int32_t site = 1 << 20;
    const QDateTime entered(QDate(2023, 1, 2), QTime(3, 4, 5));
    // A patient here entered at the moment of the file's second one, under
    // another name: the first station's import stops at the question.
    {
        TDatabaseRow row(first.ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"));
        const int32_t zed = first.ExecuteProcedure(QStringLiteral("NEWSUBJECT"), {0, 1}).at(0).toInt();
        ASSERT_TRUE(row.Open(zed));
        row.Edit();
        row.SetFieldText(QStringLiteral("FAMILY_NAME"), QStringLiteral("ZED"));
        row.SetValue(QStringLiteral("ENTERED_DATE"), entered);
        row.Post();
    }
    const QString file = server_.File(QStringLiteral("SHARED.EXP"));
    WriteTransferFile(file, 3, [&](TRECORDSTREAM& stream) {
        for (const auto& [n, name, at] : {std::tuple{7, "SMITH", QDateTime(QDate(2023, 5, 6), QTime(7, 8))},
                                          std::tuple{8, "ZEDD", entered}}) {
            TSUBJECTRECORD patient;
            patient.SetInteger(TSUBJECTRECORD::RecordNumber, 3 * site + n);
            patient.SetString(TSUBJECTRECORD::FamilyName, QLatin1String(name));
            patient.SetDateTime(TSUBJECTRECORD::EnteredDate, DateTimeFromQt(at));
            first.Subjects().WriteToStream(patient, stream);
        }
    });

    QProcess second;
    second.setProcessChannelMode(QProcess::SeparateChannels);
    QString question;
    QString summary;
    WhenModal([&](QWidget* box) {
        question = BoxText(box);
        // The second station imports while the first one's import is open:
        // it waits a moment for it, then is told.
        second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/transfer_importer"),
                     {secondFolder, file});
        EXPECT_TRUE(second.waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
        // Another patient than Zed.
        PushButton(box, QStringLiteral("No"));
    });
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(first.ImportFromFile(file));
    EXPECT_TRUE(question.contains(QLatin1String("was entered at the same moment but is ZEDD"))) << question.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Patients: 2 added, 0 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();

    const QString said = QString::fromLocal8Bit(second.readAllStandardOutput());
    EXPECT_TRUE(said.contains(QLatin1String("box: Another station is importing these records into this database; try "
                                            "again when it has finished")))
        << said.toStdString() << second.readAllStandardError().toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("PRIMARY"))) << said.toStdString();
    EXPECT_EQ(said.count(QLatin1String("box:")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("imported: 0"))) << said.toStdString();
    // Smith once, as the first station brought her.
    {
        QSqlQuery smith(first.Database());
        ASSERT_TRUE(smith.exec(QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE FAMILY_NAME = 'SMITH'")));
        ASSERT_TRUE(smith.next());
        EXPECT_EQ(smith.value(0).toInt(), 3 * site + 7);
        EXPECT_FALSE(smith.next());
    }
    // The import that was kept waiting left nothing half-written behind.
    EXPECT_EQ(CheckDatabase(), "");
}

// Storing a test of a patient and deleting (or hiding) that patient on
// another station exclude each other: whichever comes second waits a short
// while for the first, is told that another station is saving the patient,
// and changes nothing; a hidden or deleted patient gets no new test. No test
// is ever left without its patient, or visible under a hidden one.
class PatientLockTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetLockWaitLimit(300);
        a_ = &Station(1, QStringLiteral("w4rd-Seven"));
        b_ = &Station(2, QStringLiteral("w4rd-Seven"));
        a_->SetConnected(true);
        b_->SetConnected(true);
        ASSERT_TRUE(a_->IsConnected() && b_->IsConnected());
        protocol_ = a_->ExecuteProcedure(QStringLiteral("NEWPROTOCOL"), {0, 1}).at(0).toInt();
    }
    void TearDown() override {
        SetLockWaitLimit(0);
        ServerTest::TearDown();
    }
    int32_t NewPatient() { return a_->ExecuteProcedure(QStringLiteral("NEWSUBJECT"), {0, 1}).at(0).toInt(); }
    // Station A stores a new test of the patient; the box it shows when
    // refused is answered and its text kept.
    int32_t SaveTest(int32_t patient, bool refused = false) {
        TTESTRECORD test;
        test.SetInteger(TTESTRECORD::SubjectRecordNumber, patient);
        test.SetInteger(TPROTOCOLRECORD::RecordNumber, protocol_);
        if (refused)
            WhenModal([this](QWidget* box) {
                shown_ << BoxText(box);
                PushButton(box, QStringLiteral("Ok"));
            });
        return a_->Tests().SaveTest(test, true);
    }
    // What the action is refused with (empty when it went through).
    static QString Refusal(const std::function<void()>& action) {
        try {
            action();
        } catch (const ETAMRIXERROR& e) {
            return e.Message();
        }
        return QString();
    }
    // What the delete of a station (B unless said) says.
    QString Delete(int32_t patient, int32_t deleted, TSQLBASE* station = nullptr) {
        return Refusal([&] { (station ? station : b_)->Subjects().DeleteSubject(patient, 0, deleted); });
    }
    // The station writes the patient's town in the unit of work open on its
    // connection (not committed until the unit is).
    static void WriteTown(TSQLBASE& station, int32_t patient, const QString& town) {
        QSqlQuery write(station.Database());
        write.prepare(QStringLiteral("UPDATE SUBJECTS SET TOWN = ? WHERE SUBJECT_NO = ?"));
        write.addBindValue(town);
        write.addBindValue(patient);
        ASSERT_TRUE(write.exec());
        write.finish();
    }
    int Count(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery query(b_->Database());
        query.prepare(sql);
        for (const QVariant& v : values) query.addBindValue(v);
        const int n = query.exec() && query.next() ? query.value(0).toInt() : -1;
        query.finish();
        return n;
    }
    // Tests whose patient is gone, and tests shown while their patient is
    // hidden.
    int Stray() {
        return Count(QStringLiteral("SELECT COUNT(*) FROM TESTS T WHERE NOT EXISTS (SELECT 1 FROM SUBJECTS S WHERE "
                                    "S.SUBJECT_NO = T.SUBJECT_NO AND (S.DELETED = 0 OR T.DELETED <> 0))"));
    }

    TSQLBASE* a_ = nullptr;
    TSQLBASE* b_ = nullptr;
    int32_t protocol_ = 0;
    QStringList shown_;
    const QString busy_ = QStringLiteral("Another station is saving this patient; try again");
};

TEST_F(PatientLockTest, DeletingAPatientWaitsForHisTestAndTakesItAlong) {
    const int32_t patient = NewPatient();
    {
        // A's test is stored but not yet committed (its save still runs).
        TDatabaseTransaction saving(a_->ConnectionName());
        ASSERT_GT(SaveTest(patient), 0);
        EXPECT_EQ(Delete(patient, -1), busy_);
        EXPECT_EQ(Delete(patient, 1), busy_);
        saving.Commit();
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE SUBJECT_NO = ? AND DELETED = 0"), {patient}), 1);
    // Afterwards the hide takes the test with the patient, and a delete for
    // good both.
    EXPECT_EQ(Delete(patient, 1), QString());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ? AND DELETED = 0"), {patient}), 0);
    EXPECT_EQ(Stray(), 0);
    EXPECT_EQ(Delete(patient, -1), QString());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS")), 0);
}

TEST_F(PatientLockTest, ATestOfAPatientBeingDeletedOrHiddenIsRefused) {
    for (const int32_t deleted : {1, -1}) {
        SCOPED_TRACE(deleted);
        const int32_t patient = NewPatient();
        shown_.clear();
        {
            // B's delete runs (not yet committed): A's save waits, is told
            // and stores nothing.
            TDatabaseTransaction deleting(b_->ConnectionName());
            b_->Subjects().DeleteSubject(patient, 0, deleted);
            EXPECT_EQ(SaveTest(patient, true), 0);
            ASSERT_EQ(shown_.size(), 1);
            EXPECT_EQ(shown_.last(), QStringLiteral("Unable to save the Test record, ") + busy_);
            deleting.Commit();
        }
        // Once deleted or hidden, the patient gets no new test.
        EXPECT_EQ(SaveTest(patient, true), 0);
        ASSERT_EQ(shown_.size(), 2);
        EXPECT_TRUE(shown_.last().startsWith(QStringLiteral("Subject record referenced by test being added not found")))
            << shown_.last().toStdString();
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}), 0);
        EXPECT_EQ(Stray(), 0);
    }
    // The procedure itself refuses a hidden patient.
    const int32_t hidden = NewPatient();
    EXPECT_EQ(Delete(hidden, 1), QString());
    const QVariantList refused = a_->ExecuteProcedure(QStringLiteral("NEWTEST"), {0, 1, hidden, protocol_, QVariant()});
    EXPECT_EQ(refused.value(0).toInt(), 0);
    EXPECT_EQ(refused.value(2).toInt(), -1);
}

// A save that meets another station's uncommitted write of the same patient
// (an import bringing him in, say) is told after a short while, and what was
// typed stays on the screen to be saved once the other station is done.
TEST_F(PatientLockTest, ASaveHeldUpByAnotherStationKeepsWhatWasTyped) {
    const int32_t patient = NewPatient();
    TSubjectsForm form(*b_);
    form.Prepare();
    ASSERT_TRUE(b_->Subjects().ReopenAt(patient));
    form.ModifyButtonPush();
    ASSERT_TRUE(form.DetailsShown());
    for (const auto& [field, text] : {std::pair{0, "NAKAMURA"}, std::pair{1, "YUKI"}}) {
        form.Field(field)->SetText(QLatin1String(text));
        form.Field(field)->Change();
    }
    {
        TDatabaseTransaction importing(a_->ConnectionName());
        WriteTown(*a_, patient, QStringLiteral("KYOTO"));
        QString told;
        AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &told}});
        EXPECT_FALSE(form.CloseDetails());
        EXPECT_EQ(told, busy_);
        EXPECT_TRUE(form.DetailsShown());
        EXPECT_EQ(form.Field(0)->GetText(), QStringLiteral("NAKAMURA"));
        importing.Commit();
    }
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(form.CloseDetails());
    QSqlQuery stored(b_->Database());
    ASSERT_TRUE(stored.exec(QStringLiteral("SELECT FAMILY_NAME, TOWN FROM SUBJECTS WHERE SUBJECT_NO = %1").arg(patient)));
    ASSERT_TRUE(stored.next());
    EXPECT_EQ(stored.value(0).toString(), QStringLiteral("NAKAMURA"));
    EXPECT_EQ(stored.value(1).toString(), QStringLiteral("KYOTO"));
}

// Another station holds the patient past the wait: the test save, the edit
// of the patient and his delete are each told so in plain words, and the
// waits that ran out leave nothing behind in the database. A patient that
// the station's own unit of work has written (an import bringing him in
// with his tests) is no hold to wait for.
TEST_F(PatientLockTest, WaitsThatRunOutLeaveTheDatabaseWhole) {
    const int32_t patient = NewPatient();
    {
        TDatabaseTransaction holding(b_->ConnectionName());
        WriteTown(*b_, patient, QStringLiteral("OSAKA"));
        EXPECT_EQ(SaveTest(patient, true), 0);
        TDatabaseRow row(a_->ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"));
        ASSERT_TRUE(row.Open(patient));
        row.Edit();
        row.SetFieldText(QStringLiteral("FAMILY_NAME"), QStringLiteral("ODA"));
        EXPECT_EQ(Refusal([&] { row.Post(); }), busy_);
        EXPECT_TRUE(row.Editing());
        EXPECT_EQ(Delete(patient, 1, a_), busy_);
        holding.Commit();
    }
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_.last(), QStringLiteral("Unable to save the Test record, ") + busy_);
    {
        TDatabaseTransaction importing(a_->ConnectionName());
        WriteTown(*a_, patient, QStringLiteral("NARA"));
        EXPECT_GT(SaveTest(patient, true), 0);
        importing.Commit();
    }
    // (No box came for the answer asked for.)
    EXPECT_EQ(ModalAnswerQueue::Instance().Drop(), 1);
    EXPECT_EQ(shown_.size(), 1) << shown_.last().toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}), 1);
    EXPECT_EQ(CheckDatabase(), "");
}

// Another station writing a row and committing it a while later: a
// connection of its own, made and used in a thread of its own.
class THeldRow {
public:
    THeldRow(const QString& station, const QString& statement, int milliseconds) {
        FThread = std::thread([this, station, statement, milliseconds] {
            {
                QSqlDatabase db = QSqlDatabase::cloneDatabase(station, QStringLiteral("holding station"));
                if (db.open() && db.transaction()) {
                    QSqlQuery write(db);
                    FWritten = write.exec(statement);
                    write.finish();
                    FHolding = true;
                    QThread::msleep(milliseconds);
                    db.commit();
                }
                FHolding = true;  // (also when it could not)
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holding station"));
            FDone = true;
        });
        if (!QTest::qWaitFor([this] { return FHolding.load(); }, 30000)) ADD_FAILURE() << "the other station did not start";
    }
    ~THeldRow() { FThread.join(); }
    bool Written() const { return FWritten; }
    bool Done() const { return FDone; }

private:
    std::atomic<bool> FWritten{false};
    std::atomic<bool> FHolding{false};
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

// A protocol saved while another station holds its row (the protocol's
// stored file changed, as the Parameters dialog changes it) is told so
// after as short a wait as any row, and what was typed stays to be saved
// once the other station is done.
TEST_F(PatientLockTest, AProtocolWithItsFileHeldUpByAnotherStationKeepsWhatWasTyped) {
    TProtocolForm form(*b_);
    form.Prepare(0);
    form.EditProtocol(protocol_, false, false);
    ASSERT_TRUE(form.DetailsShown());
    form.DescriptionEdit->SetText(QStringLiteral("PATTERN 60'"));
    form.DescriptionEdit->Change();
    TestFolder files;
    files.Write(QStringLiteral("PROTOCOL.DAT"), QByteArray(5000, 'P'));
    ASSERT_TRUE(b_->FileToBlob(files.File(QStringLiteral("PROTOCOL.DAT")), b_->Protocols().TAProtocol,
                               QStringLiteral("PROTOCOL_DATA")));
    {
        THeldRow held(a_->ConnectionName(),
                      QStringLiteral("UPDATE PROTOCOL SET CATEGORY = 'VEP' WHERE PROTOCOL_NO = %1").arg(protocol_),
                      4000);
        ASSERT_TRUE(held.Written());
        QString told;
        AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &told}});
        EXPECT_FALSE(form.CloseDetails());
        // Told while the other station still holds it, not after.
        EXPECT_FALSE(held.Done());
        EXPECT_EQ(told.toStdString(), "Another station is saving this record; try again");
        EXPECT_TRUE(form.DetailsShown());
        EXPECT_EQ(form.DescriptionEdit->GetText(), QStringLiteral("PATTERN 60'"));
    }
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(form.CloseDetails());
    QSqlQuery stored(b_->Database());
    ASSERT_TRUE(stored.exec(
        QStringLiteral("SELECT DESCRIPTION, CATEGORY, PROTOCOL_DATA FROM PROTOCOL WHERE PROTOCOL_NO = %1").arg(protocol_)));
    ASSERT_TRUE(stored.next());
    EXPECT_EQ(stored.value(0).toString(), QStringLiteral("PATTERN 60'"));
    EXPECT_EQ(stored.value(1).toString(), QStringLiteral("VEP"));
    EXPECT_FALSE(stored.value(2).toByteArray().isEmpty());
}

// Stations storing tests of one patient at once, each a program of its own
// saving tests one after another as recordings are saved.
class SavingStationsTest : public PatientLockTest {
protected:
    void SetUp() override {
        PatientLockTest::SetUp();
        // The stations wait for each other as long as a station does.
        SetLockWaitLimit(0);
    }
    // Starts a station saving `count` tests of the patient; it waits for
    // Go.
    QProcess& Saver(int site, int32_t patient, int count) {
        const QString folder = StationFolder(site, QStringLiteral("w4rd-Seven"));
        auto saver = std::make_unique<QProcess>();
        saver->setProcessChannelMode(QProcess::SeparateChannels);
        saver->start(QCoreApplication::applicationDirPath() + QStringLiteral("/test_saver"),
                     {folder, QString::number(patient), QString::number(protocol_), QString::number(count)});
        EXPECT_TRUE(saver->waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return saver->canReadLine() || saver->state() == QProcess::NotRunning; },
                                    30000));
        EXPECT_EQ(saver->readLine().trimmed(), QByteArray("ready")) << saver->readAllStandardError().toStdString();
        savers_.push_back(std::move(saver));
        return *savers_.back();
    }
    void Go() {
        for (auto& saver : savers_) saver->write("go\n");
    }
    // What each station said, once it has ended.
    QStringList Said() {
        QStringList said;
        for (auto& saver : savers_) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return saver->state() == QProcess::NotRunning; }, 120000));
            said << QString::fromLocal8Bit(saver->readAllStandardOutput() + saver->readAllStandardError());
        }
        return said;
    }
    std::vector<std::unique_ptr<QProcess>> savers_;
};

// Two stations save 150 tests each: a save that finds the patient held by
// the other station's save waits for it and then stores its test. Every
// test is stored, nothing is refused, and the database is whole afterwards.
TEST_F(SavingStationsTest, TwoStationsSavingTestsOfOnePatientAtOnce) {
    constexpr int kTests = 150;
    const int32_t patient = NewPatient();
    Saver(3, patient, kTests);
    Saver(4, patient, kTests);
    Go();
    for (const QString& said : Said()) {
        EXPECT_FALSE(said.contains(QLatin1String("box:"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("saved: %1").arg(kTests))) << said.toStdString();
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ? AND TEST_DATA IS NOT NULL"),
                    {patient}),
              2 * kTests);
    EXPECT_EQ(CheckDatabase(), "");
}

// The patient is hidden while another station saves his tests: the hide
// waits for the save under way and takes its test along; every later save
// is refused in plain words. No test is shown under the hidden patient.
TEST_F(SavingStationsTest, HidingAPatientWhileAnotherStationSavesHisTests) {
    const int32_t patient = NewPatient();
    Saver(3, patient, 150);
    Go();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}) >= 10; },
        60000));
    const QString hidden = Delete(patient, 1);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.toStdString();
    const QString said = Said().value(0);
    const int stored = Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient});
    EXPECT_GE(stored, 10);
    EXPECT_LT(stored, 150);
    EXPECT_TRUE(said.contains(QStringLiteral("saved: %1").arg(stored))) << said.toStdString();
    const QString refused = QStringLiteral("box: Subject record referenced by test being added not found in database, "
                                           "ignoring current record");
    EXPECT_EQ(said.count(refused), 150 - stored) << said.toStdString();
    EXPECT_EQ(said.count(QLatin1String("box:")), 150 - stored) << said.toStdString();
    EXPECT_EQ(Stray(), 0);
    EXPECT_EQ(CheckDatabase(), "");
}
