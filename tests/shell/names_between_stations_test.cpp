// Names in Polish, Greek and Chinese through the real pieces: a patient and
// a protocol typed on the database screens of one station, a test recorded
// with notes and a save comment typed in those scripts and stored in the
// station's database (made from EMPTY.DAT), reviewed, printed to PDF and
// exported as text; then sent in a transfer file to a second station (a
// program folder and a database from EMPTY.DAT of its own) and read back
// there. Every text reads as it was typed.
#include "clinic_station.h"
#include "../database/database_fixture.h"

#include "core/record_stream.h"
#include "database/database_row.h"
#include "engine/comment_form.h"
#include "engine/stored_protocol.h"
#include "touchkit/touch_memo.h"

#include <QStringDecoder>

namespace {

const QString kFamily = QStringLiteral("WI\u015aNIEWSKI");
// The patient screen keeps names in capitals.
const QString kFirst = QStringLiteral("\u0395\u039b\u0388\u039d\u0397 \u738b\u82b3");
const QString kHospital = QStringLiteral("\u0141\u00d3D\u0179-7");
const QString kProtocol = QStringLiteral("\u039b\u03ac\u03bc\u03c8\u03b7 ERG \u95ea\u5149");
const QString kComment = QStringLiteral("fixation good; \u015a test \u597d\u597d.");
const QString kNotes = QStringLiteral("\u0141ukasz fixated well\n\u7b2c\u4e8c\u884c \u03b2");
// The patient's name as the station shows it: first name, family name.
const QString kName = kFirst + QLatin1Char(' ') + kFamily;

// The columns of the station's only row of the table.
QStringList Texts(TSQLBASE& base, const QString& table, const QStringList& columns) {
    QStringList texts;
    for (const QString& column : columns)
        texts << DatabaseScalar(base, QStringLiteral("SELECT %1 FROM %2").arg(column, table)).toString();
    return texts;
}

// What a stored test's file says of its protocol and notes.
struct StoredTest {
    QString description, notes;
};

StoredTest ReadStoredTest(TSQLBASE& base) {
    StoredTest stored;
    TTESTRECORD record;
    const int32_t number = DatabaseScalar(base, QStringLiteral("SELECT TEST_NO FROM TESTS")).toInt();
    if (!base.Tests().OpenTest(number, false) || !base.Tests().CopyToRecord(record)) return stored;
    {
        TRECORDSTREAM stream(record.GetTempFile(kTestDataSlot), QIODevice::ReadOnly);
        TVEPERGTESTCLASS test;
        test.ReadFromStream(stream, 2);
        stored = {test.Description, test.CommentText()};
    }
    record.DeleteTempFiles();
    return stored;
}

}  // namespace

class NamesBetweenStationsTest : public ClinicStation {};

TEST_F(NamesBetweenStationsTest, TypedNamesReadBackAtHomeInTheReportTheExportAndAtTheOtherStation) {
    PrepareProtocol(kProtocol);
    const QString pdf = out_.File(QStringLiteral("report.pdf"));
    const QString exportFile = out_.File(QStringLiteral("names.txt"));
    QStringList steps;
    QString shownName, shownNotes, reviewedDescription, pdfText;
    QByteArray exported;
    QStringList patientAtHome, protocolAtHome, commentAtHome;
    StoredTest storedAtHome;
    TBackgroundForm form;
    TSQLBASE& base = *form.Database();

    WalkClinicScreens(form, steps, {
        [&](TSubjectsForm& patients) {
            patients.NewButtonPush();
            TypeInto(patients.Field(0), kFamily);
            TypeInto(patients.Field(1), kFirst);
            TypeInto(patients.Field(4), kHospital);
            AnswerNextBox(QStringLiteral("Yes"));
            EXPECT_TRUE(patients.CloseDetails());
        },
        [&](TProtocolForm& protocols) {
            NewPreparedProtocol(protocols, base, kProtocol);
            // The recording, its notes typed on the test screen and the
            // comment typed at the save question.
            WhenTestScreen([&](TVEPForm& screen) {
                TTESTCLASS* test = TestMethodModule().State().CurrentTest;
                Tap(screen.RunButton);
                WaitFor([&] { return test->RunState == 2; });
                WaitFor([&] { return test->RunState == 0; }, 15000);
                shownName = screen.SubjectNamePanel->GetCaption();
                WhenModal([](QWidget* box) {
                    if (auto* notes = qobject_cast<TCommentForm*>(box)) {
                        notes->CommentMemo->setPlainText(kNotes);
                        Tap(notes->OkButton);
                    }
                });
                Tap(screen.NoteButton);
                WhenModal([](QWidget* box) {
                    auto* save = qobject_cast<TVEPSaveForm*>(box);
                    if (!save) {
                        PushButton(box, QStringLiteral("Yes"));
                        return;
                    }
                    TypeInto(save->TestCommentCombo, kComment);
                    save->done(6);
                });
                Tap(screen.ExitButton);
            });
            protocols.RunButtonPush();
        },
        [&](TTestForm& tests) {
            // Review: the notes shown, the report printed, the text export.
            WhenTestScreen([&](TVEPForm& screen) {
                TTESTCLASS* test = TestMethodModule().State().CurrentTest;
                reviewedDescription = test->Description;
                WhenModal([&shownNotes](QWidget* box) {
                    if (auto* notes = qobject_cast<TCommentForm*>(box)) {
                        shownNotes = notes->CommentMemo->toPlainText();
                        Tap(notes->CancelButton);
                    }
                });
                Tap(screen.NoteButton);
                {
                    TVEPPrintForm print(*test, {});
                    print.Initialise(QStringLiteral("100|%1|0").arg(8 + 16 + 32));
                    print.Report()->SetPdfFile(pdf);
                    print.Report()->SetOrientation(print.Report()->Orientation());
                    print.PrintButtonPush();
                }
                pdfText = Poppler(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
                {
                    TVEPExportForm exporter(*test, TTestScreenParts{nullptr, screen.Table()});
                    exporter.Initialise(QStringLiteral("100|5123|1|") + exportFile);
                    AnswerNextBox(QStringLiteral("Ok"));  // where the export went
                    exporter.ExportButtonPush();
                }
                exported = FileBytes(exportFile);
                WhenModal([](QWidget* box) {
                    PushButton(box, qobject_cast<TVEPSaveForm*>(box) ? QStringLiteral("No") : QStringLiteral("Yes"));
                });
                Tap(screen.ExitButton);
            });
            tests.LoadButtonPush();
        },
    });
    EXPECT_FALSE(watchdog_.TimedOut());
    EXPECT_EQ(steps.size(), 3);

    // At home: the rows, the test file, the screens, the report, the export.
    const QStringList patient{kFamily, kFirst, kHospital};
    EXPECT_EQ(Texts(base, QStringLiteral("SUBJECTS"), {"FAMILY_NAME", "FIRST_NAME", "HOSPITAL_CODE"}), patient);
    EXPECT_EQ(Texts(base, QStringLiteral("PROTOCOL"), {"DESCRIPTION"}), QStringList{kProtocol});
    EXPECT_EQ(Texts(base, QStringLiteral("TESTS"), {"COMMENT"}), QStringList{kComment});
    storedAtHome = ReadStoredTest(base);
    EXPECT_EQ(storedAtHome.description, kProtocol);
    EXPECT_EQ(storedAtHome.notes, kNotes);
    EXPECT_EQ(shownName, kName);
    EXPECT_EQ(reviewedDescription, kProtocol);
    EXPECT_EQ(shownNotes, kNotes);
    for (const QString& text : {QStringLiteral("Patient: ") + kFamily + QLatin1Char(' ') + kFirst, kProtocol,
                                kNotes.section(QLatin1Char('\n'), 0, 0),
                                kNotes.section(QLatin1Char('\n'), 1, 1)})
        EXPECT_TRUE(pdfText.contains(text)) << text.toStdString() << "\n" << pdfText.toStdString();
    // The export: UTF-8 after its byte-order mark, as a spreadsheet reads it.
    ASSERT_TRUE(exported.startsWith("\xEF\xBB\xBF")) << exported.left(40).toHex().toStdString();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString sheet = utf8.decode(exported.mid(3));
    EXPECT_FALSE(utf8.hasError());
    for (const QString& row : {QStringLiteral("Protocol,") + kProtocol + QLatin1Char(','),
                               QStringLiteral("Patient,") + kName + QLatin1Char(','),
                               QStringLiteral("Hospital number,") + kHospital + QLatin1Char(',')})
        EXPECT_TRUE(sheet.contains(row)) << row.toStdString() << "\n" << sheet.toStdString();

    if (const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR"); !dir.isEmpty())
        for (const QString& file : {pdf, exportFile}) {
            const QString copy = QDir(dir).filePath(QStringLiteral("names-") + QFileInfo(file).fileName());
            QFile::remove(copy);
            QFile::copy(file, copy);
        }

    // A transfer file of every patient with the tests, as the operator
    // writes it at the control center.
    base.Subjects().BuildList(0, 0, false, false, QString(), {});
    WhenModal([&](QWidget* dialog) {
        base.SubjectAllRadio->SetDown(true);
        base.SubjectOnlyRadio->SetDown(false);
        base.SubjectTestsRadio->SetDown(true);
        base.SubjectAnonymityRadio->SetDown(false);
        // Where the file went is said.
        ChooseFile(out_.Path(), QStringLiteral("NAMES"), QStringLiteral("Transfer"), {{QStringLiteral("Ok")}});
        PushButton(dialog, QStringLiteral("Output File"));
        if (dialog->isVisible()) PushButton(dialog, QStringLiteral("Close"));
    });
    base.ShowTransferOptions(2);
    form.close();
    base.SetConnected(false);

    // The other station: its own program folder and database; Transfer In.
    TestFolder other;
    other.Write(QStringLiteral("TAMRIX.INI"), folder_.Read(QStringLiteral("TAMRIX.INI")));
    other.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n");
    ASSERT_TRUE(MakeStationDatabase(other.File(QStringLiteral("TAMRIX.FDB"))));
    SetProgramFolder(other.Path());
    TGlobal registry;
    registry.LoadSettings();
    TSQLBASE station(registry);
    station.SetConnected(true);
    ASSERT_TRUE(station.IsConnected());
    QString sameSite;
    WhenModal([&](QWidget* center) {
        // Both stations keep the shipped site number: the import says so
        // first and goes on with Yes; its summary is answered.
        ChooseFile(out_.Path(), QStringLiteral("NAMES.EXP"), QStringLiteral("Transfer"),
                   {{QStringLiteral("Yes"), &sameSite}, {QStringLiteral("Ok")}});
        PushButton(center, QStringLiteral("Transfer In"));
        if (center->isVisible()) PushButton(center, QStringLiteral("Close"));
    });
    station.ShowControlCenter();
    EXPECT_TRUE(sameSite.contains(QLatin1String("was written by a station of site 1"))) << sameSite.toStdString();
    EXPECT_EQ(Texts(station, QStringLiteral("SUBJECTS"), {"FAMILY_NAME", "FIRST_NAME", "HOSPITAL_CODE"}), patient);
    EXPECT_EQ(Texts(station, QStringLiteral("PROTOCOL"), {"DESCRIPTION"}), QStringList{kProtocol});
    EXPECT_EQ(Texts(station, QStringLiteral("TESTS"), {"COMMENT"}), QStringList{kComment});
    const StoredTest arrived = ReadStoredTest(station);
    EXPECT_EQ(arrived.description, kProtocol);
    EXPECT_EQ(arrived.notes, kNotes);
    station.SetConnected(false);
}
