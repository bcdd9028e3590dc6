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
#include "clinic_station.h"

#include "hardware/dsp_card.h"

namespace {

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
}  // namespace

class ClinicDayTest : public ClinicStation {
protected:
    // The work files of this program ("TMX*.TMP" in its folder).
    static std::string WorkFiles() {
        return QDir(ProcessTempFolder()).entryList({QStringLiteral("TMX*.TMP")}, QDir::Files).join(' ').toStdString();
    }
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
        QString table, pdfInfo, pdfText, exported, exportedTo;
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
            NewPreparedProtocol(protocols, base);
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
                    AnswerNextBox(QStringLiteral("Ok"), &review.exportedTo);  // where the export went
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
    EXPECT_FALSE(watchdog_.TimedOut());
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
    EXPECT_EQ(review.exportedTo, QStringLiteral("The export was written to the file ") + exportFile);
    if (const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR"); !dir.isEmpty())
        for (const QString& file : {pdf, exportFile}) {
            QFile::remove(QDir(dir).filePath(QFileInfo(file).fileName()));
            QFile::copy(file, QDir(dir).filePath(QFileInfo(file).fileName()));
        }
    form.close();
}

// The save of a recording refused (its patient was hidden meanwhile, at
// another station say): the recording stays on the screen with its results,
// still to be saved, and nothing is stored.
TEST_F(ClinicDayTest, ARefusedSaveKeepsTheRecordingOnTheScreen) {
    TBackgroundForm form;
    TSQLBASE& base = *form.Database();
    QStringList steps;
    int32_t patient = 0;
    struct {
        bool recorded = false, keptOpen = false, modified = false, closed = false;
        int results = 0;
        QString refusal, failure;
    } run;
    WalkClinicScreens(form, steps, {
        [&](TSubjectsForm& patients) { patient = EnterNewPatient(patients, base); },
        [&](TProtocolForm& protocols) {
            NewPreparedProtocol(protocols, base);
            WhenTestScreen([&](TVEPForm& screen) {
                TTESTCLASS* test = TestMethodModule().State().CurrentTest;
                Tap(screen.RunButton);
                run.recorded = WaitFor([&] { return test->RunState == 2; }) &&
                               WaitFor([&] { return test->RunState == 0; }, 15000);
                // The patient is deleted for good meanwhile (a test of a
                // hidden one would be stored hidden with him).
                base.Subjects().DeleteSubject(patient, 0, -1);
                // Exit: Yes to the save, which is refused.
                WhenModal([](QWidget* box) {
                    if (auto* save = qobject_cast<TVEPSaveForm*>(box)) save->done(6);
                });
                AnswerBoxes({{QStringLiteral("Ok"), &run.refusal}, {QStringLiteral("Ok"), &run.failure}});
                Tap(screen.ExitButton);
                QApplication::processEvents();
                run.keptOpen = screen.isVisible() && TestMethodModule().State().CurrentTest == test;
                run.results = test->GetStep(test->CurrentStep)->GetChannel(0)->ResultCount();
                run.modified = test->IsModified();
                // Exit again, not saving now.
                WhenModal([](QWidget* box) {
                    if (auto* save = qobject_cast<TVEPSaveForm*>(box)) save->done(7);
                });
                Tap(screen.ExitButton);
                run.closed = WaitFor([&] { return !screen.isVisible(); }, 2000);
            });
            protocols.RunButtonPush();
        },
        [&](TTestForm&) {},
    });
    EXPECT_FALSE(watchdog_.TimedOut());
    EXPECT_TRUE(run.recorded);
    EXPECT_TRUE(run.refusal.startsWith(QStringLiteral("Subject record referenced by test being added not found")))
        << run.refusal.toStdString();
    EXPECT_EQ(run.failure, QStringLiteral("The test was not saved in the database"));
    EXPECT_TRUE(run.keptOpen);
    EXPECT_EQ(run.results, 1);
    EXPECT_TRUE(run.modified);
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 0);
    form.close();
}
