// What an import asks of the engine: its statements are prepared once per
// run and its looks at other stations' holds share one transaction, so an
// import of twice the records prepares and ends as many as one of half of
// them. Counted at the engine's client, as the import benchmark counts.
#include "data_fixture.h"
#include "transfer_fixture.h"

#include "database/database_transaction.h"
#include "database/kept_statements.h"
#include "tests/support/engine_calls.h"

namespace {

class ImportStatementsTest : public DataModuleTest {
protected:
    // What one import of the file asked of the engine.
    EngineCalls::TCounts Import(const QString& file) {
        AnswerNextBox(QStringLiteral("Ok"));
        const EngineCalls::TCounts before = EngineCalls::Now();
        EXPECT_TRUE(base_->ImportFromFile(file)) << file.toStdString();
        const EngineCalls::TCounts after = EngineCalls::Now();
        return {after.prepared - before.prepared, after.ended - before.ended};
    }
    // Every patient of the station into the file, with their tests.
    void ExportPatients(const QString& name) {
        ListEverything(*base_);
        ExportEveryPatient(*base_, folder_.Path(), name, true);
    }
    int Count(const QString& sql) { return Scalar(sql).toInt(); }

    struct TRuns {
        EngineCalls::TCounts added;
        EngineCalls::TCounts writtenOver;
    };
    // A station of `patients` patients, each with two tests and a diagnosis,
    // into a database made from the template (everything added), then the
    // same records changed there since into it again (everything written
    // over).
    TRuns Runs(int patients) {
        const QString tag = QString::number(patients);
        EXPECT_TRUE(base_->ConnectToFile(FromTemplate(QStringLiteral("FROM-%1.FDB").arg(tag))));
        const QDateTime made(Today().addDays(-60), QTime(9, 0));
        for (int p = 1; p <= 2; ++p)
            AddProtocol(p, {{"METHOD_MODULE", "VEPERG"}, {"DESCRIPTION", QStringLiteral("PROTOCOL %1").arg(p)},
                            {"CREATION_DATE", made.addSecs(p)}, {"LAST_UPDATED", made}});
        for (int n = 1; n <= patients; ++n) {
            AddSubject(n, {{"FAMILY_NAME", QStringLiteral("PATIENT%1").arg(n)}, {"FIRST_NAME", "ANN"},
                           {"DOB", QDate(1950, 1, 1).addDays(n)}, {"ENTERED_DATE", made.addSecs(60 * n)},
                           {"LAST_UPDATED", made}});
            for (int k = 0; k < 2; ++k)
                AddTest(2 * n + k, n, 1 + k, made.addDays(1).addSecs(60 * n + k),
                        {{"TEST_DATA", QByteArray(300, char('a' + k))}, {"LAST_UPDATED", made}});
            Insert(QStringLiteral("DIAGNOSIS"),
                   {{"DIAGNOSIS_NO", kSite + n}, {"SUBJECT_NO", kSite + n}, {"DIAGNOSIS_CODE", "H35.3"},
                    {"DIAGNOSIS_DATE", made.addDays(2)}, {"LAST_UPDATED", made}, {"DELETED", 0}});
        }
        ExportPatients(QStringLiteral("FIRST-%1").arg(tag));
        const QDateTime later = made.addDays(10);
        Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'LEEDS', LAST_UPDATED = ?"), {later});
        Run(base_->Database(), QStringLiteral("UPDATE TESTS SET COMMENT = 'SEEN', LAST_UPDATED = ?"), {later});
        for (const char* table : {"PROTOCOL", "DIAGNOSIS"})
            Run(base_->Database(), QStringLiteral("UPDATE %1 SET LAST_UPDATED = ?").arg(QLatin1String(table)), {later});
        ExportPatients(QStringLiteral("AGAIN-%1").arg(tag));

        EXPECT_TRUE(base_->ConnectToFile(FromTemplate(QStringLiteral("TO-%1.FDB").arg(tag))));
        TRuns runs;
        runs.added = Import(folder_.File(QStringLiteral("FIRST-%1.EXP").arg(tag)));
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")), patients);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS")), 2 * patients);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS")), patients);
        runs.writtenOver = Import(folder_.File(QStringLiteral("AGAIN-%1.EXP").arg(tag)));
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE TOWN = 'LEEDS'")), patients);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE COMMENT = 'SEEN'")), 2 * patients);
        return runs;
    }
};

}  // namespace

TEST_F(ImportStatementsTest, TwiceTheRecordsPrepareAndEndAsManyAsHalfOfThem) {
    // (The first runs of the program read what it keeps for the later ones:
    // the widths of the columns.)
    Runs(1);
    const TRuns few = Runs(3);
    const TRuns more = Runs(6);
    const struct {
        const char* what;
        EngineCalls::TCounts few;
        EngineCalls::TCounts more;
    } cases[] = {{"added", few.added, more.added}, {"written over", few.writtenOver, more.writtenOver}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // (The calls are counted at all.)
        EXPECT_GT(c.few.prepared, 0);
        EXPECT_EQ(c.more.prepared, c.few.prepared);
        EXPECT_EQ(c.more.ended, c.few.ended);
    }
}

// A kept statement runs in the transaction of the unit it serves: begun
// afresh, the unit sees another station's change through it, and a later
// unit and a read outside any unit run it as well.
TEST_F(ImportStatementsTest, KeptStatementsFollowTheUnitsTransaction) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    const QString connection = base_->ConnectionName();
    TKeptStatements kept(connection);
    const auto family = [&] {
        TSqlStatement statement(base_->Database(),
                                QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = ?"));
        EXPECT_TRUE(statement.Exec({kSite + 1})) << statement.Refusal().text.toStdString();
        return statement.Query().next() ? statement.Query().value(0).toString() : QString();
    };
    const auto rename = [&](const char* name) {
        Run(Other(Database()), QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = ? WHERE SUBJECT_NO = ?"),
            {QString::fromLatin1(name), kSite + 1});
        CloseOther();
    };
    {
        TDatabaseTransaction unit(connection);
        EXPECT_EQ(family(), QStringLiteral("ADAMS"));
        rename("BAKER");
        EXPECT_EQ(family(), QStringLiteral("ADAMS"));
        ASSERT_TRUE(TDatabaseTransaction::Restart(connection));
        EXPECT_EQ(family(), QStringLiteral("BAKER"));
        unit.Commit();
    }
    rename("CLARK");
    {
        TDatabaseTransaction unit(connection);
        EXPECT_EQ(family(), QStringLiteral("CLARK"));
    }
    rename("DAVIS");
    EXPECT_EQ(family(), QStringLiteral("DAVIS"));
}
