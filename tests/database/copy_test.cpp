// The database copy on real embedded databases: into a new file and into an
// existing one through the control center, a table the destination refuses,
// and Cancel while the worker copies.
#include "data_fixture.h"
#include "support/database_owner.h"
#include "support/look_alike_scene.h"

#include "core/touch_screen_keyboard.h"
#include "database/exchange/copy_thread.h"
#include "database/exchange/site_check.h"
#include "database/firebird_environment.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_speed.h"
#include "touchkit/touch_radio.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlDatabase>

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include <sys/stat.h>

namespace {

QByteArray Bytes(int size, int seed) {
    QByteArray data;
    for (int i = 0; i < size; ++i) data.append(char((i * seed + i / 3) % 249));
    return data;
}

// Every row of the table in key order, each value as text (blobs in hex).
QList<QStringList> Rows(const QSqlDatabase& db, const QString& table, const QString& order) {
    QList<QStringList> rows;
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ") + order))
        << table.toStdString();
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant v = query.value(i);
            row << (v.isNull()                                 ? QStringLiteral("<null>")
                    : v.typeId() == QMetaType::QByteArray      ? QString::fromLatin1(v.toByteArray().toHex())
                    : v.typeId() == QMetaType::QDateTime       ? v.toDateTime().toString(Qt::ISODateWithMs)
                                                               : v.toString());
        }
        rows << row;
    }
    return rows;
}

const QStringList kTables = {QStringLiteral("SUBJECTS"),       QStringLiteral("PROTOCOL"),
                             QStringLiteral("NORMALS"),        QStringLiteral("DIAGNOSIS"),
                             QStringLiteral("DIAGNOSISCODES"), QStringLiteral("TESTS"),
                             QStringLiteral("REPORTS"),        QStringLiteral("REPORTTESTS")};
const QStringList kOrder = {QStringLiteral("SUBJECT_NO"),     QStringLiteral("PROTOCOL_NO"),
                            QStringLiteral("NORMAL_NO"),      QStringLiteral("DIAGNOSIS_NO"),
                            QStringLiteral("DIAGNOSIS_CODE"), QStringLiteral("TEST_NO"),
                            QStringLiteral("REPORT_NO"),      QStringLiteral("REPORT_NO, TEST_NO")};

}  // namespace

class CopyTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(QFile::copy(EmptyDatabase(), folder_.File(QStringLiteral("EMPTY.DAT"))));
        const QDateTime when(QDate(2026, 3, 1), QTime(9, 30, 15, 250));
        // Rows as the program makes them: each with the moment it was entered.
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"DOB", QDate(1950, 5, 6)}, {"LAST_UPDATED", when},
                       {"ENTERED_DATE", when.addDays(-9)}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}, {"COMMENT", "n\u00e9e Smith"}, {"ENTERED_DATE", when.addDays(-8)}});
        AddProtocol(1, {{"DESCRIPTION", "FLASH"}, {"PROTOCOL_DATA", Bytes(3000, 3)}});
        AddTest(1, 1, 1, when, {{"TEST_DATA", Bytes(40000, 7)}, {"REPORT_DATA", Bytes(100, 5)}});
        AddTest(2, 2, 1, when);
        Insert(QStringLiteral("NORMALS"), {{"NORMAL_NO", kSite + 1}, {"NAME", "FLASH NORMAL"}, {"AGE", 40}});
        Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + 1}, {"SUBJECT_NO", kSite + 1},
                                             {"DIAGNOSIS_CODE", "H35.3"}, {"DIAGNOSIS_DATE", when}});
        Insert(QStringLiteral("DIAGNOSISCODES"), {{"DIAGNOSIS_CODE", "H35.3"}, {"DESCRIPTION", "Macular degeneration"}});
        Insert(QStringLiteral("REPORTS"), {{"REPORT_NO", kSite + 1}, {"SUBJECT_NO", kSite + 1},
                                           {"REPORT_DATA", Bytes(5000, 11)}});
        Insert(QStringLiteral("REPORTTESTS"), {{"REPORT_NO", kSite + 1}, {"TEST_NO", kSite + 1}});
        // Numbers made by the procedures move the generators.
        newSubject_ = Call(QStringLiteral("NEWSUBJECT"), {0, 1}).value(0).toInt();
    }

    static int Generator(const QSqlDatabase& db, int generator) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("EXECUTE PROCEDURE UPDATEGENERATOR ?, 0"));
        query.addBindValue(generator);
        if (!query.exec() || !query.next()) return -1;
        return query.value(0).toInt();
    }

    // Whether the file has forced writes on (1), off (0); -1 when unknown.
    int ForcedWrites(const QString& file) {
        QSqlQuery query(Other(file));
        const int on = query.exec(QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")) && query.next()
                           ? query.value(0).toInt()
                           : -1;
        query.finish();
        CloseOther();
        return on;
    }

    // The source and destination of a worker copying the station's database
    // into the file.
    std::pair<TCopyConnection, TCopyConnection> CopyInto(const QString& file) {
        const QSqlDatabase main = base_->Database();
        const TCopyConnection source{main.databaseName(), main.userName(), main.password(), main.connectOptions()};
        TCopyConnection destination = source;
        destination.databaseName = file;
        return {source, destination};
    }

    // Copy through the control center into the file; the boxes that come
    // after the browser get the answers.
    void CopyThroughControlCenter(const QString& name, const QList<BoxAnswer>& answers) {
        WhenModal([&](QWidget* center) {
            ChooseFile(folder_.Path(), name, QStringLiteral("Copy"), answers);
            PushButton(center, QStringLiteral("Copy"));
            PushButton(center, QStringLiteral("Close"));
        });
        base_->ShowControlCenter();
    }

    // Patients enough that the worker is still at them when it is stopped.
    void AddManyPatients(int count) {
        QSqlDatabase db = base_->Database();
        db.transaction();
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
            "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME) VALUES (1049576 + :I, 'P' || :I); I = I + 1; END END")
                                   .arg(count)));
        db.commit();
    }

    // The control center's buttons that change databases, by caption, that
    // are enabled.
    QStringList EnabledDatabaseButtons() const {
        QStringList enabled;
        for (TTouchBtn* button : {base_->CopyButton, base_->ImportButton, base_->ConnectButton, base_->RestoreButton,
                                  base_->CreateButton, base_->CloseButton})
            if (button->GetEnabled()) enabled << button->GetCaption();
        return enabled;
    }

    // Every file below the test's folder, with its size: what a refused
    // copy leaves as it was.
    std::string FilesBelow() const {
        QStringList all;
        QDirIterator it(folder_.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            all << file + QLatin1Char(' ') + QString::number(QFileInfo(file).size());
        }
        all.sort();
        return all.join(QLatin1Char('\n')).toStdString();
    }

    int32_t newSubject_ = 0;
};

TEST_F(CopyTest, IntoANewAndIntoAnExistingDatabase) {
    // Never onto the current database.
    QString refused;
    CopyThroughControlCenter(QStringLiteral("TAMRIX.FDB"), {{QStringLiteral("Ok"), &refused}});
    EXPECT_EQ(refused, QStringLiteral("Source and destination files must but be different"));

    QString done;
    QString question;
    CopyThroughControlCenter(QStringLiteral("COPY"), {{QStringLiteral("Ok"), &done}, {QStringLiteral("No"), &question}});
    // The success line, then what came in, by kind.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Database has been successfully copied in \\d+secs\n"
                                                  "into ") +
                                   QRegularExpression::escape(folder_.File(QStringLiteral("COPY.GDB"))) +
                                   QStringLiteral("\n"
                                                  "Patients: 3 added, 0 under a new number, 0 updated, 0 left out\n"
                                                  "Protocols: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                                  "Tests: 2 added, 0 under a new number, 0 updated, 0 left out\n"
                                                  "Diagnoses: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                                  "Normal values: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                                  "Reports: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                                  "Report links: 1 added, 0 under a new number, 0 updated, 0 left out$"))
                    .match(done)
                    .hasMatch())
        << done.toStdString();
    EXPECT_EQ(question, QStringLiteral("Database copied, do you want to connect to the new database file"));
    const QString copy = folder_.File(QStringLiteral("COPY.GDB"));
    EXPECT_NE(registry_->GetString(5), copy);
    {
        const QSqlDatabase other = Other(copy);
        for (int i = 0; i < kTables.size(); ++i) {
            SCOPED_TRACE(kTables[i].toStdString());
            const QList<QStringList> rows = Rows(base_->Database(), kTables[i], kOrder[i]);
            EXPECT_FALSE(rows.isEmpty());
            EXPECT_EQ(Rows(other, kTables[i], kOrder[i]), rows);
        }
        // Numbers made in the copy come after the copied ones.
        for (int generator = 0; generator < 6; ++generator)
            EXPECT_GT(Generator(other, generator), Generator(base_->Database(), generator)) << generator;

        // The copy lives on: a row of its own, a copied row changed there
        // before the source's last change, a generator far ahead.
        Run(other, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME) VALUES (?, 'OWN')"), {kSite + 900});
        Run(other, QStringLiteral("UPDATE SUBJECTS SET TOWN = 'CHANGED', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
            {QDateTime(QDate(2026, 2, 1), QTime(8, 0)), kSite + 1});
        Run(other, QStringLiteral("EXECUTE PROCEDURE UPDATEGENERATOR 5, 5000"));
    }
    CloseOther();

    // Into the existing copy, connecting to it afterwards. Its own row
    // carries this station's site: said before the copy starts.
    QString sameSite;
    CopyThroughControlCenter(QStringLiteral("COPY.GDB"), {{QStringLiteral("Yes"), &question},
                                                         {QStringLiteral("Yes"), &sameSite},
                                                         {QStringLiteral("Ok"), &done},
                                                         {QStringLiteral("Yes")}});
    EXPECT_EQ(question, copy + QStringLiteral(" file already exists, do you want to append records"));
    EXPECT_EQ(sameSite, SiteCheck::SameSiteText(copy, 1, 1));
    EXPECT_TRUE(done.startsWith(QStringLiteral("Database has been successfully copied"))) << done.toStdString();
    EXPECT_EQ(registry_->GetString(5), copy);
    EXPECT_TRUE(base_->IsConnected());
    // The same patient, newer in the source: written over, but a field
    // filled there that the source has empty stays.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
              QStringLiteral("ADAMS"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
              QStringLiteral("CHANGED"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LAST_UPDATED FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toDateTime(),
              QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250)));
    EXPECT_TRUE(done.contains(QLatin1String("Patients: 0 added, 0 under a new number, 1 updated, 0 left out")))
        << done.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 900}).toString(),
              QStringLiteral("OWN"));
    EXPECT_GE(Generator(base_->Database(), 5), 5000);
    const int32_t made = Call(QStringLiteral("NEWSUBJECT"), {0, 1}).value(0).toInt();
    EXPECT_NE(made, newSubject_);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt(), 5);
}


// A copy into a database that holds records of this station's site that
// are not this database's (made elsewhere under the same "Serial Number",
// or entered at another moment under a number this database uses) says so
// before it starts; No copies nothing. Into a copy of this database's own
// records nothing is asked.
TEST_F(CopyTest, ACopyIntoAnotherStationsDatabaseOfThisSiteIsToldFirst) {
    const int32_t site = registry_->GetInteger(5);
    ASSERT_EQ(site, 1);
    QString asked;
    CopyThroughControlCenter(QStringLiteral("COPY"), {{QStringLiteral("Ok")}, {QStringLiteral("No")}});
    const QString copy = folder_.File(QStringLiteral("COPY.GDB"));
    ASSERT_TRUE(QFile::exists(copy));
    // Its own records: appended unasked.
    QString done;
    CopyThroughControlCenter(QStringLiteral("COPY.GDB"),
                             {{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
    EXPECT_TRUE(done.startsWith(QStringLiteral("Database has been successfully copied"))) << done.toStdString();
    // Another station of site 1 at work on it: a patient of its own under a
    // number this database does not use, one under a number it uses.
    {
        const QSqlDatabase other = Other(copy);
        Run(other, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, ENTERED_DATE) VALUES (?, 'ELSE', ?)"),
            {kSite + 901, QDateTime(QDate(2025, 1, 1), QTime(8, 0))});
        Run(other, QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ? WHERE SUBJECT_NO = ?"),
            {QDateTime(QDate(2025, 1, 2), QTime(8, 0)), kSite + 2});
        // A record of another site is no station's of this one.
        Run(other, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME) VALUES (?, 'SITE 2')"),
            {2 * 1048576 + 5});
    }
    CloseOther();
    Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'NEWER' WHERE SUBJECT_NO = ?"), {kSite + 1});
    CopyThroughControlCenter(QStringLiteral("COPY.GDB"), {{QStringLiteral("Yes")}, {QStringLiteral("No"), &asked}});
    EXPECT_EQ(asked, SiteCheck::SameSiteText(copy, site, 2));
    {
        const QSqlDatabase other = Other(copy);
        QSqlQuery query(other);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE TOWN = 'NEWER'")) && query.next());
        EXPECT_EQ(query.value(0).toInt(), 0);  // nothing copied
    }
    CloseOther();
}

TEST_F(CopyTest, ARefusedTableEndsTheCopyAndIsNamed) {
    // The destination refuses the patient's diagnosis.
    const QString file = FromTemplate(QStringLiteral("OLD.GDB"));
    RunAsOwner(file, {QStringLiteral("ALTER TABLE DIAGNOSIS ADD CONSTRAINT NO_H35 CHECK (DIAGNOSIS_CODE <> 'H35.3')")});

    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->CopyToDatabase(file));
    EXPECT_TRUE(message.contains(QStringLiteral("The table DIAGNOSIS could not be copied"))) << message.toStdString();
    // Told in the program's words with the engine's code; the engine's own
    // words (its constraint, its trigger) are for the log.
    EXPECT_TRUE(message.contains(QStringLiteral("a record breaks a rule of the database (error -297)")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("NO_H35"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("constraint"), Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("block"), Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("successfully")));
    const QSqlDatabase other = Other(file);
    EXPECT_EQ(Rows(other, QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).size(), 3);
    EXPECT_TRUE(Rows(other, QStringLiteral("DIAGNOSIS"), QStringLiteral("DIAGNOSIS_NO")).isEmpty());
    EXPECT_TRUE(Rows(other, QStringLiteral("TESTS"), QStringLiteral("TEST_NO")).isEmpty());
    EXPECT_TRUE(base_->CancelButton->isEnabled() == false);
}

TEST_F(CopyTest, CancelRollsBackTheOpenTableAndKeepsTheConnection) {
    AddManyPatients(5000);
    const QString file = FromTemplate(QStringLiteral("NEW.GDB"));

    const auto [source, destination] = CopyInto(file);
    {
        TCopyThread worker(source, destination);
        worker.start();
        while (worker.RowsDone() == 0 && !worker.Finished()) QThread::yieldCurrentThread();
        worker.Stop();
        worker.wait();
        EXPECT_TRUE(worker.Stopped());
        EXPECT_EQ(worker.CopiedTables(), 0);
        EXPECT_TRUE(worker.Failure().isEmpty());
        EXPECT_GT(worker.RowsTotal(), 5000);
    }
    EXPECT_TRUE(Rows(Other(file), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).isEmpty());
    CloseOther();

    // Through the control center: Cancel, Yes; no success message, and the
    // program's connection works on.
    QString question;
    QTimer::singleShot(0, [&]() {
        AnswerNextBox(QStringLiteral("Yes"), &question);
        base_->CancelButtonPush();
    });
    EXPECT_FALSE(base_->CopyToDatabase(file));
    EXPECT_EQ(question, QStringLiteral("Do you want to cancel the current operation"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt(), 5003);
    EXPECT_TRUE(base_->CopyButton->GetEnabled());
}

TEST_F(CopyTest, ANewFileIsWrittenWithoutForcedWritesAndGetsThemBack) {
    // A file made for the copy, with a patient entered at the moment of
    // Adams under another date of birth, so that the worker waits for the
    // answer.
    const QString file = FromTemplate(QStringLiteral("NEW.GDB"));
    Run(Other(file),
        QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, DOB, ENTERED_DATE) VALUES (?, 'ADAMS', ?, ?)"),
        {kSite + 1, QDate(1960, 1, 1), QDateTime(QDate(2026, 2, 20), QTime(9, 30, 15, 250))});
    CloseOther();
    ASSERT_EQ(ForcedWrites(file), 1);

    const auto [source, destination] = CopyInto(file);
    {
        TCopyThread worker(source, destination, true);
        worker.start();
        while (!worker.AwaitingAnswer() && !worker.Finished()) QThread::msleep(1);
        ASSERT_TRUE(worker.AwaitingAnswer()) << worker.Failure().toStdString();
        EXPECT_EQ(ForcedWrites(file), 0);
        worker.Answer(TRecordPlacer::TSamePatient::Stop, false);
        worker.wait();
        EXPECT_TRUE(worker.Stopped());
        EXPECT_TRUE(worker.Failure().isEmpty()) << worker.Failure().toStdString();
    }
    EXPECT_EQ(ForcedWrites(file), 1);
}

// Every index of the file as "NAME active" (1) or "NAME inactive" (0),
// read on a connection of the calling thread's own.
QStringList IndexStates(const TCopyConnection& to) {
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("INDEX-STATES-%1").arg(++serial);
    QStringList states;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        db.setDatabaseName(to.databaseName);
        db.setUserName(to.userName);
        db.setPassword(to.password);
        db.setConnectOptions(to.connectOptions);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT TRIM(RDB$INDEX_NAME), COALESCE(RDB$INDEX_INACTIVE, 0) FROM "
                                              "RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1")));
        while (query.next())
            states << query.value(0).toString() + (query.value(1).toInt() == 0 ? QStringLiteral(" 1") : QStringLiteral(" 0"));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return states;
}

TEST_F(CopyTest, ANewFileTakesItsRowsWithoutItsIndicesAndGetsEachBackAfterTheLastTable) {
    const QString file = FromTemplate(QStringLiteral("INDICES.GDB"));
    const auto [source, destination] = CopyInto(file);
    const QStringList made = IndexStates(destination);
    ASSERT_TRUE(made.contains(QStringLiteral("IX_SUBJECTS_FAMILY_NAME 1"))) << made.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(made.contains(QStringLiteral("PK_SUBJECTS 1")));
    ASSERT_TRUE(made.contains(QStringLiteral("IX_PATIENTANSWERS_SUBJECT 1")));
    // As the patients are committed: a key's index finds the row a row of
    // its key writes over, and the answers kept are looked up by theirs.
    QStringList writing;
    TCopyThread::SetBeforeCommitForTests([&](const QString& table) {
        if (table == QLatin1String("SUBJECTS")) writing = IndexStates(destination);
    });
    int64_t done = 0;
    int64_t total = 0;
    {
        TCopyThread worker(source, destination, true);
        worker.start();
        worker.wait();
        EXPECT_TRUE(worker.Failure().isEmpty()) << worker.Failure().toStdString();
        done = worker.RowsDone();
        total = worker.RowsTotal();
    }
    TCopyThread::SetBeforeCommitForTests({});
    EXPECT_TRUE(writing.contains(QStringLiteral("IX_SUBJECTS_FAMILY_NAME 0"))) << writing.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(writing.contains(QStringLiteral("IX_TESTS_SUBJECT_DATE 0")));
    EXPECT_TRUE(writing.contains(QStringLiteral("PK_SUBJECTS 1")));
    EXPECT_TRUE(writing.contains(QStringLiteral("IX_PATIENTANSWERS_SUBJECT 1")));
    // Every index back as the template has it, and the gauge at its end.
    EXPECT_EQ(IndexStates(destination).join(QLatin1Char(',')).toStdString(), made.join(QLatin1Char(',')).toStdString());
    EXPECT_EQ(done, total);
}

TEST_F(CopyTest, DatesAndTimesAreCopiedToTheTenthOfAMillisecond) {
    const QStringList moments = {QStringLiteral("2026-02-20 09:30:15.2503"), QStringLiteral("1899-12-31 23:59:59.9999")};
    Run(base_->Database(),
        QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = TIMESTAMP '%1', LAST_UPDATED = TIMESTAMP '%2' "
                       "WHERE SUBJECT_NO = ?")
            .arg(moments[0], moments[1]),
        {kSite + 1});
    const QString file = FromTemplate(QStringLiteral("NEW.GDB"));
    const auto [source, destination] = CopyInto(file);
    {
        TCopyThread worker(source, destination, true);
        worker.start();
        worker.wait();
        ASSERT_TRUE(worker.Failure().isEmpty()) << worker.Failure().toStdString();
    }
    // A copy that ran to its end leaves the file with forced writes on.
    EXPECT_EQ(ForcedWrites(file), 1);
    // The engine's own text of each value, NULLs too.
    const auto moment = [](const QSqlDatabase& db) {
        QStringList texts;
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT CAST(ENTERED_DATE AS VARCHAR(24)), CAST(LAST_UPDATED AS "
                                              "VARCHAR(24)) FROM SUBJECTS ORDER BY SUBJECT_NO")));
        while (query.next()) texts << query.value(0).toString() << query.value(1).toString();
        return texts.join(QLatin1Char('|')).toStdString();
    };
    const std::string stored = moment(base_->Database());
    ASSERT_EQ(stored.substr(0, 50), moments.join(QLatin1Char('|')).toStdString() + "|");
    EXPECT_EQ(moment(Other(file)), stored);
}

namespace {
// Drops procedures as the database's owner (older formats lack them).
void DropProcedures(const QString& file, const QStringList& procedures) {
    QStringList statements;
    for (const QString& procedure : procedures) statements << QStringLiteral("DROP PROCEDURE ") + procedure;
    RunAsOwner(file, statements);
}
}  // namespace

TEST_F(CopyTest, AnOlderSourceGivesItsLastNumbersByItsRows) {
    base_->SetConnected(false);
    DropProcedures(Database(), {QStringLiteral("VERSION"), QStringLiteral("UPDATEGENERATOR")});
    Connect();
    AddSubject(700, {{"FAMILY_NAME", "IMPORTED"}});
    const auto generator = [&]() {
        return Scalar(QStringLiteral("SELECT GEN_ID(GEN_SUBJECTS, 0) FROM RDB$DATABASE")).toInt();
    };
    const int before = generator();

    // A destination that cannot take the numbers ends the copy at once.
    const QString broken = FromTemplate(QStringLiteral("BROKEN.GDB"));
    DropProcedures(broken, {QStringLiteral("UPDATEGENERATOR")});
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->CopyToDatabase(broken));
    EXPECT_TRUE(message.contains(QStringLiteral("record numbers of the table SUBJECTS"))) << message.toStdString();
    EXPECT_TRUE(Rows(Other(broken), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).isEmpty());
    CloseOther();

    // A good destination: numbers past the highest row; the source itself
    // is only read.
    const QString file = FromTemplate(QStringLiteral("NEW.GDB"));
    AnswerBoxes({{QStringLiteral("Ok"), &message}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(file));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Database has been successfully copied"))) << message.toStdString();
    EXPECT_GT(Generator(Other(file), 4), 700);
    EXPECT_EQ(generator(), before);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt(), 4);
}

// A new database's template named by a link that leads nowhere (a share
// not mounted) is that file: New and Copy into a new file refuse it as a
// missing template, whatever look-alike is beside it; the look-alike alone
// is taken.
TEST_F(CopyTest, ALinkLeadingNowhereIsTheTemplateAndNoLookAlikeMakesADatabase) {
    const QString file = folder_.File(QStringLiteral("NEW.GDB"));
    struct Caller {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Caller> callers = {
        {"New", [&] { base_->CreateButtonPush(); }},
        {"Copy into a new file", [&] { base_->CopyToDatabase(file, true); }},
    };
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.what);
        const TLookAlike templateFile{"EMPTY.DAT", "empty.dat", FileBytes(EmptyDatabase()), "made"};
        ExpectTheExactNameBeforeALookAlike(folder_.Path(), templateFile, [&] {
            // The file browser is given the new file's name; each box is
            // answered No where it asks, else Ok.
            QStringList said;
            for (int box = 0; box < 3; ++box)
                WhenModal([&](QWidget* window) {
                    if (auto* browser = qobject_cast<TBrowseForm*>(window)) {
                        PickFile(browser, folder_.Path(), QStringLiteral("NEW.GDB"));
                        PushButton(browser, QStringLiteral("Create"));
                        return;
                    }
                    said << BoxText(window);
                    const auto buttons = window->findChildren<TTouchBtn*>();
                    const bool asks = std::any_of(buttons.begin(), buttons.end(), [](TTouchBtn* b) {
                        return b->isVisible() && b->GetCaption() == QLatin1String("No");
                    });
                    PushButton(window, asks ? QStringLiteral("No") : QStringLiteral("Ok"));
                });
            caller.run();
            ModalAnswerQueue::Instance().Drop();
            const QString outcome = (QFile::exists(file) ? QStringLiteral("made\n") : QString()) + said.join('\n');
            QFile::remove(file);
            return outcome;
        });
    }
}

// A new database takes its name only when the copy into it is whole, with
// forced writes on: a stopped copy leaves no file (nor any partial one).
TEST_F(CopyTest, ANewFileTakesItsNameOnlyWhenTheCopyIsWhole) {
    const QString file = folder_.File(QStringLiteral("NEW.GDB"));
    const auto leftOvers = [&] {
        return QDir(folder_.Path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("NEW.GDB"));
    };
    QString question;
    QTimer::singleShot(0, [&]() {
        AnswerNextBox(QStringLiteral("Yes"), &question);
        base_->CancelButtonPush();
    });
    EXPECT_FALSE(base_->CopyToDatabase(file, true));
    EXPECT_EQ(question, QStringLiteral("Do you want to cancel the current operation"));
    EXPECT_EQ(leftOvers(), QStringList());

    QString done;
    AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(file, true));
    EXPECT_TRUE(done.startsWith(QStringLiteral("Database has been successfully copied"))) << done.toStdString();
    EXPECT_EQ(leftOvers(), QStringList{QStringLiteral("NEW.GDB")});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ForcedWrites(file), 1);
    EXPECT_EQ(Rows(Other(file), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).size(), 3);
    CloseOther();
}

// A copy that appends into a database whose forced writes are off (a copy
// killed before it could turn them back on) turns them on.
TEST_F(CopyTest, AnAppendTurnsForcedWritesOn) {
    const QString file = FromTemplate(QStringLiteral("OLD.GDB"));
    const TGfixRun async = RunGfix({QStringLiteral("-write"), QStringLiteral("async")}, file, EmbeddedLockFolder());
    ASSERT_EQ(async.exitCode, 0) << async.output.toStdString();
    ASSERT_EQ(ForcedWrites(file), 0);

    AnswerBoxes({{QStringLiteral("Ok")}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(file));
    EXPECT_EQ(ForcedWrites(file), 1);
}

// Records of one source are never matched with each other: patients
// entered at one moment (filled in bulk) all come into a database that
// holds patients, each with his test, without a question.
TEST_F(CopyTest, ASourcesPatientsOfOneMomentAllComeIntoADatabaseWithPatients) {
    const QDateTime bulk(QDate(2025, 9, 9), QTime(9, 9, 9));
    for (int n : {10, 11, 12}) {
        AddSubject(n, {{"FAMILY_NAME", QStringLiteral("BULK%1").arg(n)}, {"ENTERED_DATE", bulk}});
        AddTest(n, n, 1, bulk.addDays(n));
    }
    const QString file = FromTemplate(QStringLiteral("OWN.GDB"));
    Run(Other(file), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, ENTERED_DATE, DELETED) VALUES (?, "
                                    "'OWN', ?, 0)"),
        {kSite + 500, QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    CloseOther();
    QString done;
    AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(file));
    EXPECT_TRUE(done.contains(QLatin1String("Patients: 6 added, 0 under a new number, 0 updated, 0 left out")))
        << done.toStdString();
    QSqlQuery query(Other(file));
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT S.FAMILY_NAME, COUNT(T.TEST_NO) FROM SUBJECTS S LEFT JOIN TESTS T ON "
                                          "T.SUBJECT_NO = S.SUBJECT_NO WHERE S.FAMILY_NAME STARTING WITH 'BULK' GROUP "
                                          "BY S.FAMILY_NAME")));
    QStringList bulkPatients;
    while (query.next()) bulkPatients << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString();
    EXPECT_EQ(bulkPatients, (QStringList{QStringLiteral("BULK10 1"), QStringLiteral("BULK11 1"),
                                         QStringLiteral("BULK12 1")}));
}

// A copy stopped in a table (here a test the destination refuses) leaves
// the tables before it whole and no row linked to a row it did not bring:
// normal values come after the tests they came from.
TEST_F(CopyTest, ACopyStoppedInItsTestsLeavesNoNormalValueLinkedToAnotherPatientsTest) {
    Insert(QStringLiteral("NORMALS"), {{"NORMAL_NO", kSite + 2}, {"NAME", "ADAMS P100"}, {"TEST_NO", kSite + 1},
                                       {"SUBJECT_NO", kSite + 1}, {"ENTERED_DATE", QDateTime(QDate(2026, 3, 2), QTime(8, 0))}});
    Run(base_->Database(), QStringLiteral("UPDATE TESTS SET EXAMINING_DOCTOR = 'DR REFUSED' WHERE TEST_NO = ?"),
        {kSite + 2});
    // Another station's database: its patient 1-1 and his test 1-1.
    const QString file = FromTemplate(QStringLiteral("OTHER.GDB"));
    RunAsOwner(file, {QStringLiteral("ALTER TABLE TESTS ADD CONSTRAINT NO_REFUSED CHECK (EXAMINING_DOCTOR IS DISTINCT "
                                     "FROM 'DR REFUSED')")});
    Run(Other(file), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, ENTERED_DATE, DELETED) VALUES (?, "
                                    "'OTHER', ?, 0)"),
        {kSite + 1, QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    Run(Other(file), QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, DESCRIPTION, PROTOCOL_FLAGS, DELETED) VALUES "
                                    "(?, 'THEIRS', 0, 0)"),
        {kSite + 1});
    Run(Other(file), QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, DELETED) VALUES "
                                    "(?, ?, ?, ?, 0)"),
        {kSite + 1, kSite + 1, kSite + 1, QDateTime(QDate(2021, 1, 1), QTime(8, 0))});
    CloseOther();
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->CopyToDatabase(file));
    EXPECT_TRUE(message.contains(QLatin1String("The table TESTS could not be copied"))) << message.toStdString();
    const QSqlDatabase other = Other(file);
    // The patients came; no normal value names the other patient's test.
    EXPECT_EQ(Rows(other, QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).size(), 4);
    QSqlQuery query(other);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM NORMALS N JOIN TESTS T ON T.TEST_NO = N.TEST_NO")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
}

TEST_F(CopyTest, ADiagnosisCodeThereKeepsItsWordingAndNewCodesAreAdded) {
    Insert(QStringLiteral("DIAGNOSISCODES"), {{"DIAGNOSIS_CODE", "H40"}, {"DESCRIPTION", "Glaucoma"}});
    const QString file = FromTemplate(QStringLiteral("CODES.GDB"));
    Run(Other(file), QStringLiteral("INSERT INTO DIAGNOSISCODES (DIAGNOSIS_CODE, DESCRIPTION) VALUES ('H35.3', 'AMD, "
                                    "as this clinic words it')"));
    CloseOther();
    AnswerBoxes({{QStringLiteral("Ok")}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(file));
    EXPECT_EQ(Rows(Other(file), QStringLiteral("DIAGNOSISCODES"), QStringLiteral("DIAGNOSIS_CODE")),
              (QList<QStringList>{{QStringLiteral("H35.3"), QStringLiteral("AMD, as this clinic words it")},
                                  {QStringLiteral("H40"), QStringLiteral("Glaucoma")}}));
}

// A moment before 1900 reads back as itself: a patient entered then is
// known again by a second copy.
TEST_F(CopyTest, APatientEnteredBefore1900IsKnownAgainByASecondCopy) {
    Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = TIMESTAMP '1890-04-05 10:20:30.1250' WHERE "
                                          "SUBJECT_NO = ?"),
        {kSite + 1});
    const QString file = FromTemplate(QStringLiteral("TWICE.GDB"));
    for (int round = 0; round < 2; ++round) {
        QString done;
        AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
        EXPECT_TRUE(base_->CopyToDatabase(file));
        if (round == 1) {
            EXPECT_FALSE(done.contains(QRegularExpression(QStringLiteral("[1-9]\\d* (added|under)")))) << done.toStdString();
        }
    }
    EXPECT_EQ(Rows(Other(file), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")),
              Rows(base_->Database(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")));
}

// An append reads the destination's patients before it places the first
// one: the progress counts them as it reads, and a stop while it reads ends
// the copy there, with nothing written.
TEST_F(CopyTest, AnAppendShowsTheReadingOfTheDestinationsPatientsAndStopsInIt) {
    constexpr int kThere = 20000;
    const QString file = FromTemplate(QStringLiteral("FULL.GDB"));
    Run(Other(file), QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                    "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, ENTERED_DATE, DELETED) VALUES "
                                    "(3145728 + :I, 'THERE' || :I, DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 "
                                    "00:00:00'), 0); I = I + 1; END END")
                         .arg(kThere));
    CloseOther();
    const auto [source, destination] = CopyInto(file);
    {
        TCopyThread worker(source, destination);
        worker.start();
        QDeadlineTimer deadline(30000);
        while (worker.RowsDone() == 0 && !worker.Finished() && !deadline.hasExpired()) QThread::usleep(100);
        const int64_t stoppedAt = worker.RowsDone();
        worker.Stop();
        worker.wait();
        EXPECT_TRUE(worker.Stopped());
        EXPECT_TRUE(worker.Failure().isEmpty()) << worker.Failure().toStdString();
        EXPECT_EQ(worker.CopiedTables(), 0);
        // The read ended where Stop was seen, not at the last patient.
        EXPECT_LT(worker.RowsDone(), stoppedAt + kThere / 4) << stoppedAt;
        // The destination's patients are part of the work shown.
        EXPECT_GT(worker.RowsTotal(), kThere);
    }
    QSqlQuery count(Other(file));
    ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) && count.next());
    EXPECT_EQ(count.value(0).toInt(), kThere);
    count.finish();
    CloseOther();
}

// After the patients are written, the copy keeps where each went (in a new
// file as in any other): the progress moves on through it, and a stop there
// ends the copy before the patients are committed, nothing of them kept.
TEST_F(CopyTest, KeepingWhereEachPatientWentShowsItsProgressAndStopsInIt) {
    constexpr int kMany = 20000;
    Run(base_->Database(), QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                          "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, ENTERED_DATE, "
                                          "LAST_UPDATED, DELETED) VALUES (1049576 + :I, 'P' || :I, 'ANN', DATEADD(:I / 100 "
                                          "SECOND TO TIMESTAMP '2020-01-01 00:00:00'), TIMESTAMP '2020-01-01 00:00:00', 0); "
                                          "I = I + 1; END END")
                               .arg(kMany));
    const int64_t patients = Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toLongLong();
    const QString file = FromTemplate(QStringLiteral("KEEPING.GDB"));
    const auto [source, destination] = CopyInto(file);
    {
        TCopyThread worker(source, destination, true);
        worker.start();
        // Every patient written, and the progress gone on while the
        // patients' table is still the one at work.
        QDeadlineTimer deadline(300000);
        bool keeping = false;
        while (!keeping && !worker.Finished() && !deadline.hasExpired()) {
            const int64_t done = worker.RowsDone();
            keeping = done > patients && worker.PhaseTable() == QLatin1String("SUBJECTS");
            if (!keeping) QThread::usleep(200);
        }
        EXPECT_TRUE(keeping) << worker.RowsDone() << " of " << worker.RowsTotal();
        worker.Stop();
        worker.wait();
        EXPECT_TRUE(worker.Stopped());
        EXPECT_TRUE(worker.Failure().isEmpty()) << worker.Failure().toStdString();
        EXPECT_EQ(worker.CopiedTables(), 0);
        EXPECT_LT(worker.RowsDone(), worker.RowsTotal());
    }
    const QSqlDatabase other = Other(file);
    EXPECT_TRUE(Rows(other, QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).isEmpty());
    EXPECT_TRUE(Rows(other, QStringLiteral("PATIENTANSWERS"), QStringLiteral("SOURCE_NO")).isEmpty());
    CloseOther();
}

// Into a file that holds no patients there is nothing to place the
// source's patients against: they are decided all at once, and the file
// comes out as one holding only an unrelated patient would, patient for
// patient (the same person twice in the source made one, records that
// only look alike kept apart) with the same places kept for a later copy.
TEST_F(CopyTest, ANewFileTakesTheSourcesPatientsAsAFileHoldingOthersWould) {
    const QDateTime at(QDate(2025, 4, 1), QTime(10, 0));
    const QDateTime changed(QDate(2025, 6, 1), QTime(11, 0));
    // One person twice: entered at a moment, and again without one (newer).
    AddSubject(10, {{"FAMILY_NAME", "GREEN"}, {"FIRST_NAME", "ANN"}, {"DOB", QDate(1960, 1, 1)}, {"TOWN", "OLDTOWN"},
                    {"ENTERED_DATE", at}, {"LAST_UPDATED", changed}});
    AddSubject(11, {{"FAMILY_NAME", "GREEN"}, {"FIRST_NAME", "ANN"}, {"DOB", QDate(1960, 1, 1)}, {"TOWN", "NEWTOWN"},
                    {"LAST_UPDATED", changed.addDays(3)}});
    AddTest(11, 11, 1, at.addDays(5));
    // One person twice at one moment by hospital number; a third of his
    // names at that moment holds another number: another person.
    for (const auto& [n, code] : {std::pair{20, "H1"}, std::pair{21, "H1"}, std::pair{22, "H2"}})
        AddSubject(n, {{"FAMILY_NAME", "WHITE"}, {"FIRST_NAME", "TOM"}, {"HOSPITAL_CODE", code},
                       {"ENTERED_DATE", at.addSecs(60)}, {"LAST_UPDATED", changed.addSecs(n)}});
    // Alike, but without a first name: never certain, each his own.
    for (const int n : {30, 31})
        AddSubject(n, {{"FAMILY_NAME", "BLACK"}, {"DOB", QDate(1970, 2, 2)}, {"ENTERED_DATE", at.addSecs(120)}});
    // Of no moment at all: known again by his test.
    AddSubject(40, {{"FAMILY_NAME", "GREY"}, {"FIRST_NAME", "JO"}});
    AddTest(40, 40, 1, at.addDays(9));
    // Names as typed, with spaces around and letters beyond ASCII, entered
    // at a moment within a second: kept by what is stored of them.
    AddSubject(50, {{"FAMILY_NAME", QStringLiteral(" M\u00dcLLER ")}, {"FIRST_NAME", QStringLiteral("\u00c9va ")},
                    {"HOSPITAL_CODE", "h-7 "}, {"ENTERED_DATE", at.addMSecs(180123)}});

    const QString alone = FromTemplate(QStringLiteral("ALONE.GDB"));
    const QString held = FromTemplate(QStringLiteral("HELD.GDB"));
    const int32_t unrelated = 2 * kSite + 1;
    Run(Other(held), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, ENTERED_DATE, DELETED) "
                                    "VALUES (?, 'UNRELATED', 'UNA', ?, 0)"),
        {unrelated, QDateTime(QDate(1999, 1, 1), QTime(8, 0))});
    CloseOther();
    TExchangeCounts counts[2];
    for (int i = 0; i < 2; ++i) {
        const auto [source, destination] = CopyInto(i == 0 ? alone : held);
        TCopyThread worker(source, destination, i == 0);
        worker.start();
        worker.wait();
        ASSERT_TRUE(worker.Failure().isEmpty()) << worker.Failure().toStdString();
        EXPECT_EQ(worker.RowsDone(), worker.RowsTotal());
        counts[i] = worker.Counts();
    }
    EXPECT_EQ(counts[0].Text().toStdString(), counts[1].Text().toStdString());
    EXPECT_EQ(counts[0][TExchangeCounts::Patients].joined, 2) << counts[0].Text().toStdString();

    // Every row the same, but the unrelated patient; the places kept the
    // same, but when they were.
    const auto rowsOf = [&](const QString& file, int table) {
        QList<QStringList> rows = Rows(Other(file), kTables[table], kOrder[table]);
        if (kTables[table] == QLatin1String("SUBJECTS"))
            rows.removeIf([&](const QStringList& row) { return row.first() == QString::number(unrelated); });
        return rows;
    };
    for (int i = 0; i < kTables.size(); ++i) {
        SCOPED_TRACE(kTables[i].toStdString());
        EXPECT_EQ(rowsOf(alone, i), rowsOf(held, i));
    }
    const auto answers = [&](const QString& file) {
        QList<QStringList> rows;
        QSqlQuery query(Other(file));
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT SOURCE_NO, SOURCE_KEY, SUBJECT_NO, SUBJECT_KEY, SAME, OVER_KEY FROM "
                                              "PATIENTANSWERS ORDER BY SOURCE_NO, SUBJECT_NO")));
        while (query.next()) {
            QStringList row;
            for (int c = 0; c < 6; ++c) row << query.value(c).toString();
            rows << row;
        }
        return rows;
    };
    const QList<QStringList> kept = answers(alone);
    EXPECT_EQ(kept.size(), Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt());
    EXPECT_EQ(kept, answers(held));
    CloseOther();
    // The person twice is one patient there, the others each their own.
    const QSqlDatabase other = Other(alone);
    QSqlQuery query(other);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT FAMILY_NAME, COUNT(*), MIN(TOWN) FROM SUBJECTS WHERE FAMILY_NAME IN "
                                          "('GREEN', 'WHITE', 'BLACK', 'GREY') GROUP BY FAMILY_NAME ORDER BY 1")));
    QStringList patients;
    while (query.next())
        patients << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString() + QLatin1Char(' ') +
                        query.value(2).toString();
    query.finish();
    EXPECT_EQ(patients, (QStringList{QStringLiteral("BLACK 2 "), QStringLiteral("GREEN 1 NEWTOWN"),
                                     QStringLiteral("GREY 1 "), QStringLiteral("WHITE 2 ")}));
    CloseOther();
}

// Into a new file the source's patients are read at once before the first
// is written: the gauge moves while they are read, and a stop there ends
// the copy at once with nothing written.
TEST_F(CopyTest, ANewFileShowsTheReadingOfTheSourcesPatientsAndStopsInIt) {
    constexpr int kMany = 40000;
    AddManyPatients(kMany);
    const int64_t patients = Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toLongLong();
    const QString file = FromTemplate(QStringLiteral("READING.GDB"));
    const auto [source, destination] = CopyInto(file);
    {
        TCopyThread worker(source, destination, true);
        worker.start();
        QDeadlineTimer deadline(60000);
        bool reading = false;
        while (!reading && !worker.Finished() && !deadline.hasExpired()) {
            reading = worker.Phase() == TCopyThread::TPhase::ReadingPatients && worker.RowsDone() > 0;
            if (!reading) QThread::usleep(100);
        }
        const int64_t stoppedAt = worker.RowsDone();
        worker.Stop();
        worker.wait();
        EXPECT_TRUE(reading) << worker.RowsDone() << " of " << worker.RowsTotal();
        EXPECT_TRUE(worker.Stopped());
        EXPECT_TRUE(worker.Failure().isEmpty()) << worker.Failure().toStdString();
        EXPECT_EQ(worker.CopiedTables(), 0);
        // The read ended where Stop was seen, not at the last patient (the
        // steps of keeping where each went are counted as the patients'
        // table ends, stopped or not).
        EXPECT_LT(worker.RowsDone(), stoppedAt + kMany / 4 + patients) << stoppedAt;
        // The source's patients are part of the work shown.
        EXPECT_GT(worker.RowsTotal(), 2 * kMany);
    }
    const QSqlDatabase other = Other(file);
    EXPECT_TRUE(Rows(other, QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).isEmpty());
    EXPECT_TRUE(Rows(other, QStringLiteral("PATIENTANSWERS"), QStringLiteral("SOURCE_NO")).isEmpty());
    CloseOther();
}

// A damaged or edited source: patients numbered 0 and below come under new
// numbers of this station with their tests; a report's link to another
// patient's test, and a normal value of one patient naming another's test,
// are left out and counted.
TEST_F(CopyTest, ASourcesDamagedNumbersAndLinksComeRightOrAreLeftOutAndCounted) {
    for (const int32_t number : {0, -1}) {
        Insert(QStringLiteral("SUBJECTS"), {{"SUBJECT_NO", number}, {"FAMILY_NAME", QStringLiteral("DAMAGED%1").arg(-number)},
                                            {"ENTERED_DATE", QDateTime(QDate(2024, 1, 1), QTime(8, -number))},
                                            {"DELETED", 0}});
        Insert(QStringLiteral("TESTS"), {{"TEST_NO", kSite + 20 - number}, {"SUBJECT_NO", number},
                                         {"PROTOCOL_NO", kSite + 1}, {"DELETED", 0},
                                         {"TEST_DATE", QDateTime(QDate(2024, 2, 1), QTime(8, -number))}});
    }
    // Test 1-2 is Brown's; report 1-1 is Adams's.
    Insert(QStringLiteral("REPORTTESTS"), {{"REPORT_NO", kSite + 1}, {"TEST_NO", kSite + 2}});
    Insert(QStringLiteral("NORMALS"), {{"NORMAL_NO", kSite + 2}, {"NAME", "ADAMS P100"}, {"SUBJECT_NO", kSite + 1},
                                       {"TEST_NO", kSite + 2}, {"ENTERED_DATE", QDateTime(QDate(2026, 3, 2), QTime(8, 0))}});
    const QString file = FromTemplate(QStringLiteral("DAMAGED.GDB"));
    QString done;
    AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(file));
    for (const char* line : {"Patients: 4 added, 1 under a new number, 0 updated, 0 left out\n",
                             "Tests: 4 added, 0 under a new number, 0 updated, 0 left out\n",
                             "Normal values: 1 added, 0 under a new number, 0 updated, 1 left out\n",
                             "Report links: 1 added, 0 under a new number, 0 updated, 1 left out"})
        EXPECT_TRUE(done.contains(QLatin1String(line))) << line << done.toStdString();
    QSqlQuery query(Other(file));
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT S.FAMILY_NAME, S.SUBJECT_NO, COUNT(T.TEST_NO) FROM SUBJECTS S LEFT "
                                          "JOIN TESTS T ON T.SUBJECT_NO = S.SUBJECT_NO WHERE S.FAMILY_NAME STARTING "
                                          "WITH 'DAMAGED' GROUP BY 1, 2 ORDER BY 1")));
    QStringList damaged;
    while (query.next())
        damaged << QStringLiteral("%1 %2 %3")
                       .arg(query.value(0).toString(), query.value(1).toInt() > kSite ? QStringLiteral("1-n")
                                                                                        : query.value(1).toString())
                       .arg(query.value(2).toInt());
    EXPECT_EQ(damaged, (QStringList{QStringLiteral("DAMAGED0 1-n 1"), QStringLiteral("DAMAGED1 1-n 1")}));
    query.finish();
    CloseOther();
}

// The copy reads its source in one snapshot: a patient and his test
// entered at the source while it runs come both or neither.
TEST_F(CopyTest, WhatTheSourceTakesWhileTheCopyRunsComesWholeOrNotAtAll) {
    // A patient of the destination entered at Adams's moment under another
    // date of birth: the worker waits for the answer while it reads the
    // patients.
    const QString file = FromTemplate(QStringLiteral("SNAPSHOT.GDB"));
    Run(Other(file), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, DOB, ENTERED_DATE, DELETED) VALUES "
                                    "(?, 'ADAMS', ?, ?, 0)"),
        {3 * kSite + 1, QDate(1960, 1, 1), QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250)).addDays(-9)});
    CloseOther();
    QString done;
    WhenModal([&](QWidget* box) {
        // Meanwhile the source takes a patient and his test.
        AddSubject(40, {{"FAMILY_NAME", "LATE"}, {"ENTERED_DATE", QDateTime(QDate(2026, 3, 5), QTime(8, 0))}});
        AddTest(40, 40, 1, QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
        PushButton(box, QStringLiteral("No"));
    });
    EXPECT_TRUE(base_->CopyToDatabase(file));
    EXPECT_TRUE(done.contains(QLatin1String("Tests: 2 added, 0 under a new number, 0 updated, 0 left out\n")))
        << done.toStdString();
    EXPECT_EQ(Rows(Other(file), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).size(), 4);
    CloseOther();
}

// A source whose columns are wider than the destination's (another
// template, or edited): a text longer than its column there is refused as
// the import refuses it, naming table, record and column; the copy stops
// there as a refused table stops it, and no text is stored cut. Four-byte
// characters count one each, as the engine counts them.
TEST_F(CopyTest, TextLongerThanItsColumnInTheDestinationStopsTheCopyAndIsNamed) {
    base_->SetConnected(false);
    RunAsOwner(Database(), {QStringLiteral("ALTER TABLE SUBJECTS ALTER FAMILY_NAME TYPE VARCHAR(80)"),
                            QStringLiteral("ALTER TABLE SUBJECTS ALTER TOWN TYPE VARCHAR(80)"),
                            QStringLiteral("ALTER TABLE PROTOCOL ALTER DESCRIPTION TYPE VARCHAR(120)")});
    Connect();
    const QString emoji = QStringLiteral("\U0001F600");
    const QString rare = QStringLiteral("\U00020000");
    struct Case {
        const char* table;
        const char* column;
        const char* key;
        QString text;
        const char* refusal;  // empty: copied whole
        int patients;         // in the destination afterwards
    };
    const Case cases[] = {
        {"SUBJECTS", "FAMILY_NAME", "SUBJECT_NO", emoji.repeated(41),
         "The table SUBJECTS could not be copied: record 1-1: the field FAMILY_NAME holds 41 characters, more than "
         "the 40 its column takes",
         0},
        {"SUBJECTS", "TOWN", "SUBJECT_NO", QStringLiteral("LLANFAIRPWLLGWYNGYLLGOGERYCHWYRNDROBWLLLLANTYSILIO"),
         "The table SUBJECTS could not be copied: record 1-1: the field TOWN holds 50 characters, more than the 40 "
         "its column takes",
         0},
        {"PROTOCOL", "DESCRIPTION", "PROTOCOL_NO", rare.repeated(81),
         "The table PROTOCOL could not be copied: record 1-1: the field DESCRIPTION holds 81 characters, more than "
         "the 80 its column takes",
         3},
        {"SUBJECTS", "FAMILY_NAME", "SUBJECT_NO", emoji.repeated(40), "", 3},
        {"PROTOCOL", "DESCRIPTION", "PROTOCOL_NO", rare.repeated(80), "", 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.text.size()));
        const QString update =
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(QLatin1String(c.table), QLatin1String(c.column),
                                                                   QLatin1String(c.key));
        const QVariant before = Scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                           .arg(QLatin1String(c.column), QLatin1String(c.table), QLatin1String(c.key)),
                                       {kSite + 1});
        Run(base_->Database(), update, {c.text, kSite + 1});
        const QString file = FromTemplate(QStringLiteral("NARROW%1.GDB").arg(++n));
        QString message;
        QList<BoxAnswer> answers{{QStringLiteral("Ok"), &message}};
        if (!*c.refusal) answers << BoxAnswer{QStringLiteral("No")};
        AnswerBoxes(answers);
        EXPECT_EQ(base_->CopyToDatabase(file), !*c.refusal);
        Run(base_->Database(), update, {before, kSite + 1});
        if (*c.refusal) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("The database copy was stopped. ") +
                                           QLatin1String(c.refusal)))
                << message.toStdString();
        } else {
            QSqlQuery query(Other(file));
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                       .arg(QLatin1String(c.column), QLatin1String(c.table), QLatin1String(c.key))
                                       .arg(kSite + 1)) &&
                        query.next());
            EXPECT_EQ(query.value(0).toString(), c.text);
        }
        QSqlQuery count(Other(file));
        ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) && count.next());
        EXPECT_EQ(count.value(0).toInt(), c.patients);
        count.finish();
        CloseOther();
    }
}

// An append stopped with Cancel: the buttons that change databases (and
// Close) come back only when the worker has undone its table and ended, not
// while it still holds both databases.
TEST_F(CopyTest, AStoppedAppendOffersTheDatabaseButtonsOnlyWhenItsWorkerHasEnded) {
    AddManyPatients(5000);
    const QString file = FromTemplate(QStringLiteral("OLD.GDB"));
    QString question;
    QStringList whileStopping;
    bool copying = true;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (copying && !question.isEmpty()) whileStopping += EnabledDatabaseButtons();
    });
    QTimer::singleShot(0, [&]() {
        AnswerNextBox(QStringLiteral("Yes"), &question);
        base_->CancelButtonPush();
        whileStopping += EnabledDatabaseButtons();
        watch.start();
    });
    EXPECT_FALSE(base_->CopyToDatabase(file));
    copying = false;
    watch.stop();
    EXPECT_EQ(question, QStringLiteral("Do you want to cancel the current operation"));
    EXPECT_EQ(whileStopping.join(QLatin1Char(' ')).toStdString(), "");
    EXPECT_FALSE(base_->CancelButton->GetEnabled());
    EXPECT_EQ(EnabledDatabaseButtons().size(), 6);
    EXPECT_EQ(Rows(Other(file), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).size(), 0);
    CloseOther();
}

// Cancel while the worker commits a table of an append: the operator is
// told at once that the table is being committed and what stays; the table
// stays with those before it, and the tables after it are not copied; when
// the worker has ended, what stayed is counted.
TEST_F(CopyTest, AStopWhileATableIsCommittedSaysSoAndWhatStays) {
    // The first table, and the last, after which no table is left out.
    const struct {
        const char* table;
        const char* after;
        qsizetype protocols;
        const char* left;
    } cases[] = {
        {"SUBJECTS", "; the tables after it are not copied", 0,
         "3 patients were copied into %1 and stay there; the protocols, diagnoses, diagnosis codes, tests, normal "
         "values, reports and report links were not copied"},
        {"REPORTTESTS", "", 1,
         "3 patients, 1 protocol, 1 diagnosis, 1 diagnosis code, 2 tests, 1 normal value, 1 report and 1 report "
         "link were copied into %1 and stay there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString file = FromTemplate(QStringLiteral("OLD-%1.GDB").arg(QLatin1String(c.table)));
        std::atomic<bool> committing{false};
        std::atomic<bool> release{false};
        TCopyThread::SetBeforeCommitForTests([&](const QString& table) {
            if (table != QLatin1String(c.table)) return;
            committing = true;
            const QDeadlineTimer patience(10000);
            while (!release && !patience.hasExpired()) QThread::msleep(1);
        });
        QString question;
        QString said;
        QString left;
        bool pressed = false;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (committing && !pressed) {
                pressed = true;
                AnswerBoxes({{QStringLiteral("Yes"), &question}, {QStringLiteral("Ok"), &left}});
                base_->CancelButtonPush();
            }
            const QList<TMessageForm*> shown = ProgressMessages();
            if (pressed && !shown.isEmpty() && said.isEmpty()) {
                said = shown.last()->MessageText();
                release = true;
            }
        });
        watch.start();
        EXPECT_FALSE(base_->CopyToDatabase(file));
        watch.stop();
        release = true;
        TCopyThread::SetBeforeCommitForTests({});
        EXPECT_TRUE(pressed);
        EXPECT_EQ(said.toStdString(),
                  QStringLiteral("The copy was stopped while the table %1 is being committed, which may take a "
                                 "while: it stays in %2 with the tables copied before it%3")
                      .arg(QLatin1String(c.table), file, QLatin1String(c.after))
                      .toStdString());
        EXPECT_EQ(left.toStdString(),
                  (QStringLiteral("The copy was stopped: ") + QLatin1String(c.left).arg(file)).toStdString());
        EXPECT_EQ(Rows(Other(file), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).size(), 3);
        EXPECT_EQ(Rows(Other(file), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO")).size(), c.protocols);
        CloseOther();
    }
}

// A path typed into the browser's file field longer than the 100 characters
// the field holds is refused with a message, and the copy writes nothing
// anywhere (the cut path would name another file, one folder up): at once,
// and still after the operator has tapped the folder list and the field
// again (which opens the edit box, or the on-screen keyboard, again) and
// taken nothing. A copy under a name the field holds names in its success
// box the file it wrote.
TEST_F(CopyTest, APathLongerThanTheFileFieldHoldsIsRefusedAndTheCopyNamesTheFileItWrote) {
    const QString deep = folder_.File(QStringLiteral("patients of the eye clinic/copies of the station database"));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString typed = deep + QStringLiteral("/copy for the clinic of the north wing.GDB");
    ASSERT_GT(typed.size(), 100);
    const std::string before = FilesBelow();
    const struct {
        const char* how;
        bool onScreenKeyboard;
        bool touchedAgain;
    } ways[] = {
        {"typed into the edit box", false, false},
        {"typed into the edit box, the folder list and the field tapped", false, true},
        {"typed on the on-screen keyboard, the folder list and the field tapped", true, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        TouchScreenKeyboard = way.onScreenKeyboard;
        QString refusal;
        QString shown;
        QStringList said;
        WhenModal([&](QWidget* center) {
            WhenModal([&](QWidget* box) {
                auto* browser = qobject_cast<TBrowseForm*>(box);
                ASSERT_NE(browser, nullptr);
                TTouchEdit* field = browser->FileEdit;
                // The keyboard opened by a tap on the field: the keys given
                // typed on it, then its Ok.
                // What the keyboard says at its memo before Ok is noted.
                const auto onKeyboard = [&](const QString& keys) {
                    WhenModal([keys, &said](QWidget* modal) {
                        auto* keyboard = qobject_cast<TKeyboardForm*>(modal);
                        ASSERT_NE(keyboard, nullptr);
                        QTest::keyClicks(keyboard->ActiveMemo(), keys);
                        said << (keyboard->LimitLabel->isVisibleTo(keyboard) ? keyboard->LimitLabel->text()
                                                                             : QStringLiteral("nothing"));
                        SaveGrab(keyboard, QStringLiteral("keyboard-past-the-limit"));
                        QTest::mouseClick(keyboard->AokButton, Qt::LeftButton);
                    });
                    QTest::mouseClick(field, Qt::LeftButton);
                };
                if (way.onScreenKeyboard) {
                    onKeyboard(typed);
                } else {
                    // Key by key, as the operator types, into the open edit box.
                    QLineEdit* edit = field->InPlaceEdit();
                    ASSERT_TRUE(edit && edit->isVisible());
                    edit->selectAll();
                    QTest::keyClicks(edit, typed);
                }
                if (way.touchedAgain) {
                    QListWidget* folders = browser->DirList;
                    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
                                      folders->visualItemRect(folders->item(0)).center());
                    ASSERT_FALSE(field->InPlaceEdit()->isVisible());
                    if (way.onScreenKeyboard)
                        onKeyboard(QString());
                    else
                        QTest::mouseClick(field, Qt::LeftButton);
                }
                shown = field->GetText();
                AnswerNextBox(QStringLiteral("Ok"), &refusal);
                PushButton(browser, QStringLiteral("Copy"));
                ASSERT_TRUE(browser->isVisible());
                PushButton(browser, QStringLiteral("Cancel"));
            });
            PushButton(center, QStringLiteral("Copy"));
            PushButton(center, QStringLiteral("Close"));
        });
        base_->ShowControlCenter();
        TouchScreenKeyboard = false;
        EXPECT_EQ(shown.toStdString(), typed.left(100).toStdString());
        // The keyboard refuses the 101st character with a word at once, and
        // still when opened again on what was left.
        EXPECT_EQ(said, way.onScreenKeyboard ? QStringList({QStringLiteral("At most 100 characters"),
                                                             QStringLiteral("At most 100 characters")})
                                             : QStringList());
        EXPECT_EQ(refusal.toStdString(),
                  "The file name field holds at most 100 characters: the path typed was longer and is not used. "
                  "Choose its folder in the Directory List and type the file name alone");
        EXPECT_EQ(FilesBelow(), before);
    }

    QString done;
    WhenModal([&](QWidget* center) {
        ChooseFile(deep, QStringLiteral("COPY"), QStringLiteral("Copy"),
                   {{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
        PushButton(center, QStringLiteral("Copy"));
        PushButton(center, QStringLiteral("Close"));
    });
    base_->ShowControlCenter();
    EXPECT_TRUE(done.startsWith(QStringLiteral("Database has been successfully copied in ")));
    EXPECT_TRUE(done.contains(QStringLiteral("secs\ninto ") + deep + QStringLiteral("/COPY.GDB\n")))
        << done.toStdString();
    EXPECT_TRUE(QFileInfo::exists(deep + QStringLiteral("/COPY.GDB")));
}

// A ":" in the destination's path, in a folder's name or in the file's
// (new or existing, one ":" or a time's two), would be taken for a server's
// name by the database: the copy, and a new database, are refused in the
// program's words before anything is asked or written. A share's name typed
// is taken as typed and refused as no file of this system.
TEST_F(CopyTest, ADestinationWithAColonInItsPathIsRefusedInTheProgramsWords) {
    const QString colonFolder = folder_.File(QStringLiteral("clinic:north"));
    ASSERT_TRUE(QDir().mkpath(colonFolder));
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), colonFolder + QStringLiteral("/OLD.GDB")));
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), folder_.File(QStringLiteral("OLD 2024-01-01 10:30:00.GDB"))));
    const QString colon = QStringLiteral(" cannot hold a database: a \":\" in its path would be taken for the end of a "
                                         "server's name (as in host:/path). Choose a folder and a file name without "
                                         "\":\"");
    const QString share =
        QStringLiteral(" cannot be opened on this system: name a file of this computer or a server as host:/path");
    const struct {
        QString folder;
        QString name;
        QString copyRefusal;
        QString newRefusal;
    } cases[] = {
        {colonFolder, QStringLiteral("COPY"), colonFolder + QStringLiteral("/COPY.GDB") + colon,
         colonFolder + QStringLiteral("/COPY.GDB") + colon},
        {colonFolder, QStringLiteral("OLD.GDB"), colonFolder + QStringLiteral("/OLD.GDB") + colon,
         colonFolder + QStringLiteral("/OLD.GDB") + colon},
        {folder_.Path(), QStringLiteral("COPY 1:2"), folder_.File(QStringLiteral("COPY 1:2.GDB")) + colon,
         folder_.File(QStringLiteral("COPY 1:2.GDB")) + colon},
        {folder_.Path(), QStringLiteral("2024-01-01 10:30:00"),
         folder_.File(QStringLiteral("2024-01-01 10:30:00.GDB")) + colon,
         folder_.File(QStringLiteral("2024-01-01 10:30:00.GDB")) + colon},
        {folder_.Path(), QStringLiteral("OLD 2024-01-01 10:30:00.GDB"),
         folder_.File(QStringLiteral("OLD 2024-01-01 10:30:00.GDB")) + colon,
         folder_.File(QStringLiteral("OLD 2024-01-01 10:30:00.GDB")) + colon},
        // A share typed is kept as typed, never a name in the folder.
        {folder_.Path(), QStringLiteral("\\\\srv\\share\\D"), QStringLiteral("\\\\srv\\share\\D") + share,
         QStringLiteral("\\\\srv\\share\\D") + share},
    };
    const std::string before = FilesBelow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        for (const QString& button : {QStringLiteral("Copy"), QStringLiteral("New")}) {
            SCOPED_TRACE(button.toStdString());
            QString message;
            WhenModal([&](QWidget* center) {
                ChooseFile(c.folder, c.name, button == QLatin1String("New") ? QStringLiteral("Create") : button,
                           {{QStringLiteral("Ok"), &message}});
                PushButton(center, button);
                PushButton(center, QStringLiteral("Close"));
            });
            base_->ShowControlCenter();
            EXPECT_EQ(message.toStdString(),
                      (button == QLatin1String("New") ? c.newRefusal : c.copyRefusal).toStdString());
            EXPECT_EQ(FilesBelow(), before);
            EXPECT_TRUE(base_->IsConnected());
        }
    }
}

// Cancel answered Yes between two tables of an append: the worker ends
// there, and the operator is told what stayed, counted by the tables that
// brought rows (a table the source holds no rows of is not counted), and
// what was not copied.
TEST_F(CopyTest, AStopBetweenTablesSaysWhatStayedCounted) {
    const struct {
        const char* after;  // the table committed before the stop
        bool emptyDiagnoses;  // the source holds no diagnoses nor codes
        const char* left;
    } cases[] = {
        {"SUBJECTS", false,
         "3 patients were copied into %1 and stay there; the protocols, diagnoses, diagnosis codes, tests, normal "
         "values, reports and report links were not copied"},
        {"DIAGNOSISCODES", true,
         "3 patients and 1 protocol were copied into %1 and stay there; the tests, normal values, reports and report "
         "links were not copied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        if (c.emptyDiagnoses) {
            Run(base_->Database(), QStringLiteral("DELETE FROM DIAGNOSIS"));
            Run(base_->Database(), QStringLiteral("DELETE FROM DIAGNOSISCODES"));
        }
        const QString file = FromTemplate(QStringLiteral("OLD-%1.GDB").arg(QLatin1String(c.after)));
        std::atomic<bool> between{false};
        TCopyThread::SetAfterCommitForTests([&](const QString& table, const TCopyThread& worker) {
            if (table != QLatin1String(c.after)) return;
            between = true;
            const QDeadlineTimer patience(10000);
            while (!worker.Stopped() && !patience.hasExpired()) QThread::msleep(1);
        });
        QString question;
        QString said;
        bool pressed = false;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!between || pressed) return;
            pressed = true;
            AnswerBoxes({{QStringLiteral("Yes"), &question}, {QStringLiteral("Ok"), &said}});
            base_->CancelButtonPush();
        });
        watch.start();
        EXPECT_FALSE(base_->CopyToDatabase(file));
        watch.stop();
        TCopyThread::SetAfterCommitForTests({});
        EXPECT_TRUE(pressed);
        EXPECT_EQ(question, QStringLiteral("Do you want to cancel the current operation"));
        EXPECT_EQ(said.toStdString(),
                  (QStringLiteral("The copy was stopped: ") + QLatin1String(c.left).arg(file)).toStdString());
        EXPECT_EQ(Rows(Other(file), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")).size(), 3);
        EXPECT_TRUE(Rows(Other(file), QStringLiteral("TESTS"), QStringLiteral("TEST_NO")).isEmpty());
        CloseOther();
        EXPECT_TRUE(base_->CopyButton->GetEnabled());
    }
}

// A copy into an existing file that is no database copies nothing, and
// says so in the program's words; the file stays as it was.
TEST_F(CopyTest, ACopyIntoAFileThatIsNoDatabaseSaysNothingWasCopied) {
    const QByteArray notes("notes of the clinic, not a database\n");
    folder_.Write(QStringLiteral("NOTES.GDB"), notes);
    const QString file = folder_.File(QStringLiteral("NOTES.GDB"));
    QString question;
    QString said;
    CopyThroughControlCenter(QStringLiteral("NOTES.GDB"),
                             {{QStringLiteral("Yes"), &question}, {QStringLiteral("Ok"), &said}});
    EXPECT_EQ(question, file + QStringLiteral(" file already exists, do you want to append records"));
    said.replace(QRegularExpression(QStringLiteral(" \\(error -?\\d+\\)")), QString());
    EXPECT_EQ(said.toStdString(),
              (QStringLiteral("The database copy was stopped. The destination database could not be opened: the file "
                              "is not a database this program can open, or it could not be read\nNothing was copied "
                              "into ") +
               file)
                  .toStdString());
    EXPECT_EQ(FileBytes(file), notes);
    EXPECT_TRUE(base_->IsConnected());
}

// The success box counts the seconds of the copy's own work, not those the
// same-patient question waited for the operator; it is an information box
// (with "Ok"), not a warning.
TEST_F(CopyTest, TheSuccessBoxCountsTheCopysOwnSecondsWithoutTheOperatorsAnswer) {
    // A patient of the destination entered at Adams's moment under another
    // name: the copy asks about him.
    const QString file = FromTemplate(QStringLiteral("ASKED.GDB"));
    Run(Other(file), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, ENTERED_DATE, DELETED) VALUES "
                                    "(?, 'ZED', ?, 0)"),
        {3 * kSite + 1, QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250)).addDays(-9)});
    CloseOther();
    // The program's clock: the patients' commit takes 5 s of it, the
    // operator 90 s to answer.
    std::atomic<int64_t> now{1000000};
    SetTickSource([&] { return now.load(); });
    TCopyThread::SetBeforeCommitForTests([&](const QString& table) {
        if (table == QLatin1String("SUBJECTS")) now += 5000;
    });
    QString asked;
    QString done;
    QString icon;
    WhenModal([&](QWidget* box) {
        asked = qobject_cast<TMessageForm*>(box) ? qobject_cast<TMessageForm*>(box)->MessageText() : QString();
        now += 90000;
        PushButton(box, QStringLiteral("No"));
    });
    WhenModal([&](QWidget* box) {
        auto* form = qobject_cast<TMessageForm*>(box);
        ASSERT_NE(form, nullptr);
        done = form->MessageText();
        icon = BoxIcon(box);
        PushButton(box, QStringLiteral("Ok"));
    });
    AnswerNextBox(QStringLiteral("No"));
    EXPECT_TRUE(base_->CopyToDatabase(file));
    TCopyThread::SetBeforeCommitForTests({});
    SetTickSource({});
    EXPECT_TRUE(asked.contains(QLatin1String("ZED"))) << asked.toStdString();
    EXPECT_TRUE(done.startsWith(QStringLiteral("Database has been successfully copied in 5secs\n")))
        << done.toStdString();
    EXPECT_EQ(icon, QStringLiteral("information"));
}
