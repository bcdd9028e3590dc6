// The copy's reading ahead of a source's rows on a thread of its own: every
// row comes, in order, across many batches, while the taking thread runs
// statements of its own on the same connection between them; a reader left
// before its last row ends; a statement the engine refuses is said in
// words.
#include "data_fixture.h"

#include "database/exchange/read_ahead.h"

namespace {

class ReadAheadTest : public DataModuleTest {};

}  // namespace

TEST_F(ReadAheadTest, EveryRowComesInOrderWhileTheConnectionServesOtherStatements) {
    constexpr int kPatients = 700;  // several batches
    for (int n = 1; n <= kPatients; ++n) AddSubject(n, {{"FAMILY_NAME", QStringLiteral("P%1").arg(n)}});
    QSqlDatabase db = base_->Database();
    ASSERT_TRUE(db.transaction());
    const QString select = QStringLiteral("SELECT SUBJECT_NO, FAMILY_NAME FROM SUBJECTS ORDER BY SUBJECT_NO");
    {
        TReadAhead reader(db, select, 2);
        QVariantList row;
        int n = 0;
        while (reader.Next(row)) {
            ++n;
            ASSERT_EQ(row.size(), 2);
            ASSERT_EQ(row.at(0).toInt(), kSite + n);
            ASSERT_EQ(row.at(1).toString(), QStringLiteral("P%1").arg(n));
            if (n % 50 == 0) {
                // A statement of the taking thread's own, the reading held.
                reader.Hold();
                QSqlQuery count(db);
                ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) && count.next());
                EXPECT_EQ(count.value(0).toInt(), kPatients);
            }
        }
        EXPECT_EQ(n, kPatients);
        EXPECT_TRUE(reader.Failure().isEmpty()) << reader.Failure().toStdString();
        EXPECT_FALSE(reader.Next(row));
    }
    // Left after a few rows: the reading stops, and the connection is free.
    {
        TReadAhead reader(db, select, 2);
        QVariantList row;
        for (int n = 0; n < 10; ++n) ASSERT_TRUE(reader.Next(row));
    }
    QSqlQuery after(db);
    EXPECT_TRUE(after.exec(select) && after.next());
    after.finish();
    db.rollback();
}

TEST_F(ReadAheadTest, AStatementTheEngineRefusesIsSaid) {
    TReadAhead reader(base_->Database(), QStringLiteral("SELECT NOTHING FROM NOWHERE"), 1);
    QVariantList row;
    EXPECT_FALSE(reader.Next(row));
    EXPECT_EQ(reader.Failure(), QStringLiteral("the database refused the work (error -204)"));
}
