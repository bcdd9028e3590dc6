// The README's first test, step by step as it is written there, through the
// screens a user touches: the program folder laid out as the run script lays
// it out, Tamrix on the station the README's main command gives (the
// simulated station, "--simulate"), on the shipped settings. From Start: a
// new patient; on the protocol screen a new protocol whose test type and
// stimulator are chosen there and whose normal values, marker and marker
// table are set in its own dialog ("Parameters"); a normal value entered on
// the normals screen (Protocols > Normals > New); Run; the averaged
// waveform; the marker placed from the side window; its normal limits in
// the marker table; Print (a PDF file without a printer) and Export, each
// file where its screen said it went; the test saved and opened again from
// Old Tests. A pattern VEP, a flash ERG and an EOG are recorded so. Every
// wait is for what is expected, bounded.
#include "readme_walk.h"

class FirstTestWalk : public ReadmeWalk {
protected:
    // "Old Tests" on the protocol screen, "Load" of the listed test, and
    // Exit of the review: the colour-matrix boxes said meanwhile (-1 when
    // no review screen showed).
    int ReviewFromOldTests(TProtocolForm& protocols) {
        int said = -1;
        WhenModal([&](QWidget* shown) {
            auto* tests = qobject_cast<TTestForm*>(shown);
            if (!tests) {
                ADD_FAILURE() << "no test list";
                return;
            }
            const int before = matrixNotes_.size();
            WhenModal([&](QWidget* screen) {
                auto* review = qobject_cast<TVEPForm*>(screen);
                if (!review) {
                    ADD_FAILURE() << "no review screen";
                    return;
                }
                said = matrixNotes_.size() - before;
                AnswerNextBox(QStringLiteral("Yes"));
                Press(review->ExitButton);
            });
            Press(tests->LoadButton);
            tests->BackButtonPush();
        });
        Press(protocols.OldTestsButton);
        return said;
    }
};

// The walk with the pattern VEP, as the README gives it: the normal value
// entered on its screen is found by the run and shown as the marker's
// limits; the report is printed to a PDF file and the export written, each
// in the documents folder where its screen said; the test opened again from
// Old Tests shows the same table.
TEST_F(FirstTestWalk, APatternVepFromStartToThePrintedReportAndTheExport) {
    QString normalNote;
    int vepMatrix = -1;
    Recording run;
    struct {
        bool shown = false;
        QStringList table;
        bool closed = false;
        QString asked;
    } review;
    FromStart([&](TBackgroundForm& form, TSubjectsForm& patients) {
        TSQLBASE& base = *form.Database();
        NewPatient(patients);
        SaveGrab(&patients, QStringLiteral("walk-patients"));
        AtProtocols(patients, [&](TProtocolForm& protocols) {
            vepMatrix = NewProtocol(protocols, {QStringLiteral("VEPERG"), QStringLiteral("VSGPATTERN"),
                                    QStringLiteral("PATTERN VEP"), true});
            SaveGrab(&protocols, QStringLiteral("walk-protocols"));
            normalNote = NewNormal(protocols);
            run = Record(protocols, QStringLiteral("walk-vep"), true);

            // Old Tests: the test, Load, the review; Exit.
            WhenModal([&](QWidget* shown) {
                auto* tests = qobject_cast<TTestForm*>(shown);
                if (!tests) {
                    ADD_FAILURE() << "no test list";
                    return;
                }
                SaveGrab(tests, QStringLiteral("walk-old-tests"));
                WhenModal([&](QWidget* screen) {
                    auto* vep = qobject_cast<TVEPForm*>(screen);
                    if (!vep) {
                        ADD_FAILURE() << "no review screen";
                        return;
                    }
                    review.shown = true;
                    EXPECT_TRUE(QTest::qWaitFor([&] { return vep->Table()->RowCount() > 1; }, 5000));
                    review.table = TableRows(vep->Table());
                    SaveGrab(vep, QStringLiteral("walk-review"));
                    // Nothing changed: Exit asks only whether to leave.
                    AnswerNextBox(QStringLiteral("Yes"), &review.asked);
                    Press(vep->ExitButton);
                    review.closed = QTest::qWaitFor([&] { return !vep->isVisible(); }, 5000);
                });
                Press(tests->LoadButton);
                tests->BackButtonPush();
            });
            Press(protocols.OldTestsButton);
        });
        EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
        // One channel, as the new protocol came ("Chans").
        EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT TOTAL_CHANNELS FROM PROTOCOL")).toInt(), 1);
    });

    // The patient typed in step 1 is the one Run asks about.
    EXPECT_EQ(run.patientAsked,
              QStringLiteral("Current patient is ANNA SMITH. Is this correct for the test being performed"));
    // The pattern stimulator has no colour matrix to miss.
    EXPECT_EQ(vepMatrix, 0);
    EXPECT_EQ(run.matrixAtRun, 0);
    // The pattern shows in a window: said at the start (once in the
    // program's life).
    EXPECT_LE(startNotes_.size(), 1);
    for (const QString& note : startNotes_)
        EXPECT_TRUE(note.startsWith(QStringLiteral("There is no screen 1 for the pattern stimulus"))) << note.toStdString();
    // Entered as the README says, the normal can be used.
    EXPECT_EQ(normalNote, QString());
    EXPECT_TRUE(run.screen);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.results, 1);
    EXPECT_GE(run.trials, 1);
    EXPECT_TRUE(run.placed);
    // Before it is placed, P100 stands at 0 ms; five taps of ► put it five
    // samples (5 ms) on.
    const auto p100 = [](const QStringList& rows) {
        for (const QString& row : rows)
            if (row.startsWith(QLatin1String("P100|"))) return row.split(QLatin1Char('|'));
        return QStringList();
    };
    ASSERT_GT(p100(run.tableBefore).size(), 3) << run.tableBefore.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p100(run.tableBefore)[3], QStringLiteral("0"));
    ASSERT_GT(p100(run.table).size(), 3) << run.table.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p100(run.table)[3], QStringLiteral("5"));
    // The marker table: P100 with its limits from the normal value.
    const QString table = run.table.join(QLatin1Char('\n'));
    EXPECT_TRUE(table.contains(QStringLiteral("|Limits|"))) << table.toStdString();
    EXPECT_TRUE(table.contains(QStringLiteral("P100|"))) << table.toStdString();
    EXPECT_TRUE(table.contains(QStringLiteral("|100\u00b110|"))) << table.toStdString();
    EXPECT_TRUE(table.contains(QStringLiteral("|10\u00b15"))) << table.toStdString();
    EXPECT_EQ(run.note.toStdString(), "");
    // Print: without a printer the report went to a PDF file in the
    // documents folder, where the box said.
    const QString pdf = WrittenFile(run.pdfSaid);
    EXPECT_TRUE(run.pdfSaid.startsWith(QStringLiteral("No printer is installed"))) << run.pdfSaid.toStdString();
    EXPECT_EQ(QFileInfo(pdf).canonicalPath(), documents_) << run.pdfSaid.toStdString();
    const QString report = Poppler(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString& shown : {QStringLiteral("Patient: SMITH ANNA"), QStringLiteral("PATTERN VEP"), QStringLiteral("P100"),
                                 QStringLiteral("100\u00b110"), QStringLiteral("10\u00b15")})
        EXPECT_TRUE(report.contains(shown)) << shown.toStdString() << " not in " << report.toStdString();
    // Export: the file, named as typed, in the documents folder.
    const QString exported = WrittenFile(run.exportSaid);
    EXPECT_EQ(QFileInfo(exported).canonicalPath(), documents_) << run.exportSaid.toStdString();
    EXPECT_TRUE(QFileInfo(exported).fileName().startsWith(QStringLiteral("SMITH-VEP"))) << exported.toStdString();
    QFile file(exported);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << exported.toStdString();
    // Windows-1252 where the code page holds every character, else UTF-8
    // with its byte-order mark.
    const QByteArray bytes = file.readAll();
    const QString text =
        bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3)) : QString::fromLatin1(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("P100"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("100\u00b110"))) << text.toStdString();
    EXPECT_TRUE(run.saveAsked);
    // Old Tests, Load: the same marker table.
    EXPECT_TRUE(review.shown);
    EXPECT_EQ(review.table, run.table);
    EXPECT_TRUE(review.closed);
    EXPECT_EQ(review.asked, QStringLiteral("Are you sure you want to exit the test"));
}

// A flash ERG (the Glintrover flash stimulator), made and run as the README
// says for it.
TEST_F(FirstTestWalk, AFlashErgIsRecorded) {
    Recording erg;
    int matrix = -1;
    int atLoad = -1;
    FromStart([&](TBackgroundForm& form, TSubjectsForm& patients) {
        TSQLBASE& base = *form.Database();
        NewPatient(patients);
        AtProtocols(patients, [&](TProtocolForm& protocols) {
            matrix = NewProtocol(protocols, {QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"),
                                             QStringLiteral("FLASH ERG")});
            erg = Record(protocols, QStringLiteral("walk-erg"), false);
            atLoad = ReviewFromOldTests(protocols);
        });
        EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
    });
    // Two colour-matrix boxes (one per head) at Parameters and at Run; none
    // at a Load, which gives no stimulus.
    EXPECT_EQ(matrix, 2);
    EXPECT_EQ(erg.matrixAtRun, 2);
    EXPECT_EQ(atLoad, 0);
    EXPECT_TRUE(erg.screen);
    EXPECT_TRUE(erg.finished);
    EXPECT_EQ(erg.results, 1);
    EXPECT_GE(erg.trials, 1);
    EXPECT_TRUE(erg.saveAsked);
}

// An EOG (the EOG fixation LEDs of the head), made and run as the README
// says for it: on the protocol's defaults (one step, one result of one
// trial) the run ends by itself once its trial is in, without Stop; the
// LEDs were set swinging for it. Analysis needs a dark and a light step and
// says so for the one step.
TEST_F(FirstTestWalk, AnEogIsRecorded) {
    Recording eog;
    int matrix = -1;
    int atLoad = -1;
    FromStart([&](TBackgroundForm& form, TSubjectsForm& patients) {
        TSQLBASE& base = *form.Database();
        NewPatient(patients);
        AtProtocols(patients, [&](TProtocolForm& protocols) {
            matrix = NewProtocol(protocols, {QStringLiteral("EOGTEST"), QStringLiteral("EOGLEDS"), QStringLiteral("EOG")});
            eog = Record(protocols, QStringLiteral("walk-eog"), false, 0, true);
            atLoad = ReviewFromOldTests(protocols);
        });
        EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
        EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT METHOD_MODULE FROM PROTOCOL")).toString(),
                  QStringLiteral("EOGTEST"));
        EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT TOTAL_CHANNELS FROM PROTOCOL")).toInt(), 1);
    });
    EXPECT_EQ(matrix, 2);
    EXPECT_EQ(eog.matrixAtRun, 2);
    EXPECT_EQ(atLoad, 0);
    EXPECT_TRUE(eog.screen);
    // Ended by itself: nothing pressed Stop.
    EXPECT_TRUE(eog.finished);
    EXPECT_EQ(eog.results, 1);
    EXPECT_EQ(eog.trials, 1);
    // The LEDs were set swinging for the run, and stopped with it.
    EXPECT_FALSE(station_->Station().EogCycleSteps().empty());
    EXPECT_FALSE(station_->Station().Emulator().eogRunning);
    EXPECT_FALSE(station_->Station().Head(0).outputs.eogCycle);
    EXPECT_EQ(eog.analysisShown, QStringLiteral("Not enough steps for EOG analysis"));
    EXPECT_TRUE(eog.saveAsked);
}
