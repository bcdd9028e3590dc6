// The normals screen as an operator uses it: the list, New, Copy, the
// value fields' scaling, the save question and the operator mode's rights.
#include "data_fixture.h"

#include "core/dll_server.h"
#include "core/module_registry.h"
#include "database/normals_form.h"
#include "database/normals_module.h"
#include "database/row_grid.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QLabel>
#include <QStackedWidget>

namespace {
class QuietStimulus : public TDLLSERVERSTIMULUS {};
}  // namespace

class NormalsFormTest : public DataModuleTest {
protected:
    void SetUp() override {
        InstallModuleFramework();
        BindModuleEntry(QStringLiteral("GLINTROVER"), stimulus_);
        DataModuleTest::SetUp();
        AddNormal(1, {{"NAME", "b-wave"}, {"SEX", "F"}, {"AGE", 7300}, {"AGE_RANGE", 3650}, {"TOTAL_NORMALS", 24},
                      {"AMP_MEAN", 251500}, {"TIME_MEAN", 45250}, {"ETHNIC_ORIGIN", "Caucasian"},
                      {"ELECTRODE_TYPE", "DTL Fibre"}});
        AddNormal(2, {{"NAME", "a-wave"}, {"SEX", "B"}, {"AGE", 20}, {"TOTAL_NORMALS", 1}, {"AMP_MEAN", -120000}});
        AddNormal(3, {{"NAME", "P100"}, {"METHOD_MODULE", "VEPERG"}});
    }
    void TearDown() override {
        DataModuleTest::TearDown();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
    }
    void AddNormal(int32_t n, const QVariantMap& values) {
        QVariantMap row = values;
        row[QStringLiteral("NORMAL_NO")] = kSite + n;
        if (!row.contains(QStringLiteral("METHOD_MODULE"))) row[QStringLiteral("METHOD_MODULE")] = "ERGTEST";
        row[QStringLiteral("STIMULUS_MODULE")] = "GLINTROVER";
        row[QStringLiteral("DELETED")] = 0;
        Insert(QStringLiteral("NORMALS"), row);
    }
    int Rows() { return Scalar(QStringLiteral("SELECT COUNT(*) FROM NORMALS")).toInt(); }
    // Types a value into a field as the operator does.
    static void Type(TTouchEdit* field, const QString& text) {
        field->SetText(text);
        field->OnChange(field);
    }
    QuietStimulus stimulus_;
};

TEST(NormalsFormText, AgesAndValuesAsShownAndStored) {
    const std::pair<QVariant, const char*> ages[] = {
        {QVariant(), ""}, {0, "0"}, {-5, "0"}, {6, " 0 wks"}, {7, " 1 wks"}, {364, "52 wks"},
        {365, " 1 yrs"}, {7300, "20 yrs"}, {36500, "100 yrs"}};
    for (const auto& [days, text] : ages) EXPECT_EQ(AgeText(days), QLatin1String(text)) << days.toInt();
    // A value whose thousandths are no 32-bit number is none: refused, not
    // cut down.
    const std::pair<const char*, std::optional<int32_t>> values[] = {
        {"1.25", 1250}, {"-999", -999000}, {"0.0105", 10},         {"0,5", 500},           {"abc", 0},
        {"45.25", 45250}, {"1e300", std::nullopt}, {"-1e300", std::nullopt}, {"2147483.647", 2147483647},
        {"2147483.648", std::nullopt}};
    for (const auto& [text, stored] : values) EXPECT_EQ(ThousandthsValue(QLatin1String(text)), stored) << text;
    EXPECT_EQ(ThousandthsText(1250), QStringLiteral("1.25"));
    EXPECT_EQ(ThousandthsText(-120000), QStringLiteral("-120"));
    EXPECT_EQ(ThousandthsText(251500), QStringLiteral("251.5"));
}

TEST_F(NormalsFormTest, TheListAndTheDetailsAsTheOperatorSeesThem) {
    TNormalsForm form(*base_);
    form.Prepare(QStringLiteral("ERGTEST"), QStringLiteral("GLINTROVER"));
    form.show();
    // The method's markers are the choices, the name filter starts empty.
    EXPECT_TRUE(form.MarkerNameEdit->Items().contains(QStringLiteral("b-wave")));
    EXPECT_EQ(form.NameFilterCombo->Items().value(0), QString());
    EXPECT_EQ(form.NameFilterCombo->GetText(), QString());
    // The method's normals, by method descending (numbers then).
    EXPECT_EQ(Listed(base_->Normals().TANORMALSGRID).size(), 2);
    EXPECT_TRUE(form.ModifyButton->isVisible());
    SaveGrab(&form, QStringLiteral("normals-list"));
    // A method without marker names gives an empty choice.
    TNormalsForm other(*base_);
    other.Prepare(QStringLiteral("NOSUCH"), QStringLiteral("GLINTROVER"));
    EXPECT_EQ(other.MarkerNameEdit->Items(), QStringList{QString()});
    EXPECT_EQ(other.NameFilterCombo->Items(), QStringList{QString()});

    // Filters: group normals only.
    form.TotalsFilterCombo->SetItemIndex(2);
    form.TotalsFilterCombo->OnChange(form.TotalsFilterCombo);
    EXPECT_EQ(Listed(base_->Normals().TANORMALSGRID), Keys({1}));

    // Modify: the stored values shown scaled; a typed amplitude is stored
    // × 1000.
    ASSERT_TRUE(base_->Normals().LocateNormal(kSite + 1));
    form.ModifyButtonPush();
    ASSERT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    EXPECT_EQ(form.AmplitudeEdit->GetText(), QStringLiteral("251.5"));
    EXPECT_EQ(form.TimeEdit->GetText(), QStringLiteral("45.25"));
    EXPECT_TRUE(form.AverageRadio->GetDown());
    EXPECT_TRUE(form.TotalNormalsEdit->GetEnabled());
    EXPECT_FALSE(form.NewBox->GetDown());
    SaveGrab(&form, QStringLiteral("normals-details"));
    // A value no stored number holds is refused with the field's range and
    // the stored value comes back.
    QString refusal;
    AnswerNextBox(QStringLiteral("Ok"), &refusal);
    Type(form.AmplitudeEdit, QStringLiteral("1e300"));
    EXPECT_EQ(refusal.toStdString(), QStringLiteral("1e300 is not a valid value for Amplitude (µV). The allowed range is -999 to 999").toStdString());
    EXPECT_EQ(form.AmplitudeEdit->GetText(), QStringLiteral("251.5"));
    EXPECT_FALSE(form.ModifiedBox->GetDown());
    EXPECT_EQ(base_->Normals().TANORMALS.Value(QStringLiteral("AMP_MEAN")).toInt(), 251500);
    Type(form.AmplitudeEdit, QStringLiteral("1.25"));
    EXPECT_TRUE(form.ModifiedBox->GetDown());
    // Cancel stays; Yes saves.
    AnswerNextBox(QStringLiteral("Cancel"));
    form.CloseButtonPush();
    EXPECT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    QString text;
    AnswerNextBox(QStringLiteral("Yes"), &text);
    form.CloseButtonPush();
    EXPECT_EQ(text, QStringLiteral("Normal details have changed, do you wish to save them"));
    EXPECT_EQ(form.Notebook->currentWidget(), form.ListPage);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT AMP_MEAN FROM NORMALS WHERE NORMAL_NO = ?"), {kSite + 1}).toInt(), 1250);
    EXPECT_EQ(base_->Normals().CurrentNumber(), kSite + 1);
}

TEST_F(NormalsFormTest, NewAndCopyMakeRowsThatCloseLeavesOrKeeps) {
    TNormalsForm form(*base_);
    form.Prepare(QStringLiteral("ERGTEST"), QStringLiteral("GLINTROVER"));
    // New, then Close without changes: no row left.
    form.NewButtonPush();
    ASSERT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    EXPECT_EQ(Rows(), 4);
    EXPECT_TRUE(form.NewBox->GetDown());
    EXPECT_FALSE(form.AverageRadio->GetDown());
    EXPECT_FALSE(form.TotalNormalsEdit->GetEnabled());
    form.CloseButtonPush();
    EXPECT_EQ(Rows(), 3);

    // New, changed, Yes without a marker name: refused; No: no row left.
    form.NewButtonPush();
    Type(form.AgeEdit, QStringLiteral("400"));
    QString text;
    AnswerNextBox(QStringLiteral("Yes"));
    AnswerNextBox(QStringLiteral("Ok"), &text);
    form.CloseButtonPush();
    EXPECT_EQ(text, QStringLiteral("You must fill in the normal name"));
    EXPECT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    AnswerNextBox(QStringLiteral("No"));
    form.CloseButtonPush();
    EXPECT_EQ(Rows(), 3);

    // A new group normal saved with its name; "Enabled" off stores 1.
    form.NewButtonPush();
    Type(form.MarkerNameEdit, QStringLiteral("a-wave"));
    Type(form.TotalNormalsEdit, QStringLiteral("12"));
    AnswerNextBox(QStringLiteral("Yes"));
    form.CloseButtonPush();
    EXPECT_EQ(Rows(), 4);
    const int32_t added = base_->Normals().CurrentNumber();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TOTAL_NORMALS FROM NORMALS WHERE NORMAL_NO = ?"), {added}).toInt(), 1);

    // Copy: a second row, a new number, the same values; Close keeps it.
    ASSERT_TRUE(base_->Normals().LocateNormal(kSite + 1));
    form.CopyButtonPush();
    ASSERT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    EXPECT_NE(form.EditedNumber(), kSite + 1);
    const int32_t copy = form.EditedNumber();
    form.CloseButtonPush();
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT AMP_MEAN || NAME || AGE_RANGE FROM NORMALS WHERE NORMAL_NO = ?"), {copy}),
              Scalar(QStringLiteral("SELECT AMP_MEAN || NAME || AGE_RANGE FROM NORMALS WHERE NORMAL_NO = ?"),
                     {kSite + 1}));
}

// A normal as entered that no test can ever take limits from is said on the
// details page as it is entered: a single normal, a group normal of one, a
// normal without stimulator parameters; a usable group normal says nothing.
TEST_F(NormalsFormTest, ANormalNoTestCanUseIsSaidAsItIsEntered) {
    TNormalsForm form(*base_);
    form.Prepare(QStringLiteral("ERGTEST"), QStringLiteral("GLINTROVER"));
    form.NewButtonPush();
    ASSERT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    Type(form.MarkerNameEdit, QStringLiteral("a-wave"));
    Type(form.TimeEdit, QStringLiteral("230"));
    const QString single = QStringLiteral("The tests never take limits from this normal: it is a single normal");
    const QString ofOne = QStringLiteral("The tests never take limits from this normal: with \"Total Normals\" 1 it "
                                         "is a single normal");
    EXPECT_TRUE(form.UseNoteLabel->text().startsWith(single)) << form.UseNoteLabel->text().toStdString();
    EXPECT_TRUE(form.UseNoteLabel->isVisibleTo(&form));
    // "Group Normal" on with "Total Normals" left at 1.
    form.AverageRadio->SetDown(true);
    form.AverageRadio->OnPush(form.AverageRadio);
    EXPECT_TRUE(form.UseNoteLabel->text().startsWith(ofOne)) << form.UseNoteLabel->text().toStdString();
    SaveGrab(&form, QStringLiteral("normals-group-of-one"));
    Type(form.TotalNormalsEdit, QStringLiteral("10"));
    ASSERT_FALSE(base_->Normals().TANORMALS.Value(QStringLiteral("STIMULUS_DATA")).toString().isEmpty());
    EXPECT_EQ(form.UseNoteLabel->text(), QString());
    // Off again: single.
    form.AverageRadio->SetDown(false);
    form.AverageRadio->OnPush(form.AverageRadio);
    EXPECT_TRUE(form.UseNoteLabel->text().startsWith(single));
    AnswerNextBox(QStringLiteral("No"));
    form.CloseButtonPush();

    // Stored normals opened again say the same: the single a-wave, and the
    // b-wave group normal stored without stimulator parameters.
    ASSERT_TRUE(base_->Normals().LocateNormal(kSite + 2));
    form.ModifyButtonPush();
    EXPECT_TRUE(form.UseNoteLabel->text().startsWith(single));
    form.CloseButtonPush();
    ASSERT_TRUE(base_->Normals().LocateNormal(kSite + 1));
    form.ModifyButtonPush();
    EXPECT_TRUE(form.UseNoteLabel->text().contains(QStringLiteral("it has no stimulator parameters")))
        << form.UseNoteLabel->text().toStdString();
    form.CloseButtonPush();
}

TEST_F(NormalsFormTest, TheOperatorModeDecidesWhatMayBeDone) {
    struct Case {
        int mode;
        bool modify;
        bool add;
    };
    for (const Case c : {Case{2, false, true}, Case{3, false, false}}) {
        SCOPED_TRACE(c.mode);
        Reconnect(QStringLiteral("[GLOBAL]\r\nOperator Mode=Full Access|Standard Access|Password|Run "
                                 "Only|SMNU:%1:15:0:0:0:0\r\n")
                      .arg(c.mode)
                      .toLatin1());
        TNormalsForm form(*base_);
        form.Prepare(QStringLiteral("ERGTEST"), QStringLiteral("GLINTROVER"));
        EXPECT_EQ(form.ModifyButton->isVisibleTo(&form), c.modify);
        EXPECT_EQ(form.DeleteButton->isVisibleTo(&form), c.modify);
        EXPECT_EQ(form.NewButton->isVisibleTo(&form), c.add);
        EXPECT_TRUE(form.CopyButton->isVisibleTo(&form));
        // The handlers check too.
        AnswerNextBox(QStringLiteral("Ok"));
        form.ModifyButtonPush();
        EXPECT_EQ(form.Notebook->currentWidget(), form.ListPage);
        if (!c.add) {
            AnswerNextBox(QStringLiteral("Ok"));
            form.CopyButtonPush();
            EXPECT_EQ(Rows(), 3);
        }
    }
}
