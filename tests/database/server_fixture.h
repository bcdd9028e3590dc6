#pragma once

// Several stations on one Firebird server that the test starts itself: its
// own configuration, security database, lock folder and port; stations of
// the test process, of threads of their own and of programs of their own.
#include "database_fixture.h"
#include "firebird_server.h"
#include "transfer_fixture.h"

#include "core/database_records.h"
#include "core/tamrix_error.h"
#include "database/database_transaction.h"
#include "database/lock_wait.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

// What a program of its own says next: its next line, empty when it ends
// or says nothing within `wait` milliseconds.
inline QByteArray NextLine(QProcess& program, int wait = 60000) {
    const bool said =
        QTest::qWaitFor([&] { return program.canReadLine() || program.state() == QProcess::NotRunning; }, wait);
    return said && program.canReadLine() ? program.readLine().trimmed() : QByteArray();
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        if (!firebird_server::Installed())
            GTEST_SKIP() << "the Firebird server (Debian firebird3.0-server) is not installed";
        ASSERT_TRUE(QFile::copy(EmptyDatabase(), server_.File(QStringLiteral("SHARED.FDB"))));
        ASSERT_TRUE(firebird_.Start(server_.Path())) << firebird_.Error().toStdString();
        port_ = firebird_.Port();
        env_ = firebird_.Environment();
    }
    void TearDown() override {
        stations_.clear();
        registries_.clear();
        StopServer();
        SetProgramFolder(QString());
    }
    // Ends the server once it has closed the shared database (every
    // station gone). False when the server kept the database open.
    bool StopServer() { return firebird_.Stop(server_.File(QStringLiteral("SHARED.FDB"))); }

    // The server ends, and the engine checks the shared database: what it
    // says (nothing when the database is whole).
    std::string CheckDatabase() {
        stations_.clear();
        EXPECT_TRUE(StopServer()) << "the server kept the shared database open";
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
    TFirebirdServer firebird_;
    int port_ = 0;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<TestFolder>> folders_;
    std::vector<std::unique_ptr<TGlobal>> registries_;
    std::vector<std::unique_ptr<TSQLBASE>> stations_;
};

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

// Another station writing a row and committing it a while later (or rolling
// it back): a connection of its own, made and used in a thread of its own.
class THeldRow {
public:
    THeldRow(const QString& station, const QString& statement, int milliseconds, bool commit = true) {
        FThread = std::thread([this, station, statement, milliseconds, commit] {
            {
                QSqlDatabase db = QSqlDatabase::cloneDatabase(station, QStringLiteral("holding station"));
                if (db.open() && db.transaction()) {
                    QSqlQuery write(db);
                    FWritten = write.exec(statement);
                    write.finish();
                    FHolding = true;
                    QThread::msleep(milliseconds);
                    if (commit) {
                        db.commit();
                    } else {
                        db.rollback();
                    }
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
        EXPECT_EQ(NextLine(*saver, 30000), QByteArray("ready")) << saver->readAllStandardError().toStdString();
        savers_.push_back(std::move(saver));
        return *savers_.back();
    }
    // Tells every station to go at once: the word reaches each before the
    // test waits for any.
    void Go() {
        for (auto& saver : savers_) saver->write("go\n");
        for (auto& saver : savers_) EXPECT_TRUE(saver->bytesToWrite() == 0 || saver->waitForBytesWritten(30000));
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
