// The patient screen on a real database: rights, New/Modify/Close with the
// save question, required fields, the date of birth, Delete, find and the
// panel grid.
#include "screen_fixture.h"

#include "core/date_format.h"
#include "touchkit/db_controls.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_speed.h"

#include <QCheckBox>
#include <QPaintEngine>
#include <QPainter>
#include <QLabel>
#include <QStackedWidget>

#include <algorithm>
#include <climits>

// Operator modes 0 to 3 decide which buttons the patient, protocol and test screens show. Each row
// of the table gives a mode and whether it allows a new patient, patient changes, protocol
// editing, running, test changes and a new test.
TEST_F(ScreensTest, RightsOfEachScreenFollowTheOperatorMode) {
    struct Case {
        int mode;
        bool newPatient, modifyPatient, newProtocol, run, modifyTest, newTest;
    };
    const Case cases[] = {
        {0, true, true, true, true, true, true},
        {1, true, true, true, true, true, true},
        {2, true, false, false, true, false, true},
        {3, false, false, false, false, false, false},
    };
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "FLASH"}});
    AddTest(1, 1, 1, At(Today()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode number is spliced into the station setting after SMNU, and each screen's
        // Prepare below applies it.
        Station("", "Operator Mode=Full Access|Standard Access|Password|Run Only|SMNU:" + QByteArray::number(c.mode) +
                        ":15:0:0:0:0\r\n");
        Subjects().Prepare();
        EXPECT_EQ(Subjects().NewButton->isVisibleTo(&Subjects()), c.newPatient);
        EXPECT_EQ(Subjects().ModifyButton->isVisibleTo(&Subjects()), c.modifyPatient);
        EXPECT_EQ(Subjects().DeleteButton->isVisibleTo(&Subjects()), c.modifyPatient);
        EXPECT_TRUE(Subjects().ProtocolsButton->isVisibleTo(&Subjects()));
        // kSite + 1 is the key of the protocol added above: the site offset plus its local number
        // 1.
        Protocols().Prepare(kSite + 1);
        for (TTouchBtn* b : {Protocols().NewButton, Protocols().ModifyButton, Protocols().DeleteButton,
                             Protocols().CopyButton, Protocols().NormalsButton})
            EXPECT_EQ(b->isVisibleTo(&Protocols()), c.newProtocol);
        EXPECT_EQ(Protocols().RunButton->isVisibleTo(&Protocols()), c.run);
        Tests().Prepare(kSite + 1, 0, true);
        EXPECT_EQ(Tests().ModifyButton->isVisibleTo(&Tests()), c.modifyTest);
        EXPECT_EQ(Tests().DeleteButton->isVisibleTo(&Tests()), c.modifyTest);
        EXPECT_EQ(Tests().NewButton->isVisibleTo(&Tests()), c.newTest);
        EXPECT_TRUE(Tests().LoadButton->isVisibleTo(&Tests()));

        // The handlers check the rights themselves.
        if (!c.newPatient) {
            QString text;
            AnswerNextBox(QStringLiteral("Ok"), &text);
            // The handler is called directly, past the hidden button. It still shows the refusal
            // and makes no SUBJECTS row.
            Subjects().NewButtonPush();
            EXPECT_EQ(text, QStringLiteral("The operator mode of this station does not allow this"));
            EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 1);
        }
        if (!c.modifyPatient) {
            // Delete and Modify each show a refusal answered with Ok. The details page stays
            // closed, and the single subject is not marked deleted.
            AnswerNextBox(QStringLiteral("Ok"));
            Subjects().DeleteButtonPush();
            AnswerNextBox(QStringLiteral("Ok"));
            Subjects().ModifyButtonPush();
            EXPECT_FALSE(Subjects().DetailsShown());
            EXPECT_EQ(Count(QStringLiteral("SUBJECTS WHERE DELETED = 0")), 1);
        }
        if (!c.run) {
            AnswerNextBox(QStringLiteral("Ok"));
            Protocols().RunButtonPush();
            AnswerNextBox(QStringLiteral("Ok"));
            Tests().NewButtonPush();
            // An empty method_.modes shows that neither Run nor New test started a method.
            EXPECT_TRUE(method_.modes.isEmpty());
        }
    }
}

// New makes the SUBJECTS row at once. Closing without a change asks nothing and removes that row
// again, leaving the table empty.
TEST_F(ScreensTest, NewPatientFollowedByCloseLeavesNoRow) {
    Subjects().Prepare();
    Subjects().NewButtonPush();
    ASSERT_TRUE(Subjects().DetailsShown());
    EXPECT_TRUE(Subjects().NewBox->isChecked());
    EXPECT_FALSE(Subjects().ModifiedBox->isChecked());
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 1);  // made at once
    SaveGrab(&Subjects(), QStringLiteral("patient-details-new"));
    EXPECT_TRUE(Subjects().CloseDetails());            // no change: no question
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
    EXPECT_FALSE(Subjects().DetailsShown());
}

// Checks the save question when edited details are closed. Cancel keeps the page and the old name,
// No closes without saving, and Yes saves BAKER. The cases run in that order on one subject, so No
// reuses the page Cancel kept open.
TEST_F(ScreensTest, LeavingPatientDetailsWithYesCancelAndNo) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "JOHN"}});
    Subjects().Prepare();
    struct Case {
        const char* answer;
        bool stays;
        const char* stored;
    };
    const Case cases[] = {{"Cancel", true, "ADAMS"}, {"No", false, "ADAMS"}, {"Yes", false, "BAKER"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The page is reopened only when the previous case closed it.
        if (!Subjects().DetailsShown()) Subjects().ModifyButtonPush();
        ASSERT_TRUE(Subjects().DetailsShown());
        Type(Subjects().Field(0), QStringLiteral("BAKER"));
        EXPECT_TRUE(Subjects().ModifiedBox->isChecked());
        QString question;
        AnswerNextBox(QString::fromLatin1(c.answer), &question);
        EXPECT_EQ(Subjects().CloseDetails(), !c.stays);
        EXPECT_EQ(question, QStringLiteral("Patient details have changed, do you wish to save them"));
        EXPECT_EQ(Subjects().DetailsShown(), c.stays);
        if (!c.stays) {
            EXPECT_EQ(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS")).toString(), QString::fromLatin1(c.stored));
        }
    }
    // The Yes save also set LAST_UPDATED.
    EXPECT_FALSE(Scalar(QStringLiteral("SELECT LAST_UPDATED FROM SUBJECTS")).isNull());
    // The list comes back at the saved patient.
    EXPECT_TRUE(base_->Subjects().GetName().contains(QLatin1String("BAKER")));
}

TEST_F(ScreensTest, RequiredFieldsAndTheDateOfBirthAreEnforced) {
    Subjects().Prepare();
    // Fields 0 and 1, the family and first names, are required and marked '1'; field 5 is marked
    // '0'.
    EXPECT_TRUE(Subjects().Required(0));
    EXPECT_TRUE(Subjects().Required(1));
    EXPECT_EQ(Subjects().Mark(0), QLatin1Char('1'));
    EXPECT_EQ(Subjects().Mark(5), QLatin1Char('0'));
    EXPECT_FALSE(Subjects().Field(22)->isVisibleTo(&Subjects()));  // user fields off in the shipped codes
    Subjects().NewButtonPush();
    Type(Subjects().Field(1), QStringLiteral("MARY"));

    // A date that does not read, or one still to come (the clock stands at
    // 19/03/2026): the message and the stored (empty) date back. Today and
    // before are dates of birth.
    const struct {
        const char* text;
        bool refused;
    } dates[] = {{"31/02/1990", true}, {"20/03/2026", true}, {"01/01/2030", true}, {"19/03/2026", false},
                 {"02/03/1990", false}};
    // 31/02/1990 does not exist, and 20/03/2026 and 01/01/2030 lie after the fixed clock date.
    // 19/03/2026 is today and passes, as does 02/03/1990. A refused date shows the message and
    // leaves the field empty.
    for (const auto& d : dates) {
        SCOPED_TRACE(d.text);
        QString text;
        // Only refused dates queue a box, so text stays empty for accepted ones.
        if (d.refused) AnswerNextBox(QStringLiteral("Ok"), &text);
        Type(Subjects().Field(3), QLatin1String(d.text));
        EXPECT_EQ(text, d.refused ? QStringLiteral("Date of Birth has been entered incorrectly. Use form DD/MM/YYYY")
                                  : QString());
        EXPECT_EQ(Subjects().Field(3)->GetText(), d.refused ? QString() : QString::fromLatin1(d.text));
    }

    // Family name required: Yes keeps the page and names the field.
    QString blank;
    // Two boxes are answered in order: Yes to the save question, then Ok to the blank-field
    // message, whose text is kept. Closing fails and the page stays.
    AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &blank}});
    EXPECT_FALSE(Subjects().CloseDetails());
    EXPECT_EQ(blank, QStringLiteral("Family name subject field must not be blank"));
    EXPECT_TRUE(Subjects().DetailsShown());

    // Texts stay within their limits.
    Type(Subjects().Field(0), QString(40, QLatin1Char('Z')));
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(Subjects().CloseDetails());
    QSqlQuery row(base_->Database());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT FAMILY_NAME, FIRST_NAME, DOB FROM SUBJECTS")) && row.next());
    EXPECT_LE(row.value(0).toString().size(), 32);
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("MARY"));
    // 02/03/1990 is 2 March 1990 in DD/MM/YYYY, the last accepted date typed.
    EXPECT_EQ(row.value(2).toDate(), QDate(1990, 3, 2));
}

// Delete asks once when the patient has no tests. When tests exist, it asks a second question
// naming their count and the last test date. DELETED becomes 1 only after Yes to every question.
TEST_F(ScreensTest, DeleteAsksAboutTestsOnlyWhenThereAreSome) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    AddSubject(2, {{"FAMILY_NAME", "BROWN"}});
    AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}});
    AddTest(1, 2, 1, At(QDate(2026, 3, 1)));
    Subjects().Prepare();
    // ADAMS has no tests: one question.
    QString first;
    AnswerNextBox(QStringLiteral("Yes"), &first);
    Subjects().DeleteButtonPush();
    EXPECT_EQ(first, QStringLiteral("Are your sure you want to delete the current patient"));
    // ADAMS is marked deleted, not removed from the table.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toInt(), 1);
    // BROWN has one: the second question names it; No keeps him.
    ASSERT_EQ(base_->Subjects().GetSubjectNumber(), kSite + 2);
    QString second;
    AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("No"), &second}});
    Subjects().DeleteButtonPush();
    EXPECT_EQ(second, QStringLiteral("The subject to be deleted has 1 test record(s), and the last recorded was "
                                     "01/03/2026. Do you want still want to delete the subject"));
    // No to the second question keeps BROWN, with DELETED still 0.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 2}).toInt(), 0);
}

// Seventeen subjects, one more than the 16 panels the grid shows, are listed by family name. Birth
// dates run from 02/01/1950 to 02/01/1966, one year apart, so subject 6 has 02/01/1955.
TEST_F(ScreensTest, SortsFindAndThePanelGrid) {
    const char* names[] = {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS", "FOX",   "GRANT", "HILL", "IRWIN",
                           "JONES", "KING",  "LEWIS", "MOORE", "NASH",  "OWENS", "PRICE", "QUINN"};
    for (int i = 0; i < 17; ++i)
        AddSubject(i + 1, {{"FAMILY_NAME", names[i]}, {"FIRST_NAME", "ANN"}, {"DOB", QDate(1950 + i, 1, 2)},
                           {"SEX", i % 2 ? "F" : "M"}, {"HOSPITAL_CODE", QStringLiteral("H%1").arg(i)}});
    Subjects().Prepare();
    EXPECT_EQ(Subjects().FindGroupLabel->text(), QStringLiteral("Find Family Name"));
    Subjects().Grid->resize(Subjects().Grid->size());
    SaveGrab(&Subjects(), QStringLiteral("patient-list"));
    EXPECT_EQ(Subjects().Grid->Shown().size(), 16);
    EXPECT_EQ(Subjects().SortButtons[0]->GetCaption(), QStringLiteral("Family name"));

    // The lower-case "jo" finds JONES, the tenth subject.
    Subjects().Find(QStringLiteral("jo"));
    EXPECT_EQ(base_->Subjects().GetSubjectNumber(), kSite + 10);
    // Prior and Next repeat while held.
    QTest::mousePress(Subjects().NextButton, Qt::LeftButton);
    // Holding Next runs the base timer so the move repeats, and releasing the button stops it.
    EXPECT_TRUE(base_->Timer->isActive());
    QTest::mouseRelease(Subjects().NextButton, Qt::LeftButton);
    EXPECT_FALSE(base_->Timer->isActive());
    // A touch on a panel makes its patient current.
    Subjects().Grid->SelectCell(0);
    EXPECT_NE(base_->Subjects().GetSubjectNumber(), kSite + 10);

    // Date of birth: the caption names the date form; a non-date finds "0".
    Subjects().SortButtonPush(2);
    EXPECT_EQ(Subjects().FindGroupLabel->text(), QStringLiteral("Find Date of birth (DD/MM/YYYY)"));
    Subjects().Find(QStringLiteral("02/01/1955"));
    EXPECT_EQ(base_->Subjects().GetSubjectNumber(), kSite + 6);
    Subjects().Find(QStringLiteral("nonsense"));
    EXPECT_EQ(base_->Subjects().GetSubjectNumber(), kSite + 6);  // "0" finds nobody: no move
    // The same button again reverses the order.
    Subjects().SortButtonPush(2);
    base_->Subjects().TASUBJECTSGRID.First();
    EXPECT_EQ(base_->Subjects().GetSubjectNumber(), kSite + 17);
    // Prepare resets to family name ascending.
    Subjects().Prepare();
    base_->Subjects().TASUBJECTSGRID.First();
    EXPECT_EQ(base_->Subjects().GetSubjectNumber(), kSite + 1);

    // A filter that finds nobody disables what needs a patient.
    Type(Subjects().FilterEdit, QStringLiteral("RESEARCH"));
    EXPECT_TRUE(base_->Subjects().IsEmpty());
    EXPECT_FALSE(Subjects().ModifyButton->GetEnabled());
    EXPECT_FALSE(Subjects().OldTestsButton->GetEnabled());
    EXPECT_TRUE(Subjects().ProtocolsButton->GetEnabled());
    Type(Subjects().FilterEdit, QString());
    EXPECT_FALSE(base_->Subjects().IsEmpty());
}

namespace {
// A paint device that notes where each run of text is drawn (its left
// edge and its characters) and draws nothing.
class TextRunRecorder : public QPaintDevice {
public:
    // One drawn text item: the x and y of its origin after the painter's device transform, and its
    // characters.
    struct TRun {
        qreal x;
        qreal y;
        QString text;
    };
    // Returns the runs noted so far, in drawing order.
    QList<TRun> Runs() const { return engine_.runs; }

protected:
    // Reports a 2000 by 2000 device at 96 dpi with 32-bit depth and a pixel ratio of 1, so a
    // widget can render onto it; any other metric reads as 0.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
            case PdmHeight: return 2000;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmNumColors: return INT_MAX;
            case PdmDevicePixelRatio: return 1;
            // The scaled ratio is the ratio times devicePixelRatioFScale(), and the ratio here is
            // 1.
            case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
            default: return 0;
        }
    }
    // engine_ is mutable because paintEngine is const while the painter draws through the engine.
    QPaintEngine* paintEngine() const override { return &engine_; }

private:
    // Accepts every drawing call and discards all of them except text items. begin and end return
    // true so a QPainter can start and finish on it.
    class TEngine : public QPaintEngine {
    public:
        TEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            // The item's origin is mapped through the device transform, so runs from nested child
            // widgets share one coordinate space and can be compared.
            const QPointF shown = painter()->deviceTransform().map(at);
            runs.append({shown.x(), shown.y(), item.text()});
        }
        Type type() const override { return QPaintEngine::User; }
        QList<TRun> runs;
    };
    mutable TEngine engine_;
};
}  // namespace

// A hospital number that mixes right-to-left letters with digits is shown
// in its grid cell in the order it was typed, from left to right: the
// parts of each number are drawn left of the parts typed after them.
TEST_F(ScreensTest, AHospitalNumberIsShownInTheOrderItWasTyped) {
    // Each hospital number is listed with its parts in typed order. The test finds the run
    // containing "Hospital", takes the runs on the same line (y within 1) that contain each part,
    // and expects their left edges to increase in typed order.
    const struct {
        QString number;
        QStringList parts;  // in the order typed
    } cases[] = {
        {QStringLiteral("\u05D7-1004"), {QStringLiteral("\u05D7"), QStringLiteral("1004")}},
        {QStringLiteral("1004-\u05D7"), {QStringLiteral("1004"), QStringLiteral("\u05D7")}},
        {QStringLiteral("\u05D7\u05D9\u05E4\u05D4 12/7"),
         {QStringLiteral("\u05D7\u05D9\u05E4\u05D4"), QStringLiteral("12")}},
        {QStringLiteral("\u0645-55-\u0628"),
         {QStringLiteral("\u0645"), QStringLiteral("55"), QStringLiteral("\u0628")}},
    };
    AddSubject(1, {{"FAMILY_NAME", "COHEN"}, {"FIRST_NAME", "DANA"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        // The UPDATE has no WHERE, so the single subject, COHEN, gets each number in turn.
        Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET HOSPITAL_CODE = ?"), {c.number});
        Subjects().Prepare();
        TextRunRecorder recorder;
        // render draws the grid through the recorder, noting each text run without producing
        // pixels.
        Subjects().Grid->render(&recorder);
        SaveGrab(Subjects().Grid, QStringLiteral("patient-list-hospital-number"));
        // The runs of the number's line, left to right; where each part is.
        const QList<TextRunRecorder::TRun> runs = recorder.Runs();
        const auto label = std::find_if(runs.begin(), runs.end(), [](const TextRunRecorder::TRun& run) {
            return run.text.contains(QLatin1String("Hospital"));
        });
        ASSERT_NE(label, runs.end());
        QList<qreal> lefts;
        for (const QString& part : c.parts) {
            const auto run = std::find_if(runs.begin(), runs.end(), [&](const TextRunRecorder::TRun& r) {
                return qAbs(r.y - label->y) < 1 && r.text.contains(part);
            });
            ASSERT_NE(run, runs.end()) << part.toStdString();
            lefts << run->x;
        }
        for (qsizetype i = 1; i < lefts.size(); ++i)
            EXPECT_LT(lefts.at(i - 1), lefts.at(i)) << c.parts.at(i - 1).toStdString() << " is drawn after "
                                                    << c.parts.at(i).toStdString();
    }
}

TEST_F(ScreensTest, DetailPagesAndCaptionsAsGrabbed) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "JOHN"}, {"DOB", QDate(1980, 5, 1)}, {"SEX", "M"},
                   {"OD_REFRACTION", 1.5}, {"STREET", "1 HIGH STREET"}, {"TOWN", "OXFORD"}});
    Subjects().Prepare();
    // The title joins the first and family names and adds the total test count.
    EXPECT_EQ(Subjects().windowTitle(), QStringLiteral("JOHN ADAMS    [Total tests: 0]"));
    // The shipped choice lists, the category list and the filter with an empty choice first.
    EXPECT_TRUE(Subjects().Field(7)->Items().contains(QStringLiteral("Caucasian"), Qt::CaseInsensitive));
    EXPECT_TRUE(Subjects().Field(16)->Items().contains(QStringLiteral("6/6")));
    EXPECT_EQ(Subjects().Field(8)->Items().value(0), QString());
    EXPECT_EQ(Subjects().FilterEdit->Items().value(0), QString());
    EXPECT_TRUE(Subjects().FilterEdit->Items().contains(QStringLiteral("Research"), Qt::CaseInsensitive));
    // A structured filter longer than a category is typed in full.
    Type(Subjects().FilterEdit, QStringLiteral("SQL: FAMILY_NAME STARTING WITH 'AD' AND SEX = 'M'"));
    EXPECT_EQ(Subjects().FilterText(), QStringLiteral("SQL: FAMILY_NAME STARTING WITH 'AD' AND SEX = 'M'"));
    EXPECT_FALSE(base_->Subjects().IsEmpty());
    Type(Subjects().FilterEdit, QString());
    Subjects().ModifyButtonPush();
    EXPECT_EQ(Subjects().NumberLabel->text(), QStringLiteral("1-1"));
    // Field 3 shows the stored date of birth in DD/MM/YYYY, and field 17 shows the refraction as
    // 1.5.
    EXPECT_EQ(Subjects().Field(3)->GetText(), QStringLiteral("01/05/1980"));
    EXPECT_EQ(Subjects().Field(17)->GetText(), QStringLiteral("1.5"));
    SaveGrab(&Subjects(), QStringLiteral("patient-details-patient"));
    // OnPush with no sender switches to the address page, as a touch on the page button would.
    Subjects().AddressPageButton->OnPush(nullptr);
    SaveGrab(&Subjects(), QStringLiteral("patient-details-address"));
    Subjects().DetailsPageButton->OnPush(nullptr);
    SaveGrab(&Subjects(), QStringLiteral("patient-details-details"));
    EXPECT_TRUE(Subjects().CloseDetails());
}

// Edit All opens a modal keyboard that walks the marked fields. The WhenModal callback types into
// it: character 9 stores the text and moves to the next field, and character 13 stores the last
// one and closes.
TEST_F(ScreensTest, EditAllWalksTheMarkedFieldsOnTheKeyboard) {
    Subjects().Prepare();
    ASSERT_FALSE(Subjects().EditAllButton->isHidden());  // the shipped touch screen option
    Subjects().NewButtonPush();
    QStringList captions;
    WhenModal([&](QWidget* widget) {
        auto* keyboard = qobject_cast<TKeyboardForm*>(widget);
        if (!keyboard) {
            ADD_FAILURE() << "no keyboard";
            return;
        }
        EXPECT_TRUE(keyboard->TabButton->GetEnabled());
        for (QChar c : QStringLiteral("SMITH")) keyboard->Processkey(c, true);
        keyboard->Processkey(QChar(9), true);  // Next Field stores and moves on
        for (QChar c : QStringLiteral("ANN")) keyboard->Processkey(c, true);
        keyboard->Processkey(QChar(13), true);  // OK stores too
    });
    Subjects().EditAllButtonPush();
    EXPECT_EQ(Subjects().Field(0)->GetText(), QStringLiteral("SMITH"));
    EXPECT_EQ(Subjects().Field(1)->GetText(), QStringLiteral("ANN"));
    EXPECT_TRUE(Subjects().IsModified());
    // No keyboard is left once Edit All returns.
    EXPECT_EQ(Subjects().EditAllKeyboard(), nullptr);
    // Yes to the save question writes both typed names, as FIRST_NAME shows.
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(Subjects().CloseDetails());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FIRST_NAME FROM SUBJECTS")).toString(), QStringLiteral("ANN"));
}
