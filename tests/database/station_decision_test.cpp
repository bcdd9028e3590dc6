// The patients of one entry moment decided as a whole, through the real
// stations: real transfer files (in more than one order of their records)
// and real copies (of sources that hold their rows in more than one order).
// Whatever the order, the same patients end with the same tests, a record
// here takes one person only, and where nothing certain tells, records are
// kept apart or the owner is asked.
#include "station_fixture.h"

#include <random>

namespace {

// A station's patients of a family name: each as his date of birth,
// hospital number, town, names and tests, sorted.
QStringList PeopleNamed(const QSqlDatabase& db, const char* family) {
    QMap<int32_t, QString> who;
    QMap<int32_t, QStringList> tests;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT S.SUBJECT_NO, S.DOB, S.HOSPITAL_CODE, S.TOWN, S.FIRST_NAME, S.FAMILY_NAME, "
                                 "T.COMMENT FROM SUBJECTS S LEFT JOIN TESTS T ON T.SUBJECT_NO = S.SUBJECT_NO WHERE "
                                 "S.FAMILY_NAME = ?"));
    query.addBindValue(QLatin1String(family));
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    while (query.next()) {
        const int32_t number = query.value(0).toInt();
        who[number] = QStringList{query.value(1).toDate().toString(Qt::ISODate), query.value(2).toString(),
                                  query.value(3).toString(),
                                  (query.value(4).toString() + QLatin1Char(' ') + query.value(5).toString()).trimmed()}
                          .join(QLatin1Char('|'));
        if (!query.value(6).isNull()) tests[number] << query.value(6).toString();
    }
    return ByPatient(who, tests);
}

}  // namespace

// A record identical to one here in every field it brings decides nothing
// by itself where it lacks the names, and never by the order of the file.
// S holds ADAMS (LEEDS), BAKER (YORK) and CLARK (LEEDS) of one moment
// without dates of birth, none changed since; A took ADAMS and BAKER from
// S. (a) CLARK alone, anonymised, with his test: he may be ADAMS (BAKER is
// of another town): the owner is asked; No, and he is a patient of his own
// with his test. (b) All three anonymised, with their tests, which A does
// not hold, in either order of the file: ADAMS and CLARK may each be A's
// ADAMS, BAKER A's BAKER; answered alike, the same patients whichever comes
// first. (c) QUINN and REED of one moment and town; A holds REED with his
// test; S's anonymised file of both, in either order: REED's test tells
// him, QUINN is a patient of his own; nobody is asked, no test twice.
TEST_F(StationExchangeTest, AnIdenticalRecordPlacesNobodyByATraitOrByTheOrderOfTheFile) {
    MakeStation(c_, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime moment(QDate(2011, 1, 1), QTime(10, 0));
    const QDateTime changed(QDate(2011, 2, 2), QTime(10, 0));
    TSQLBASE& s = At(c_);
    const int32_t erg = Protocol(s, "ERG S", "ERGTEST", "GLINTROVER", {QDate(2019, 8, 1), QTime(8, 0)});
    const auto someone = [&](const char* family, const char* first, const char* town) {
        const int32_t number = Someone(At(c_), family, first, {}, "", "", town, moment);
        Stamp(At(c_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"), {changed, number});
        return number;
    };
    const int32_t adams = someone("ADAMS", "ANN", "LEEDS");
    const int32_t baker = someone("BAKER", "BEN", "YORK");
    ExportAll(c_, QStringLiteral("S1"), false);
    Import(a_, QStringLiteral("S1.EXP"));
    const int32_t clark = someone("CLARK", "CAL", "LEEDS");
    Test(At(c_), adams, erg, "S ADAMS", {QDate(2024, 1, 1), QTime(9, 0)});
    Test(At(c_), baker, erg, "S BAKER", {QDate(2024, 1, 2), QTime(9, 0)});
    Test(At(c_), clark, erg, "S CLARK", {QDate(2024, 1, 3), QTime(9, 0)});
    ExportOne(c_, clark, QStringLiteral("CLARK"), {}, true);
    ExportAll(c_, QStringLiteral("ALL"), true);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    // The anonymised file's patients in the order of their tests, and the
    // other way round.
    Reordered(QStringLiteral("ALL.EXP"), QStringLiteral("ALL-AB.EXP"), {0, 1, 2});
    Reordered(QStringLiteral("ALL.EXP"), QStringLiteral("ALL-BA.EXP"), {2, 1, 0});
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* file;
        const char* answer;
        int asked;
        QStringList held;
    };
    const Case cases[] = {
        {"CLARK.EXP", "No", 1, {"LEEDS: ", "LEEDS: S CLARK", "YORK: "}},
        {"ALL-AB.EXP", "No", 3, {"LEEDS: ", "LEEDS: S ADAMS", "LEEDS: S CLARK", "YORK: ", "YORK: S BAKER"}},
        {"ALL-BA.EXP", "No", 3, {"LEEDS: ", "LEEDS: S ADAMS", "LEEDS: S CLARK", "YORK: ", "YORK: S BAKER"}},
        {"ALL-AB.EXP", "Yes", 2, {"LEEDS: S ADAMS", "LEEDS: S CLARK", "YORK: S BAKER"}},
        {"ALL-BA.EXP", "Yes", 2, {"LEEDS: S ADAMS", "LEEDS: S CLARK", "YORK: S BAKER"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.file), QLatin1String(c.answer)).toStdString());
        ASSERT_TRUE(At(a_).ConnectToFile(CopyOf(before, QStringLiteral("IDENTICAL%1.FDB").arg(++n))));
        const auto answered = AnswerEvery(QLatin1String(c.answer));
        EXPECT_TRUE(At(a_).ImportFromFile(files_.File(QLatin1String(c.file))));
        EXPECT_EQ(answered->asked.size(), c.asked) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
        QStringList held = c.held;
        held.sort();
        EXPECT_EQ(TestsByPatient(At(a_).Database(), moment), held);
    }

    // (c) QUINN and REED.
    const QDateTime pair(QDate(2011, 3, 3), QTime(10, 0));
    const auto at = [&](const char* family, const char* first) {
        const int32_t number = Someone(At(c_), family, first, {}, "", "", "HULL", pair);
        Stamp(At(c_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"), {changed, number});
        return number;
    };
    const int32_t quinn = at("QUINN", "QUIN");
    const int32_t reed = at("REED", "RAY");
    Test(At(c_), reed, erg, "S REED 1", {QDate(2024, 2, 1), QTime(9, 0)});
    ASSERT_TRUE(At(a_).ConnectToFile(CopyOf(before, QStringLiteral("REED.FDB"))));
    ExportOne(c_, reed, QStringLiteral("REED"));
    Import(a_, QStringLiteral("REED.EXP"));
    At(a_).SetConnected(false);
    const QString withReed = CopyOf(a_.Database(), QStringLiteral("A-REED.FDB"));
    Test(At(c_), quinn, erg, "S QUINN 1", {QDate(2024, 2, 2), QTime(9, 0)});
    Test(At(c_), reed, erg, "S REED 2", {QDate(2024, 2, 3), QTime(9, 0)});
    ExportAll(c_, QStringLiteral("PAIR"), true);
    // QUINN and REED are the file's last two patients.
    const int patients = 5;
    for (const bool quinnFirst : {true, false}) {
        SCOPED_TRACE(quinnFirst);
        QList<int> order{0, 1, 2};
        order << (quinnFirst ? QList<int>{3, 4} : QList<int>{4, 3});
        const QString name = quinnFirst ? QStringLiteral("PAIR-QR.EXP") : QStringLiteral("PAIR-RQ.EXP");
        Reordered(QStringLiteral("PAIR.EXP"), name, order);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(order.size(), patients);
        ASSERT_TRUE(At(a_).ConnectToFile(CopyOf(withReed, name + QStringLiteral(".FDB"))));
        const auto answered = AnswerEvery(QStringLiteral("No"));
        EXPECT_TRUE(At(a_).ImportFromFile(files_.File(name)));
        EXPECT_EQ(TestsByPatient(At(a_).Database(), pair),
                  (QStringList{QStringLiteral("HULL: S QUINN 1"), QStringLiteral("HULL: S REED 1, S REED 2")}));
    }
}

// One person of the source is one, whatever the order of his records and
// the answers. Here JANE SMITH, born 1950; the source holds three records
// of one person of her moment (RX-1, both names; one born 1960), one with a
// test. One question (her date of birth differs); Yes: all three are her,
// with the test; No: one patient of his own with all three joined. Copies
// of sources holding the records in two orders, and a file in two orders;
// the source older and newer than her.
TEST_F(StationExchangeTest, OnePersonIsNeverSplitByTheOrderOfHisRecordsAfterAnAnswer) {
    const QDateTime moment(QDate(2010, 10, 10), QTime(10, 10));
    const int32_t jane = Someone(At(a_), "SMITH", "JANE", QDate(1950, 1, 1), "", "F", "", moment);
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2015, 1, 1), QTime(0, 0)), jane});
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool newer : {false, true}) {
        const QDateTime updated(QDate(newer ? 2016 : 2014, 1, 1), QTime(0, 0));
        for (const bool reversed : {false, true}) {
            // The source, its records written in the order given.
            const QString source = FreshDatabase(QStringLiteral("SRC%1.FDB").arg(++n));
            ASSERT_TRUE(At(b_).ConnectToFile(source));
            TSQLBASE& b = At(b_);
            const int32_t protocol = Protocol(b, "ERG S", "ERGTEST", "GLINTROVER", {QDate(2019, 9, 1), QTime(8, 0)});
            QList<int> order{0, 1, 2};
            if (reversed) std::reverse(order.begin(), order.end());
            for (const int i : order) {
                const int32_t number =
                    Someone(b, "SMITH", "JANE", i == 2 ? QDate(1960, 1, 1) : QDate(), "RX-1", "F", "", moment);
                Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                      {updated.addSecs(i), number});
                if (i == 1) Test(b, number, protocol, "S JANE", {QDate(2024, 5, 5), QTime(9, 0)});
            }
            const QString file = QStringLiteral("JANE%1").arg(n);
            ExportAll(b_, file, false);
            for (const char* answer : {"Yes", "No"})
                for (const bool copy : {false, true}) {
                    SCOPED_TRACE(QStringLiteral("%1, %2, %3, %4")
                                     .arg(newer ? "newer" : "older", reversed ? "reversed" : "in order", answer,
                                          copy ? "copy" : "import")
                                     .toStdString());
                    const QString into = CopyOf(before, QStringLiteral("INTO%1-%2%3.FDB").arg(n).arg(answer).arg(copy));
                    const auto answered = AnswerEvery(QLatin1String(answer));
                    ASSERT_NO_FATAL_FAILURE(BringFromB(into, file + QStringLiteral(".EXP"), copy));
                    EXPECT_EQ(answered->asked.size(), 1) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
                    const QStringList people = PeopleIn(into, At(b_).Database(), moment);
                    if (QLatin1String(answer) == QLatin1String("Yes")) {
                        ASSERT_EQ(people.size(), 1) << people.join(QLatin1Char('\n')).toStdString();
                        EXPECT_TRUE(people.first().endsWith(QLatin1String("|RX-1|F||JANE SMITH|: S JANE")))
                            << people.first().toStdString();
                    } else {
                        EXPECT_EQ(people, (QStringList{QStringLiteral("1950-01-01||F||JANE SMITH|: "),
                                                       QStringLiteral("1960-01-01|RX-1|F||JANE SMITH|: S JANE")}));
                    }
                }
        }
    }
}

// A record lacking its first name is certain of nobody, and joins no record
// of its source: here JANE SMITH (1950, RX-2); the source holds SMITH (no
// first name, 1950, RX-2) and two records of JOHN SMITH (1950), one with
// his test. In either order of the file, and of a copy's source, the owner
// is asked; answered No, JOHN's test is his own, never JANE's.
TEST_F(StationExchangeTest, ARecordWithoutAFirstNameIsCertainOfNobody) {
    const QDateTime moment(QDate(2010, 9, 9), QTime(9, 9));
    Someone(At(a_), "SMITH", "JANE", QDate(1950, 1, 1), "RX-2", "", "", moment);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool reversed : {false, true}) {
        const int32_t protocol = FreshSource(QStringLiteral("SRC%1.FDB").arg(++n));
        TSQLBASE& b = At(b_);
        QList<int> order{0, 1, 2};
        if (reversed) std::reverse(order.begin(), order.end());
        for (const int i : order) {
            const int32_t number = Someone(b, "SMITH", i == 0 ? "" : "JOHN", QDate(1950, 1, 1), i == 0 ? "RX-2" : "", "",
                                           "", moment);
            if (i == 2) Test(b, number, protocol, "S JOHN", {QDate(2024, 6, 6), QTime(9, 0)});
        }
        const QString file = QStringLiteral("NOFIRST%1").arg(n);
        ExportAll(b_, file, false);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(reversed ? "reversed" : "in order", copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy));
            const auto answered = AnswerEvery(QStringLiteral("No"));
            ASSERT_NO_FATAL_FAILURE(BringFromB(into, file + QStringLiteral(".EXP"), copy));
            EXPECT_GE(answered->asked.size(), 1);
            EXPECT_EQ(PeopleIn(into, At(b_).Database(), moment),
                      (QStringList{QStringLiteral("1950-01-01|RX-2|||JANE SMITH|: "),
                                   QStringLiteral("1950-01-01|RX-2|||SMITH|: "),
                                   QStringLiteral("1950-01-01||||JOHN SMITH|: S JOHN")}));
        }
    }
}

// Namesakes of one source stay two where nothing certain joins them: two
// or three JOHN SMITHs of one legacy date without dates of birth, one of
// them with a hospital number, each with his test; a station that holds
// none of them takes each as a patient of his own with his own test,
// asking nothing and joining nothing, by a file and by a copy.
TEST_F(StationExchangeTest, NamesakesOfOneSourceStayApart) {
    const QDateTime legacy(QDate(2009, 1, 1), QTime(0, 0));
    TSQLBASE& b = At(b_);
    const int32_t erg = ProtocolAt(b_, "ERG B");
    int day = 0;
    for (const char* label : {"1", "2", "H-1"})
        Test(b, Someone(b, "SMITH", "JOHN", {}, label[0] == 'H' ? label : "", "", "", legacy), erg,
             (QByteArray("B SMITH ") + label).constData(), {QDate(2024, 7, 7).addDays(++day), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("NAMESAKES"), false);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        const QString into = CopyOf(before, QStringLiteral("NAMESAKES%1.FDB").arg(copy));
        const auto answered = AnswerEvery(QStringLiteral("No"));
        ASSERT_NO_FATAL_FAILURE(BringFromB(into, QStringLiteral("NAMESAKES.EXP"), copy));
        EXPECT_EQ(answered->asked.size(), 0);
        EXPECT_FALSE(answered->closing.contains(QLatin1String("joined"))) << answered->closing.toStdString();
        EXPECT_EQ(PeopleIn(into, At(b_).Database(), legacy),
                  (QStringList{QStringLiteral("|H-1|||JOHN SMITH|: B SMITH H-1"),
                               QStringLiteral("||||JOHN SMITH|: B SMITH 1"), QStringLiteral("||||JOHN SMITH|: B SMITH 2")}));
    }
}

// Records without an entry moment are decided with the records they could
// be, not by the order they come in: here JOHN SMITH born 1950, without a
// moment (a legacy record); a source holds JOHN SMITH born 1960 and one
// without a date of birth, neither with a moment, each with his test. The
// one without a date of birth may be the one here, and nothing tells: the
// owner is asked; No, and each of the source's is a patient of his own with
// his own test, none of them given a date of birth. Either order of a file
// and of a copy's source.
TEST_F(StationExchangeTest, RecordsWithoutAMomentArePlacedWithTheRecordsTheyCouldBe) {
    const int32_t here = Someone(At(a_), "SMITH", "JOHN", QDate(1950, 1, 1), "", "", "", {});
    WithoutMoment(At(a_), here);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool reversed : {false, true}) {
        const int32_t protocol = FreshSource(QStringLiteral("SRC%1.FDB").arg(++n));
        TSQLBASE& b = At(b_);
        QList<int> years{1960, 0};
        if (reversed) std::reverse(years.begin(), years.end());
        for (const int year : years) {
            const int32_t number = Someone(b, "SMITH", "JOHN", year ? QDate(year, 1, 1) : QDate(), "", "", "", {});
            WithoutMoment(b, number);
            Test(b, number, protocol, ("S SMITH " + QByteArray::number(year)).constData(),
                 {QDate(2024, 8, 1).addDays(year % 100), QTime(9, 0)});
        }
        const QString file = QStringLiteral("NOMOMENT%1").arg(n);
        ExportAll(b_, file, false);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(reversed ? "reversed" : "in order", copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy));
            const auto answered = AnswerEvery(QStringLiteral("No"));
            ASSERT_NO_FATAL_FAILURE(BringFromB(into, file + QStringLiteral(".EXP"), copy));
            EXPECT_EQ(answered->asked.size(), 1) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
            ASSERT_TRUE(At(a_).ConnectToFile(into));
            EXPECT_EQ(PeopleNamed(At(a_).Database(), "SMITH"),
                      (QStringList{QStringLiteral("1950-01-01|||JOHN SMITH: "),
                                   QStringLiteral("1960-01-01|||JOHN SMITH: S SMITH 1960"),
                                   QStringLiteral("|||JOHN SMITH: S SMITH 0")}));
            At(a_).SetConnected(false);
        }
    }
}

// A corrected hospital number: MARY's test, held here under RX-1, comes
// again with her record corrected to RX-10 and a new test. The test links
// them: the owner is asked. Yes: one patient with both tests and the new
// number; No: another patient with the new test only, the earlier one not
// stored twice, and the summary says so. A file and a copy.
TEST_F(StationExchangeTest, ACorrectedHospitalNumberIsAskedAboutAndItsTestStoredOnce) {
    const QDateTime moment(QDate(2010, 8, 8), QTime(8, 8));
    const int32_t mary = Someone(At(a_), "LAKE", "MARY", QDate(1970, 1, 1), "RX-1", "F", "", moment);
    Test(At(a_), mary, ProtocolAt(a_, "VEP A"), "A MARY 1", {QDate(2024, 9, 1), QTime(9, 0)});
    ExportOne(a_, mary, QStringLiteral("MARY"));
    Import(b_, QStringLiteral("MARY.EXP"));
    TSQLBASE& b = At(b_);
    const int32_t atB = NumberOf(b_, TPerson{"MARY", "LAKE", "MARY", QDate(), moment});
    ASSERT_NE(atB, 0);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET HOSPITAL_CODE = 'RX-10', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), atB});
    Test(b, atB, ProtocolAt(b_, "ERG B"), "B MARY 2", {QDate(2024, 9, 2), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("MARY10"), false);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const char* answer : {"Yes", "No"})
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(answer, copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("MARY-%1%2.FDB").arg(answer).arg(copy));
            const auto answered = AnswerEvery(QLatin1String(answer));
            ASSERT_NO_FATAL_FAILURE(BringFromB(into, QStringLiteral("MARY10.EXP"), copy));
            EXPECT_EQ(answered->asked.size(), 1) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
            if (QLatin1String(answer) == QLatin1String("Yes")) {
                EXPECT_EQ(PeopleIn(into, At(b_).Database(), moment),
                          QStringList{QStringLiteral("1970-01-01|RX-10|F||MARY LAKE|: A MARY 1, B MARY 2")});
            } else {
                EXPECT_EQ(PeopleIn(into, At(b_).Database(), moment),
                          (QStringList{QStringLiteral("1970-01-01|RX-10|F||MARY LAKE|: B MARY 2"),
                                       QStringLiteral("1970-01-01|RX-1|F||MARY LAKE|: A MARY 1")}));
                EXPECT_TRUE(answered->closing.contains(
                    QLatin1String("Tests: 1 record was held here by another patient and was not stored twice")))
                    << answered->closing.toStdString();
            }
        }
}

// Records of one person joined as one are entered at the earliest of their
// moments (a millisecond apart), whichever comes first: copies of sources
// holding them in both orders, and the files of them.
TEST_F(StationExchangeTest, AJoinedRecordIsEnteredAtTheEarliestMomentOfItsRecords) {
    const QDateTime first(QDate(2010, 7, 7), QTime(7, 7, 7, 100));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool reversed : {false, true}) {
        const QString source = FreshDatabase(QStringLiteral("SRC%1.FDB").arg(++n));
        ASSERT_TRUE(At(b_).ConnectToFile(source));
        TSQLBASE& b = At(b_);
        for (const int ms : reversed ? QList<int>{1, 0} : QList<int>{0, 1})
            Someone(b, "PARKER", "PAM", QDate(1971, 1, 7), "", "", "", first.addMSecs(ms));
        const QString file = QStringLiteral("PARKER%1").arg(n);
        ExportAll(b_, file, false);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(reversed ? "reversed" : "in order", copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy));
            const auto answered = AnswerEvery(QStringLiteral("No"));
            ASSERT_NO_FATAL_FAILURE(BringFromB(into, file + QStringLiteral(".EXP"), copy));
            EXPECT_TRUE(answered->closing.contains(QLatin1String("1 record was joined"))) << answered->closing.toStdString();
            ASSERT_TRUE(At(a_).ConnectToFile(into));
            QSqlQuery query(At(a_).Database());
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT CAST(ENTERED_DATE AS VARCHAR(24)) FROM SUBJECTS WHERE "
                                                  "FAMILY_NAME = 'PARKER'")));
            QStringList entered;
            while (query.next()) entered << query.value(0).toString();
            EXPECT_EQ(entered, QStringList{QStringLiteral("2010-07-07 07:07:07.1000")});
            At(a_).SetConnected(false);
        }
    }
}

// Small random worlds (names that agree, nearly agree or are empty; dates of
// birth and hospital numbers present or absent; records without a moment;
// tests, some of them held here already), each source written in every
// order of its patients, taken in through a real file and a real copy, the
// owner answering every question alike (No in some worlds, Yes in others):
// every order ends with the same patients holding the same tests, and no
// test is held twice.
TEST_F(StationExchangeTest, EveryOrderOfASourceEndsWithTheSamePatientsThroughFilesAndCopies) {
    std::mt19937 random(1216);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const QDateTime moments[] = {{QDate(2008, 8, 8), QTime(8, 0)}, {QDate(2008, 9, 9), QTime(9, 0)}};
    struct TSomeone {
        QByteArray family, first, code;
        QDate born;
        int moment;  // of `moments`, or -1: none
        int test;    // the day of his test (0: none)
    };
    const auto someone = [&](bool atMoment) {
        static const char* const kNames[][2] = {{"SMITH", "JOHN"}, {"SMITH", "JON"}, {"SMITH", ""}, {"", ""}, {"JONES", "JO"}};
        const auto& names = kNames[pick(5)];
        const int born = pick(3);
        const int moment = pick(5);
        return TSomeone{names[0], names[1], pick(2) ? QByteArray() : QByteArray("RX-1"),
                        born == 0 ? QDate() : QDate(born == 1 ? 1950 : 1960, 1, 1),
                        atMoment || moment < 4 ? (moment == 3 ? 1 : 0) : -1, 0};
    };
    const auto make = [&](TSQLBASE& base, int32_t protocol, const TSomeone& p) {
        const int32_t number = Someone(base, p.family.constData(), p.first.constData(), p.born, p.code.constData(), "",
                                       "", p.moment < 0 ? moments[0] : moments[p.moment]);
        if (p.moment < 0) WithoutMoment(base, number);
        if (p.test)
            Test(base, number, protocol, ("T" + QByteArray::number(p.test)).constData(),
                 {QDate(2024, 1, 1).addDays(p.test), QTime(9, 0)});
    };
    int files = 0;
    for (int world = 0; world < 3; ++world) {
        SCOPED_TRACE(world);
        const QString answer = world % 2 ? QStringLiteral("Yes") : QStringLiteral("No");
        int test = 0;
        QList<TSomeone> here;
        for (int i = 1 + pick(2); i > 0; --i) {
            here << someone(true);
            if (pick(2)) here.last().test = ++test;
        }
        QList<TSomeone> source;
        for (int i = 0; i < 3; ++i) {
            source << someone(false);
            const int kind = pick(3);
            if (kind == 1) source.last().test = ++test;
            if (kind == 2 && here.at(0).test) source.last().test = here.at(0).test;
        }
        QStringList described;
        for (const auto* side : {&here, &source})
            for (const TSomeone& p : *side)
                described << QStringLiteral("%1%2 %3 %4 %5 at %6 test %7")
                                 .arg(side == &here ? "here: " : "source: ", QString::fromLatin1(p.first),
                                      QString::fromLatin1(p.family), p.born.toString(Qt::ISODate), QString::fromLatin1(p.code))
                                 .arg(p.moment)
                                 .arg(p.test);
        SCOPED_TRACE(described.join(QLatin1Char('\n')).toStdString());
        const QString destination = FreshDatabase(QStringLiteral("W%1-HERE.FDB").arg(world));
        ASSERT_TRUE(At(a_).ConnectToFile(destination));
        const int32_t vep = Protocol(At(a_), "VEP H", "VEPERG", "VSGPATTERN", {QDate(2019, 6, 1), QTime(8, 0)});
        for (const TSomeone& p : here) make(At(a_), vep, p);
        At(a_).SetConnected(false);
        QList<int> order{0, 1, 2};
        QStringList first[2];
        do {
            ++files;
            const QString name = QStringLiteral("W%1").arg(files);
            ASSERT_TRUE(At(b_).ConnectToFile(FreshDatabase(name + QStringLiteral("-SRC.FDB"))));
            const int32_t erg = Protocol(At(b_), "ERG S", "ERGTEST", "GLINTROVER", {QDate(2019, 7, 1), QTime(8, 0)});
            for (const int i : order) make(At(b_), erg, source.at(i));
            ExportAll(b_, name, false);
            for (const bool copy : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 %2%3%4").arg(copy ? "copy" : "import").arg(order.at(0)).arg(order.at(1)).arg(order.at(2)).toStdString());
                const QString into = CopyOf(destination, name + (copy ? QStringLiteral("-COPY.FDB") : QStringLiteral("-IMPORT.FDB")));
                const auto answered = AnswerEvery(answer);
                ASSERT_NO_FATAL_FAILURE(BringFromB(into, name + QStringLiteral(".EXP"), copy));
                QStringList twice;
                const QStringList people = Everyone(into, At(b_).Database(), &twice);
                EXPECT_EQ(twice, QStringList{});
                if (first[copy].isEmpty()) first[copy] = people;
                EXPECT_EQ(people, first[copy]) << people.join(QLatin1Char('\n')).toStdString() << "\n----\n"
                                               << first[copy].join(QLatin1Char('\n')).toStdString();
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A newer anonymised record of a patient here, told by his test, brings
// what changed in it (his town) and leaves the names here and the moment
// of their last change as they are.
TEST_F(StationExchangeTest, ANewerAnonymisedRecordBringsItsTownAndLeavesTheNamesAndTheirMoment) {
    const TPerson king{"KING", "KING", "KIM", QDate(1960, 1, 1), QDateTime(QDate(2012, 12, 12), QTime(12, 0))};
    const int32_t atA = Patient(At(a_), king);
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'LEEDS', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2020, 1, 1), QTime(0, 0)), atA});
    Test(At(a_), atA, ProtocolAt(a_, "VEP A"), "A KING", {QDate(2024, 10, 1), QTime(9, 0)});
    ExportOne(a_, atA, QStringLiteral("KING"));
    Import(b_, QStringLiteral("KING.EXP"));
    Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), NumberOf(b_, king)});
    ExportAll(b_, QStringLiteral("KINGANON"), true);
    Import(a_, QStringLiteral("KINGANON.EXP"));
    EXPECT_EQ(Address(a_, king), QStringLiteral("KING |  |  | YORK | 2020-01-01 00:00:00.0000"));
}

// The export's check of the file it appends to decides this database's
// patients as the import does, a group at a time: the file holds JOHN
// SMITH born 1950 without a moment; this station holds two JOHN SMITHs born
// 1950 without a moment, of hospital numbers RX-1 and RX-2. Both are
// certain of the file's, so neither is taken for him unasked: each is put
// to the operator, answered No, and both are written, whichever the export
// meets first.
TEST_F(StationExchangeTest, AnAppendDecidesThePatientsWithoutAMomentTogether) {
    TSQLBASE& b = At(b_);
    const int32_t inFile = Someone(b, "SMITH", "JOHN", QDate(1950, 1, 1), "", "", "", {});
    WithoutMoment(b, inFile);
    ExportAll(b_, QStringLiteral("SMITHS"), false);
    const QByteArray file = files_.Read(QStringLiteral("SMITHS.EXP"));
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        ASSERT_TRUE(At(a_).ConnectToFile(FreshDatabase(reversed ? QStringLiteral("A2.FDB") : QStringLiteral("A1.FDB"))));
        for (const char* code : reversed ? QList<const char*>{"RX-2", "RX-1"} : QList<const char*>{"RX-1", "RX-2"}) {
            const int32_t number = Someone(At(a_), "SMITH", "JOHN", QDate(1950, 1, 1), code, "", "", {});
            WithoutMoment(At(a_), number);
        }
        const QString name = reversed ? QStringLiteral("SMITHS2") : QStringLiteral("SMITHS1");
        files_.Write(name + QStringLiteral(".EXP"), file);
        ExportAll(a_, name, false, {{QStringLiteral("Append")}, {QStringLiteral("No")}, {QStringLiteral("No")}});
        TRECORDSTREAM stream(files_.File(name + QStringLiteral(".EXP")), QIODevice::ReadOnly);
        QStringList smiths;
        while (stream.pos() < stream.size()) {
            const int type = stream.BeginReadRecord(-1);
            if (type == TSUBJECTRECORD::kType) {
                const QStringList fields = stream.ReadFieldTexts();
                if (fields.value(TSUBJECTRECORD::FamilyName) == QLatin1String("SMITH"))
                    smiths << fields.value(TSUBJECTRECORD::HospitalCode);
            }
            stream.EndReadRecord();
        }
        smiths.sort();
        EXPECT_EQ(smiths, (QStringList{QString(), QStringLiteral("RX-1"), QStringLiteral("RX-2")}));
    }
}
