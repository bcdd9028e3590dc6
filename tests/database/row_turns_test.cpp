// The turns of the saves of a row, on one station: a save takes its turn
// and lets go of it when it is done (the count stays, nothing stays held);
// a database made before turns saves as before, without them.
#include "data_fixture.h"

#include "database/subjects_module.h"

#include <QSqlError>

class RowTurnsTest : public DataModuleTest {
protected:
    // The patient's town typed on his row and saved, as the patient screen
    // saves it.
    void SaveTown(const QString& town) {
        TDMSUBJECTS& subjects = base_->Subjects();
        ASSERT_TRUE(subjects.OpenSubject(kSite + 1, true));
        subjects.TASUBJECTS.SetFieldText(QStringLiteral("TOWN"), town);
        subjects.PostWithUpdateDate();
    }
    QString Town() {
        return Scalar(QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString();
    }
};

TEST_F(RowTurnsTest, ASaveTakesItsTurnAndLetsGoOfIt) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    for (const char* town : {"LEEDS", "YORK"}) {
        SaveTown(QLatin1String(town));
        EXPECT_EQ(Town(), QLatin1String(town));
    }
    // Two turns given out and counted; none held once the saves are done.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LAST_TURN FROM TURNS WHERE ROW_TABLE = 'SUBJECTS' AND ROW_KEY = ? AND "
                                    "TURN = 0"),
                     {kSite + 1})
                  .toInt(),
              2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TURNS WHERE TURN > 0")).toInt(), 0);
}

TEST_F(RowTurnsTest, ADatabaseMadeBeforeTurnsSavesWithoutThem) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    {
        // (The program's users may not change the database; its owner may.)
        QSqlDatabase owner = base_->CloneConnection(QStringLiteral("OWNER"));
        owner.setUserName(QStringLiteral("SYSDBA"));
        ASSERT_TRUE(owner.open()) << owner.lastError().text().toStdString();
        Run(owner, QStringLiteral("DROP PROCEDURE TAKETURN"));
        Run(owner, QStringLiteral("DROP TABLE TURNS"));
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OWNER"));
    for (const char* town : {"LEEDS", "YORK"}) {
        SaveTown(QLatin1String(town));
        EXPECT_EQ(Town(), QLatin1String(town));
    }
}
