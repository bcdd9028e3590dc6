// Several stations on one Firebird server that the test starts itself:
// what one station holds of a patient while another deletes him or saves
// him, and two stations importing at once.
#include "server_fixture.h"

#include "database/database_row.h"
#include "database/protocol_form.h"
#include "database/protocol_module.h"
#include "database/subjects_form.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/db_controls.h"

#include <QRegularExpression>
#include <QSet>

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

TEST_F(PatientLockTest, ATestOfAPatientBeingDeletedIsRefusedAndOfOneBeingHiddenIsStoredHidden) {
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
        // Once deleted for good, the patient gets no new test, and the
        // operator is told so; a test of a hidden patient is stored hidden
        // with him, and the operator is told where it is.
        const int32_t saved = SaveTest(patient, true);
        ASSERT_EQ(shown_.size(), 2);
        if (deleted == -1) {
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(shown_.last(),
                      QStringLiteral("Subject record referenced by test being added not found in database, "
                                     "ignoring current record: patient %1 has been deleted for good")
                          .arg(RecordNumberText(patient)));
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}), 0);
        } else {
            EXPECT_GT(saved, 0);
            EXPECT_EQ(shown_.last(), QStringLiteral("Another station has hidden patient %1: this test is stored hidden "
                                                    "with him, as test %2 (listed when \"Show Hidden Records\" is on)")
                                         .arg(RecordNumberText(patient), RecordNumberText(saved)));
            EXPECT_EQ(
                Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ? AND DELETED = 1"), {patient}), 1);
        }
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

// Two and then three stations, each a program of its own, save tests of one
// patient back to back, many times: each save takes its turn, in the order
// the saves came, and waits for the saves that came before it only (never
// more of them than there are other stations) however busy the machine:
// nothing is refused, every test is stored, the database is whole.
TEST_F(SavingStationsTest, StationsSavingTestsOfOnePatientBackToBackTakeTurns) {
    constexpr int kTests = 120;
    for (const int stations : {2, 3}) {
        SCOPED_TRACE(stations);
        const int32_t patient = NewPatient();
        savers_.clear();
        for (int site = 3; site < 3 + stations; ++site) Saver(site, patient, kTests);
        Go();
        for (const QString& said : Said()) {
            EXPECT_FALSE(said.contains(QLatin1String("box:"))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("saved: %1").arg(kTests))) << said.toStdString();
            const QRegularExpressionMatch passed =
                QRegularExpression(QStringLiteral("most passed: (\\d+)")).match(said);
            ASSERT_TRUE(passed.hasMatch()) << said.toStdString();
            EXPECT_LE(passed.captured(1).toInt(), stations - 1) << said.toStdString();
        }
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ? AND TEST_DATA IS NOT NULL"),
                        {patient}),
                  stations * kTests);
    }
    EXPECT_EQ(CheckDatabase(), "");
}

// The patient is hidden (or deleted for good) while another station saves
// his tests: the hide waits for the save under way and takes its test
// along; every later test is stored hidden with him, and the station is told
// so and where the test is (deleted for good: refused, and the station is
// told that he was). No test is shown under the hidden patient.
TEST_F(SavingStationsTest, HidingOrDeletingAPatientWhileAnotherStationSavesHisTests) {
    // (Enough that the hide, which takes its turn among the saves, comes
    // while they go on.)
    constexpr int kTests = 300;
    for (const int32_t deleted : {1, -1}) {
        SCOPED_TRACE(deleted);
        const int32_t patient = NewPatient();
        savers_.clear();
        Saver(3, patient, kTests);
        Go();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}) >= 10; },
            60000));
        const QString refusal = Delete(patient, deleted);
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        const QString said = Said().value(0);
        const int told = int(said.count(QLatin1String("box:")));
        EXPECT_GE(told, 1) << said.toStdString();
        EXPECT_LE(told, kTests - 10) << said.toStdString();
        const QString who = RecordNumberText(patient);
        if (deleted == 1) {
            EXPECT_TRUE(said.contains(QStringLiteral("saved: %1").arg(kTests))) << said.toStdString();
            EXPECT_EQ(said.count(QRegularExpression(
                          QStringLiteral("box: Another station has hidden patient %1: this test is stored hidden "
                                         "with him, as test \\d+-\\d+ \\(listed when \"Show Hidden Records\" is on\\)")
                              .arg(who))),
                      told)
                << said.toStdString();
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}), kTests);
            EXPECT_EQ(
                Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ? AND DELETED = 0"), {patient}), 0);
        } else {
            EXPECT_TRUE(said.contains(QStringLiteral("saved: %1").arg(kTests - told))) << said.toStdString();
            EXPECT_EQ(said.count(QStringLiteral("box: Subject record referenced by test being added not found in "
                                                "database, ignoring current record: patient %1 has been deleted for "
                                                "good")
                                     .arg(who)),
                      told)
                << said.toStdString();
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}), 0);
        }
        EXPECT_EQ(Stray(), 0);
    }
    EXPECT_EQ(CheckDatabase(), "");
}
