// Saves that meet another station's hold on their row on a shared server:
// they wait for it, begin afresh with what that station committed, and are
// stored; the engine's own words never reach the operator.
#include "server_fixture.h"

#include "core/database_records.h"
#include "core/date_time.h"
#include "core/host_command.h"
#include "core/transfer_buffer.h"
#include "database/diagnose_form.h"
#include "database/diagnosis_module.h"
#include "database/normals_module.h"
#include "database/protocol_module.h"
#include "database/report_module.h"
#include "database/subjects_form.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/db_controls.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>

#include <memory>
#include <optional>

namespace {

// The text of the box an action shows, empty when it shows none.
QString BoxOf(const std::function<void()>& action) {
    QString told;
    AnswerNextBox(QStringLiteral("Ok"), &told);
    action();
    ModalAnswerQueue::Instance().Drop();
    return told;
}

}  // namespace

// Station B stores tests of a patient one after another, holding his row
// while each is stored; meanwhile station A saves his address again and
// again. Each of A's saves waits for B's test and is then stored: no box
// but the question whether to save, and the town typed is the one kept.
TEST_F(SavingStationsTest, APatientsAddressSavedWhileAnotherStationStoresHisTests) {
    constexpr int kTown = 11;
    const int32_t patient = NewPatient();
    {
        TDatabaseTransaction naming(a_->ConnectionName());
        WriteTown(*a_, patient, QStringLiteral("NARA"));
        QSqlQuery name(a_->Database());
        ASSERT_TRUE(name.exec(
            QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = 'NAKAMURA', FIRST_NAME = 'YUKI' WHERE SUBJECT_NO = %1")
                .arg(patient)));
        name.finish();
        naming.Commit();
    }
    QProcess& saver = Saver(3, patient, 120);
    TSubjectsForm form(*a_);
    form.Prepare();
    ASSERT_TRUE(a_->Subjects().ReopenAt(patient));
    Go();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}) >= 1; },
        60000));
    QStringList refused;
    int saves = 0;
    while (saver.state() != QProcess::NotRunning && saves < 25) {
        const QString town = QStringLiteral("TOWN %1").arg(++saves);
        form.ModifyButtonPush();
        ASSERT_TRUE(form.DetailsShown());
        form.Field(kTown)->SetText(town);
        form.Field(kTown)->Change();
        QString told;
        AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &told}});
        const bool closed = form.CloseDetails();
        ModalAnswerQueue::Instance().Drop();
        if (!closed) {
            refused << told;
            AnswerNextBox(QStringLiteral("No"));
            form.CloseDetails();
            continue;
        }
        EXPECT_EQ(
            Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE SUBJECT_NO = ? AND TOWN = ?"), {patient, town}),
            1);
    }
    EXPECT_GE(saves, 3);
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
    for (const QString& said : Said()) {
        EXPECT_FALSE(said.contains(QLatin1String("box:"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("saved: 120"))) << said.toStdString();
    }
    EXPECT_EQ(CheckDatabase(), "");
}

// Every kind of save that had to wait for another station's change of its
// row (committed within the wait) is stored after it, as the patient
// screen, the database service of a running test and the diagnosis screen
// save them.
TEST_F(SavingStationsTest, SavesThatWaitedForAnotherStationBeginAfresh) {
    const int32_t patient = NewPatient();
    const int32_t normal = a_->ExecuteProcedure(QStringLiteral("NEWNORMAL"), {0, 1}).at(0).toInt();
    const int32_t diagnosis =
        a_->ExecuteProcedure(QStringLiteral("NEWDIAGNOSIS"), {0, 1, patient, QStringLiteral("H30.0"), QVariant()})
            .at(0)
            .toInt();
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    struct TCase {
        const char* what;
        QString holding;  // the other station's change of the row
        std::function<void()> save;
        QString check;  // one row when the save is stored
    };
    const TCase cases[] = {
        {"patient details", QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'held' WHERE SUBJECT_NO = %1").arg(patient),
         [&] {
             TDMSUBJECTS& subjects = a_->Subjects();
             ASSERT_TRUE(subjects.OpenSubject(patient, true));
             subjects.TASUBJECTS.SetFieldText(QStringLiteral("TOWN"), QStringLiteral("KYOTO"));
             subjects.PostWithUpdateDate();
         },
         QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE SUBJECT_NO = %1 AND TOWN = 'KYOTO' AND COMMENT = 'held'")
             .arg(patient)},
        {"protocol", QStringLiteral("UPDATE PROTOCOL SET CATEGORY = 'VEP' WHERE PROTOCOL_NO = %1").arg(protocol_),
         [&] {
             TPROTOCOLRECORD record;
             record.SetInteger(TPROTOCOLRECORD::RecordNumber, protocol_);
             record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("PATTERN 15'"));
             record.SaveToBuffer(buffer.get());
             EXPECT_EQ(a_->SaveRecord(buffer.get(), RecordKindProtocol), protocol_);
         },
         QStringLiteral("SELECT COUNT(*) FROM PROTOCOL WHERE PROTOCOL_NO = %1 AND DESCRIPTION = 'PATTERN 15'''")
             .arg(protocol_)},
        {"normal value", QStringLiteral("UPDATE NORMALS SET COMMENT = 'held' WHERE NORMAL_NO = %1").arg(normal),
         [&] {
             TNORMALRECORD record;
             record.SetInteger(TNORMALRECORD::RecordNumber, normal);
             record.SetString(TNORMALRECORD::Name, QStringLiteral("P100"));
             record.SaveToBuffer(buffer.get());
             EXPECT_EQ(a_->SaveRecord(buffer.get(), RecordKindNormal), normal);
         },
         QStringLiteral("SELECT COUNT(*) FROM NORMALS WHERE NORMAL_NO = %1 AND NAME = 'P100'").arg(normal)},
        {"diagnosis",
         QStringLiteral("UPDATE DIAGNOSIS SET LAST_UPDATED = CURRENT_TIMESTAMP WHERE DIAGNOSIS_NO = %1").arg(diagnosis),
         [&] {
             TDMDIAGNOSIS& diagnoses = a_->Diagnoses();
             ASSERT_TRUE(diagnoses.OpenDiagnosis(QStringLiteral("H30.0"), patient, true));
             diagnoses.TADIAGNOSIS.SetFieldText(QStringLiteral("EXAMINING_DOCTOR"), QStringLiteral("DR ODA"));
             diagnoses.PostWithUpdateDate();
         },
         QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS WHERE DIAGNOSIS_NO = %1 AND EXAMINING_DOCTOR = 'DR ODA'")
             .arg(diagnosis)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        THeldRow held(b_->ConnectionName(), c.holding, 600);
        ASSERT_TRUE(held.Written());
        QString refusal;
        const QString told = BoxOf([&] { refusal = Refusal(c.save); });
        EXPECT_TRUE(held.Done());
        EXPECT_EQ(told.toStdString(), "");
        EXPECT_EQ(refusal.toStdString(), "");
        EXPECT_EQ(Count(c.check), 1);
    }
    EXPECT_EQ(CheckDatabase(), "");
}

namespace {

// Another station, a program of its own, changing one field of a record and
// holding the change a while before it commits.
class TOtherStation {
public:
    TOtherStation(const QString& folder, const QString& table, const QString& keyColumn, qint64 key,
                  const QString& column, const QString& text, int hold) {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QCoreApplication::applicationDirPath() + QStringLiteral("/row_changer"),
                       {folder, table, keyColumn, QString::number(key), column, text, QString::number(hold)});
        if (!Said("ready")) return;
        FProcess.write("go\n");
        FHolding = Said("holding");
    }
    ~TOtherStation() {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(30000)) FProcess.kill();
    }
    // Whether it holds its change (not yet committed) since the start.
    bool Holding() const { return FHolding; }
    // Whether it committed its change at last.
    bool Committed() { return Said("committed"); }

private:
    // Whether it says the line (first what it said else).
    bool Said(const QByteArray& line) {
        const QByteArray said = NextLine(FProcess, 30000);
        if (said == line) return true;
        if (said.isEmpty())
            ADD_FAILURE() << "the other station said nothing more, waiting for " << line.toStdString() << ": "
                          << FProcess.readAllStandardError().toStdString();
        else
            ADD_FAILURE() << "the other station said " << said.toStdString() << " before " << line.toStdString();
        return false;
    }
    QProcess FProcess;
    bool FHolding = false;
};

}  // namespace

// Station A begins editing a record (a form opened on it, or a record read
// for a running test through the database services); station B, a program
// of its own, changes one field of it and holds the change while A saves
// its own change, which waits for B and begins afresh. Where B changed
// another field, both changes are stored and nobody is told anything. Where
// B changed the same field, A is told which field and what it holds now,
// nothing of A's is written, what A typed stays; A saving again stores it.
// For patient details (the patient screen), a protocol and a test (saved as
// a running test saves them) and a diagnosis (the diagnosis screen). (A
// normal value comes from the services without its number: the next test.)
TEST_F(SavingStationsTest, ASaveBegunAfreshWritesWhatThisStationChangedOntoWhatAnotherStored) {
    constexpr int kTown = 11;
    constexpr int kHold = 1500;
    const QString folderB = StationFolder(7, QStringLiteral("w4rd-Seven"));
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    // A's screens and records, made anew for each round.
    std::unique_ptr<TSubjectsForm> subjects;
    std::unique_ptr<TDiagnoseForm> diagnoses;
    TPROTOCOLRECORD protocol;
    TTESTRECORD test;
    int32_t patient = 0;
    // A record read through the services, saved back through them with a
    // field changed: what A is told.
    const auto serviceSave = [&](TRECORDCLASS& record, int kind, int field, const QString& typed) {
        record.SetString(field, typed);
        record.SaveToBuffer(buffer.get());
        return BoxOf([&] { a_->SaveRecord(buffer.get(), kind); });
    };
    const auto serviceRead = [&](TRECORDCLASS& record, int kind, qint64 key) {
        record.DeleteTempFiles();
        ASSERT_EQ(a_->ReadRecord(QString::number(key), kind, buffer.get()), 1);
        record.LoadFromBuffer(buffer.get());
    };
    struct TCase {
        const char* what;
        QString table;
        QString keyColumn;
        std::function<qint64()> make;                 // a stored record: its key
        std::function<void(qint64)> begin;            // A begins editing it
        QString field;                                // what A changes
        QString caption;                              // the screen's caption of it
        std::function<QString(const QString&)> save;  // A types the text and saves: what A is told
        std::function<QString()> shown;               // what A's screen shows of its field (none for a record)
        QString other;                                // what B changes in the first round
    };
    const TCase cases[] = {
        {"patient details", QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"),
         [&] {
             patient = NewPatient();
             QSqlQuery name(a_->Database());
             name.exec(QStringLiteral(
                           "UPDATE SUBJECTS SET FAMILY_NAME = 'NAKAMURA', FIRST_NAME = 'YUKI' WHERE SUBJECT_NO = %1")
                           .arg(patient));
             name.finish();
             return qint64(patient);
         },
         [&](qint64 key) {
             subjects = std::make_unique<TSubjectsForm>(*a_);
             subjects->Prepare();
             ASSERT_TRUE(a_->Subjects().ReopenAt(int32_t(key)));
             subjects->ModifyButtonPush();
             ASSERT_TRUE(subjects->DetailsShown());
         },
         QStringLiteral("TOWN"), QStringLiteral("Town"),
         [&](const QString& typed) {
             subjects->Field(kTown)->SetText(typed);
             subjects->Field(kTown)->Change();
             QString told;
             AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &told}});
             subjects->CloseDetails();
             ModalAnswerQueue::Instance().Drop();
             return told;
         },
         [&] { return subjects->DetailsShown() ? subjects->Field(kTown)->GetText() : QString(); },
         QStringLiteral("TELEPHONE")},
        {"protocol", QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"),
         [&] {
             return qint64(a_->ExecuteProcedure(QStringLiteral("NEWPROTOCOL"), {0, 1}).at(0).toInt());
         },
         [&](qint64 key) { serviceRead(protocol, RecordKindProtocol, key); }, QStringLiteral("DESCRIPTION"),
         QStringLiteral("Description"),
         [&](const QString& typed) {
             return serviceSave(protocol, RecordKindProtocol, TPROTOCOLRECORD::Description, typed);
         },
         nullptr, QStringLiteral("CATEGORY")},
        {"test", QStringLiteral("TESTS"), QStringLiteral("TEST_NO"), [&] { return qint64(SaveTest(NewPatient())); },
         [&](qint64 key) { serviceRead(test, RecordKindTest, key); }, QStringLiteral("COMMENT"),
         QStringLiteral("Comment"),
         [&](const QString& typed) { return serviceSave(test, RecordKindTest, TTESTRECORD::Comment, typed); }, nullptr,
         QStringLiteral("EXAMINING_DOCTOR")},
        {"diagnosis", QStringLiteral("DIAGNOSIS"), QStringLiteral("DIAGNOSIS_NO"),
         [&] {
             patient = NewPatient();
             return qint64(a_->ExecuteProcedure(QStringLiteral("NEWDIAGNOSIS"),
                                                {0, 1, patient, QStringLiteral("H30.0"), QStringLiteral("DR ITO")})
                               .at(0)
                               .toInt());
         },
         [&](qint64) {
             diagnoses = std::make_unique<TDiagnoseForm>(*a_);
             diagnoses->ShowForPatient(patient);
             diagnoses->ModifyButtonPush();
             ASSERT_EQ(diagnoses->Notebook->currentIndex(), int(TDiagnoseForm::EditPage));
         },
         QStringLiteral("EXAMINING_DOCTOR"), QStringLiteral("Diagnosed By"),
         [&](const QString& typed) {
             diagnoses->DoctorEdit->SetText(typed);
             diagnoses->DoctorEdit->OnChange(diagnoses->DoctorEdit);
             QString told;
             AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &told}});
             diagnoses->EditCloseButtonPush();
             ModalAnswerQueue::Instance().Drop();
             return told;
         },
         [&] {
             return diagnoses->Notebook->currentIndex() == int(TDiagnoseForm::EditPage)
                        ? diagnoses->DoctorEdit->GetText()
                        : QString();
         },
         QStringLiteral("DELETED")},
    };
    const auto stored = [&](const TCase& c, qint64 key, const QString& column, const QString& text) {
        return Count(
                   QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND %3 = ?").arg(c.table, c.keyColumn, column),
                   {key, text}) == 1;
    };
    for (const TCase& c : cases) {
        for (const bool same : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (same ? ", the same field" : ", another field"));
            const qint64 key = c.make();
            ASSERT_GT(key, 0);
            c.begin(key);
            const QString column = same ? c.field : c.other;
            const QString theirs = same ? QStringLiteral("B'S %1").arg(key % 1000) : QStringLiteral("1");
            const QString typed = QStringLiteral("A'S %1").arg(key % 1000);
            TOtherStation b(folderB, c.table, c.keyColumn, key, column, theirs, kHold);
            ASSERT_TRUE(b.Holding());
            const QString told = c.save(typed);
            EXPECT_TRUE(b.Committed());
            EXPECT_TRUE(stored(c, key, column, theirs));
            if (!same) {
                EXPECT_EQ(told.toStdString(), "");
                EXPECT_TRUE(stored(c, key, c.field, typed));
                continue;
            }
            // Told in the system's own words which field another station
            // changed and to what; nothing of A's written, what A typed kept.
            const QString word =
                c.table == QLatin1String("SUBJECTS") ? QStringLiteral("patient") : QString::fromLatin1(c.what);
            EXPECT_TRUE(told.contains(QStringLiteral("Another station has changed this %1 meanwhile: %2 is now \"%3\". "
                                                     "What was typed is kept and was not saved")
                                          .arg(word, c.caption, theirs)))
                << told.toStdString();
            EXPECT_FALSE(told.contains(QLatin1String("update conflicts")) || told.contains(QLatin1String("deadlock")))
                << told.toStdString();
            if (c.shown) {
                EXPECT_EQ(c.shown(), typed);
            }
            // Saved again: stored.
            EXPECT_EQ(c.save(typed).toStdString(), "");
            EXPECT_TRUE(stored(c, key, c.field, typed));
        }
    }
    protocol.DeleteTempFiles();
    test.DeleteTempFiles();
    EXPECT_EQ(CheckDatabase(), "");
}

// Station A edits a patient's town on the patient screen while station B,
// a program of its own, changes his telephone and holds the change; A's
// save waits for B and writes the town onto what B stored. Afterwards A's
// screen shows the patient as stored: B's telephone as well as A's town.
TEST_F(SavingStationsTest, AfterAMergedSaveThePatientScreenShowsTheOtherStationsChange) {
    constexpr int kTown = 11;
    constexpr int kTelephone = 15;
    const QString folderB = StationFolder(7, QStringLiteral("w4rd-Seven"));
    const int32_t patient = NewPatient();
    {
        QSqlQuery name(a_->Database());
        ASSERT_TRUE(name.exec(
            QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = 'NAKAMURA', FIRST_NAME = 'YUKI' WHERE SUBJECT_NO = %1")
                .arg(patient)));
    }
    TSubjectsForm form(*a_);
    form.Prepare();
    ASSERT_TRUE(a_->Subjects().ReopenAt(patient));
    form.ModifyButtonPush();
    ASSERT_TRUE(form.DetailsShown());
    EXPECT_EQ(form.Field(kTelephone)->GetText(), QString());
    TOtherStation b(folderB, QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), patient,
                    QStringLiteral("TELEPHONE"), QStringLiteral("075 211 4400"), 1500);
    ASSERT_TRUE(b.Holding());
    form.Field(kTown)->SetText(QStringLiteral("KYOTO"));
    form.Field(kTown)->Change();
    QString told;
    AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &told}});
    EXPECT_TRUE(form.CloseDetails());
    ModalAnswerQueue::Instance().Drop();
    EXPECT_TRUE(b.Committed());
    EXPECT_EQ(told.toStdString(), "");
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE SUBJECT_NO = ? AND TOWN = 'KYOTO' AND "
                                   "TELEPHONE = '075 211 4400'"),
                    {patient}),
              1);
    EXPECT_EQ(form.Field(kTown)->GetText(), QStringLiteral("KYOTO"));
    EXPECT_EQ(form.Field(kTelephone)->GetText(), QStringLiteral("075 211 4400"));
}

// A save that meets another station's change of the same field names the
// field as the screen captions it, for every kind of record a screen saves:
// the patient's from the settings that caption the patient screen.
TEST_F(PatientLockTest, AClashNamesTheFieldAsTheScreenCaptionsIt) {
    const int32_t patient = NewPatient();
    const auto made = [&](const QString& procedure, const QVariantList& inputs) {
        return qint64(a_->ExecuteProcedure(procedure, inputs).at(0).toInt());
    };
    struct TCase {
        TDatabaseRow& row;
        qint64 key;
        const char* column;
        const char* caption;
    };
    const TCase cases[] = {
        {a_->Subjects().TASUBJECTS, patient, "TOWN", "Town"},
        {a_->Subjects().TASUBJECTS, patient, "REFERRING_DOCTOR", "Referring doctor"},
        {a_->Protocols().TAProtocol, protocol_, "DESCRIPTION", "Description"},
        {a_->Tests().TATest, SaveTest(patient), "COMMENT", "Comment"},
        {a_->Normals().TANORMALS, made(QStringLiteral("NEWNORMAL"), {0, 1}), "NAME", "Marker Name"},
        {a_->Diagnoses().TADIAGNOSIS,
         made(QStringLiteral("NEWDIAGNOSIS"), {0, 1, patient, QStringLiteral("H30.0"), QStringLiteral("DR ITO")}),
         "EXAMINING_DOCTOR", "Diagnosed By"},
        {a_->Reports().TAReport, made(QStringLiteral("NEWREPORT"), {0, 1, patient, QStringLiteral("DR ITO")}),
         "REPORTING_DOCTOR", "Reporter"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_GT(c.key, 0);
        ASSERT_TRUE(c.row.Open(c.key));
        c.row.Edit();
        c.row.SetFieldText(QLatin1String(c.column), QStringLiteral("A'S"));
        {
            QSqlQuery theirs(b_->Database());
            ASSERT_TRUE(theirs.exec(QStringLiteral("UPDATE %1 SET %2 = 'B''S' WHERE %3 = %4")
                                        .arg(c.row.Table(), QLatin1String(c.column), c.row.KeyColumn())
                                        .arg(c.key)));
        }
        const QString told = Refusal([&] { c.row.Post(); });
        EXPECT_TRUE(told.contains(QStringLiteral(" meanwhile: %1 is now \"B'S\". What was typed is kept")
                                      .arg(QLatin1String(c.caption))))
            << told.toStdString();
        c.row.Cancel();
    }
}

// The other station's value is shown in the clash message up to its 60th
// character as a reader counts characters, and never cut inside one: not
// inside a character outside the basic plane, nor between a letter and its
// mark; a value of 60 such characters is shown whole.
TEST_F(PatientLockTest, AClashShowsALongValueCutBetweenCharacters) {
    const int32_t patient = NewPatient();
    const QString a59(59, QLatin1Char('A'));
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString old = QString::fromUcs4(U"\U00020BB7");
    const struct {
        QString theirs;
        QString shown;
    } cases[] = {
        {a59 + face + QStringLiteral("BC"), a59 + face + QStringLiteral("...")},
        {a59 + QStringLiteral("e\u0301X"), a59 + QStringLiteral("e\u0301...")},
        {old.repeated(70), old.repeated(60) + QStringLiteral("...")},
        {face.repeated(60), face.repeated(60)},
    };
    TDatabaseRow& row = a_->Subjects().TASUBJECTS;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        ASSERT_TRUE(row.Open(patient));
        row.Edit();
        row.SetFieldText(QStringLiteral("COMMENT"), QStringLiteral("A'S"));
        {
            QSqlQuery theirs(b_->Database());
            ASSERT_TRUE(theirs.prepare(QStringLiteral("UPDATE SUBJECTS SET COMMENT = ? WHERE SUBJECT_NO = ?")));
            theirs.addBindValue(c.theirs);
            theirs.addBindValue(patient);
            ASSERT_TRUE(theirs.exec());
        }
        const QString told = Refusal([&] { row.Post(); });
        EXPECT_TRUE(
            told.contains(QStringLiteral(" is now \"") + c.shown + QStringLiteral("\". What was typed is kept")))
            << told.toStdString();
        row.Cancel();
    }
}

// The services hand a normal value out without its number, whether a
// test-method module matches a marker's normal values (FindMatchingNormal)
// or reads one by its number (ReadRecord): saved back through them, it is a
// normal value of its own, however another station changes the stored one
// meanwhile. Station B, a program of its own, changes the stored normal
// value and holds its change while A saves what it was handed with a field
// changed: B's change stays on the stored one, A's record is stored whole
// under a new number, and nobody is told anything.
TEST_F(SavingStationsTest, ANormalValueHandedOutByTheServicesIsSavedAsANewOne) {
    const QString folderB = StationFolder(7, QStringLiteral("w4rd-Seven"));
    const int32_t stored = a_->ExecuteProcedure(QStringLiteral("NEWNORMAL"), {0, 1}).at(0).toInt();
    {
        QSqlQuery group(a_->Database());
        ASSERT_TRUE(group.exec(QStringLiteral("UPDATE NORMALS SET METHOD_MODULE = 'VEPMETHOD', NAME = 'P100', "
                                              "SEX = 'B', TOTAL_NORMALS = 20, TIME_MEAN = 101 WHERE NORMAL_NO = %1")
                                   .arg(stored)));
        group.finish();
    }
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    for (const bool matched : {true, false}) {
        SCOPED_TRACE(matched ? "matched" : "read by its number");
        TNORMALRECORD normal;
        if (matched) {
            normal.SetString(TNORMALRECORD::MethodModule, QStringLiteral("VEPMETHOD"));
            normal.SetString(TNORMALRECORD::Name, QStringLiteral("P100"));
            normal.SaveToBuffer(buffer.get());
            ASSERT_EQ(a_->FindMatchingNormal(buffer.get()), 1);
        } else {
            ASSERT_EQ(a_->ReadRecord(QString::number(stored), RecordKindNormal, buffer.get()), 1);
        }
        normal.LoadFromBuffer(buffer.get());
        ASSERT_EQ(normal.GetInteger(TNORMALRECORD::TimeMean), 101);
        EXPECT_EQ(normal.GetInteger(TNORMALRECORD::RecordNumber), 0);
        const QString theirs = matched ? QStringLiteral("B'S FIRST") : QStringLiteral("B'S SECOND");
        const QString typed = matched ? QStringLiteral("A'S FIRST") : QStringLiteral("A'S SECOND");
        TOtherStation b(folderB, QStringLiteral("NORMALS"), QStringLiteral("NORMAL_NO"), stored,
                        QStringLiteral("COMMENT"), theirs, 1500);
        ASSERT_TRUE(b.Holding());
        normal.SetString(TNORMALRECORD::Comment, typed);
        normal.SaveToBuffer(buffer.get());
        int32_t saved = 0;
        EXPECT_EQ(BoxOf([&] { saved = a_->SaveRecord(buffer.get(), RecordKindNormal); }).toStdString(), "");
        EXPECT_TRUE(b.Committed());
        EXPECT_GT(saved, 0);
        EXPECT_NE(saved, stored);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NORMALS WHERE NORMAL_NO = ? AND COMMENT = ? AND "
                                       "NAME = 'P100' AND TIME_MEAN = 101"),
                        {stored, theirs}),
                  1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NORMALS WHERE NORMAL_NO = ? AND COMMENT = ? AND "
                                       "METHOD_MODULE = 'VEPMETHOD' AND NAME = 'P100' AND TOTAL_NORMALS = 20 AND "
                                       "TIME_MEAN = 101"),
                        {saved, typed}),
                  1);
        normal.DeleteTempFiles();
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NORMALS")), 3);
    EXPECT_EQ(CheckDatabase(), "");
}

namespace {

// A transfer file of site 5 about the patient: his record and his
// protocol, newer than the stored ones (another town), and `tests` new tests
// of him.
// The patient named, with his date of birth: the file's record of him is
// certainly he.
void Name(TSQLBASE& station, int32_t patient) {
    QSqlQuery query(station.Database());
    ASSERT_TRUE(query.prepare(QStringLiteral(
        "UPDATE SUBJECTS SET FAMILY_NAME = 'SATO', FIRST_NAME = 'KEN', DOB = DATE '1970-01-01' WHERE SUBJECT_NO = ?")));
    query.addBindValue(patient);
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
}

void WriteFileAbout(TSQLBASE& station, int32_t patient, int32_t protocol, int tests, const QString& path) {
    Name(station, patient);
    TSUBJECTRECORD him;
    ASSERT_TRUE(station.Subjects().OpenSubject(patient, false));
    ASSERT_TRUE(station.Subjects().CopyToRecord(him));
    him.SetString(TSUBJECTRECORD::Town, QStringLiteral("SAPPORO"));
    him.SetDateTime(TSUBJECTRECORD::LastUpdated, DateTimeFromQt(QDateTime::currentDateTime().addSecs(60)));
    TPROTOCOLRECORD steps;
    ASSERT_TRUE(station.Protocols().OpenProtocol(protocol, false));
    ASSERT_TRUE(station.Protocols().CopyToRecord(steps));
    steps.SetDateTime(TPROTOCOLRECORD::ModificationDate, DateTimeFromQt(QDateTime::currentDateTime().addSecs(60)));
    WriteTransferFile(path, 5, [&](TRECORDSTREAM& stream) {
        station.Subjects().WriteToStream(him, stream);
        station.Protocols().ExportRecord(steps, stream);
        for (int i = 1; i <= tests; ++i) {
            TTESTRECORD test;
            test.SetInteger(TPROTOCOLRECORD::RecordNumber, protocol);
            test.SetInteger(TTESTRECORD::TestRecordNumber, (5 << 20) + i);
            test.SetInteger(TTESTRECORD::SubjectRecordNumber, patient);
            const double at = DateTimeFromQt(QDateTime(QDate(2024, 3, i), QTime(9, 30)));
            test.SetDateTime(TTESTRECORD::TestDate, at);
            test.SetDateTime(TPROTOCOLRECORD::CreationDate, at);
            test.SetDateTime(TTESTRECORD::LastUpdated, at);
            test.SetString(TTESTRECORD::Comment, QStringLiteral("brought %1").arg(i));
            station.Tests().ExportRecord(test, stream);
        }
    });
}

}  // namespace

// Stations storing tests of a patient while another imports a file about
// him: the import waits for their saves as a save does, holds him and
// brings everything; every test a station reported stored is there.
TEST_F(SavingStationsTest, AnImportAboutAPatientWhoseTestsOtherStationsStore) {
    const int32_t patient = NewPatient();
    const QString file = server_.File(QStringLiteral("ABOUT.EXP"));
    WriteFileAbout(*a_, patient, protocol_, 3, file);
    for (const int site : {3, 4, 6}) Saver(site, patient, 60);
    Go();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}) >= 5; },
        60000));
    QString summary;
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(a_->ImportFromFile(file)) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Tests: 3 added, 0 under a new number"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Patients: 0 added, 0 under a new number, 1 updated")))
        << summary.toStdString();
    int saved = 0;
    for (const QString& said : Said()) {
        EXPECT_FALSE(said.contains(QLatin1String("box:"))) << said.toStdString();
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("saved: (\\d+)")).match(said);
        ASSERT_TRUE(count.hasMatch()) << said.toStdString();
        saved += count.captured(1).toInt();
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {patient}), saved + 3);
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE TEST_NO BETWEEN ? AND ?"), {5 << 20, (5 << 20) + 9}), 3);
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE SUBJECT_NO = ? AND TOWN = 'SAPPORO'"), {patient}), 1);
    EXPECT_EQ(CheckDatabase(), "");
}

// A save of another station that holds the patient past the wait: the
// import is refused naming him, and nothing of it is written.
TEST_F(PatientLockTest, AnImportHeldUpByAnotherStationsSaveNamesThePatient) {
    const int32_t patient = NewPatient();
    const QString file = server_.File(QStringLiteral("ABOUT.EXP"));
    WriteFileAbout(*a_, patient, protocol_, 2, file);
    THeldRow held(b_->ConnectionName(),
                  QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'held' WHERE SUBJECT_NO = %1").arg(patient), 4000);
    ASSERT_TRUE(held.Written());
    QString told;
    AnswerNextBox(QStringLiteral("Ok"), &told);
    EXPECT_FALSE(a_->ImportFromFile(file));
    EXPECT_FALSE(held.Done());
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("Another station is saving patient %1; try again\n").arg(RecordNumberText(patient))))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QLatin1String("nothing was imported"))) << told.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS")), 0);
}

// An import that has asked the operator something and is then held up by
// another station's save, which changes the record it holds meanwhile, does
// not begin afresh (it would ask again): it is refused naming the patient,
// nothing of it is written, and the question was asked once.
TEST_F(PatientLockTest, AnImportThatAskedSomethingDoesNotBeginAfreshAndAskAgain) {
    SetLockWaitLimit(2000);
    const int32_t older = NewPatient();
    const int32_t held = NewPatient();
    // The older record would change the town here: the operator is asked.
    {
        TDatabaseTransaction naming(a_->ConnectionName());
        WriteTown(*a_, older, QStringLiteral("KYOTO"));
        naming.Commit();
    }
    const QString file = server_.File(QStringLiteral("ASKED.EXP"));
    const double now = DateTimeFromQt(QDateTime::currentDateTime());
    WriteTransferFile(file, 5, [&](TRECORDSTREAM& stream) {
        // The first patient older than the one here (the operator is asked),
        // the second newer.
        for (const auto& [patient, hours] : {std::pair{older, -1}, std::pair{held, 1}}) {
            Name(*a_, patient);
            TSUBJECTRECORD him;
            ASSERT_TRUE(a_->Subjects().OpenSubject(patient, false));
            ASSERT_TRUE(a_->Subjects().CopyToRecord(him));
            him.SetString(TSUBJECTRECORD::Town, QStringLiteral("SAPPORO"));
            him.SetDateTime(TSUBJECTRECORD::LastUpdated, now + hours / 24.0);
            a_->Subjects().WriteToStream(him, stream);
        }
    });
    THeldRow b(b_->ConnectionName(),
               QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'held' WHERE SUBJECT_NO = %1").arg(held), 1000);
    ASSERT_TRUE(b.Written());
    QStringList boxes;
    int questions = 0;
    for (int i = 0; i < 4; ++i)
        WhenModal([&boxes, &questions](QWidget* box) {
            boxes << BoxText(box);
            bool no = false;
            for (TTouchBtn* button : box->findChildren<TTouchBtn*>())
                no = no || (button->isVisible() && button->GetCaption() == QLatin1String("No"));
            questions += no ? 1 : 0;
            PushButton(box, no ? QStringLiteral("No") : QStringLiteral("Ok"));
        });
    EXPECT_FALSE(a_->ImportFromFile(file));
    ModalAnswerQueue::Instance().Drop();
    EXPECT_TRUE(b.Done());
    EXPECT_EQ(questions, 1) << boxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith(
        QStringLiteral("Another station is saving patient %1; try again\n").arg(RecordNumberText(held))))
        << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(boxes.last().contains(QLatin1String("nothing was imported"))) << boxes.last().toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE TOWN = 'SAPPORO'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE SUBJECT_NO = ? AND COMMENT = 'held'"), {held}),
              1);
}

// Station B holds the patient a while and gives up (rolls back, as a save
// refused on its way does); station A, an isql session, waits for him in
// the engine itself and takes him the moment B gives up. Station C then
// waits for A to store a test and is told that another station is saving
// the patient; then A gives up too. A wait that runs out in a statement
// that would lock or write the row leaves an unreachable copy of it behind
// once the station it waited for rolls back: C's wait must not, and the
// database check finds nothing. (C starts once A holds him: whether A or a
// C already waiting is woken first when B gives up is the engine's choice,
// and a C that sees him free in that instant and then meets A ends its lock
// as the last resort, the case of the next test.)
TEST_F(PatientLockTest, AWaitForAStationThatThenGivesUpThePatientLeavesTheDatabaseWhole) {
    SetLockWaitLimit(1200);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const int32_t patient = NewPatient();
        QProcess a;
        a.setProcessEnvironment(env_);
        a.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray said;
        const auto tell = [&](const QString& statements, const QByteArray& done) {
            a.write(statements.toUtf8() + "SELECT '" + done + "' FROM RDB$DATABASE;\n");
            return QTest::qWaitFor([&] { return (said += a.readAll()).contains(done); }, 10000);
        };
        a.start(QStringLiteral("isql-fb"),
                {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("CLINIC"), QStringLiteral("-password"),
                 QStringLiteral("w4rd-Seven"),
                 QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(server_.File(QStringLiteral("SHARED.FDB")))});
        ASSERT_TRUE(a.waitForStarted());
        ASSERT_TRUE(tell(QString(), "A IS THERE"));
        {
            THeldRow b(b_->ConnectionName(),
                       QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'B' WHERE SUBJECT_NO = %1").arg(patient), 700,
                       false);
            ASSERT_TRUE(b.Written());
            a.write(QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'A' WHERE SUBJECT_NO = %1;\n").arg(patient).toUtf8());
            // A waits for B in the engine: its statement is running (a
            // loaded machine may take a while to get it there).
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return Count(QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                                                "MON$SQL_TEXT CONTAINING 'COMMENT = ''A'''")) == 1;
                },
                10000));
            ASSERT_FALSE(b.Done());
            // B gives up, and A takes him.
            ASSERT_TRUE(tell(QString(), "A HOLDS"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return b.Done(); }, 10000));
        }
        EXPECT_EQ(SaveTest(patient, true), 0);
        EXPECT_FALSE(said.contains("Statement failed")) << said.toStdString();
        ASSERT_EQ(shown_.size(), round);
        EXPECT_EQ(shown_.last(), QStringLiteral("Unable to save the Test record, ") + busy_);
        EXPECT_TRUE(tell(QStringLiteral("ROLLBACK;\n"), "A GAVE UP"));
        a.closeWriteChannel();
        EXPECT_TRUE(a.waitForFinished(10000));
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS")), 0);
    EXPECT_EQ(CheckDatabase(), "");
}

// Station B takes the patient in the instant between A's wait for him and
// A's lock, and keeps him (a long unit of work, an import's say) far past
// every bound. A's save does not wait for B to end: it is refused as any
// save held up, within its turns, and what B then commits is whole. (The
// lock ended so leaves an unreachable copy of the row that the database
// check warns of: the price of a bounded wait in this rare instant.)
TEST_F(PatientLockTest, ASaveDoesNotWaitUnboundedForAStationThatTookThePatientAsItsWaitEnded) {
    SetLockWaitLimit(300);
    const int32_t patient = NewPatient();
    std::optional<THeldRow> held;
    SetBeforeLockForTests([&] {
        held.emplace(b_->ConnectionName(),
                     QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'B' WHERE SUBJECT_NO = %1").arg(patient), 8000);
    });
    EXPECT_EQ(SaveTest(patient, true), 0);
    SetBeforeLockForTests(nullptr);
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(held->Written());
    EXPECT_FALSE(held->Done()) << "the save waited until the other station ended";
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_.last(), QStringLiteral("Unable to save the Test record, ") + busy_);
    held.reset();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE SUBJECT_NO = ? AND COMMENT = 'B'"), {patient}),
              1);
}
