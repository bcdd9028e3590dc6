// A clinic day end to end through the real pieces: the main screen on an
// embedded database made from EMPTY.DAT, Start, a new patient (a normal
// subject born 02-Feb-1990, tested 14-Dec-2026), a VEP protocol, Run with
// the real test-method module and the real trigger-output module on the
// demonstration card, trials paced by its triggers, the averaged result
// with its marker measured against the stored normal value of the
// patient's age, the test saved with its markers as normal values of that
// age, Old Tests, Load for review, the report printed to PDF and the export
// file written. The protocol dialog of the module is stood in for by a
// prepared protocol.
#include "shell_fixture.h"
#include "clinic_screens.h"
#include "../engine/engine_fixture.h"

#include "core/database_records.h"
#include "core/database_services.h"
#include "core/dll_module.h"
#include "database/protocol_form.h"
#include "database/protocol_module.h"
#include "database/sql_base.h"
#include "database/subjects_form.h"
#include "database/subjects_module.h"
#include "database/test_form.h"
#include "database/tests_module.h"
#include "engine/test_model.h"
#include "engine/vep_save_form.h"
#include "hardware/console_routines.h"
#include "hardware/dsp_card.h"
#include "hardware/hardware_module.h"
#include "hardware/io_card.h"
#include "screens/export_form.h"
#include "screens/print_form.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "stimulators/trigger/ext_trig_modules.h"
#include "shell/background_form.h"
#include "touchkit/cell_table.h"
#include "touchkit/db_controls.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_radio.h"

#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

QString Poppler(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void Tap(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

// Runs the script once the module's screen shows as the modal window.
void WhenTestScreen(std::function<void(TVEPForm&)> script) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, script]() {
        TVEPForm* screen = TestMethodModule().Screen();
        if (!screen || !screen->isVisible() || QApplication::activeModalWidget() != screen) return;
        timer->stop();
        timer->deleteLater();
        script(*screen);
    });
    timer->start();
}

const QString kStimulus = QStringLiteral("EXTOUTTRIG:256:10:490:0:0:0:0:0");
// The test day, 14-Dec-2026 at noon; the patient is 13464 days old then.
constexpr double kTestDay = 46370.5;
constexpr int32_t kAgeDays = 13464;

// Where each trial of the result starts among the samples the signal path
// recorded (channel 0 and the trigger markers at the recording rate, in the
// card's rings): the ring positions whose samples the trial holds and where
// a trigger stands; -1 for a trial found at no trigger.
QList<int> TrialStarts(const TRESULTCLASS& result) {
    QList<int> starts;
    const TDSPCARD* card = IOCardObject();
    if (!card) return starts;
    const int32_t* samples = card->Ring(5);
    const int32_t* markers = card->Ring(11);
    for (int t = 0; t < result.TrialCount(); ++t) {
        const TVEPERGDATACLASS& data = result.GetTrial(t)->GetData();
        int found = -1;
        for (int p = 0; p < kRingLength && found < 0; ++p) {
            if (!(markers[p] & 0xFFFF)) continue;
            bool same = true;
            for (int i = 0; i < data.SampleCount() && same; ++i)
                same = samples[(p + i) % kRingLength] == data.Samples()[i];
            if (same) found = p;
        }
        starts << found;
    }
    return starts;
}
constexpr int32_t kTimeMean = 5000;
constexpr int32_t kTimeDeviation = 400;
constexpr int32_t kAmplitudeMean = 1200;
constexpr int32_t kAmplitudeDeviation = 300;

}  // namespace

class ClinicDayTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        InitShellResources();
        QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QByteArray settings = shipped.readAll();
        // No backup question and no patient check before the run.
        settings.replace("Backup Frequency=Never|Daily|Weekly|Monthly|SMNU:2:",
                         "Backup Frequency=Never|Daily|Weekly|Monthly|SMNU:0:");
        settings.replace("Subject Check before Test=Off|On|BMN:1:", "Subject Check before Test=Off|On|BMN:0:");
        folder_.Write(QStringLiteral("TAMRIX.INI"), settings);
        folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n");
        ASSERT_TRUE(MakeStationDatabase(folder_.File(QStringLiteral("TAMRIX.FDB"))));
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        SetNowSource([]() { return kTestDay; });
        InstallModuleFramework();
        ClearModuleEntries();
        RegisterModuleEntry(QStringLiteral("HARDWARE"), HardwareEntry);
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), ExtOutTrigEntry);
        // The module itself, but its protocol dialog hands back the prepared
        // protocol.
        RegisterModuleEntry(QStringLiteral("VEPERG"), [this](intptr_t u, int32_t c, intptr_t x, intptr_t y) {
            if (c != CmdShowDialog) return VepErgEntry(u, c, x, y);
            auto* buffer = reinterpret_cast<TTRANSFERBUFFER*>(y);
            TPROTOCOLRECORD record;
            record.LoadFromBuffer(buffer);
            const QString path = record.GetTempFile(kProtocolDataSlot);
            QFile::remove(path);
            if (!QFile::copy(protocolFile_, path)) return 2;
            record.SaveToBuffer(buffer);
            ++dialogs_;
            return 1;
        });
        PrepareProtocol();
        // Every wait is bounded: past the limit the test fails and any modal
        // window left is closed.
        watchdog_.setInterval(100);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            if (clock_.elapsed() < 25000) return;
            if (!timedOut_) {
                QString shown;
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    for (QLabel* label : modal->findChildren<QLabel*>()) shown += label->text() + QLatin1Char(' ');
                }
                ADD_FAILURE() << "the clinic day did not finish in time; on the screen: " << shown.toStdString();
            }
            timedOut_ = true;
            if (TVEPForm* screen = TestMethodModule().Screen(); screen && TestMethodModule().State().CurrentTest)
                TestMethodModule().State().CurrentTest->SetRunState(0);
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
            else if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        clock_.start();
        watchdog_.start();
    }
    void TearDown() override {
        watchdog_.stop();
        CloseIOCard();
        ClearModuleEntries();
        SetNowSource({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // The default protocol of the module with the shipped method settings:
    // each step 3 trials at 1000 Hz on two channels, an automatic P50 peak,
    // normal values looked up.
    void PrepareProtocol() {
        TGlobal registry;
        registry.Reload();
        RecordingHost host;
        host.parameters.Assign(registry.FindModule(QStringLiteral("VEPERG"))->Parameters());
        QStringList console;
        TEngineContext context;
        context.SetHost(&host);
        context.SetConsoleFactory([&console] { return std::make_unique<RecordingConsole>(console); });
        context.State().ReadRunParameters(host.parameters);
        TTESTRECORD record;
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 2);
        TTESTCLASS protocol(context, record, tmProtocolOnly | tmDefaultProtocol);
        ASSERT_GT(protocol.StepCount(), 0);
        for (int s = 0; s < protocol.StepCount(); ++s) {
            TSTEPCLASS* step = protocol.GetStep(s);
            SetUpPlainRecording(*step, 3, kStimulus);
            while (step->MarkerCount() > 0) step->DeleteMarker(0);
            AddAutoPlacedP50(*step);
        }
        protocol.StepSequencer = 0;
        protocol.Description = QStringLiteral("PATTERN VEP");
        protocol.SetFlag(tfNormalsEnabled, true);
        protocol.SetFlag(tfNormalsUseAge, true);
        protocol.SetFlag(tfDisplayTable, true);
        protocolFile_ = folder_.File(QStringLiteral("prepared.tmx"));
        {
            TVEPERGTESTCLASS empty;
            TRECORDSTREAM stream(protocolFile_, QIODevice::WriteOnly | QIODevice::Truncate);
            empty.WriteToStream(stream, 1);
            stream.Finish();
        }
        protocol.SaveToFile(protocolFile_, 1);
    }


    // The work files of this program ("TMX*.TMP" in its folder).
    static std::string WorkFiles() {
        return QDir(ProcessTempFolder()).entryList({QStringLiteral("TMX*.TMP")}, QDir::Files).join(' ').toStdString();
    }

    // A normal value of the P50 marker for this method, stimulator and
    // stimulus, for the ages from `age` on, `range` days long, stored
    // through the database service.
    int32_t StoreNormal(TSQLBASE& base, int32_t age, int32_t range, int32_t timeMean = kTimeMean) {
        TNORMALRECORD normal;
        normal.SetInteger(TNORMALRECORD::Age, age);
        normal.SetInteger(TNORMALRECORD::AgeRange, range);
        normal.SetString(TNORMALRECORD::Name, QStringLiteral("P50"));
        normal.SetString(TNORMALRECORD::MethodModule, QStringLiteral("VEPERG"));
        normal.SetString(TNORMALRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        normal.SetString(TNORMALRECORD::StimulusModuleData, kStimulus);
        normal.SetInteger(TNORMALRECORD::TotalInAverage, 12);
        normal.SetInteger(TNORMALRECORD::TimeMean, timeMean);
        normal.SetInteger(TNORMALRECORD::TimeDeviation, kTimeDeviation);
        normal.SetInteger(TNORMALRECORD::AmplitudeMean, kAmplitudeMean);
        normal.SetInteger(TNORMALRECORD::AmplitudeDeviation, kAmplitudeDeviation);
        TTRANSFERBUFFER* buffer = AllocTransferBuffer();
        normal.SaveToBuffer(buffer);
        const int32_t number = base.SaveRecord(buffer, 3);
        FreeTransferBuffer(buffer);
        return number;
    }

    TestFolder folder_;
    TestFolder temp_;
    TestFolder out_;
    QString protocolFile_;
    int dialogs_ = 0;
    QTimer watchdog_;
    QElapsedTimer clock_;
    bool timedOut_ = false;
};

TEST_F(ClinicDayTest, FromStartToThePrintedAndExportedReview) {
    TBackgroundForm form;
    TSQLBASE& base = *form.Database();
    QStringList steps;
    int32_t patient = 0;
    struct Run {
        bool running = false, finished = false, placed = false, normalsFound = false;
        int results = 0, trials = 0;
        int32_t normal[4] = {0, 0, 0, 0};
        QString table;
        bool saveAsked = false;
        QString normalAsked;
        QList<int> starts;
    } run;
    struct Review {
        bool shown = false;
        int results = 0;
        bool placed = false;
        QString table, pdfInfo, pdfText, exported;
    } review;
    const QString pdf = out_.File(QStringLiteral("report.pdf"));
    const QString exportFile = out_.File(QStringLiteral("clinic.txt"));

    WalkClinicScreens(form, steps, {
        [&](TSubjectsForm& patients) {
            patient = EnterNewPatient(patients, base);
            SaveGrab(&patients, QStringLiteral("clinic-patients"));
            // A normal subject born 02-Feb-1990.
            QSqlQuery born(base.Database());
            born.prepare(QStringLiteral("UPDATE SUBJECTS SET DOB = ?, NORMAL = 1 WHERE SUBJECT_NO = ?"));
            born.addBindValue(QDate(1990, 2, 2));
            born.addBindValue(patient);
            EXPECT_TRUE(born.exec());
            // Normal values of children come first; the patient's age finds
            // the adults' values.
            EXPECT_GT(StoreNormal(base, 0, 5000, kTimeMean + 3000), 0);
            EXPECT_GT(StoreNormal(base, 10000, 10000), 0);
        },
        [&](TProtocolForm& protocols) {
            protocols.NewButtonPush();
            TypeInto(protocols.DescriptionEdit, QStringLiteral("PATTERN VEP"));
            TDatabaseRow& row = base.Protocols().TAProtocol;
            row.SetValue(QStringLiteral("METHOD_MODULE"), QStringLiteral("VEPERG"));
            row.SetValue(QStringLiteral("STIMULUS_MODULE"), QStringLiteral("EXTOUTTRIG"));
            row.SetValue(QStringLiteral("TOTAL_CHANNELS"), 2);
            protocols.ParametersButtonPush();
            EXPECT_EQ(dialogs_, 1);
            AnswerNextBox(QStringLiteral("Yes"));
            EXPECT_TRUE(protocols.CloseDetails());
            EXPECT_FALSE(DatabaseScalar(base, QStringLiteral("SELECT PROTOCOL_DATA FROM PROTOCOL")).isNull());
            SaveGrab(&protocols, QStringLiteral("clinic-protocols"));

            // Run: the recording on the demonstration card.
            WhenTestScreen([&](TVEPForm& screen) {
                TTESTCLASS* test = TestMethodModule().State().CurrentTest;
                Tap(screen.RunButton);
                run.running = WaitFor([&] { return test->RunState == 2; });
                run.finished = WaitFor([&] { return test->RunState == 0; }, 15000);
                const TSTEPCLASS* step = test->GetStep(test->CurrentStep);
                run.results = step->GetChannel(0)->ResultCount();
                if (run.results > 0) {
                    run.trials = step->GetChannel(0)->GetResult(0)->TrialCount();
                    run.placed = step->GetChannel(0)->GetResult(0)->GetLabel(0)->GetFlag(1);
                    run.starts = TrialStarts(*step->GetChannel(0)->GetResult(0));
                }
                if (step->MarkerCount() > 0) {
                    const TMARKCLASS* marker = step->GetMarker(0);
                    run.normalsFound = marker->GetFlag(mfNormalsFound);
                    run.normal[0] = marker->NormalLimit(2, TMARKCLASS::TimeMean);
                    run.normal[1] = marker->NormalLimit(2, TMARKCLASS::TimeDeviation);
                    run.normal[2] = marker->NormalLimit(2, TMARKCLASS::AmplitudeMean);
                    run.normal[3] = marker->NormalLimit(2, TMARKCLASS::AmplitudeDeviation);
                }
                QApplication::processEvents();
                for (int r = 0; r < screen.Table()->RowCount(); ++r)
                    for (int c = 0; c < screen.Table()->ColCount(); ++c)
                        run.table += screen.Table()->GetCell(c, r) + QLatin1Char('|');
                SaveGrab(&screen, QStringLiteral("clinic-results"));
                // Exit asks to save: Yes, with the trials; any further
                // question is answered Yes.
                WhenModal([&](QWidget* box) {
                    auto* save = qobject_cast<TVEPSaveForm*>(box);
                    run.saveAsked = save != nullptr;
                    if (!save) {
                        PushButton(box, QStringLiteral("Yes"));
                        return;
                    }
                    SaveGrab(save, QStringLiteral("clinic-save"));
                    save->done(6);
                });
                // The patient is a normal subject: the markers become normal
                // values.
                AnswerNextBox(QStringLiteral("Yes"), &run.normalAsked);
                Tap(screen.ExitButton);
            });
            const std::string before = WorkFiles();
            protocols.RunButtonPush();
            // The closed test's work files went with it.
            EXPECT_EQ(WorkFiles(), before);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT SUBJECT_NO FROM TESTS")).toInt(), patient);
            EXPECT_GT(DatabaseScalar(base, QStringLiteral("SELECT OCTET_LENGTH(TEST_DATA) FROM TESTS")).toInt(), 0);
            // The markers stored as normal values of the patient's age.
            EXPECT_GT(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM NORMALS WHERE TEST_NO > 0")).toInt(), 0);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT MIN(AGE) FROM NORMALS WHERE TEST_NO > 0")).toInt(),
                      kAgeDays);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT MAX(AGE) FROM NORMALS WHERE TEST_NO > 0")).toInt(),
                      kAgeDays);
        },
        [&](TTestForm& tests) {
            SaveGrab(&tests, QStringLiteral("clinic-tests"));
            // Review: the stored result, printed and exported.
            WhenTestScreen([&](TVEPForm& screen) {
                TTESTCLASS* test = TestMethodModule().State().CurrentTest;
                // Review only: nothing can be recorded.
                review.shown = !TestMethodModule().State().RunAllowed && !screen.RunButton->GetEnabled();
                const TSTEPCLASS* step = test->GetStep(test->CurrentStep);
                review.results = step->GetChannel(0)->ResultCount();
                if (review.results > 0) review.placed = step->GetChannel(0)->GetResult(0)->GetLabel(0)->GetFlag(1);
                WaitFor([&] { return screen.Table()->RowCount() > 1 && !screen.Table()->GetCell(0, 1).isEmpty(); }, 2000);
                SaveGrab(&screen, QStringLiteral("clinic-review"));
                for (int r = 0; r < screen.Table()->RowCount(); ++r)
                    for (int c = 0; c < screen.Table()->ColCount(); ++c)
                        review.table += screen.Table()->GetCell(c, r) + QLatin1Char('|');
                {
                    TVEPPrintForm print(*test, {});
                    print.Initialise(QStringLiteral("100|%1|0").arg(2 + 8 + 16));
                    print.Report()->SetPdfFile(pdf);
                    print.Report()->SetOrientation(print.Report()->Orientation());
                    print.PrintButtonPush();
                }
                review.pdfInfo = Poppler(QStringLiteral("pdfinfo"), {pdf});
                review.pdfText = Poppler(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
                {
                    TVEPExportForm exporter(*test, TTestScreenParts{nullptr, screen.Table()});
                    exporter.Initialise(QStringLiteral("100|5123|1|") + exportFile);
                    exporter.MarkersButton->SetDown(true);
                    exporter.ExportButtonPush();
                }
                QFile file(exportFile);
                if (file.open(QIODevice::ReadOnly)) review.exported = QString::fromLatin1(file.readAll());
                WhenModal([](QWidget* box) {
                    PushButton(box, qobject_cast<TVEPSaveForm*>(box) ? QStringLiteral("No") : QStringLiteral("Yes"));
                });
                Tap(screen.ExitButton);
            });
            const std::string before = WorkFiles();
            tests.LoadButtonPush();
            EXPECT_EQ(WorkFiles(), before);
        },
    });
    EXPECT_FALSE(timedOut_);
    EXPECT_EQ(steps, QStringList({QStringLiteral("patients"), QStringLiteral("protocols"), QStringLiteral("tests")}));

    // The recording: averaged, its marker placed and measured against the
    // stored normal value.
    EXPECT_TRUE(run.running);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.results, 1);
    EXPECT_EQ(run.trials, 3);
    EXPECT_TRUE(run.placed);
    // Paced by the stimulator: each trial starts at a trigger, one trigger
    // period (500 ms at 1000 Hz) after the one before.
    ASSERT_EQ(run.starts.size(), 3);
    for (int t = 0; t < run.starts.size(); ++t) EXPECT_GE(run.starts[t], 0) << "trial " << t;
    for (int t = 1; t < run.starts.size(); ++t)
        EXPECT_EQ((run.starts[t] - run.starts[t - 1] + kRingLength) % kRingLength, 500) << "trial " << t;
    EXPECT_TRUE(run.normalsFound);
    EXPECT_EQ(run.normal[0], kTimeMean);
    EXPECT_EQ(run.normal[1], kTimeDeviation);
    EXPECT_EQ(run.normal[2], kAmplitudeMean);
    EXPECT_EQ(run.normal[3], kAmplitudeDeviation);
    // The marker table sets the measured time beside the normal limits
    // (mean and deviation in ms, amplitude in uV).
    EXPECT_TRUE(run.table.contains(QStringLiteral("|Limits|uV|Limits|"))) << run.table.toStdString();
    EXPECT_TRUE(run.table.contains(QStringLiteral("P50|OS|1.1.1|"))) << run.table.toStdString();
    EXPECT_TRUE(run.table.contains(QStringLiteral("|5\u00b10.4|"))) << run.table.toStdString();
    EXPECT_TRUE(run.table.contains(QStringLiteral("|1.2\u00b10.3|"))) << run.table.toStdString();
    EXPECT_TRUE(run.saveAsked);
    EXPECT_TRUE(run.normalAsked.startsWith(QStringLiteral("Do you want to mark the test as a NORMAL test")))
        << run.normalAsked.toStdString();

    // The review shows the stored result; the report and the export hold it.
    EXPECT_TRUE(review.shown);
    EXPECT_EQ(review.results, 1);
    EXPECT_TRUE(review.placed);
    // Reviewed, the stored result is measured against the normal value too.
    EXPECT_EQ(review.table.toStdString(), run.table.toStdString());
    EXPECT_TRUE(review.pdfInfo.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << review.pdfInfo.toStdString();
    for (const QString& text : {QStringLiteral("Patient: SMITH ANNA"), QStringLiteral("PATTERN VEP"),
                                QStringLiteral("OS 1.1.1"), QStringLiteral("5\u00b10.4"), QStringLiteral("1.2\u00b10.3")})
        EXPECT_TRUE(review.pdfText.contains(text)) << text.toStdString() << review.pdfText.toStdString();
    for (const QString& text : {QStringLiteral("Protocol,PATTERN VEP,,P50,OS,1.1.1,"), QStringLiteral(",5\u00b10.4,"),
                                QStringLiteral("Patient,ANNA SMITH,")})
        EXPECT_TRUE(review.exported.contains(text)) << text.toStdString() << review.exported.toStdString();
    if (const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR"); !dir.isEmpty())
        for (const QString& file : {pdf, exportFile}) {
            QFile::remove(QDir(dir).filePath(QFileInfo(file).fileName()));
            QFile::copy(file, QDir(dir).filePath(QFileInfo(file).fileName()));
        }
    form.close();
}
