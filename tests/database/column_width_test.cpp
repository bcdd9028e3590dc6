// A text longer than its column, counted in characters as the database
// counts them, is refused by the column's name, on a save and on an import:
// names whose UTF-8 bytes pass the room of the column (emoji, rare CJK
// characters of four bytes each) were cut by the driver without a word.
#include "data_fixture.h"
#include "transfer_fixture.h"

#include "core/database_records.h"
#include "core/tamrix_error.h"
#include "database/database_row.h"
#include "database/subjects_module.h"

#include <QProcess>
#include <QSqlError>

namespace {
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");     // U+1F600, 4 bytes in UTF-8
const QString kRareCjk = QString::fromUtf8("\xF0\xA0\x80\x80");   // U+20000, 4 bytes in UTF-8
}  // namespace

class ColumnWidthTest : public DataModuleTest {
protected:
    int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
};

TEST_F(ColumnWidthTest, ANameLongerThanItsColumnIsRefusedByNameOnASave) {
    const struct {
        const char* what;
        QString name;
        int characters;  // 0: fits
    } cases[] = {
        {"45 emoji", kEmoji.repeated(45), 45},
        {"41 rare CJK characters", kRareCjk.repeated(41), 41},
        {"a letter and 40 emoji", QStringLiteral("A") + kEmoji.repeated(40), 41},
        {"41 letters", QString(41, QLatin1Char('A')), 41},
        {"40 emoji", kEmoji.repeated(40), 0},
        {"40 rare CJK characters", kRareCjk.repeated(40), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSUBJECTRECORD patient;
        patient.SetString(TSUBJECTRECORD::FamilyName, c.name);
        patient.SetString(TSUBJECTRECORD::FirstName, QStringLiteral("ANN"));
        const int before = Count(QStringLiteral("SUBJECTS"));
        if (c.characters == 0) {
            const int32_t number = base_->Subjects().SaveSubject(patient, true);
            ASSERT_NE(number, 0);
            // Read back exactly as typed.
            EXPECT_EQ(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = ?"), {number}).toString(),
                      c.name);
            continue;
        }
        QString told;
        AnswerNextBox(QStringLiteral("Ok"), &told);
        EXPECT_EQ(base_->Subjects().SaveSubject(patient, true), 0);
        EXPECT_EQ(told.toStdString(),
                  QStringLiteral("Unable to save the Subject record, The field FAMILY_NAME holds %1 characters, more "
                                 "than the 40 its column takes")
                      .arg(c.characters)
                      .toStdString());
        EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), before);
    }
}

// The widths are those of the database connected now: after a database whose
// column is wider, a save into one of the shipped width is still checked
// against 40, never refused in the engine's own words.
TEST_F(ColumnWidthTest, TheWidthsAreThoseOfTheDatabaseConnectedNow) {
    const QString wide = FromTemplate(QStringLiteral("WIDE.FDB"));
    QProcess isql;
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), wide});
    isql.write("ALTER TABLE SUBJECTS ALTER COLUMN FAMILY_NAME TYPE VARCHAR(60);\nCOMMIT;\n");
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(60000));
    const QByteArray said = isql.readAll();
    ASSERT_EQ(isql.exitCode(), 0) << said.toStdString();
    ASSERT_FALSE(said.contains("Statement failed")) << said.toStdString();
    ASSERT_TRUE(base_->ConnectToFile(wide));
    const auto save = [&](const QString& name) {
        TSUBJECTRECORD patient;
        patient.SetString(TSUBJECTRECORD::FamilyName, name);
        patient.SetString(TSUBJECTRECORD::FirstName, QStringLiteral("ANN"));
        return base_->Subjects().SaveSubject(patient, true);
    };
    const QString fifty(50, QLatin1Char('W'));
    ASSERT_NE(save(fifty), 0);
    ASSERT_TRUE(base_->ConnectToFile(Database()));
    QString told;
    AnswerNextBox(QStringLiteral("Ok"), &told);
    EXPECT_EQ(save(fifty), 0);
    EXPECT_EQ(told.toStdString(),
              "Unable to save the Subject record, The field FAMILY_NAME holds 50 characters, more than the 40 its "
              "column takes");
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
}

// A column whose width was not read with the table's (one the table gained
// since, as a newer program's update of the database adds one) is not
// written unchecked: the save is refused naming it, and nothing is written.
TEST_F(ColumnWidthTest, AColumnWhoseWidthIsNotKnownIsNotWritten) {
    TSUBJECTRECORD patient;
    patient.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("ODA"));
    patient.SetString(TSUBJECTRECORD::FirstName, QStringLiteral("ANN"));
    const int32_t number = base_->Subjects().SaveSubject(patient, true);
    ASSERT_NE(number, 0);
    {
        // (The program's users may not change tables; the database's owner
        // may.)
        QSqlDatabase owner = base_->CloneConnection(QStringLiteral("OWNER"));
        owner.setUserName(QStringLiteral("SYSDBA"));
        ASSERT_TRUE(owner.open()) << owner.lastError().text().toStdString();
        Run(owner, QStringLiteral("ALTER TABLE SUBJECTS ADD NICKNAME VARCHAR(10)"));
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OWNER"));
    TDatabaseRow& row = base_->Subjects().TASUBJECTS;
    ASSERT_TRUE(base_->Subjects().OpenSubject(number, true));
    row.SetFieldText(QStringLiteral("NICKNAME"), QStringLiteral("ANNIE"));
    row.SetFieldText(QStringLiteral("TOWN"), QStringLiteral("NARA"));
    QString refusal;
    try {
        row.Post();
    } catch (const ETAMRIXERROR& e) {
        refusal = e.Message();
    }
    EXPECT_EQ(refusal.toStdString(),
              "The field NICKNAME was not written: the width of its column in SUBJECTS is not known");
    EXPECT_TRUE(row.Editing());
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT NICKNAME FROM SUBJECTS WHERE SUBJECT_NO = ?"), {number}).isNull());
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE SUBJECT_NO = ?"), {number}).isNull());
}

TEST_F(ColumnWidthTest, ANameLongerThanItsColumnStopsAnImportByName) {
    const QString path = folder_.File(QStringLiteral("NAMES.EXP"));
    WriteTransferFile(path, 2, [&](TRECORDSTREAM& stream) {
        TSUBJECTRECORD fits;
        fits.SetInteger(TSUBJECTRECORD::RecordNumber, 2 * kSite + 1);
        fits.SetString(TSUBJECTRECORD::FamilyName, kEmoji.repeated(40));
        base_->Subjects().WriteToStream(fits, stream);
        TSUBJECTRECORD longer;
        longer.SetInteger(TSUBJECTRECORD::RecordNumber, 2 * kSite + 2);
        longer.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("LI"));
        longer.SetString(TSUBJECTRECORD::FirstName, kRareCjk.repeated(41));
        base_->Subjects().WriteToStream(longer, stream);
    });
    QString refusal;
    QString message;
    AnswerBoxes({{QStringLiteral("Ok"), &refusal}, {QStringLiteral("Ok"), &message}});
    EXPECT_FALSE(base_->ImportFromFile(path));
    EXPECT_EQ(refusal.toStdString(),
              "Unable to save the Subject record, The field FIRST_NAME holds 41 characters, more than the 40 its "
              "column takes");
    EXPECT_TRUE(message.contains(QLatin1String("patient at byte"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("nothing was imported"))) << message.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
}
