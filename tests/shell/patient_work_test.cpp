// A clinic day end to end through the real main screen on an embedded
// database: Start, a new patient, a new protocol with its parameters set by
// the recording module, Run, the module saving the test through the
// database service, Old Tests and Load.
#include "shell_fixture.h"
#include "clinic_screens.h"

#include "core/database_records.h"
#include "core/dll_server.h"
#include "database/protocol_form.h"
#include "database/protocol_module.h"
#include "database/sql_base.h"
#include "database/subjects_form.h"
#include "database/subjects_module.h"
#include "database/test_form.h"
#include "database/tests_module.h"
#include "shell/background_form.h"
#include "touchkit/db_controls.h"

#include <QDir>
#include <QSqlQuery>

namespace {

// The recording module: its protocol dialog writes the protocol's steps,
// a new test is saved through the host, a review only looked at.
class RecordingMethod : public TDLLSERVERMETHOD {
public:
    // Each mode Execute was called with, in call order; the test expects 64 from Run and then 128
    // from Load.
    QList<int32_t> modes;
    // Each record as Execute received it, appended before mode 64 sets the subject, date and data
    // below.
    QList<TTESTRECORD> records;
    // The record number SaveRecord returned for the Run; it stays 0 until a mode 64 call saves,
    // and the record Load hands over is checked against it.
    int32_t savedTest = 0;
    // The protocol's parameters dialog: it reads the protocol from the transfer buffer, writes a
    // fixed step line into the protocol data temp file and writes the record back, which is why
    // PROTOCOL_DATA is not null once the details close.
    int32_t ShowDialog(int32_t, intptr_t pointer) override {
        auto* buffer = reinterpret_cast<TTRANSFERBUFFER*>(pointer);
        TPROTOCOLRECORD record;
        record.LoadFromBuffer(buffer);
        QFile file(record.GetTempFile(kProtocolDataSlot));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write("STEP 1: PATTERN 1 DEGREE");
        file.close();
        // Writing the record back into the same buffer is what lets the host see the data file
        // after the dialog returns 1.
        record.SaveToBuffer(buffer);
        return 1;
    }
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST&) override {
        modes << mode;
        TTESTRECORD record;
        record.LoadFromBuffer(reinterpret_cast<TTRANSFERBUFFER*>(pointer));
        records << record;
        // Mode 64 is a new test from Run: the record gets the current patient, a fixed test date
        // (the caption's last-recorded date comes from it) and 5000 bytes of test data, and is
        // then saved through the host.
        if (mode == 64) {
            record.SetInteger(TTESTRECORD::SubjectRecordNumber, CurrentSubject);
            record.SetDateTime(TTESTRECORD::TestDate, 46100.5);
            QFile data(record.GetTempFile(kTestDataSlot));
            if (data.open(QIODevice::WriteOnly)) data.write(QByteArray(5000, 'T'));
            data.close();
            savedTest = SaveRecord(record);
        }
        // Temp files go on every mode, after any save has read them.
        record.DeleteTempFiles();
        return 1;
    }
    // Set by the test once the patient exists; a Run before that would save the test under subject
    // 0.
    int32_t CurrentSubject = 0;
};

// The test default settings, with the glint rover's module section naming VEPERG as its method; if
// that exact section header with CRLF is absent, the settings stay unchanged.
QByteArray StationSettings() {
    QByteArray settings = TestDefaultSettings();
    settings.replace("[GLINTROVER MODULE]\r\n", "[GLINTROVER MODULE]\r\nTestMethod=VEPERG\r\n");
    return settings;
}

}  // namespace

class PatientWorkTest : public ShellTest {
protected:
    // Settings and database are in the folder before the VEPERG entry is registered, and every
    // call of that entry goes to method_.
    void SetUp() override {
        ShellTest::SetUp();
        folder_.Write(QStringLiteral("TAMRIX.INI"), StationSettings());
        ASSERT_TRUE(MakeStationDatabase(folder_.File(QStringLiteral("TAMRIX.FDB"))));
        RegisterModuleEntry(QStringLiteral("VEPERG"), [this](intptr_t u, int32_t c, intptr_t x, intptr_t y) {
            return method_.Dispatch(u, c, x, y);
        });
    }
    RecordingMethod method_;
};

TEST_F(PatientWorkTest, FromStartThroughARecordedTestToItsReview) {
    TBackgroundForm form;
    TSQLBASE& base = *form.Database();
    QStringList steps;
    int32_t patient = 0;
    TSubjectsForm* patientScreen = nullptr;

    // The station's new database holds nothing to back up: no backup
    // question, the patient screen at once.
    WalkClinicScreens(form, steps, {
        [&](TSubjectsForm& patients) {
            SaveGrab(&patients, QStringLiteral("work-patients-empty"));
            // New patient with the required names.
            patient = EnterNewPatient(patients, base);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt(), 1);
            // Must be set before Run so that the saved test's SUBJECT_NO matches the new patient.
            method_.CurrentSubject = patient;
            // Kept so that the protocol screen's step can check the patient screen's caption
            // before and after the Run.
            patientScreen = &patients;
        },
        [&](TProtocolForm& protocols) {
            protocols.NewButtonPush();
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM PROTOCOL")).toInt(), 1);
            TypeInto(protocols.DescriptionEdit, QStringLiteral("PATTERN VEP"));
            protocols.ParametersButtonPush();
            AnswerNextBox(QStringLiteral("Yes"));
            EXPECT_TRUE(protocols.CloseDetails());
            EXPECT_FALSE(DatabaseScalar(base, QStringLiteral("SELECT PROTOCOL_DATA FROM PROTOCOL")).isNull());
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT DESCRIPTION FROM PROTOCOL")).toString(),
                      QStringLiteral("PATTERN VEP"));
            SaveGrab(&protocols, QStringLiteral("work-protocols"));

            // Run: mode 64 with the protocol's fields; the module saves the
            // test, which the patient screen's caption (every screen's) counts
            // at once.
            ASSERT_NE(patientScreen, nullptr);
            // Before the Run the caption counts no tests.
            EXPECT_TRUE(patientScreen->windowTitle().endsWith(QStringLiteral("    [Total tests: 0]")))
                << patientScreen->windowTitle().toStdString();
            protocols.RunButtonPush();
            EXPECT_TRUE(
                patientScreen->windowTitle().endsWith(QStringLiteral("    [Total tests: 1, last recorded: 19-Mar-2026]")))
                << patientScreen->windowTitle().toStdString();
            // Both screens carry the same caption.
            EXPECT_EQ(protocols.windowTitle(), patientScreen->windowTitle());
            EXPECT_EQ(method_.modes, QList<int32_t>({64}));
            // Guarded so that a missing call fails through the modes check instead of reading an
            // empty list.
            if (!method_.records.isEmpty()) {
                const TTESTRECORD& run = method_.records.first();
                EXPECT_EQ(run.GetString(TPROTOCOLRECORD::Description), QStringLiteral("PATTERN VEP"));
                EXPECT_EQ(run.GetString(TPROTOCOLRECORD::MethodModule), QStringLiteral("VEPERG"));
                EXPECT_EQ(run.GetString(TTESTRECORD::Technician), QStringLiteral("Dr Brown"));
            }
            EXPECT_GT(method_.savedTest, 0);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT SUBJECT_NO FROM TESTS")).toInt(), patient);
        },
        [&](TTestForm& tests) {
            EXPECT_EQ(base.Tests().CountRows(), 1);
            SaveGrab(&tests, QStringLiteral("work-tests"));
            tests.LoadButtonPush();
            EXPECT_EQ(method_.modes, QList<int32_t>({64, 128}));
            // Only checked when Load added the second record; a missing call already fails the
            // modes check.
            if (method_.records.size() == 2) {
                EXPECT_EQ(method_.records.last().GetInteger(TTESTRECORD::TestRecordNumber), method_.savedTest);
            }
        },
    });
    // The three screens were each reached once, in this order.
    EXPECT_EQ(steps, QStringList({QStringLiteral("patients"), QStringLiteral("protocols"), QStringLiteral("tests")}));
    EXPECT_TRUE(base.IsConnected());
    form.close();
}
