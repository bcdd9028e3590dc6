// The fields of the database screens against the columns they edit, on a
// real database: no field takes more characters than its column holds, a
// save the engine refuses keeps what was typed, and an integer column takes
// no number it cannot hold.
#include "screen_fixture.h"
#include "support/database_owner.h"

#include "database/diagnose_form.h"
#include "database/normals_form.h"
#include "database/report_form.h"
#include "touchkit/db_controls.h"
#include "touchkit/keyboard_form.h"

#include <QCheckBox>
#include <QSqlQuery>
#include <QStackedWidget>

namespace {

// "TABLE.COLUMN" of the text columns of the database and their widths, as
// the template's catalogue gives them.
QHash<QString, int> CatalogueWidths(const QSqlDatabase& db) {
    QHash<QString, int> widths;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME), "
                              "F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON "
                              "F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE F.RDB$CHARACTER_LENGTH IS NOT NULL AND "
                              "RF.RDB$SYSTEM_FLAG = 0"));
    while (query.next()) widths.insert(query.value(0).toString(), query.value(1).toInt());
    query.finish();
    return widths;
}

// The column a field of a screen edits ("TABLE.COLUMN"), empty for none.
QString ColumnOf(TTouchEdit* field) {
    if (auto* bound = qobject_cast<TDBCOMBO*>(field)) {
        auto* row = dynamic_cast<TDatabaseRow*>(bound->DataSource());
        return row && !bound->DataField().isEmpty() ? row->Table() + QLatin1Char('.') + bound->DataField() : QString();
    }
    return field->property("column").toString();
}

class QuietStimulus : public TDLLSERVERSTIMULUS {};

}  // namespace

class DataAwareFieldsTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "ANN"}});
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "FLASH"},
                        {"TOTAL_CHANNELS", 5}});
        AddTest(1, 1, 1, At(Today()));
        Insert(QStringLiteral("NORMALS"), {{"NORMAL_NO", kSite + 1}, {"NAME", "P100"}, {"METHOD_MODULE", "VEPERG"},
                                           {"STIMULUS_MODULE", "GLINTROVER"}, {"SEX", "B"}, {"TOTAL_NORMALS", 1},
                                           {"DELETED", 0}});
        base_->Subjects().BuildList(0, 0, false, false, {}, {});
    }
};

TEST_F(DataAwareFieldsTest, NoFieldTakesMoreThanItsColumnHolds) {
    const QHash<QString, int> widths = CatalogueWidths(base_->Database());
    ASSERT_EQ(widths.value(QStringLiteral("SUBJECTS.STREET")), 80);
    TNormalsForm normals(*base_);
    struct Screen {
        const char* name;
        std::function<QWidget*()> open;  // the details of a row, shown
        QStringList columns;              // text columns its fields edit
    };
    const Screen screens[] = {
        {"patients",
         [&]() -> QWidget* {
             Subjects().Prepare();
             Subjects().ModifyButtonPush();
             return Subjects().DetailsShown() ? &Subjects() : nullptr;
         },
         {"SUBJECTS.FAMILY_NAME", "SUBJECTS.FIRST_NAME", "SUBJECTS.INITIAL", "SUBJECTS.HOSPITAL_CODE",
          "SUBJECTS.SEX", "SUBJECTS.REFERRING_DOCTOR", "SUBJECTS.ETHNIC_ORIGIN", "SUBJECTS.CATEGORY",
          "SUBJECTS.STREET", "SUBJECTS.TOWN", "SUBJECTS.STATE", "SUBJECTS.ZIPCODE", "SUBJECTS.COUNTRY",
          "SUBJECTS.TELEPHONE", "SUBJECTS.OD_ACUITY", "SUBJECTS.OD_REFRACTION", "SUBJECTS.OS_ACUITY",
          "SUBJECTS.OS_REFRACTION", "SUBJECTS.COMMENT", "SUBJECTS.EYE_COLOR", "SUBJECTS.USER_FIELD1",
          "SUBJECTS.USER_FIELD2", "SUBJECTS.USER_FIELD3"}},
        {"protocols",
         [&]() -> QWidget* {
             Protocols().Prepare(kSite + 1);
             Protocols().ModifyButtonPush();
             return Protocols().DetailsShown() ? &Protocols() : nullptr;
         },
         {"PROTOCOL.METHOD_MODULE", "PROTOCOL.STIMULUS_MODULE", "PROTOCOL.CATEGORY", "PROTOCOL.DESCRIPTION"}},
        {"tests",
         [&]() -> QWidget* {
             Tests().Prepare(kSite + 1, 0, true);
             Tests().ModifyButtonPush();
             return Tests().DetailsShown() ? &Tests() : nullptr;
         },
         {"TESTS.COMMENT", "TESTS.EXAMINING_DOCTOR"}},
        {"diagnoses",
         [&]() -> QWidget* {
             TDiagnoseForm& form = DiagnoseForm(*base_);
             form.ShowForPatient(kSite + 1);
             form.NewButtonPush();
             return form.Notebook->currentIndex() == TDiagnoseForm::EditPage ? &form : nullptr;
         },
         {"DIAGNOSIS.EXAMINING_DOCTOR"}},
        {"reports",
         [&]() -> QWidget* {
             TReportForm& form = ReportForm(*base_);
             form.ShowForPatient(kSite + 1);
             form.NewButtonPush();
             return form.Notebook->currentWidget() == form.DetailsPage ? &form : nullptr;
         },
         {"REPORTS.REPORTING_DOCTOR", "REPORTS.PROGRAM", "REPORTS.DESCRIPTION"}},
        {"normal values",
         [&]() -> QWidget* {
             normals.Prepare(QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"));
             normals.ModifyButtonPush();
             return normals.Notebook->currentWidget() == normals.DetailsPage ? &normals : nullptr;
         },
         {"NORMALS.NAME", "NORMALS.SEX", "NORMALS.ETHNIC_ORIGIN", "NORMALS.ELECTRODE_TYPE"}},
    };
    // Where the screens' own limits were larger, the column's width holds.
    const QHash<QString, int> heldByColumn{{"SUBJECTS.STREET", 80},        {"SUBJECTS.TOWN", 40},
                                           {"SUBJECTS.HOSPITAL_CODE", 30}, {"SUBJECTS.TELEPHONE", 30},
                                           {"PROTOCOL.DESCRIPTION", 80}};
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        QWidget* shown = screen.open();
        ASSERT_NE(shown, nullptr);
        QHash<QString, int> widest;  // the largest limit of the fields of each column
        for (TTouchEdit* field : shown->findChildren<TTouchEdit*>()) {
            const QString column = ColumnOf(field);
            if (!widths.contains(column)) continue;
            SCOPED_TRACE(column.toStdString());
            const int limit = field->Attributes().GetInteger(TATTRIBUTES::Characters);
            EXPECT_GT(limit, 0);
            EXPECT_LE(limit, widths.value(column));
            widest[column] = std::max(widest.value(column), limit);
        }
        for (const QString& column : screen.columns) EXPECT_TRUE(widest.contains(column)) << column.toStdString();
        for (auto it = heldByColumn.begin(); it != heldByColumn.end(); ++it) {
            if (!widest.contains(it.key())) continue;
            EXPECT_EQ(widest.value(it.key()), it.value()) << it.key().toStdString();
        }
    }

    // What is typed past the width never reaches the row.
    Subjects().Prepare();
    Subjects().ModifyButtonPush();
    ASSERT_TRUE(Subjects().DetailsShown());
    Type(Subjects().Field(10), QString(128, QLatin1Char('S')));
    EXPECT_EQ(base_->Subjects().TASUBJECTS.Value(QStringLiteral("STREET")).toString(), QString(80, QLatin1Char('S')));
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(Subjects().CloseDetails());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT STREET FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
              QString(80, QLatin1Char('S')));
}

TEST_F(DataAwareFieldsTest, ASaveTheEngineRefusesKeepsWhatWasTyped) {
    // The engine refuses a first name this station does not take (a rule
    // the database's owner adds).
    base_->SetConnected(false);
    RunAsOwner(Database(), {QStringLiteral("ALTER TABLE SUBJECTS ADD CONSTRAINT CK_NO_REFUSE CHECK (FIRST_NAME IS "
                                           "NULL OR FIRST_NAME <> 'REFUSE')")});
    Station("", "");
    Subjects().Prepare();
    const int before = Count(QStringLiteral("SUBJECTS"));
    Subjects().NewButtonPush();
    ASSERT_TRUE(Subjects().DetailsShown());
    Type(Subjects().Field(0), QStringLiteral("BAKER"));
    Type(Subjects().Field(1), QStringLiteral("REFUSE"));
    Type(Subjects().Field(11), QStringLiteral("LEEDS"));

    QString refusal;
    AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &refusal}});
    EXPECT_FALSE(Subjects().CloseDetails());
    EXPECT_EQ(refusal.toStdString(), "Cannot save SUBJECTS: the database refused the record (error -297)");
    // The page, the typed values and the row in edit stay.
    EXPECT_TRUE(Subjects().DetailsShown());
    EXPECT_TRUE(Subjects().NewBox->isChecked());
    EXPECT_TRUE(Subjects().ModifiedBox->isChecked());
    EXPECT_TRUE(base_->Subjects().TASUBJECTS.Editing());
    EXPECT_EQ(Subjects().Field(0)->GetText(), QStringLiteral("BAKER"));
    EXPECT_EQ(Subjects().Field(1)->GetText(), QStringLiteral("REFUSE"));
    EXPECT_EQ(Subjects().Field(11)->GetText(), QStringLiteral("LEEDS"));
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), before + 1);

    // Corrected, it is saved with everything else typed.
    Type(Subjects().Field(1), QStringLiteral("ROSE"));
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(Subjects().CloseDetails());
    QSqlQuery row(base_->Database());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT FAMILY_NAME, FIRST_NAME, TOWN FROM SUBJECTS WHERE FAMILY_NAME = "
                                        "'BAKER'")) &&
                row.next());
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("ROSE"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("LEEDS"));
}

TEST_F(DataAwareFieldsTest, AnIntegerColumnTakesNoNumberItCannotHold) {
    TDBCOMBO alias;
    alias.SetItemsString(QStringLiteral("SRNS:0:20:0:0:0:0"));
    alias.SetReadOnly(false);
    alias.SetDataSource(&base_->Subjects().TASUBJECTS);
    alias.SetDataField(QStringLiteral("ALIAS_NO"));
    ASSERT_TRUE(base_->Subjects().OpenSubject(kSite + 1, true));
    const struct {
        const char* typed;
        bool refused;
    } cases[] = {{"99999999999", true}, {"2147483648", true}, {"-2147483649", true},
                 {"2147483647", false}, {"-2147483648", false}, {"12", false}};
    QString stored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QString message;
        if (c.refused) AnswerNextBox(QStringLiteral("Ok"), &message);
        alias.SetText(QLatin1String(c.typed));
        alias.Change();
        if (!c.refused) stored = QLatin1String(c.typed);
        EXPECT_EQ(message, c.refused ? QStringLiteral("%1 is not a valid value for field 'ALIAS_NO'. The allowed range "
                                                      "is -2147483648 to 2147483647")
                                           .arg(QLatin1String(c.typed))
                                     : QString());
        // A refused number leaves the row, and the field shows it again.
        EXPECT_EQ(base_->Subjects().TASUBJECTS.FieldText(QStringLiteral("ALIAS_NO")), stored);
        EXPECT_EQ(alias.GetText(), stored);
    }
    base_->Subjects().PostWithUpdateDate();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ALIAS_NO FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toInt(), 12);
}
