// The copy's reading ahead of a source's rows on a thread of its own: every
// row comes, in order, across many batches, while the taking thread runs
// statements of its own on the same connection between them; a reader left
// before its last row ends; a statement the engine refuses is said in
// words. Only one thread is ever inside the connection, also while the
// reader releases its statement after its last row (seen at the engine's
// client, with every release made slow).
#include "data_fixture.h"

#include "database/exchange/read_ahead.h"
#include "tests/support/engine_threads.h"

#include <QDeadlineTimer>

#include <thread>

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

namespace {

// Every release of a statement, or every fetch of a row, made slow while
// it lives.
struct TSlowReleases {
    explicit TSlowReleases(std::chrono::milliseconds by) { EngineThreads::SlowReleases(by); }
    ~TSlowReleases() { EngineThreads::SlowReleases(std::chrono::milliseconds(0)); }
};
struct TSlowFetches {
    explicit TSlowFetches(std::chrono::microseconds by) { EngineThreads::SlowFetches(by); }
    ~TSlowFetches() { EngineThreads::SlowFetches(std::chrono::microseconds(0)); }
};

// The number of patients (a statement of the taking thread's own).
int CountPatients(const QSqlDatabase& db) {
    QSqlQuery count(db);
    const int patients =
        count.exec(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) && count.next() ? count.value(0).toInt() : -1;
    count.finish();
    return patients;
}

}  // namespace

TEST_F(ReadAheadTest, TheTakingThreadNeverMeetsTheReadingInTheConnection) {
    constexpr int kPatients = 300;  // two batches
    QSqlDatabase db = base_->Database();
    Run(db,
        QStringLiteral("EXECUTE BLOCK (N INTEGER = ?, S INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO "
                       "BEGIN INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, DELETED) VALUES (:S + :I, 'P' || :I, 0); "
                       "I = I + 1; END END"),
        {kPatients, kSite});
    ASSERT_TRUE(db.transaction());
    const TSlowReleases slow(std::chrono::milliseconds(20));

    // The client's calls are seen: a statement run while another thread
    // releases one on the same connection is an overlap.
    {
        const int64_t before = EngineThreads::Overlaps();
        EngineThreads::SlowReleases(std::chrono::milliseconds(2000));
        std::thread releasing([&db] {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT FIRST 1 SUBJECT_NO FROM SUBJECTS"))) query.next();
        });
        const QDeadlineTimer bound(10000);
        while (EngineThreads::Releasing() == 0 && !bound.hasExpired()) std::this_thread::yield();
        EngineThreads::SlowReleases(std::chrono::milliseconds(20));
        EXPECT_EQ(CountPatients(db), kPatients);
        releasing.join();
        ASSERT_GT(EngineThreads::Overlaps(), before) << "the client's calls are not seen";
    }

    // The reader and the taking thread, which runs a statement of its own
    // after holding the reading every so often, right after the last row,
    // and once the rows have ended.
    const int64_t before = EngineThreads::Overlaps();
    for (const int rows : {0, 1, 255, 256, 300}) {
        SCOPED_TRACE(rows);
        for (const bool holdAtLast : {false, true}) {
            TReadAhead reader(db,
                              QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE SUBJECT_NO <= %1 ORDER BY SUBJECT_NO")
                                  .arg(kSite + rows),
                              1);
            QVariantList row;
            int n = 0;
            while (reader.Next(row)) {
                ++n;
                if (n % 100 == 0 || (holdAtLast && n == rows)) {
                    reader.Hold();
                    EXPECT_EQ(CountPatients(db), kPatients);
                }
            }
            EXPECT_EQ(n, rows);
            EXPECT_EQ(CountPatients(db), kPatients);
        }
    }
    EXPECT_EQ(EngineThreads::Overlaps(), before);
    db.rollback();
}

// The copy into a database holding patients asks the source about each
// patient it places (who else was entered at his moment there) while the
// source's rows are read ahead: it holds the reading first, so the two
// never meet in the source's connection, however slowly the rows come.
TEST_F(ReadAheadTest, TheCopyHoldsTheReadingWhileItAsksTheSource) {
    constexpr int kPatients = 700;  // several batches
    Run(base_->Database(),
        QStringLiteral("EXECUTE BLOCK (N INTEGER = ?, S INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO "
                       "BEGIN INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, ENTERED_DATE, LAST_UPDATED, "
                       "DELETED) VALUES (:S + :I, 'P' || :I, 'Q', DATEADD(:I MINUTE TO TIMESTAMP '2010-01-01 00:00:00'), "
                       "TIMESTAMP '2020-01-01 00:00:00', 0); I = I + 1; END END"),
        {kPatients, kSite});
    const QString file = FromTemplate(QStringLiteral("WITH-ONE.GDB"));
    Run(Other(file), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, ENTERED_DATE, DELETED) VALUES (?, "
                                    "'OWN', ?, 0)"),
        {kSite + 5000, QDateTime(QDate(2021, 1, 1), QTime(8, 0))});
    CloseOther();
    const int64_t before = EngineThreads::Overlaps();
    {
        const TSlowFetches slow(std::chrono::microseconds(1000));
        QString done;
        AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
        EXPECT_TRUE(base_->CopyToDatabase(file));
        EXPECT_TRUE(done.contains(QStringLiteral("Patients: %1 added").arg(kPatients))) << done.toStdString();
    }
    EXPECT_EQ(EngineThreads::Overlaps(), before);
}
