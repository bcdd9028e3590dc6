// Normal values through the real patient database: the module runs from the
// control center on an embedded database made from EMPTY.DAT. The age in
// days that reaches them (the date of birth comes from the database service
// in its short date form, the markers are matched against stored normals by
// age, and a normal subject's markers are stored with their age), and a test
// stored as a normal one only with its normal values.

#include "screen_fixture.h"
#include "support/database_owner.h"

#include "core/database_services.h"
#include "core/date_format.h"
#include "core/program_folder.h"
#include "database/normals_form.h"
#include "database/sql_base.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr int32_t kPatient = 1048577;
constexpr int32_t kProtocol = 1048578;
// Born 02-Feb-1990, tested 14-Dec-2026 at noon: 13464 days old.
constexpr int32_t kAgeDays = 13464;
const QDate kBorn(1990, 2, 2);
constexpr double kTestDay = 46370.5;

class NormalsAgeTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SetNowSource([] { return kTestDay; });
        SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
        const QString database = folder.File(QStringLiteral("TAMRIX.FDB"));
        ASSERT_TRUE(QFile::copy(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")), database));
        QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        folder.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n");
        QFile::setPermissions(folder.File(QStringLiteral("TXLOCAL.INI")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        registry->Reload();
        base = std::make_unique<TSQLBASE>(*registry);
        base->SetConnected(true);
        ASSERT_TRUE(base->IsConnected());
        registry->SetDatabaseCallback(MakeDatabaseCallback(*base));
    }
    void TearDown() override {
        if (registry) registry->SetDatabaseCallback({});
        base.reset();
        ScreenTest::TearDown();
    }

    void Insert(const QString& table, const QVariantMap& values) {
        QStringList marks;
        for (qsizetype i = 0; i < values.size(); ++i) marks << QStringLiteral("?");
        QSqlQuery query(base->Database());
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, values.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(',')))));
        for (const QVariant& v : values) query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    QVariantList Column(const QString& sql) {
        QSqlQuery query(base->Database());
        QVariantList values;
        if (!query.exec(sql)) return values;
        while (query.next()) values << query.value(0);
        return values;
    }

    // A normal value of the P50 marker for the ages from `age` on, `range`
    // days long, stored through the database service.
    void StoreNormal(int32_t age, int32_t range, int32_t timeMean) {
        TNORMALRECORD normal;
        normal.SetString(TNORMALRECORD::Name, QStringLiteral("P50"));
        normal.SetString(TNORMALRECORD::MethodModule, QStringLiteral("VEPERG"));
        normal.SetString(TNORMALRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        normal.SetString(TNORMALRECORD::StimulusModuleData, QStringLiteral("EXTOUTTRIG:1"));
        normal.SetInteger(TNORMALRECORD::Age, age);
        normal.SetInteger(TNORMALRECORD::AgeRange, range);
        normal.SetInteger(TNORMALRECORD::TotalInAverage, 12);
        normal.SetInteger(TNORMALRECORD::TimeMean, timeMean);
        normal.SetInteger(TNORMALRECORD::TimeDeviation, 400);
        normal.SetInteger(TNORMALRECORD::AmplitudeMean, 1200);
        normal.SetInteger(TNORMALRECORD::AmplitudeDeviation, 300);
        TTRANSFERBUFFER* buffer = AllocTransferBuffer();
        normal.SaveToBuffer(buffer);
        EXPECT_GT(base->SaveRecord(buffer, 3), 0);
        FreeTransferBuffer(buffer);
    }

    void Exec(const QString& sql) {
        QSqlQuery query(base->Database());
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }

    // Statements of the database's owner, on a connection of its own while
    // the control center's is closed (objects in use cannot be altered).
    void Define(const QStringList& statements) {
        const QSqlDatabase main = base->Database();
        base->SetConnected(false);
        RunAsOwner(main.databaseName(), statements, main.password(), main.connectOptions());
        base->SetConnected(true);
        ASSERT_TRUE(base->IsConnected());
    }

    // A new test of the patient on the record's protocol, run by the module
    // from the control center: once its screen shows, `before` looks at it,
    // Run records the protocol's trials and `after` ends the showing. True
    // when the recording ran to its end.
    bool Record(const std::function<void(TVEPForm&, TTESTCLASS&)>& before,
                const std::function<void(TVEPForm&, TTESTCLASS&)>& after) {
        bool ran = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            TVEPForm* screen = TestMethodModule().Screen();
            if (!screen || !screen->isVisible() || QApplication::activeModalWidget() != screen) return;
            timer.stop();
            TTESTCLASS* test = Test();
            if (before) before(*screen, *test);
            Tap(screen->RunButton);
            ran = WaitFor([&] { return test->RunState == 2; }) && WaitFor([&] { return test->RunState == 0; });
            after(*screen, *test);
        });
        timer.start();
        base->RunTestMethod(record, kPatient, 64);
        return ran;
    }

    void InsertNormalSubjectAndProtocol() {
        Insert(QStringLiteral("SUBJECTS"), {{QStringLiteral("SUBJECT_NO"), kPatient},
                                            {QStringLiteral("FAMILY_NAME"), QStringLiteral("LINDQVIST")},
                                            {QStringLiteral("FIRST_NAME"), QStringLiteral("MAJA")},
                                            {QStringLiteral("DOB"), kBorn},
                                            {QStringLiteral("SEX"), QStringLiteral("F")},
                                            {QStringLiteral("NORMAL"), 1},
                                            {QStringLiteral("DELETED"), 0}});
        Insert(QStringLiteral("PROTOCOL"), {{QStringLiteral("PROTOCOL_NO"), kProtocol},
                                            {QStringLiteral("DESCRIPTION"), QStringLiteral("Flash ERG")},
                                            {QStringLiteral("METHOD_MODULE"), QStringLiteral("VEPERG")},
                                            {QStringLiteral("STIMULUS_MODULE"), QStringLiteral("EXTOUTTRIG")},
                                            {QStringLiteral("PROTOCOL_FLAGS"), 0},
                                            {QStringLiteral("DELETED"), 0}});
    }

    std::unique_ptr<TSQLBASE> base;
};

}  // namespace

TEST_F(NormalsAgeTest, TheAgeOnTheTestDayReachesMatchingAndTheStoredNormals) {
    InsertNormalSubjectAndProtocol();
    // The older normal comes first when no age is asked for.
    StoreNormal(0, 5000, 1111);
    StoreNormal(12000, 3000, 2222);
    WriteProtocol(1, 3, [](TTESTCLASS& test) {
        test.SetFlag(tfNormalsEnabled, true);
        test.SetFlag(tfNormalsUseAge, true);
    });
    record.SetInteger(TPROTOCOLRECORD::RecordNumber, kProtocol);
    SetMessageHandler([this](const QString&, const QString& text, int flags) {
        messages << QStringLiteral("%1 (%2)").arg(text).arg(flags);
        return text.startsWith(QStringLiteral("Do you want to mark the test as a NORMAL")) ? 6 : 1;
    });

    QString dateOfBirth, stimulus;
    int32_t matchedTime = 0;
    const bool ran = Record(
        [&](TVEPForm&, TTESTCLASS& test) {
            dateOfBirth = Module().Context().Host().SubjectField(1);
            stimulus = test.GetStep(0)->StimulusSettings;
            matchedTime = test.GetStep(0)->GetMarker(0)->NormalLimit(2, TMARKCLASS::TimeMean);
        },
        [](TVEPForm& screen, TTESTCLASS&) {
            WhenModal([](QWidget* box) {
                if (auto* save = qobject_cast<TVEPSaveForm*>(box)) save->done(6);
                else PushButton(box, QStringLiteral("Yes"));
            });
            Tap(screen.ExitButton);
        });

    EXPECT_EQ(dateOfBirth, QStringLiteral("02/02/1990"));  // the service's short date form
    EXPECT_EQ(stimulus, QStringLiteral("EXTOUTTRIG:1"));
    // Matched with the age: the normal of the patient's age, not the first one.
    EXPECT_EQ(matchedTime, 2222);
    ASSERT_TRUE(ran);
    EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM TESTS")).value(0).toInt(), 1);
    // The saved normal values: one per placed P50 of each result, each of
    // the patient's age on the test day.
    const QVariantList ages = Column(QStringLiteral("SELECT AGE FROM NORMALS WHERE TEST_NO > 0"));
    ASSERT_FALSE(ages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    for (const QVariant& age : ages) EXPECT_EQ(age.toInt(), kAgeDays);
}

// A test is stored as a normal one only with its normal values: a normal
// subject's test marked as NORMAL whose save the database refuses, saved
// again with the NORMAL question answered No, is stored as no normal test
// and without normal values; answered Yes, as a normal one with them.
TEST_F(NormalsAgeTest, ATestIsStoredAsNormalOnlyWithItsNormalValues) {
    InsertNormalSubjectAndProtocol();
    // The database refuses every new test while REFUSE_TESTS has a row.
    Define({QStringLiteral("CREATE TABLE REFUSE_TESTS (N INTEGER)"),
            QStringLiteral("CREATE EXCEPTION TEST_REFUSED 'the database refused the test'"),
            QStringLiteral("CREATE TRIGGER REFUSE_TEST FOR TESTS BEFORE INSERT AS BEGIN "
                           "IF (EXISTS (SELECT 1 FROM REFUSE_TESTS)) THEN EXCEPTION TEST_REFUSED; END"),
            QStringLiteral("GRANT ALL ON REFUSE_TESTS TO PUBLIC"),
            QStringLiteral("GRANT SELECT ON REFUSE_TESTS TO TRIGGER REFUSE_TEST"),
            QStringLiteral("GRANT USAGE ON EXCEPTION TEST_REFUSED TO PUBLIC")});
    WriteProtocol(1, 3);
    record.SetInteger(TPROTOCOLRECORD::RecordNumber, kProtocol);

    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "marked again" : "not marked again");
        Exec(QStringLiteral("DELETE FROM NORMALS"));
        Exec(QStringLiteral("DELETE FROM TESTS"));
        Exec(QStringLiteral("INSERT INTO REFUSE_TESTS VALUES (1)"));
        // The first NORMAL question is answered Yes, the second as the case
        // asks.
        int asked = 0;
        QStringList said;
        SetMessageHandler([&](const QString&, const QString& text, int) {
            said << text;
            if (!text.startsWith(QStringLiteral("Do you want to mark the test as a NORMAL"))) return 1;
            return ++asked == 1 || again ? 6 : 7;
        });
        bool refused = false;
        QString refusal;
        const bool ran = Record({}, [&](TVEPForm& screen, TTESTCLASS&) {
            const auto yes = [](QWidget* box) {
                if (auto* save = qobject_cast<TVEPSaveForm*>(box)) save->done(6);
            };
            // Refused, as the database says: the screen stays with its test.
            WhenModal(yes);
            AnswerNextBox(QStringLiteral("Ok"), &refusal);
            Tap(screen.ExitButton);
            refused = TestMethodModule().Screen() == &screen && screen.isVisible();
            Exec(QStringLiteral("DELETE FROM REFUSE_TESTS"));
            WhenModal(yes);
            Tap(screen.ExitButton);
        });

        ASSERT_TRUE(ran);
        EXPECT_TRUE(refused) << said.join(QLatin1Char('\n')).toStdString();
        // Told in the system's words, not in those of the database's rule.
        EXPECT_EQ(refusal.toStdString(),
                  "Error in creating a new Test record, Cannot save TESTS: the database refused the record (error "
                  "-836)");
        EXPECT_EQ(asked, 2);
        const QVariantList normal = Column(QStringLiteral("SELECT NORMAL FROM TESTS"));
        ASSERT_EQ(normal.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        const int values = Column(QStringLiteral("SELECT COUNT(*) FROM NORMALS WHERE TEST_NO > 0")).value(0).toInt();
        EXPECT_EQ(normal[0].toInt(), again ? 1 : 0);
        if (again)
            EXPECT_GT(values, 0);
        else
            EXPECT_EQ(values, 0);
    }
}

// A normal value entered on its screen, for the protocol's stimulator with
// its step's parameters, is found by a new run, or the marker table says in
// words why not: a group normal left at "Total Normals" 1 (the screen said
// so as it was entered), the normals turned off for the protocol. With
// "Total Normals" 10 the limits show and the table says nothing more.
TEST_F(NormalsAgeTest, ANormalEnteredOnItsScreenIsFoundOrTheMarkerTableSaysWhy) {
    InsertNormalSubjectAndProtocol();
    const auto type = [](TTouchEdit* field, const QString& text) {
        field->SetText(text);
        field->Change();
    };
    // Protocols > Normals > New: P50 for the stimulator, its parameters
    // those of the protocol's step (set in the stimulator's dialog).
    stimulus.dialogAnswer = 1;
    stimulus.dialogEdit = [](TMODULELIST& settings) {
        settings.Clear();
        settings.Add(QStringLiteral("1"));
    };
    QString noteAsEntered;
    {
        TNormalsForm normals(*base);
        normals.Prepare(QStringLiteral("VEPERG"), QStringLiteral("EXTOUTTRIG"));
        normals.NewButtonPush();
        ASSERT_EQ(normals.Notebook->currentWidget(), normals.DetailsPage);
        type(normals.MarkerNameEdit, QStringLiteral("P50"));
        normals.StimulusButtonPush();
        normals.AverageRadio->SetDown(true);
        normals.AverageRadio->OnPush(normals.AverageRadio);
        type(normals.TimeEdit, QStringLiteral("50"));
        type(normals.TimeDeviationEdit, QStringLiteral("10"));
        type(normals.AmplitudeEdit, QStringLiteral("1"));
        type(normals.AmpDeviationEdit, QStringLiteral("0.5"));
        noteAsEntered = normals.UseNoteLabel->text();
        AnswerNextBox(QStringLiteral("Yes"));
        normals.CloseButtonPush();
    }
    EXPECT_TRUE(noteAsEntered.contains(QLatin1String("with \"Total Normals\" 1 it is a single normal")))
        << noteAsEntered.toStdString();
    ASSERT_EQ(Column(QStringLiteral("SELECT STIMULUS_DATA FROM NORMALS")), QVariantList{QStringLiteral("EXTOUTTRIG:1")});
    record.SetInteger(TPROTOCOLRECORD::RecordNumber, kProtocol);

    // A run of the protocol; what its marker table shows once stopped.
    struct Shown {
        bool found = false;
        QString note;
        QStringList cells;
        QString status;
        bool tableShown = false;
    };
    const auto run = [&](bool normalsOn, bool table = false) {
        WriteProtocol(1, 3, [normalsOn, table](TTESTCLASS& test) {
            test.SetFlag(tfNormalsEnabled, normalsOn);
            test.SetFlag(tfDisplayTable, table);
        });
        Shown shown;
        const bool ran = Record({}, [&](TVEPForm& screen, TTESTCLASS& test) {
            shown.found = test.GetStep(0)->GetMarker(0)->GetFlag(mfNormalsFound);
            TCELLTable* table = screen.Table();
            WaitFor([&] { return table->RowCount() > 1 && !table->GetCell(0, 1).isEmpty(); }, 5000);
            WaitFor([&] { return !table->Note().isEmpty() || shown.found; }, 2000);
            shown.note = table->Note();
            for (int c = 0; c < table->ColCount(); ++c) shown.cells << table->GetCell(c, 1);
            // The protocol keeps the table hidden: the status says it.
            shown.tableShown = table->isVisible();
            shown.status = screen.StatusMessagepanel->GetCaption();
            SaveGrab(&screen, normalsOn ? QStringLiteral("normals-table-on") : QStringLiteral("normals-table-off"));
            // Left without saving.
            WhenModal([](QWidget* box) {
                if (auto* save = qobject_cast<TVEPSaveForm*>(box)) save->done(7);
                else PushButton(box, QStringLiteral("Yes"));
            });
            Tap(screen.ExitButton);
        });
        EXPECT_TRUE(ran);
        return shown;
    };

    // A run after a failure would meet its screen closed by the failure's
    // clean-up: the test ends at the first failure instead.
    ASSERT_FALSE(HasFailure());
    const Shown ofOne = run(true);
    EXPECT_FALSE(ofOne.found);
    EXPECT_EQ(ofOne.note.toStdString(),
              "No normal limits for P50: only single normals of it are stored (Total Normals 1); the limits come "
              "from a group normal (Total Normals above 1).");
    EXPECT_EQ(ofOne.cells.value(4), QString());
    EXPECT_FALSE(ofOne.tableShown);
    EXPECT_EQ(ofOne.status, ofOne.note);

    ASSERT_FALSE(HasFailure());
    // Modify: stored as a single normal, it opens as one ("Group Normal"
    // off) and says so; "Enabled" again, "Total Normals" 10.
    {
        TNormalsForm normals(*base);
        normals.Prepare(QStringLiteral("VEPERG"), QStringLiteral("EXTOUTTRIG"));
        normals.ModifyButtonPush();
        ASSERT_EQ(normals.Notebook->currentWidget(), normals.DetailsPage);
        EXPECT_FALSE(normals.AverageRadio->GetDown());
        EXPECT_TRUE(normals.UseNoteLabel->text().contains(QLatin1String("it is a single normal")));
        normals.AverageRadio->SetDown(true);
        normals.AverageRadio->OnPush(normals.AverageRadio);
        type(normals.TotalNormalsEdit, QStringLiteral("10"));
        EXPECT_EQ(normals.UseNoteLabel->text(), QString());
        AnswerNextBox(QStringLiteral("Yes"));
        normals.CloseButtonPush();
    }
    ASSERT_FALSE(HasFailure());
    const Shown group = run(true);
    EXPECT_TRUE(group.found);
    EXPECT_EQ(group.note, QString());
    EXPECT_EQ(group.cells.value(4), QStringLiteral("50±10"));
    EXPECT_EQ(group.status, QStringLiteral("Ready To Run Step"));

    // The normals off for the protocol: no limits, and the table says why;
    // with the table shown, it alone.
    ASSERT_FALSE(HasFailure());
    const Shown off = run(false);
    ASSERT_FALSE(HasFailure());
    const Shown offInTable = run(false, true);
    EXPECT_TRUE(offInTable.tableShown);
    EXPECT_EQ(offInTable.note, off.note);
    EXPECT_EQ(offInTable.status, QStringLiteral("Ready To Run Step"));
    EXPECT_FALSE(off.found);
    EXPECT_EQ(off.note.toStdString(),
              "No normal limits for P50: normal values are off for this protocol (Normals, Enabled among its "
              "parameters).");
    EXPECT_EQ(off.status, off.note);
    EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM TESTS")).value(0).toInt(), 0);
}
