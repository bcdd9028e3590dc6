// A moment filled in bulk, between stations: records without names that
// share their moment of entry and the moment of their last change, each with
// his date of birth (as the program's own anonymised export writes them)
// and a test. Taken in once, then again by the import and by the copy, each
// of them is compared only with the records that may be he: the pairs the
// exchange compares grow with the records, not with their square, and
// nothing is asked or added.
#include "station_fixture.h"

#include "database/exchange/record_identity.h"

class StationBulkTest : public StationExchangeTest {
protected:
    static int Patients(const QSqlDatabase& db) {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) && query.next());
        return query.value(0).toInt();
    }
};

TEST_F(StationBulkTest, ABulkMomentComesAgainComparedOnlyWithWhatMayBeIt) {
    constexpr int kBulk = 150;
    const int32_t protocol = FreshSource(QStringLiteral("BULK.FDB"));
    Stamp(At(b_),
          QStringLiteral(
              "EXECUTE BLOCK (N INTEGER = ?, P INTEGER = ?) AS DECLARE I INTEGER = 0; BEGIN WHILE (I < N) DO BEGIN "
              "INSERT INTO SUBJECTS (SUBJECT_NO, DOB, SEX, TOWN, ENTERED_DATE, LAST_UPDATED, DELETED) VALUES "
              "(1048576000 + :I, DATEADD(:I DAY TO DATE '1950-01-01'), IIF(MOD(:I, 2) = 0, 'M', 'F'), 'LEEDS', "
              "TIMESTAMP '2009-01-01 00:00:00', TIMESTAMP '2019-01-01 00:00:00', 0); "
              "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, LAST_UPDATED, "
              "DELETED) VALUES (1048576000 + :I, 1048576000 + :I, :P, DATEADD(:I MINUTE TO TIMESTAMP '2021-01-01 "
              "00:00:00'), 0, 0, TIMESTAMP '2021-06-01 00:00:00', 0); I = I + 1; END END"),
          {kBulk, protocol});
    ASSERT_NO_FATAL_FAILURE(ExportAll(b_, QStringLiteral("BULK"), false));
    Import(a_, QStringLiteral("BULK.EXP"));
    const int first = Patients(At(a_).Database());
    ASSERT_GE(first, kBulk);

    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const auto asked = AnswerEach([](const TSameQuestion&) { return QStringLiteral("No"); });
        const int64_t before = PairsComparedForTests();
        if (copy) {
            At(a_).SetConnected(false);
            EXPECT_TRUE(At(b_).CopyToDatabase(a_.Database()));
            ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
        } else {
            ASSERT_TRUE(At(a_).ImportFromFile(files_.File(QStringLiteral("BULK.EXP"))));
        }
        const int64_t compared = PairsComparedForTests() - before;
        asked->End();
        EXPECT_TRUE(asked->pairs.isEmpty()) << asked->texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Patients(At(a_).Database()), first);
        // Each record with the few that share what tells him apart, not
        // with every record of the moment.
        EXPECT_LE(compared, 20 * kBulk) << compared;
    }
}
