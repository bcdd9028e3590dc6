// The database services as a test-method module reaches them: a recording
// module bound to VEPERG runs through the control center's RunTestMethod and
// calls back through the host command function with handle -2, the way the
// main screen relays it. Also the screens' openers, caption, code pictures
// and arrow auto-repeat.
#include "data_fixture.h"

#include "core/conversions.h"
#include "core/database_records.h"
#include "core/database_services.h"
#include "core/date_format.h"
#include "core/dll_server.h"
#include "core/host_text.h"
#include "core/module_registry.h"
#include "database/database_screens.h"
#include "database/protocol_module.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <functional>

namespace {

// Builds deterministic filler bytes so each stored file can be compared byte for byte: byte i is
// (i * seed) % 241 plus i / 1000, cut to a char. With seed 7, byte 2 is 14 and byte 2000 is 14000
// % 241 + 2 = 24. Different seeds give the protocol, test and report files different contents.
QByteArray Bytes(int size, int seed) {
    QByteArray data;
    for (int i = 0; i < size; ++i) data.append(char((i * seed) % 241 + i / 1000));
    return data;
}

void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    // ASSERT_TRUE in a void helper returns from Write only when the open fails, so the calling
    // test goes on and fails later on the missing bytes.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A test-method module that hands every execute to the test.
class RecordingMethod : public TDLLSERVERMETHOD {
public:
    QList<int32_t> modes;
    std::function<int32_t(int32_t mode, TTESTRECORD& record)> onExecute;
    // Records each mode in call order and rebuilds the record from the transfer buffer the pointer
    // addresses; with no onExecute set it answers 1.
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST&) override {
        modes << mode;
        TTESTRECORD record;
        record.LoadFromBuffer(reinterpret_cast<TTRANSFERBUFFER*>(pointer));
        return onExecute ? onExecute(mode, record) : 1;
    }
};

// Has no overrides; bound to GLINTROVER so that a run naming that stimulator finds a registered
// module.
class QuietStimulus : public TDLLSERVERSTIMULUS {};

// Screens that record what the control center asks of them.
class RecordingScreens : public TDatabaseScreens {
public:
    QStringList calls;
    // Each opener appends its arguments as text to calls and returns a fixed result: 1 for
    // subjects and protocols, 2 for the other screens, so the tests can see the control center
    // pass the screen's answer through.
    int ShowSubjects() override { return Log(QStringLiteral("subjects"), 1); }
    int ShowProtocols(int32_t s) override { return Log(QStringLiteral("protocols %1").arg(s), 1); }
    int ShowTests(int32_t s, int32_t p, bool h) override {
        return Log(QStringLiteral("tests %1 %2 %3").arg(s).arg(p).arg(h), 2);
    }
    int ShowReports(int32_t s) override { return Log(QStringLiteral("reports %1").arg(s), 2); }
    int ShowDiagnoses(int32_t s) override { return Log(QStringLiteral("diagnoses %1").arg(s), 2); }
    int ShowNormals(const QString& m, const QString& s) override { return Log(QStringLiteral("normals ") + m + s, 2); }
    // Adds one code, D9, so the caller can see that the list it passed in came back filled.
    void SelectDiagnoses(TMODULELIST& codes) override {
        calls << QStringLiteral("select");
        codes.Add(QStringLiteral("D9"));
    }
    void SetCaptions(const QString& caption) override { calls << QStringLiteral("caption ") + caption; }

private:
    // Appends the call text and hands back the result, so every opener stays one line.
    int Log(const QString& call, int result) {
        calls << call;
        return result;
    }
};

}  // namespace

class ServicesTest : public DataModuleTest {
protected:
    void SetUp() override {
        // The module entries are bound before the base fixture's SetUp runs.
        InstallModuleFramework();
        BindModuleEntry(QStringLiteral("VEPERG"), method_);
        BindModuleEntry(QStringLiteral("GLINTROVER"), stimulus_);
        DataModuleTest::SetUp();
        SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
        // The main screen's relay.
        registry_->SetDatabaseCallback(MakeDatabaseCallback(*base_));
        // ADAMS carries every field GetSubjectField is asked for in the recording test; BROWN has
        // names only and serves as the other patient.
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "JOHN"}, {"DOB", QDate(1980, 5, 1)},
                       {"HOSPITAL_CODE", "H1"}, {"NORMAL", 1}, {"SEX", "M"}, {"ETHNIC_ORIGIN", "OTHER"}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}, {"FIRST_NAME", "MARY"}});
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the base fixture first, then the bindings, the binder and
        // the open handlers, so no entry outlives the test.
        DataModuleTest::TearDown();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
    }
    // The record the protocol screen's Run hands over: protocol fields and
    // the protocol data file.
    TTESTRECORD RunRecord(const QString& method, const QString& stimulus) {
        // Protocol fields and the technician go onto one test record, and the protocol data file
        // is written into its temp-file slot. The caller must call DeleteTempFiles on the returned
        // record.
        TTESTRECORD record;
        record.SetString(TPROTOCOLRECORD::MethodModule, method);
        record.SetString(TPROTOCOLRECORD::StimulatorModule, stimulus);
        record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("PATTERN"));
        record.SetInteger(TPROTOCOLRECORD::CompatibilityNumber, 4242);
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 2);
        record.SetString(TTESTRECORD::Technician, QStringLiteral("DR NO"));
        Write(record.GetTempFile(kProtocolDataSlot), protocolData_);
        return record;
    }

    RecordingMethod method_;
    QuietStimulus stimulus_;
    // Three sizes and three seeds keep the files distinct, so reading one file back in another's
    // slot would fail the byte comparison.
    const QByteArray protocolData_ = Bytes(20000, 7);
    const QByteArray testData_ = Bytes(90000, 13);
    const QByteArray reportData_ = Bytes(7000, 3);
};

TEST_F(ServicesTest, ARecordingModuleStoresAndReadsItsRecordsThroughTheHost) {
    // The patient list stands at another patient than the one tested.
    base_->Subjects().Sort = {1, 0};
    base_->Subjects().BuildList(-1, 0, false, false, {}, {});
    ASSERT_TRUE(base_->Subjects().LocateSubject(kSite + 2));

    int32_t protocolNo = 0;
    int32_t testNo = 0;
    QStringList fields;
    method_.onExecute = [&](int32_t, TTESTRECORD& record) {
        // The protocol part first, as its own record with its file.
        TPROTOCOLRECORD protocol;
        // Copies fields 0 to 13 from the test record into a protocol record of its own, together
        // with the protocol data file, and saves it first. The test then saves the whole record
        // carrying the returned protocol number.
        for (int i = 0; i <= 13; ++i) protocol.SetString(i, record.GetString(i));
        protocol.SetTempFile(kProtocolDataSlot, record.GetTempFile(kProtocolDataSlot));
        protocolNo = method_.SaveRecord(protocol);
        // Then the whole test with the test and report files.
        record.SetInteger(TPROTOCOLRECORD::RecordNumber, protocolNo);
        record.SetInteger(TTESTRECORD::SubjectRecordNumber, kSite + 1);
        // 46100.5 is a date-time number; the compatible-test list must show it in the short date
        // format set in SetUp.
        record.SetDateTime(TTESTRECORD::TestDate, 46100.5);
        Write(record.GetTempFile(kTestDataSlot), testData_);
        Write(record.GetTempFile(kReportFileSlot), reportData_);
        testNo = method_.SaveRecord(record);
        // What the test screen and report ask for.
        TMODULELIST compatible;
        EXPECT_EQ(method_.GetCompatibleTests(compatible), 1);
        EXPECT_EQ(compatible.Objects(0), testNo);
        EXPECT_EQ(compatible.Strings(0), FormatShortDate(DateTimeToQt(46100.5).date()));
        // Asks for subject fields 0 to 8. The expected list below has, in order: the full name,
        // the birth date as DD/MM/YYYY, the hospital code, the normal flag, the ethnic origin, the
        // sex, the record number, the name surname first, and an empty text for field 8.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
            QString text;
            method_.GetSubjectField(i, text);
            fields << text;
        }
        return 1;
    };
    TTESTRECORD run = RunRecord(QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"));
    // Mode 64 reaches the module's Execute once, and RunTestMethod returns the 1 that the callback
    // returned.
    EXPECT_EQ(base_->RunTestMethod(run, kSite + 1, 64), 1);
    EXPECT_EQ(method_.modes, QList<int32_t>{64});
    ASSERT_GT(protocolNo, 0);
    ASSERT_GT(testNo, 0);
    EXPECT_EQ(fields, (QStringList{QStringLiteral("JOHN ADAMS"), QStringLiteral("01/05/1980"), QStringLiteral("H1"),
                                   QStringLiteral("1"), QStringLiteral("OTHER"), QStringLiteral("M"),
                                   QString::number(kSite + 1), QStringLiteral("ADAMS JOHN"), QString()}));
    // The patient list stayed where it was.
    EXPECT_EQ(base_->Subjects().GetSubjectNumber(), kSite + 2);

    // Read back by the module: byte-identical files.
    TTESTRECORD test;
    // The module reads by number given as text. The test record comes back with its own number,
    // the protocol's compatibility number and all three files.
    ASSERT_EQ(method_.ReadRecord(QString::number(testNo), test), 1);
    EXPECT_EQ(test.GetInteger(TTESTRECORD::TestRecordNumber), testNo);
    EXPECT_EQ(test.GetInteger(TPROTOCOLRECORD::CompatibilityNumber), 4242);
    EXPECT_EQ(FileBytes(test.GetTempFile(kTestDataSlot)), testData_);
    EXPECT_EQ(FileBytes(test.GetTempFile(kReportFileSlot)), reportData_);
    EXPECT_EQ(FileBytes(test.GetTempFile(kProtocolDataSlot)), protocolData_);
    TPROTOCOLRECORD protocol;
    ASSERT_EQ(method_.ReadRecord(QString::number(protocolNo), protocol), 1);
    EXPECT_EQ(protocol.GetString(TPROTOCOLRECORD::Description), QStringLiteral("PATTERN"));
    EXPECT_EQ(FileBytes(protocol.GetTempFile(kProtocolDataSlot)), protocolData_);
    TSUBJECTRECORD subject;
    // Reading patient kSite + 2 must not change CurrentTestSubject, which stays at the patient the
    // test was run for.
    ASSERT_EQ(method_.ReadRecord(QString::number(kSite + 2), subject), 1);
    EXPECT_EQ(subject.GetString(TSUBJECTRECORD::FamilyName), QStringLiteral("BROWN"));
    // Reading a protocol or a patient leaves the test patient alone.
    EXPECT_EQ(base_->CurrentTestSubject(), kSite + 1);

    // Reviewing the stored test: mode 128 with the record as the test
    // screen's Load reads it.
    TTESTRECORD stored;
    // Reads the test joined with its protocol, as the test screen's Load does. The run with mode
    // 128 must hand that record to the module and pass the module's 7 back unchanged.
    ASSERT_TRUE(base_->ReadTestWithProtocol(testNo, stored));
    method_.onExecute = [&](int32_t, TTESTRECORD& record) {
        EXPECT_EQ(record.GetInteger(TTESTRECORD::TestRecordNumber), testNo);
        EXPECT_EQ(FileBytes(record.GetTempFile(kTestDataSlot)), testData_);
        return 7;
    };
    EXPECT_EQ(base_->RunTestMethod(stored, stored.GetInteger(TTESTRECORD::SubjectRecordNumber), 128), 7);
    EXPECT_EQ(method_.modes, (QList<int32_t>{64, 128}));
    // Each record owns temp files on disk, and they are removed here by hand.
    for (TRECORDCLASS* r : std::initializer_list<TRECORDCLASS*>{&run, &test, &protocol, &stored}) r->DeleteTempFiles();
}

TEST_F(ServicesTest, AMissingModuleRunsNothing) {
    // Three cases: an unknown method, a known method with an unknown stimulator, and both names
    // empty.
    for (const auto& [methodName, stimulusName] :
         {std::pair{"NOSUCH", "GLINTROVER"}, std::pair{"VEPERG", "VSGPATTERN"}, std::pair{"", ""}}) {
        SCOPED_TRACE(methodName);
        TTESTRECORD record = RunRecord(QString::fromLatin1(methodName), QString::fromLatin1(stimulusName));
        QString text;
        AnswerNextBox(QStringLiteral("Ok"), &text);
        // A module that cannot be found yields 2 and one message box.
        EXPECT_EQ(base_->RunTestMethod(record, kSite + 1, 64), 2);
        // Picks the name the message should give: the stimulator when the method starts with V
        // (VEPERG), else the method. For the empty pair the first char is the terminator, so the
        // message reads "MODULE  is not enabled…" with two spaces.
        const QString missing = QString::fromLatin1(*methodName == 'V' ? stimulusName : methodName);
        EXPECT_EQ(text, QStringLiteral("MODULE ") + missing +
                            QStringLiteral(" is not enabled or registered with the current program"));
        record.DeleteTempFiles();
    }
    // Execute never ran in any of the three cases.
    EXPECT_TRUE(method_.modes.isEmpty());
}

TEST_F(ServicesTest, WhatTheServicesAnswerForBadOrForeignRequests) {
    AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"COMPATIBILITY_CODE", 5}});
    // Test 1 belongs to patient 2, so a test read can be seen to move the test patient to kSite +
    // 2.
    AddTest(1, 2, 1, At(Today()));
    THostText key;
    // The buffer is freed by FreeTransferBuffer when the test ends, on every path out.
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    // Reads a record through the host command path, with the number passed as host text and the
    // result placed in the shared buffer.
    auto read = [&](const QString& number, int32_t kind) {
        key.SetText(number);
        return GLOBALCommand(DatabaseServiceHandle, kind, DbReadRecord, key.Address(),
                             reinterpret_cast<intptr_t>(buffer.get()));
    };
    // Numbers that are none, or past 32 bits; unknown kinds; a normal that
    // is not there.
    for (const QString& bad : {QStringLiteral("abc"), QStringLiteral("99999999999"), QStringLiteral(""),
                               QString::number(kSite + 50)})
        EXPECT_EQ(read(bad, RecordKindTest), 0) << bad.toStdString();
    // After four refused reads the first slot is still 0, so a failed read writes nothing into the
    // buffer.
    EXPECT_EQ(buffer->Slot(0), 0);  // untouched
    // 9 is not a record kind and is refused. The normal read is refused because no normal with
    // that number exists.
    EXPECT_EQ(read(QString::number(kSite + 1), 9), 0);
    EXPECT_EQ(read(QString::number(kSite + 1), RecordKindNormal), 0);
    // A test read makes its patient the test patient.
    EXPECT_EQ(read(QString::number(kSite + 1), RecordKindTest), 1);
    EXPECT_EQ(base_->CurrentTestSubject(), kSite + 2);
    EXPECT_EQ(read(QString::number(kSite + 1), RecordKindSubject), 1);
    EXPECT_EQ(base_->CurrentTestSubject(), kSite + 2);
    THostText field;
    // Field 0 of the current test patient is the full name, so this read shows that the test read
    // above moved the test patient to BROWN.
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, 0, DbSubjectField, 0, field.Address()), 0);
    EXPECT_EQ(field.Text(), QStringLiteral("MARY BROWN"));

    // Saves: a patient record is never saved, a normal value is (as a new
    // single normal, which never matches); a record with fields missing
    // names a missing patient; extra fields are no trouble.
    TSUBJECTRECORD patient;
    patient.SaveToBuffer(buffer.get());
    // A patient record sent for saving is refused with 0.
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, RecordKindSubject, DbSaveRecord,
                            reinterpret_cast<intptr_t>(buffer.get()), 0),
              0);
    TNORMALRECORD normal;
    normal.SaveToBuffer(buffer.get());
    // An empty normal record is stored as a new normal and gets a nonzero number, which can be
    // read back.
    const int32_t normalNo = GLOBALCommand(DatabaseServiceHandle, RecordKindNormal, DbSaveRecord,
                                           reinterpret_cast<intptr_t>(buffer.get()), 0);
    EXPECT_NE(normalNo, 0);
    EXPECT_EQ(read(QString::number(normalNo), RecordKindNormal), 1);
    normal.SaveToBuffer(buffer.get());
    // A search for a matching normal finds none and returns 0, and the buffer keeps its Marker in
    // slot 0.
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, 0, DbMatchingNormal, 0, reinterpret_cast<intptr_t>(buffer.get())),
              0);
    EXPECT_EQ(buffer->Slot(0), TTRANSFERBUFFER::Marker);  // left as it came
    TMODULELIST few;
    // A list with one field, saved as a test, lacks the patient number. The save answers 0, and
    // the box names a missing patient.
    few.SetStrings({QStringLiteral("1")});
    few.SaveToBuffer(buffer.get());
    QString text;
    AnswerNextBox(QStringLiteral("Ok"), &text);
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, RecordKindTest, DbSaveRecord,
                            reinterpret_cast<intptr_t>(buffer.get()), 0),
              0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Subject record referenced by test"))) << text.toStdString();
    TTESTRECORD many;
    // Sixty fields are more than a test record uses. With valid protocol and patient numbers, test
    // number 0 and a date that does not parse, the save still succeeds, and TEST_DATE is stored as
    // NULL.
    for (int i = 0; i < 60; ++i) many.SetString(i, QStringLiteral("7"));
    many.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 1);
    many.SetInteger(TTESTRECORD::SubjectRecordNumber, kSite + 1);
    many.SetInteger(TTESTRECORD::TestRecordNumber, 0);
    many.SetString(TTESTRECORD::TestDate, QStringLiteral("not a date"));
    many.SaveToBuffer(buffer.get());
    const int32_t saved = GLOBALCommand(DatabaseServiceHandle, RecordKindTest, DbSaveRecord,
                                        reinterpret_cast<intptr_t>(buffer.get()), 0);
    EXPECT_GT(saved, 0);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT TEST_DATE FROM TESTS WHERE TEST_NO = ?"), {saved}).isNull());
    // Other service numbers answer 0.
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, 0, 6, 0, 0), 0);
}

TEST_F(ServicesTest, ScreensCaptionsAndTheirMissingSeam) {
    // Without the screens each opener says so and answers 2.
    QString text;
    // With no screens set, an opener shows the not-built text and answers 2.
    AnswerNextBox(QStringLiteral("Ok"), &text);
    EXPECT_EQ(base_->ShowProtocols(kSite + 1), 2);
    EXPECT_EQ(text, DatabasePartNotBuiltText());

    auto screens = std::make_unique<RecordingScreens>();
    RecordingScreens* seen = screens.get();
    // The base takes ownership of the screens. The raw pointer stays usable for the rest of the
    // test because the base keeps the object alive.
    base_->SetScreens(std::move(screens));
    EXPECT_EQ(base_->ShowSubjects(), 1);
    EXPECT_EQ(base_->ShowProtocols(5), 1);
    // The bool argument is formatted by arg as 1, which gives "tests 5 6 1".
    EXPECT_EQ(base_->ShowTests(5, 6, true), 2);
    EXPECT_EQ(base_->ShowReports(5), 2);
    EXPECT_EQ(base_->ShowDiagnoses(5), 2);
    EXPECT_EQ(base_->ShowNormals(QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER")), 2);
    TMODULELIST codes;
    base_->SelectDiagnoses(codes);
    EXPECT_EQ(codes.ToStringList(), QStringList{QStringLiteral("D9")});
    EXPECT_EQ(seen->calls, (QStringList{QStringLiteral("subjects"), QStringLiteral("protocols 5"),
                                        QStringLiteral("tests 5 6 1"), QStringLiteral("reports 5"),
                                        QStringLiteral("diagnoses 5"), QStringLiteral("normals VEPERGGLINTROVER"),
                                        QStringLiteral("select")}));

    // Every move of the patient list renews the five screens' caption.
    AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}});
    AddTest(1, 1, 1, At(QDate(2026, 3, 2)));
    AddTest(2, 1, 1, At(QDate(2026, 3, 17)));
    seen->calls.clear();
    base_->Subjects().Sort = {1, 0};
    base_->Subjects().BuildList(-1, 0, false, false, {}, {});
    // From ADAMS, Next moves to BROWN, who has no tests. Prior moves back to ADAMS, whose caption
    // shows the later of his two test dates. The caption is the name, four spaces, then the
    // bracketed totals.
    base_->Subjects().TASUBJECTSGRID.Next();
    EXPECT_EQ(seen->calls.last(), QStringLiteral("caption MARY BROWN    [Total tests: 0]"));
    base_->Subjects().TASUBJECTSGRID.Prior();
    EXPECT_EQ(seen->calls.last(), QStringLiteral("caption JOHN ADAMS    [Total tests: 2, last recorded: 17-Mar-2026]"));
    EXPECT_EQ(base_->SubjectCaption(), QStringLiteral("JOHN ADAMS    [Total tests: 2, last recorded: 17-Mar-2026]"));
    EXPECT_TRUE(base_->HasSubjects());
    // A filter that matches nobody empties the list. The caption then has an empty name and 0
    // tests, and HasSubjects turns false.
    base_->Subjects().BuildList(-1, 0, false, false, QStringLiteral("NOBODY"), {});
    EXPECT_EQ(seen->calls.last(), QStringLiteral("caption     [Total tests: 0]"));
    EXPECT_FALSE(base_->HasSubjects());
}

TEST_F(ServicesTest, PriorAndNextRepeatWhileHeld) {
    TTouchBtn button(QStringLiteral("Next"));
    int pushes = 0;
    button.OnPush = [&pushes](QObject*) { ++pushes; };
    // At a 50 ms interval, 12 ticks are 600 ms.
    EXPECT_EQ(base_->Timer->interval(), 50);
    EXPECT_FALSE(base_->Timer->isActive());
    base_->StartRepeat(&button);
    EXPECT_TRUE(base_->Timer->isActive());
    QList<int> pushesAfterTick;
    // OnTimer is called directly instead of waiting on the timer, so the tick count is exact.
    for (int tick = 1; tick <= 16; ++tick) {
        base_->OnTimer();
        pushesAfterTick << pushes;
    }
    // The first repeat on the 12th tick (600 ms), then every second tick.
    EXPECT_EQ(pushesAfterTick, (QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3}));
    EXPECT_EQ(base_->RepeatCount(), 4);
    base_->StopRepeat();
    EXPECT_FALSE(base_->Timer->isActive());
    // A new press starts again from the beginning.
    base_->StartRepeat(&button);
    for (int tick = 0; tick < 11; ++tick) base_->OnTimer();
    EXPECT_EQ(pushes, 3);
    base_->StopRepeat();
}

TEST_F(ServicesTest, CodePicturesAreDrawnInTheMiddleOfTheirCell) {
    QPixmap picture(4, 4);
    for (const char* code : {"M", "F", "B", "0", "1"}) {
        // Every code loads with true. The five known codes give a picture with an alpha channel;
        // the codes in the next loop leave the picture null.
        EXPECT_TRUE(base_->LoadCodePicture(QString::fromLatin1(code), picture)) << code;
        EXPECT_FALSE(picture.isNull()) << code;
        EXPECT_TRUE(picture.hasAlphaChannel()) << code;
    }
    for (const char* code : {"", "X", "MALE"}) {
        EXPECT_TRUE(base_->LoadCodePicture(QString::fromLatin1(code), picture)) << code;
        EXPECT_TRUE(picture.isNull()) << code;
    }
    QImage cell(60, 30, QImage::Format_ARGB32);
    cell.fill(Qt::white);
    {
        QPainter painter(&cell);
        // The first call draws code index 1 in the 60 by 30 cell. The second call passes index -1.
        base_->DrawCodeCell(painter, {QStringLiteral("M"), QStringLiteral("1")}, 0, 0, QRect(0, 0, 60, 30), 1, 0);
        base_->DrawCodeCell(painter, {QStringLiteral("M")}, 0, 0, QRect(0, 0, 60, 30), -1, 0);
    }
    // The tick's green lies in the middle, nothing at the edges.
    int green = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const QColor c = cell.pixelColor(x, y);
            // Counts pixels that are mainly green: green above 120 and red below 100.
            if (c.green() > 120 && c.red() < 100) {
                ++green;
                // The allowed box is a 16 by 16 square centred in the cell: (60 − 16) / 2 = 22
                // across and (30 − 16) / 2 = 7 down.
                EXPECT_TRUE(x >= 22 && x < 38 && y >= 7 && y < 23) << x << "," << y;
            }
        }
    EXPECT_GT(green, 10);

    // The five pictures side by side, for a look (TAMRIX_GRAB_DIR).
    const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    // Runs only when the environment variable is set. It draws code i in the 40-pixel cell at x =
    // i * 40 and saves the 200 by 30 strip, scaled three times to 600 by 90.
    if (!dir.isEmpty()) {
        const QStringList codes{QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("B"), QStringLiteral("0"),
                                QStringLiteral("1")};
        QImage strip(5 * 40, 30, QImage::Format_ARGB32);
        strip.fill(Qt::white);
        QPainter painter(&strip);
        for (int i = 0; i < codes.size(); ++i) base_->DrawCodeCell(painter, codes, 0, 0, QRect(i * 40, 0, 40, 30), i, 0);
        painter.end();
        // mkpath creates the folder first if it does not exist.
        QDir().mkpath(dir);
        strip.scaled(strip.size() * 3).save(QDir(dir).filePath(QStringLiteral("code_pictures.png")));
    }
}
