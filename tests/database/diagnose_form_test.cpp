// The diagnosis screen as an operator uses it: a patient's diagnoses, New
// with its blank row, choosing a code from the tree, the edit page's checks,
// and the codes chosen for the patient filter.
#include "data_fixture.h"
#include "deep_code_file.h"

#include "core/module_list.h"
#include "database/diagnose_form.h"
#include "database/diagnosis_module.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_outline.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QSqlQuery>
#include <QStackedWidget>

// Writes a codes file of two headings with two codes each. Patient 1 gets H46 dated three days
// back; patient 2 gets H46 at midnight today and H35.51 dated today.
class DiagnoseFormTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // Sections with a dotted id sit under the heading of the id before the dot; headings carry
        // no code. The six sections give the six entries checked at 645.
        folder_.Write(QStringLiteral("DIAGNOSE.INI"),
                      "[1]\r\nname=Retina\r\n"
                      "[1.1]\r\nname=Retinitis pigmentosa\r\ncode=H35.5\r\n"
                      "[1.2]\r\nname=Macular dystrophy\r\ncode=H35.51\r\n"
                      "[2]\r\nname=Optic nerve\r\n"
                      "[2.1]\r\nname=Optic neuritis\r\ncode=H46\r\n"
                      "[2.2]\r\nname=Optic atrophy\r\ncode=H47.2\r\n");
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}});
        Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + 1}, {"SUBJECT_NO", kSite + 1},
                                             {"DIAGNOSIS_CODE", "H46"}, {"EXAMINING_DOCTOR", "DR ZED"},
                                             {"DIAGNOSIS_DATE", At(Today().addDays(-3))}, {"DELETED", 0}});
        Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + 2}, {"SUBJECT_NO", kSite + 2},
                                             {"DIAGNOSIS_CODE", "H46"}, {"EXAMINING_DOCTOR", "DR AMES"},
                                             {"DIAGNOSIS_DATE", QDateTime(Today(), QTime(0, 0))}, {"DELETED", 0}});
        Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + 3}, {"SUBJECT_NO", kSite + 2},
                                             {"DIAGNOSIS_CODE", "H35.51"}, {"EXAMINING_DOCTOR", "DR AMES"},
                                             {"DIAGNOSIS_DATE", At(Today())}, {"DELETED", 0}});
    }
    // Counts only patient kSite + 1, with hidden rows included.
    int Count(const char* code) {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS WHERE SUBJECT_NO = ? AND DIAGNOSIS_CODE = ?"),
                      {kSite + 1, QLatin1String(code)})
            .toInt();
    }
    // Selects the tree item of that text (its branch opened).
    static void Choose(TDiagnoseForm& form, const char* text) {
        // The tree is fully expanded before the lookup, so the item is found and shown inside its
        // opened branch.
        form.CodeTree->FullExpand();
        form.CodeTree->SetSelectedItem(form.CodeTree->GetTextItem(QLatin1String(text)));
        form.SelectCodeButtonPush();
    }
};

TEST_F(DiagnoseFormTest, ThePatientsDiagnosesAndTheTree) {
    TDiagnoseForm& form = DiagnoseForm(*base_);
    // Each call returns the same screen.
    EXPECT_EQ(&form, &DiagnoseForm(*base_));  // one screen
    EXPECT_EQ(form.Codes().Codes().size(), 6);
    // Showing twice checks that reopening does not flip the sort direction.
    form.ShowForPatient(kSite + 2);
    // Opening again keeps the order.
    const uint8_t direction = base_->Diagnoses().SubjectSort.direction;
    form.ShowForPatient(kSite + 2);
    EXPECT_EQ(base_->Diagnoses().SubjectSort.direction, direction);
    form.show();
    ASSERT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::SubjectPage));
    EXPECT_EQ(Listed(base_->Diagnoses().TADIAGNOSISGRID).size(), 2);
    // Description sorts by the description text: "Macular..." before "Optic...".
    form.SortButtonPush(TDMDIAGNOSIS::SortDescription);
    const QList<qint64> first = Listed(base_->Diagnoses().TADIAGNOSISGRID);
    form.SortButtonPush(TDMDIAGNOSIS::SortDescription);
    const QList<qint64> second = Listed(base_->Diagnoses().TADIAGNOSISGRID);
    EXPECT_EQ(first.size(), 2);
    // The second push reverses the list.
    EXPECT_EQ(first, (QList<qint64>{second.at(1), second.at(0)}));
    // Ascending() is read after the second push, so an ascending state now means the first listing
    // was descending, with Optic neuritis (kSite + 2) ahead.
    EXPECT_EQ(first.first(), base_->Diagnoses().SubjectSort.Ascending() ? kSite + 2 : kSite + 3);
    SaveGrab(&form, QStringLiteral("diagnosis-patient"));

    form.ShowForPatient(kSite + 1);
    // New adds a row right away with the placeholder code **BLANK**, counted below.
    form.NewButtonPush();
    ASSERT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::EditPage));
    EXPECT_TRUE(form.NewBox->GetDown());
    EXPECT_EQ(Count("**BLANK**"), 1);
    form.CodeTree->FullExpand();
    form.FindEdit->SetText(QStringLiteral("atrophy"));
    form.FindFirstButtonPush();
    EXPECT_EQ(form.CodeTree->GetSelectedItem(), form.CodeTree->GetTextItem(QStringLiteral("Optic atrophy")));
    SaveGrab(&form, QStringLiteral("diagnosis-edit"));

    // A heading cannot be chosen; a code can.
    Choose(form, "Retina");
    EXPECT_FALSE(form.IsModified());
    Choose(form, "Macular dystrophy");
    EXPECT_TRUE(form.ModifiedBox->GetDown());
    QString text;
    // The answer is queued before the push that raises the box; the box's text is captured for the
    // check.
    AnswerNextBox(QStringLiteral("Yes"), &text);
    form.EditCloseButtonPush();
    EXPECT_EQ(text, QStringLiteral("Diagnosis details have changed, do you wish to save them"));
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::SubjectPage));
    EXPECT_EQ(Count("H35.51"), 1);
    EXPECT_EQ(Count("**BLANK**"), 0);
    EXPECT_EQ(base_->Diagnoses().GetCode(), QStringLiteral("H35.51"));

    // The same code again: refused; the page keeps the choice with the row
    // in edit, so that another code can be chosen; No then leaves no
    // duplicate and no blank row.
    form.NewButtonPush();
    // The box questions are answered in the order they appear: first Yes to save, then Ok on the
    // refusal.
    Choose(form, "Macular dystrophy");
    AnswerNextBox(QStringLiteral("Yes"));
    AnswerNextBox(QStringLiteral("Ok"), &text);
    form.EditCloseButtonPush();
    EXPECT_EQ(text, QStringLiteral("Diagnosis already exists in the database for this subject"));
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::EditPage));
    EXPECT_TRUE(base_->Diagnoses().TADIAGNOSIS.Editing());
    EXPECT_EQ(base_->Diagnoses().TADIAGNOSIS.Value(QStringLiteral("DIAGNOSIS_CODE")).toString(),
              QStringLiteral("H35.51"));
    // No discards the edit, so the blank row goes too.
    AnswerNextBox(QStringLiteral("No"));
    form.EditCloseButtonPush();
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::SubjectPage));
    EXPECT_EQ(Count("H35.51"), 1);
    EXPECT_EQ(Count("**BLANK**"), 0);
}

// A save refused for anything but a code the patient has already is told
// as it is: a code of the codes file longer than its column is refused
// naming the column, not as a diagnosis that exists; the page keeps the
// choice with the row in edit, and No then leaves no blank row.
TEST_F(DiagnoseFormTest, ASaveRefusedForAnotherReasonIsNotCalledADuplicate) {
    // The code has 21 characters (5 + 6 + 5 + 5 counting "H33.0", "-TOTAL", "-BOTH", "-EYES"), one
    // more than the column holds.
    folder_.Write(QStringLiteral("DIAGNOSE.INI"),
                  "[1]\r\nname=Retina\r\n[1.1]\r\nname=Retinal detachment, total\r\ncode=H33.0-TOTAL-BOTH-EYES\r\n");
    // The form is built here, after the file is rewritten, so its tree holds only the long code.
    TDiagnoseForm form(*base_);
    form.ShowForPatient(kSite + 1);
    form.NewButtonPush();
    Choose(form, "Retinal detachment, total");
    QString text;
    AnswerNextBox(QStringLiteral("Yes"));
    AnswerNextBox(QStringLiteral("Ok"), &text);
    form.EditCloseButtonPush();
    EXPECT_EQ(text.toStdString(), "The field DIAGNOSIS_CODE holds 21 characters, more than the 20 its column takes");
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::EditPage));
    EXPECT_TRUE(base_->Diagnoses().TADIAGNOSIS.Editing());
    AnswerNextBox(QStringLiteral("No"));
    form.EditCloseButtonPush();
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::SubjectPage));
    EXPECT_EQ(Count("**BLANK**"), 0);
    // Only the H46 row from setup remains for the patient.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS WHERE SUBJECT_NO = ?"), {kSite + 1}).toInt(), 1);
}

TEST_F(DiagnoseFormTest, AHiddenDiagnosisIsGivenAgain) {
    // "Delete Records" is Hide, as shipped: the patient's H46 is hidden.
    TDiagnoseForm& form = DiagnoseForm(*base_);
    form.ShowForPatient(kSite + 1);
    ASSERT_EQ(base_->Diagnoses().GetCode(), QStringLiteral("H46"));
    AnswerNextBox(QStringLiteral("Yes"));
    // Yes confirms the delete, which sets DELETED to 1 instead of removing the row.
    form.DeleteButtonPush();
    EXPECT_TRUE(base_->Diagnoses().IsEmpty());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM DIAGNOSIS WHERE DIAGNOSIS_NO = ?"), {kSite + 1}).toInt(), 1);

    // Given again with New: the hidden row comes back with the new date and
    // doctor; no second row, no blank one.
    form.NewButtonPush();
    // The blank row's date is read before a code is chosen; the revived row is expected to keep
    // it.
    const QVariant newDate = Scalar(QStringLiteral("SELECT DIAGNOSIS_DATE FROM DIAGNOSIS WHERE SUBJECT_NO = ? AND "
                                                   "DIAGNOSIS_CODE = '**BLANK**'"),
                                    {kSite + 1});
    ASSERT_TRUE(newDate.isValid());
    Choose(form, "Optic neuritis");
    form.DoctorEdit->SetText(QStringLiteral("DR NEW"));
    form.DoctorEdit->OnChange(form.DoctorEdit);
    AnswerNextBox(QStringLiteral("Yes"));
    form.EditCloseButtonPush();
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::SubjectPage));
    EXPECT_EQ(Count("H46"), 1);
    EXPECT_EQ(Count("**BLANK**"), 0);
    QSqlQuery row(base_->Database());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT DIAGNOSIS_NO, DELETED, EXAMINING_DOCTOR, DIAGNOSIS_DATE FROM DIAGNOSIS "
                                        "WHERE DIAGNOSIS_CODE = 'H46' AND SUBJECT_NO = %1")
                             .arg(kSite + 1)) &&
                row.next());
    // The revived row keeps the number of the hidden one.
    EXPECT_EQ(row.value(0).toInt(), kSite + 1);
    EXPECT_EQ(row.value(1).toInt(), 0);
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("DR NEW"));
    EXPECT_EQ(row.value(3).toDateTime(), newDate.toDateTime());
    row.finish();
    EXPECT_EQ(Listed(base_->Diagnoses().TADIAGNOSISGRID), Keys({1}));
}

TEST_F(DiagnoseFormTest, NewThenCloseWithoutACode) {
    TDiagnoseForm& form = DiagnoseForm(*base_);
    form.ShowForPatient(kSite + 1);
    form.NewButtonPush();
    QString text;
    // No to the abort question keeps the edit page open.
    AnswerNextBox(QStringLiteral("No"), &text);
    form.EditCloseButtonPush();
    EXPECT_EQ(text, QStringLiteral("No diagnosis code has been selected, do you want to abort"));
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::EditPage));
    AnswerNextBox(QStringLiteral("Yes"));
    form.EditCloseButtonPush();
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::SubjectPage));
    EXPECT_EQ(Count("**BLANK**"), 0);

    // A changed doctor but no code: "must not be blank", the page stays.
    form.NewButtonPush();
    form.DoctorEdit->SetText(QStringLiteral("DR NEW"));
    form.DoctorEdit->OnChange(form.DoctorEdit);
    AnswerNextBox(QStringLiteral("Yes"));
    AnswerNextBox(QStringLiteral("Ok"), &text);
    form.EditCloseButtonPush();
    EXPECT_EQ(text, QStringLiteral("Diagnosis code must not be blank"));
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::EditPage));
    AnswerNextBox(QStringLiteral("No"));
    form.EditCloseButtonPush();
    EXPECT_EQ(Count("**BLANK**"), 0);
}

TEST_F(DiagnoseFormTest, OperatorModeTwoShowsButDoesNotChange) {
    // Reconnects with an Operator Mode setting under [GLOBAL]; the patient still gets listed, but
    // editing buttons are hidden.
    Reconnect("[GLOBAL]\r\nOperator Mode=Full Access|Standard Access|Password|Run Only|SMNU:2:15:0:0:0:0\r\n");
    TDiagnoseForm& form = DiagnoseForm(*base_);
    form.ShowForPatient(kSite + 1);
    EXPECT_EQ(Listed(base_->Diagnoses().TADIAGNOSISGRID).size(), 1);
    for (QWidget* button : {static_cast<QWidget*>(form.NewButton), static_cast<QWidget*>(form.ModifyButton),
                            static_cast<QWidget*>(form.DeleteButton)})
        EXPECT_FALSE(button->isVisibleTo(&form));
    // New, pushed with its button hidden, only raises a box answered with Ok, and adds no row.
    AnswerNextBox(QStringLiteral("Ok"));
    form.NewButtonPush();
    EXPECT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::SubjectPage));
    EXPECT_EQ(Count("**BLANK**"), 0);
}

TEST_F(DiagnoseFormTest, CodesChosenForThePatientFilter) {
    TDiagnoseForm& form = DiagnoseForm(*base_);
    form.ShowForFilter();
    form.show();
    ASSERT_EQ(form.Notebook->currentIndex(), int(TDiagnoseForm::AllPage));
    auto& all = base_->Diagnoses().TAALLDIAGNOSISGRID;
    ASSERT_EQ(all.Rows().size(), 2);
    all.First();
    // Selecting the same row twice still leaves one code chosen.
    form.AllSelectButtonPush();
    form.AllSelectButtonPush();
    EXPECT_EQ(form.SelectedCodes().size(), 1);
    SaveGrab(&form, QStringLiteral("diagnosis-all"));
    all.Next();
    form.AllSelectButtonPush();
    TMODULELIST codes;
    form.GetSelectedCodes(codes);
    EXPECT_EQ(codes.Count(), 2);
    form.AllRemoveButtonPush();
    form.GetSelectedCodes(codes);
    EXPECT_EQ(codes.Count(), 1);
    form.AllRemoveAllButtonPush();
    EXPECT_TRUE(form.SelectedCodes().isEmpty());
    form.hide();

    // Through the entry: the filter's codes come in, the choice goes back.
    TMODULELIST filter;
    // The filter starts with H46, which the screen is expected to show as already chosen.
    filter.SetStrings({QStringLiteral("H46")});
    bool seeded = false;
    // Runs while the screen is modal: it records whether the seed came in, replaces it with the
    // last row's code, and closes the screen.
    WhenModal([this, &form, &seeded](QWidget*) {
        seeded = form.SelectedCodes() == QStringList{QStringLiteral("H46")};
        form.AllRemoveAllButtonPush();
        base_->Diagnoses().TAALLDIAGNOSISGRID.Last();
        form.AllSelectButtonPush();
        form.AllCloseButton->OnPush(form.AllCloseButton);
    });
    SelectDiagnosesScreen(*base_, filter);
    EXPECT_TRUE(seeded);
    // The filter gets back just the code of the last row.
    EXPECT_EQ(filter.ToStringList(), QStringList{base_->Diagnoses().TAALLDIAGNOSISGRID.Rows().last().code});
}

TEST_F(DiagnoseFormTest, ADiagnosesFileNestedTooDeepIsReportedOnce) {
    // 300 sections, each nested under the one before.
    folder_.Write(QStringLiteral("DIAGNOSE.INI"), DeepCodeFile(300));
    QString message;
    // The answer is queued before the form is built, so the report comes while it is constructed.
    AnswerNextBox(QStringLiteral("Ok"), &message);
    TDiagnoseForm form(*base_);
    // The 256 tree items plus the 44 left out make up the 300 sections.
    EXPECT_TRUE(message.endsWith(QStringLiteral("DIAGNOSE.INI nests its codes deeper than 255 levels: 44 code(s) below "
                                                "that depth are left out of the tree")))
        << message.toStdString();
    EXPECT_EQ(form.CodeTree->GetItemCount(), 256);
}
