// Saves the engine refuses, provoked for real on an embedded database
// through the data modules' saves and the patient, protocol and report
// screens: the operator is told in the system's words what went wrong (never
// the engine's), the engine's own text is in the program's log, and what was
// typed on a screen stays.
#include "screen_fixture.h"
#include "support/database_owner.h"

#include "database/column_widths.h"
#include "database/diagnosis_module.h"
#include "database/lock_wait.h"
#include "database/normals_module.h"
#include "database/report_form.h"
#include "touchkit/db_controls.h"
#include "touchkit/touch_edit.h"

#include <QCheckBox>
#include <QFile>
#include <QStackedWidget>

namespace {

// The program's log while a case runs.
QStringList* gLog = nullptr;

void KeepInLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (gLog) gLog->append(text);
}

// Words of the engine that the operator is never shown.
const char* const kEngineWords[] = {"violation", "SQLSTATE", "constraint", "arithmetic exception", "Statement failed",
                                    "truncation", "out of range", "shutdown", "exception", "deadlock"};

}  // namespace

class SaveRefusalTest;

// A save the engine refuses: the rules the database's owner gives the
// database first, the save (which answers what the operator was told), the
// operator's text and a piece of the engine's text that the log holds.
struct RefusalCase {
    const char* name;
    QStringList rules;
    QString (SaveRefusalTest::*save)();
    const char* told;
    const char* logged;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class SaveRefusalTest : public ScreensTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        if (HasFatalFailure()) return;
        if (!GetParam().rules.isEmpty()) {
            base_->SetConnected(false);
            RunAsOwner(Database(), GetParam().rules);
            Station("", "");
        }
        gLog = &log_;
        previous_ = qInstallMessageHandler(KeepInLog);
    }
    void TearDown() override {
        SetBeforeLockForTests({});
        qInstallMessageHandler(previous_);
        gLog = nullptr;
        ScreensTest::TearDown();
    }

    // The text of the box the save shows.
    template <class Save>
    static QString Told(Save save) {
        QString told;
        AnswerNextBox(QStringLiteral("Ok"), &told);
        save();
        ModalAnswerQueue::Instance().Drop();
        return told;
    }
    // On a screen: Yes to the question whether to save, then the box; the
    // page stays.
    template <class Close>
    static QString ToldOnScreen(Close close) {
        QString told;
        AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &told}});
        EXPECT_FALSE(close());
        ModalAnswerQueue::Instance().Drop();
        return told;
    }

public:
    // A unique hospital number: a second patient with the number of the
    // first is refused, and nothing of him stays.
    QString HospitalNumberTaken() {
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"HOSPITAL_CODE", "H-100"}});
        TSUBJECTRECORD record;
        record.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("BAKER"));
        record.SetString(TSUBJECTRECORD::HospitalCode, QStringLiteral("H-100"));
        const QString told = Told([&] { EXPECT_EQ(base_->Subjects().SaveSubject(record, true), 0); });
        EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 1);
        return told;
    }

    // A test's protocol removed by another station just as the test is
    // stored: the engine refuses the test for its protocol, and no test is
    // stored.
    QString ProtocolRemovedMeanwhile() {
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}});
        SetBeforeLockForTests([this] {
            Run(Other(Database()), QStringLiteral("DELETE FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {kSite + 1});
        });
        TTESTRECORD record;
        record.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 1);
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetInteger(TTESTRECORD::SubjectRecordNumber, kSite + 1);
        record.SetDateTime(TTESTRECORD::TestDate, 46100.25);
        record.SetString(TTESTRECORD::Technician, QStringLiteral("DR WHO"));
        const QString told = Told([&] { EXPECT_EQ(base_->Tests().SaveTest(record, true), 0); });
        EXPECT_EQ(Count(QStringLiteral("TESTS")), 0);
        return told;
    }

    // A comment that fits its column, which the database's rule lengthens
    // past it: the page keeps what was typed, the row in edit.
    QString CommentLengthenedByARule() {
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "JOHN"}, {"TOWN", "LEEDS"}});
        Subjects().Prepare();
        Subjects().ModifyButtonPush();
        EXPECT_TRUE(Subjects().DetailsShown());
        const QString comment(250, QLatin1Char('C'));
        Type(Subjects().Field(20), comment);
        const QString told = ToldOnScreen([&] { return Subjects().CloseDetails(); });
        EXPECT_TRUE(Subjects().DetailsShown());
        EXPECT_TRUE(Subjects().ModifiedBox->isChecked());
        EXPECT_TRUE(base_->Subjects().TASUBJECTS.Editing());
        EXPECT_EQ(Subjects().Field(20)->GetText(), comment);
        EXPECT_TRUE(Scalar(QStringLiteral("SELECT COMMENT FROM SUBJECTS")).isNull());
        return told;
    }

    // An amplitude the database's rule scales past what its column holds:
    // the stored normal keeps its value.
    QString AmplitudeScaledByARule() {
        TNORMALRECORD record;
        record.SetString(TNORMALRECORD::MethodModule, QStringLiteral("ERGTEST"));
        record.SetString(TNORMALRECORD::StimulatorModule, QStringLiteral("GLINTROVER"));
        record.SetString(TNORMALRECORD::Name, QStringLiteral("b-wave"));
        record.SetInteger(TNORMALRECORD::AmplitudeMean, 250000);
        const int32_t number = base_->Normals().SaveNormal(record, true);
        EXPECT_NE(number, 0);
        const QVariant stored = Scalar(QStringLiteral("SELECT AMP_MEAN FROM NORMALS"));
        record.SetInteger(TNORMALRECORD::AmplitudeMean, 3000000);
        const QString told = Told([&] { EXPECT_EQ(base_->Normals().SaveNormal(record, true), 0); });
        EXPECT_EQ(Scalar(QStringLiteral("SELECT AMP_MEAN FROM NORMALS")), stored);
        return told;
    }

    // A description a check of the database refuses: no protocol is stored.
    QString DescriptionRefusedByACheck() {
        TPROTOCOLRECORD record;
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("GLINTROVER"));
        record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("UNNAMED"));
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 4);
        QFile file(record.GetTempFile(kProtocolDataSlot));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PROTOCOL STEPS");
        file.close();
        const QString told = Told([&] { EXPECT_EQ(base_->Protocols().SaveProtocol(record, true), 0); });
        EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 0);
        return told;
    }

    // The station's connection closed (by another station, as a server's
    // administrator does) while a changed protocol is saved: the page keeps
    // what was typed.
    QString ConnectionClosedUnderTheSave() {
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "FLASH"},
                        {"TOTAL_CHANNELS", 5}});
        const QVariant station = Scalar(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        Protocols().Prepare(kSite + 1);
        EXPECT_TRUE(base_->Protocols().LocateProtocol(kSite + 1));
        Protocols().ModifyButtonPush();
        EXPECT_TRUE(Protocols().DetailsShown());
        Type(Protocols().DescriptionEdit, QStringLiteral("FLASH 2"));
        SetBeforeLockForTests([this, station] {
            RunAsOwner(Database(), {QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1")
                                        .arg(station.toLongLong())});
        });
        const QString told = ToldOnScreen([&] { return Protocols().CloseDetails(); });
        EXPECT_TRUE(Protocols().DetailsShown());
        EXPECT_TRUE(Protocols().ModifiedBox->isChecked());
        EXPECT_EQ(Protocols().DescriptionEdit->GetText(), QStringLiteral("FLASH 2"));
        QSqlQuery stored(Other(Database()));
        EXPECT_TRUE(stored.exec(QStringLiteral("SELECT DESCRIPTION FROM PROTOCOL")) && stored.next());
        EXPECT_EQ(stored.value(0).toString(), QStringLiteral("FLASH"));
        return told;
    }

    // A commit the database refuses (a rule it checks as each transaction
    // commits): the diagnosis is not stored.
    QString CommitRefused() {
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        TDIAGNOSISRECORD record;
        record.SetInteger(TDIAGNOSISRECORD::SubjectRecordNumber, kSite + 1);
        record.SetString(TDIAGNOSISRECORD::Coding, QStringLiteral("H46"));
        record.SetString(TDIAGNOSISRECORD::Doctor, QStringLiteral("DR REFUSED"));
        const QString told = Told([&] { EXPECT_EQ(base_->Diagnoses().SaveDiagnosis(record, true), 0); });
        QSqlQuery stored(Other(Database()));
        EXPECT_TRUE(stored.exec(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS")) && stored.next());
        EXPECT_EQ(stored.value(0).toInt(), 0);
        return told;
    }

    // The station's connection opened again (the widths of the columns are
    // read anew at the next save) and then closed by another station before
    // a report's document is saved on the report screen: the page keeps the
    // file chosen.
    QString ReportConnectionLost() {
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        const QVariant station = Scalar(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        TReportForm& form = ReportForm(*base_);
        form.ShowForPatient(kSite + 1);
        form.NewButtonPush();
        EXPECT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
        const QString file = folder_.File(QStringLiteral("LETTER.DOC"));
        folder_.Write(QStringLiteral("LETTER.DOC"), QByteArray("a letter to the referring doctor"));
        form.FileNameEdit->SetText(file);
        form.FileNameEdit->OnChange(form.FileNameEdit);
        ConnectionOpened(base_->ConnectionName());
        RunAsOwner(Database(), {QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1")
                                    .arg(station.toLongLong())});
        const QString told = ToldOnScreen([&] {
            form.DetailsCloseButtonPush();
            return form.Notebook->currentWidget() != form.DetailsPage;
        });
        EXPECT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
        EXPECT_EQ(form.FileNameEdit->GetText(), file);
        return told;
    }

protected:
    QStringList log_;
    QtMessageHandler previous_ = nullptr;
};

TEST_P(SaveRefusalTest, TheOperatorIsToldInTheSystemsWords) {
    const RefusalCase& c = GetParam();
    const QString told = (this->*c.save)();
    EXPECT_EQ(told.toStdString(), c.told);
    for (const char* word : kEngineWords)
        EXPECT_FALSE(told.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
    EXPECT_TRUE(log_.join(QLatin1Char('\n')).contains(QLatin1String(c.logged)))
        << c.logged << " not in the log:\n"
        << log_.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SaveRefusalTest,
    ::testing::Values(
        RefusalCase{"KeyTaken",
                    {QStringLiteral("ALTER TABLE SUBJECTS ADD CONSTRAINT UQ_HOSPITAL_CODE UNIQUE (HOSPITAL_CODE)")},
                    &SaveRefusalTest::HospitalNumberTaken,
                    "Unable to save the Subject record, Cannot save SUBJECTS: the database holds a record of the "
                    "same key already",
                    "UQ_HOSPITAL_CODE"},
        RefusalCase{"ReferenceGone",
                    {QStringLiteral("ALTER TABLE TESTS ADD CONSTRAINT FK_TESTS_PROTOCOL FOREIGN KEY (PROTOCOL_NO) "
                                    "REFERENCES PROTOCOL (PROTOCOL_NO)")},
                    &SaveRefusalTest::ProtocolRemovedMeanwhile,
                    "Error in creating a new Test record, Cannot save TESTS: a record it refers to is no longer in "
                    "the database",
                    "FK_TESTS_PROTOCOL"},
        RefusalCase{"TextLongerThanItsColumn",
                    {QStringLiteral("CREATE TRIGGER SUBJECTS_SIGNED FOR SUBJECTS BEFORE UPDATE AS BEGIN IF "
                                    "(NEW.COMMENT IS DISTINCT FROM OLD.COMMENT) THEN NEW.COMMENT = NEW.COMMENT || "
                                    "' (signed)'; END")},
                    &SaveRefusalTest::CommentLengthenedByARule,
                    "Cannot save SUBJECTS: the field COMMENT holds a value longer or larger than its column takes",
                    "string right truncation"},
        RefusalCase{"NumberOutOfRange",
                    {QStringLiteral("CREATE TRIGGER NORMALS_NANOVOLTS FOR NORMALS BEFORE UPDATE AS BEGIN IF "
                                    "(NEW.AMP_MEAN IS DISTINCT FROM OLD.AMP_MEAN) THEN NEW.AMP_MEAN = NEW.AMP_MEAN * "
                                    "1000; END")},
                    &SaveRefusalTest::AmplitudeScaledByARule,
                    "Unable to save the Normal record, Cannot save NORMALS: the field AMP_MEAN holds a value longer "
                    "or larger than its column takes",
                    "numeric value is out of range"},
        RefusalCase{"CheckOfTheDatabase",
                    {QStringLiteral("ALTER TABLE PROTOCOL ADD CONSTRAINT CK_PROTOCOL_NAMED CHECK (DESCRIPTION IS NULL "
                                    "OR DESCRIPTION <> 'UNNAMED')")},
                    &SaveRefusalTest::DescriptionRefusedByACheck,
                    "Unable to save the Protocol record, Cannot save PROTOCOL: the database refused the record "
                    "(error -297)",
                    "CK_PROTOCOL_NAMED"},
        RefusalCase{"ConnectionLost", {}, &SaveRefusalTest::ConnectionClosedUnderTheSave,
                    "Cannot save PROTOCOL: the connection to the database was lost", "connection shutdown"},
        RefusalCase{"CommitRefused",
                    {QStringLiteral("CREATE TRIGGER DIAGNOSIS_SIGNED ON TRANSACTION COMMIT AS BEGIN IF (EXISTS "
                                    "(SELECT 1 FROM DIAGNOSIS WHERE EXAMINING_DOCTOR = 'DR REFUSED')) THEN EXCEPTION "
                                    "TAMRIX_ERROR 'not signed'; END")},
                    &SaveRefusalTest::CommitRefused,
                    "Unable to save the Diagnosis record, Cannot save the changes: the database refused the record "
                    "(error -836)",
                    "not signed"},
        RefusalCase{"ReportConnectionLost", {}, &SaveRefusalTest::ReportConnectionLost,
                    "Cannot save REPORTS: the connection to the database was lost", "connection shutdown"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });
