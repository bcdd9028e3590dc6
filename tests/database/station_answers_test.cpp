// Patients between stations, through real transfer files, copies and
// appends: answers that hold from one run to the next, one group whichever
// of its records comes first, persons of the source joined by chains of
// certain pairs, answers "to all" that never pick one of several, an entry
// moment that stays missing, and the export's append that asks what the
// import would ask.
#include "station_fixture.h"

// A's FAMT1-3 (one moment, each born, each with a test) went to B; B
// corrected each family name to NEWT1-3 and added a test. A takes B's
// records (a file, or B's copy) and is asked about each, answered "No to
// all" (another patient each) or Yes (the same patients, corrected). Every
// later run of B's records, one more test each time, asks nothing and adds
// nothing but the new tests: the answers hold. Once B changes a record's
// date of birth, his answer no longer holds and he is asked again.
TEST_F(StationExchangeTest, AnswersHoldWhileBothRecordsSayWhatTheySaid) {
    const QDateTime moment(QDate(2013, 5, 5), QTime(5, 0));
    TSQLBASE& a = At(a_);
    const int32_t vep = ProtocolAt(a_, "VEP A");
    for (int k = 1; k <= 3; ++k) {
        const int32_t number = Someone(a, QByteArray("FAMT" + QByteArray::number(k)).constData(), "ANA",
                                       QDate(1960, 1, k), "", "F", "", moment);
        Test(a, number, vep, QByteArray("A FAMT" + QByteArray::number(k)).constData(),
             {QDate(2022, 1, k), QTime(9, 0)});
    }
    ExportAll(a_, QStringLiteral("FAMT"), false);
    Import(b_, QStringLiteral("FAMT.EXP"));
    TSQLBASE& b = At(b_);
    const int32_t erg = ProtocolAt(b_, "ERG B");
    Stamp(b,
          QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = 'NEWT' || SUBSTRING(FAMILY_NAME FROM 5), LAST_UPDATED = ? "
                         "WHERE FAMILY_NAME STARTING WITH 'FAMT'"),
          {QDateTime(QDate(2099, 1, 1), QTime(0, 0))});
    // B's records as each run finds them: its file, and its database.
    const auto round = [&](int r) {
        QSqlQuery query(b.Database());
        EXPECT_TRUE(
            query.exec(QStringLiteral("SELECT SUBJECT_NO, FAMILY_NAME FROM SUBJECTS WHERE FAMILY_NAME STARTING WITH "
                                      "'NEWT'")));
        QList<std::pair<int32_t, QString>> newts;
        while (query.next()) newts << std::pair{query.value(0).toInt(), query.value(1).toString()};
        query.finish();
        for (const auto& [number, family] : newts)
            Test(b, number, erg, QStringLiteral("B %1 R%2").arg(family).arg(r).toLatin1().constData(),
                 {QDate(2024, 1, 1).addDays(10 * r + family.right(1).toInt()), QTime(9, 0)});
        ExportAll(b_, QStringLiteral("NEWT%1").arg(r), false);
        At(b_).SetConnected(false);
        CopyOf(b_.Database(), QStringLiteral("B-R%1.FDB").arg(r));
        ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
    };
    for (int r = 1; r <= 3; ++r) ASSERT_NO_FATAL_FAILURE(round(r));
    // Round 4: NEWT2 born on another day.
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET DOB = ?, LAST_UPDATED = ? WHERE FAMILY_NAME = 'NEWT2'"),
          {QDate(1961, 1, 2), QDateTime(QDate(2099, 6, 1), QTime(0, 0))});
    ASSERT_NO_FATAL_FAILURE(round(4));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const QStringList famts =
        ValuesIn(before, At(b_).Database(), QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE FAMILY_NAME STARTING WITH 'FAMT'"));
    ASSERT_EQ(famts.size(), 3);

    struct Case {
        const char* answer;
        int patients;  // after each run
        int asked;     // in the first run
    };
    for (const Case& c : {Case{"No to all", 6, 1}, Case{"Yes", 3, 3}})
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(c.answer), copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO-%1%2.FDB").arg(c.patients).arg(copy));
            for (int r = 1; r <= 4; ++r) {
                SCOPED_TRACE(r);
                // Later runs ask nothing; were they to ask, Cancel would
                // leave nothing of them.
                const auto answered = AnswerEvery(r == 1 || r == 4 ? QLatin1String(c.answer) : QLatin1String("Cancel"));
                if (copy) {
                    ASSERT_TRUE(At(b_).ConnectToFile(files_.File(QStringLiteral("B-R%1.FDB").arg(r))));
                    EXPECT_TRUE(At(b_).CopyToDatabase(into));
                } else {
                    ASSERT_NO_FATAL_FAILURE(BringFromB(into, QStringLiteral("NEWT%1.EXP").arg(r), false));
                }
                const QStringList everyone = Everyone(into, At(b_).Database());
                const QStringList newts = Named(everyone, QStringLiteral("NEWT"));
                if (r == 1) {
                    EXPECT_EQ(answered->asked.size(), c.asked)
                        << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
                    // What was answered about A's FAMTs is kept: B's records'
                    // places on them as answered (Yes), or the No asked.
                    EXPECT_EQ(ValuesIn(into, At(b_).Database(),
                                       QStringLiteral("SELECT COUNT(DISTINCT SOURCE_NO) FROM PATIENTANSWERS WHERE "
                                                      "SAME = %1 AND SUBJECT_NO IN (%2)")
                                           .arg(c.patients == 3 ? 3 : 0)
                                           .arg(famts.join(QLatin1Char(','))))
                                  .join(QString()),
                              QString::number(c.asked));
                } else if (r < 4) {
                    EXPECT_EQ(answered->asked.size(), 0)
                        << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
                } else {
                    // Only the record that changed is asked about again.
                    ASSERT_FALSE(answered->asked.isEmpty());
                    for (const QString& question : answered->asked)
                        EXPECT_TRUE(question.contains(QLatin1String("ANA NEWT2"))) << question.toStdString();
                    continue;
                }
                EXPECT_EQ(Named(everyone, QStringLiteral("FAMT")).size() + newts.size(), c.patients)
                    << everyone.join(QLatin1Char('\n')).toStdString();
                // Each of B's tests once, with its patient.
                for (int k = 1; k <= 3; ++k) {
                    const QString family = QStringLiteral("NEWT%1").arg(k);
                    QString held;
                    for (const QString& patient : newts)
                        if (patient.contains(QLatin1Char('|') + family + QLatin1Char(':')))
                            held = patient.section(QStringLiteral(": "), 1);
                    for (int t = 1; t <= r; ++t)
                        EXPECT_TRUE(held.contains(QStringLiteral("B %1 R%2").arg(family).arg(t))) << held.toStdString();
                    EXPECT_EQ(held.contains(QStringLiteral("A FAMT%1").arg(k)),
                              QLatin1String(c.answer) == QLatin1String("Yes"))
                        << held.toStdString();
                }
            }
            At(b_).SetConnected(false);
        }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A legacy record without an entry moment whose family name lost its
// letters to the old code page (WA??SA for WAŁĘSA) is one person with the
// record of his moment, whichever of them the source lists first: the
// group is the same from every side. Here WAŁĘSA of that moment; the
// source's two records, each with a test, in either order of a file and of
// a copy's source: one patient with both tests, nobody asked.
TEST_F(StationExchangeTest, ADegradedNameIsOfItsGroupWhicheverRecordComesFirst) {
    const QDateTime moment(QDate(2011, 11, 11), QTime(11, 0));
    Someone(At(a_), "WA\xc5\x81\xc4\x98SA", "LECH", QDate(1943, 9, 29), "", "M", "", moment);
    Someone(At(a_), "ADAMS", "JOHN", QDate(1960, 1, 1), "", "M", "", moment.addSecs(1));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool legacyFirst : {true, false}) {
        const int32_t protocol = FreshSource(QStringLiteral("SRC%1.FDB").arg(++n));
        TSQLBASE& b = At(b_);
        QList<int32_t> numbers;
        for (const bool legacy : {legacyFirst, !legacyFirst}) {
            const int32_t number =
                Someone(b, legacy ? "WA??SA" : "WA\xc5\x81\xc4\x98SA", "LECH", QDate(1943, 9, 29), "", "M", "", moment);
            if (legacy)
                WithoutMoment(b, number);
            Test(b, number, protocol, legacy ? "S LEGACY" : "S NAMED", {QDate(2024, 2, legacy ? 1 : 2), QTime(9, 0)});
            numbers << number;
        }
        const QString file = QStringLiteral("WALESA%1").arg(n);
        ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, file, numbers));
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(legacyFirst ? "legacy first" : "named first", copy ? "copy" : "import")
                             .toStdString());
            const auto [into, answered] = BringInto(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy),
                                                    file + QStringLiteral(".EXP"), copy, QStringLiteral("Cancel"));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(answered->asked.size(), 0) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
            EXPECT_EQ(Named(Everyone(into, At(b_).Database()), QStringLiteral("WA")),
                      QStringList{QStringLiteral("1943-09-29||LECH|WA\u0141\u0118SA: S LEGACY, S NAMED")});
            EXPECT_EQ(Named(Everyone(into, At(b_).Database()), QStringLiteral("ADAMS")),
                      (QStringList{QStringLiteral("1950-05-06|H-ADAMS|ANN|ADAMS: A ADAMS 1"),
                                   QStringLiteral("1960-01-01||JOHN|ADAMS: ")}));
        }
    }
}

// Two ANNA WIŚNIEWSKAs of the source (born 1950 and 1960, each with a test)
// against a legacy ANNA WI?NIEWSKA here without a date of birth, with a
// test: whichever the source lists first, the first by content is asked
// about her, told that another patient being added agrees as well, and
// answered Yes takes her and her test; the other is a patient of his own.
TEST_F(StationExchangeTest, TwoNamesakesOfTheSourceAndOneLegacyRecordEndAlikeInEitherOrder) {
    const int32_t legacy = Someone(At(a_), "WI?NIEWSKA", "ANNA", {}, "", "F", "", {});
    WithoutMoment(At(a_), legacy);
    Test(At(a_), legacy, ProtocolAt(a_, "VEP A"), "A LEGACY", {QDate(2020, 1, 1), QTime(9, 0)});
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool reversed : {false, true}) {
        const int32_t protocol = FreshSource(QStringLiteral("SRC%1.FDB").arg(++n));
        TSQLBASE& b = At(b_);
        QList<int> years{1950, 1960};
        if (reversed) std::reverse(years.begin(), years.end());
        QList<int32_t> numbers;
        for (const int year : years) {
            numbers << Someone(b, "WI\xc5\x9aNIEWSKA", "ANNA", QDate(year, 1, 1), "", "F", "",
                               {QDate(2015, 1, 1), QTime(year == 1950 ? 10 : 11, 0)});
            Test(b, numbers.last(), protocol, QByteArray("S ANNA " + QByteArray::number(year)).constData(),
                 {QDate(2024, 3, year % 100), QTime(9, 0)});
        }
        const QString file = QStringLiteral("ANNAS%1").arg(n);
        ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, file, numbers));
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(reversed ? "reversed" : "in order", copy ? "copy" : "import")
                             .toStdString());
            const auto [into, answered] = BringInto(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy),
                                                    file + QStringLiteral(".EXP"), copy, QStringLiteral("Yes"));
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(answered->asked.size(), 1) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
            EXPECT_TRUE(answered->asked.first().contains(QStringLiteral("ANNA WI\u015aNIEWSKA (born 01/01/1950)")))
                << answered->asked.first().toStdString();
            EXPECT_TRUE(answered->asked.first().contains(QLatin1String("as does another patient being")))
                << answered->asked.first().toStdString();
            // She was entered at no known moment.
            EXPECT_FALSE(answered->asked.first().contains(QLatin1String("entered at the same moment")))
                << answered->asked.first().toStdString();
            EXPECT_EQ(Named(Everyone(into, At(b_).Database()), QStringLiteral("WI")),
                      (QStringList{QStringLiteral("1950-01-01||ANNA|WI\u015aNIEWSKA: A LEGACY, S ANNA 1950"),
                                   QStringLiteral("1960-01-01||ANNA|WI\u015aNIEWSKA: S ANNA 1960"),
                                   QStringLiteral("1961-02-03|H-WHITE|\u0141UCJA|WI\u015aNIEWSKA: A WHITE 1")}));
        }
    }
}

// Records of one person joined by certain pairs: JOHN SMITH born 1950 of
// RX-7, JOHN SMITH of RX-7 without a date of birth, and JOHN SMITH born
// 1950, each with a test, against JOHN SMITH born 1950 here: the first and
// the third are certain of each other, the second of the first, and none
// differs from another, so all three are one person, who is the one here:
// one patient with the three tests, nobody asked, in every order. And a
// person certain of a record here is never made a patient of his own
// unasked: another person of the source (anonymised) brings that record's
// test and takes it; the certain one is then asked whether he is that
// patient as well.
TEST_F(StationExchangeTest, OnePersonByChainsOfCertainPairsAndNobodyMadeAPatientOfHisOwnUnasked) {
    const QDateTime moment(QDate(2012, 12, 12), QTime(12, 0));
    const int32_t here = Someone(At(a_), "SMITH", "JOHN", QDate(1950, 1, 1), "", "M", "", moment);
    Test(At(a_), here, ProtocolAt(a_, "VEP A"), "A SMITH", {QDate(2021, 1, 1), QTime(9, 0)});
    ExportOne(a_, here, QStringLiteral("SMITH"));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const struct {
        QDate born;
        const char* code;
    } chain[] = {{QDate(1950, 1, 1), "RX-7"}, {QDate(), "RX-7"}, {QDate(1950, 1, 1), ""}};
    int n = 0;
    for (const QList<int>& order : {QList<int>{0, 1, 2}, QList<int>{1, 2, 0}, QList<int>{2, 0, 1}}) {
        const int32_t protocol = FreshSource(QStringLiteral("SRC%1.FDB").arg(++n));
        TSQLBASE& b = At(b_);
        QList<int32_t> numbers;
        for (const int i : order) {
            numbers << Someone(b, "SMITH", "JOHN", chain[i].born, chain[i].code, "M", "", moment);
            Test(b, numbers.last(), protocol, QByteArray("S CHAIN " + QByteArray::number(i)).constData(),
                 {QDate(2024, 4, 1 + i), QTime(9, 0)});
        }
        const QString file = QStringLiteral("CHAIN%1").arg(n);
        ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, file, numbers));
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("order %1, %2").arg(n).arg(copy ? "copy" : "import").toStdString());
            const auto [into, answered] = BringInto(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy),
                                                    file + QStringLiteral(".EXP"), copy, QStringLiteral("Cancel"));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(answered->asked.size(), 0) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
            EXPECT_EQ(PeopleIn(into, At(b_).Database(), moment),
                      QStringList{
                          QStringLiteral("1950-01-01|RX-7|M||JOHN SMITH|: A SMITH, S CHAIN 0, S CHAIN 1, S CHAIN 2")});
        }
    }

    // The anonymised record of A's SMITH with his test, and another JOHN
    // SMITH born 1950 of the moment, certain of him.
    const QString source = FreshDatabase(QStringLiteral("SRC-ANON.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(source));
    Import(b_, QStringLiteral("SMITH.EXP"));
    TSQLBASE& b = At(b_);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = NULL, FIRST_NAME = NULL"), {});
    Test(b, Someone(b, "SMITH", "JOHN", QDate(1950, 1, 1), "", "M", "", moment), ProtocolAt(b_, "VEP A"), "S CERTAIN",
         {QDate(2024, 5, 1), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("TAKEN"), false);
    for (const char* answer : {"Yes", "No"})
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(answer, copy ? "copy" : "import").toStdString());
            const auto [into, answered] = BringInto(before, QStringLiteral("TAKEN-%1%2.FDB").arg(answer).arg(copy),
                                                    QStringLiteral("TAKEN.EXP"), copy, QLatin1String(answer));
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(answered->asked.size(), 1) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
            const QStringList held = QLatin1String(answer) == QLatin1String("Yes")
                                         ? QStringList{QStringLiteral("1950-01-01||M||JOHN SMITH|: A SMITH, S CERTAIN")}
                                         : QStringList{QStringLiteral("1950-01-01||M||JOHN SMITH|: A SMITH"),
                                                       QStringLiteral("1950-01-01||M||JOHN SMITH|: S CERTAIN")};
            EXPECT_EQ(PeopleIn(into, At(b_).Database(), moment), held);
        }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A "Yes to all" never picks one of several persons of the source: after
// KIM KING was answered "Yes to all", two JOHN SMITHs of one moment without
// a date of birth (rightly not joined), each with his test, against JOHN
// SMITH born 1950 here: each is asked (neither bound unasked), answered No,
// and each is a patient of his own with his own test. And a "No to all"
// never refuses a certain link with nothing differing: after KIM KING was
// answered "No to all", JOHN SMITH born 1950 against two of him here is
// still asked, and answered Yes joins the first.
TEST_F(StationExchangeTest, YesToAllNeverPicksOneOfTwoNamesakesOfTheSource) {
    const QDateTime king(QDate(2009, 9, 9), QTime(9, 0));
    const QDateTime moment(QDate(2009, 9, 10), QTime(9, 0));
    Someone(At(a_), "KING", "KIM", {}, "", "", "", king);
    Someone(At(a_), "SMITH", "JOHN", QDate(1950, 1, 1), "", "", "", moment);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const int32_t protocol = FreshSource(QStringLiteral("SRC.FDB"));
    TSQLBASE& b = At(b_);
    // KIM KING comes first: his test is the first of the file's.
    Test(b, Someone(b, "KING", "KIM", {}, "", "F", "", king), protocol, "S KING", {QDate(2024, 5, 1), QTime(9, 0)});
    for (int i = 1; i <= 2; ++i)
        Test(b, Someone(b, "SMITH", "JOHN", {}, "", "", "", moment), protocol,
             QByteArray("S SMITH " + QByteArray::number(i)).constData(), {QDate(2024, 6, i), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("KINGSMITH"), false);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(
            BringFromBAnswering(into, QStringLiteral("KINGSMITH.EXP"), copy,
                                {QStringLiteral("Yes to all"), QStringLiteral("No"), QStringLiteral("No")}, asked));
        ASSERT_EQ(asked.size(), 3) << asked.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_TRUE(asked.at(0).contains(QLatin1String("KIM KING"))) << asked.at(0).toStdString();
        EXPECT_EQ(
            PeopleIn(into, At(b_).Database(), moment),
            (QStringList{QStringLiteral("1950-01-01||||JOHN SMITH|: "), QStringLiteral("||||JOHN SMITH|: S SMITH 1"),
                         QStringLiteral("||||JOHN SMITH|: S SMITH 2")}));
    }

    // "No to all", then a certain link.
    const QDateTime twice(QDate(2009, 9, 11), QTime(9, 0));
    ASSERT_TRUE(At(a_).ConnectToFile(before));
    QList<int32_t> two;  // of the two alike, the lower number asked about first
    for (int i = 0; i < 2; ++i) two << Someone(At(a_), "SMITH", "JOHN", QDate(1950, 1, 1), "", "", "", twice);
    std::sort(two.begin(), two.end());
    At(a_).SetConnected(false);
    const QString withTwo = CopyOf(before, QStringLiteral("A-TWO.FDB"));
    const int32_t erg = FreshSource(QStringLiteral("SRC-TWO.FDB"));
    Test(b, Someone(b, "KING", "KIM", {}, "", "F", "", king), erg, "S KING", {QDate(2024, 5, 1), QTime(9, 0)});
    Test(b, Someone(b, "SMITH", "JOHN", QDate(1950, 1, 1), "", "", "", twice), erg, "S CERTAIN",
         {QDate(2024, 6, 9), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("KINGTWO"), false);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy, no to all" : "import, no to all");
        const QString into = CopyOf(withTwo, QStringLiteral("TWO%1.FDB").arg(copy));
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(BringFromBAnswering(into, QStringLiteral("KINGTWO.EXP"), copy,
                                                    {QStringLiteral("No to all"), QStringLiteral("Yes")}, asked));
        ASSERT_EQ(asked.size(), 2) << asked.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_TRUE(asked.at(1).contains(QLatin1String("agrees with 2 patients"))) << asked.at(1).toStdString();
        // The box says why it asks after "No to all", in one line: certain
        // of both alike, he is certainly one of them, not which.
        EXPECT_TRUE(asked.at(1).startsWith(QStringLiteral(
            "Asked although \"No to all\" was answered: his names with his date of birth or hospital number make "
            "him certainly one of patients %1 and %2, and \"No to all\" never refuses what is certain.\n\n")
                                               .arg(RecordNumberText(two.at(0)), RecordNumberText(two.at(1)))))
            << asked.at(1).toStdString();
        EXPECT_FALSE(asked.at(0).contains(QLatin1String("Asked although"))) << asked.at(0).toStdString();
        EXPECT_EQ(PeopleIn(into, At(b_).Database(), twice),
                  (QStringList{QStringLiteral("1950-01-01||||JOHN SMITH|: "),
                               QStringLiteral("1950-01-01||||JOHN SMITH|: S CERTAIN")}));
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// Two records of one person in one source, changed at one moment, one
// spelling his name otherwise and naming another town: the patient here
// takes the same of them whichever the source lists first, and the summary
// says the same words.
TEST_F(StationExchangeTest, RecordsOfOnePersonChangedAtOneMomentAreMadeOneByTheirContents) {
    const QDateTime moment(QDate(2008, 4, 4), QTime(4, 0));
    const QDateTime changed(QDate(2099, 2, 2), QTime(2, 0));
    Someone(At(a_), "NOWAK", "JAN", QDate(1944, 4, 4), "", "M", "", moment);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    QStringList ended;
    QStringList said;
    int n = 0;
    for (const bool reversed : {false, true}) {
        FreshSource(QStringLiteral("SRC%1.FDB").arg(++n));
        TSQLBASE& b = At(b_);
        QList<std::pair<const char*, const char*>> records{{"NOWAK", "LEEDS"}, {"Nowak", "YORK"}};
        if (reversed) std::reverse(records.begin(), records.end());
        QList<int32_t> numbers;
        for (const auto& [family, town] : records) {
            const int32_t number = Someone(b, family, "JAN", QDate(1944, 4, 4), "", "M", town, moment);
            Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"), {changed, number});
            numbers << number;
        }
        const QString file = QStringLiteral("NOWAK%1").arg(n);
        ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, file, numbers));
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(reversed ? "reversed" : "in order", copy ? "copy" : "import")
                             .toStdString());
            const auto [into, answered] = BringInto(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy),
                                                    file + QStringLiteral(".EXP"), copy, QStringLiteral("Cancel"));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(answered->asked.size(), 0);
            const QStringList people = PeopleIn(into, At(b_).Database(), moment);
            ASSERT_EQ(people.size(), 1) << people.join(QLatin1Char('\n')).toStdString();
            if (ended.isEmpty()) ended << people;
            EXPECT_EQ(people, ended);
            QString patients;
            for (const QString& line : answered->closing.split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String("Patients:"))) patients += line;
            if (said.isEmpty()) said << patients;
            EXPECT_EQ(patients, said.first()) << answered->closing.toStdString();
        }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A record without an entry moment stays without one through the import,
// as through the copy: the import and the copy of one source end alike,
// and the same file again adds nothing and asks nothing.
TEST_F(StationExchangeTest, AMissingEntryMomentStaysMissingThroughTheImportAsThroughTheCopy) {
    TSQLBASE& b = At(b_);
    const int32_t doe = Someone(b, "DOE", "JANE", QDate(1970, 7, 7), "", "F", "", {});
    WithoutMoment(b, doe);
    Test(b, doe, ProtocolAt(b_, "ERG B"), "B DOE", {QDate(2024, 7, 7), QTime(9, 0)});
    ExportOne(b_, doe, QStringLiteral("DOE"));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    QStringList ended[2];
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        for (int run = 0; run < 2; ++run) {
            const auto answered = AnswerEvery(QStringLiteral("Cancel"));
            ASSERT_NO_FATAL_FAILURE(BringFromB(into, QStringLiteral("DOE.EXP"), copy));
            EXPECT_EQ(answered->asked.size(), 0) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
        }
        ASSERT_TRUE(At(a_).ConnectToFile(into));
        QSqlQuery query(At(a_).Database());
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT ENTERED_DATE FROM SUBJECTS WHERE FAMILY_NAME = 'DOE'")));
        int does = 0;
        while (query.next()) {
            ++does;
            EXPECT_TRUE(query.value(0).isNull()) << query.value(0).toString().toStdString();
        }
        EXPECT_EQ(does, 1);
        query.finish();
        At(a_).SetConnected(false);
        ended[copy] = Named(Everyone(into, At(b_).Database()), QStringLiteral("DOE"));
    }
    EXPECT_EQ(ended[0], QStringList{QStringLiteral("1970-07-07||JANE|DOE: B DOE")});
    EXPECT_EQ(ended[1], ended[0]);
}

// The export's append asks its operator what the import would ask: A's file
// holds JOHN SMITH born 1950 of RX-1 and of RX-2, of one moment, each with
// his test; B appends its JOHN SMITH born 1950 of that moment with his test.
// Both of the file's are certain of him: he is asked about, in the same box
// and grid. Yes (the first): his test is filed under RX-1 in the file, and a
// station that imports the file asks nothing and holds two patients; No
// (both): he is written as a record of his own; Cancel: the file is left as
// it was.
TEST_F(StationExchangeTest, TheAppendAsksWhatTheImportWouldAsk) {
    const QDateTime moment(QDate(2016, 6, 6), QTime(6, 0));
    TSQLBASE& a = At(a_);
    const int32_t vep = ProtocolAt(a_, "VEP A");
    for (const char* code : {"RX-1", "RX-2"})
        Test(a, Someone(a, "SMITH", "JOHN", QDate(1950, 1, 1), code, "M", "", moment), vep,
             QByteArray("A " + QByteArray(code)).constData(), {QDate(2024, 8, code[3] == '1' ? 1 : 2), QTime(9, 0)});
    ExportAll(a_, QStringLiteral("RX"), false);
    const QByteArray file = files_.Read(QStringLiteral("RX.EXP"));
    TSQLBASE& b = At(b_);
    const int32_t smith = Someone(b, "SMITH", "JOHN", QDate(1950, 1, 1), "", "M", "", moment);
    Test(b, smith, ProtocolAt(b_, "ERG B"), "B SMITH", {QDate(2024, 8, 3), QTime(9, 0)});
    struct Case {
        QList<const char*> answers;
        QStringList held;  // at a third station that imports the file
    };
    const Case cases[] = {
        {{"Yes"},
         {QStringLiteral("1950-01-01|RX-1|M||JOHN SMITH|: A RX-1, B SMITH"),
          QStringLiteral("1950-01-01|RX-2|M||JOHN SMITH|: A RX-2")}},
        {{"No", "No"},
         {QStringLiteral("1950-01-01|RX-1|M||JOHN SMITH|: A RX-1"),
          QStringLiteral("1950-01-01|RX-2|M||JOHN SMITH|: A RX-2"),
          QStringLiteral("1950-01-01||M||JOHN SMITH|: B SMITH")}},
        {{"Cancel"}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.answers.size()).toStdString() + c.answers.first());
        const QString name = QStringLiteral("RX%1").arg(++n);
        files_.Write(name + QStringLiteral(".EXP"), file);
        QStringList asked;
        QStringList answers;
        for (const char* answer : c.answers) answers << QLatin1String(answer);
        const bool cancelled = c.held.isEmpty();
        if (cancelled) answers << QStringLiteral("Ok");
        QString written;
        WhenModal([&](QWidget* dialog) {
            ListEverything(b);
            ASSERT_TRUE(b.Subjects().LocateSubject(smith));
            b.SubjectOnlyRadio->SetDown(true);
            b.SubjectAllRadio->SetDown(false);
            b.SubjectTestsRadio->SetDown(true);
            b.SubjectAnonymityRadio->SetDown(false);
            WhenModal([&](QWidget* box) {
                auto* browser = qobject_cast<TBrowseForm*>(box);
                ASSERT_NE(browser, nullptr);
                browser->SetValue(2, files_.Path());
                QLineEdit* edit = browser->FileEdit->InPlaceEdit();
                if (edit && edit->isVisible()) {
                    edit->setText(name);
                } else {
                    browser->SetValue(1, name);
                }
                // The file is there: Append, then the questions; a file
                // written says where it went.
                AnswerNextBox(QStringLiteral("Append"));
                Answer(answers, asked);
                if (!cancelled) AnswerNextBox(QStringLiteral("Ok"), &written);
                PushButton(browser, QStringLiteral("Transfer"));
            });
            PushButton(dialog, QStringLiteral("Output File"));
            if (dialog->isVisible()) PushButton(dialog, QStringLiteral("Close"));
        });
        b.ShowTransferOptions(2);
        ASSERT_EQ(asked.size(), answers.size()) << asked.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_TRUE(
            asked.first().contains(QStringLiteral("The patient being appended, JOHN SMITH (born 01/01/1950), agrees "
                                                  "with 2 patients in %1.EXP entered at the same moment")
                                       .arg(name)))
            << asked.first().toStdString();
        EXPECT_TRUE(asked.first().contains(QLatin1String("\tRX-1\tRX-2"))) << asked.first().toStdString();
        EXPECT_EQ(written, cancelled ? QString()
                                     : QStringLiteral("The records were written to the transfer file ") +
                                           files_.File(name + QStringLiteral(".EXP")));
        if (cancelled) {
            EXPECT_EQ(files_.Read(name + QStringLiteral(".EXP")), file);
            continue;
        }
        // A third station takes the file.
        TStation third;
        MakeStation(third, 5);
        ASSERT_FALSE(HasFatalFailure());
        const auto answered = AnswerEvery(QStringLiteral("Cancel"));
        EXPECT_TRUE(At(third).ImportFromFile(files_.File(name + QStringLiteral(".EXP"))));
        EXPECT_EQ(answered->asked.size(), 0) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_EQ(PeopleAt(At(third).Database(), moment), c.held);
        third.base.reset();
        third.registry.reset();
    }
}

// Two records that lack their first names are certain of nobody, both
// lacking it alike: SMITH born 1950 of RX-3 here, SMITH born 1950 of RX-3
// from the source with his test: asked, and answered No a patient of his
// own.
TEST_F(StationExchangeTest, TwoRecordsLackingTheirFirstNamesAreNotCertainOfEachOther) {
    const QDateTime moment(QDate(2014, 1, 14), QTime(14, 0));
    Someone(At(a_), "SMITH", "", QDate(1950, 1, 1), "RX-3", "", "", moment);
    TSQLBASE& b = At(b_);
    const int32_t smith = Someone(b, "SMITH", "", QDate(1950, 1, 1), "RX-3", "", "", moment);
    Test(b, smith, ProtocolAt(b_, "ERG B"), "B SMITH", {QDate(2024, 9, 9), QTime(9, 0)});
    ExportOne(b_, smith, QStringLiteral("NOFIRST"));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const auto [into, answered] = BringInto(before, QStringLiteral("INTO%1.FDB").arg(copy),
                                                QStringLiteral("NOFIRST.EXP"), copy, QStringLiteral("No"));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(answered->asked.size(), 1) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_EQ(Named(Everyone(into, At(b_).Database()), QStringLiteral("SMITH")),
                  (QStringList{QStringLiteral("1950-01-01|RX-3||SMITH: "),
                               QStringLiteral("1950-01-01|RX-3||SMITH: B SMITH")}));
    }
}

// Persons of the source each the same record come again for as many
// records here are paired without a question only where the records here
// are alike in everything: two anonymised records of one moment, changed
// at one moment, against two here that hold all they bring, one of them
// with a test: nothing tells which is which; each is asked about.
TEST_F(StationExchangeTest, IdenticalRecordsArePairedOnlyWithRecordsAlikeHere) {
    const QDateTime moment(QDate(2015, 5, 15), QTime(15, 0));
    const QDateTime changed(QDate(2016, 1, 1), QTime(0, 0));
    TSQLBASE& a = At(a_);
    for (int i = 0; i < 2; ++i) {
        const int32_t number = Someone(a, "", "", {}, "", "F", "HULL", moment);
        Stamp(a, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"), {changed, number});
        if (i == 0) Test(a, number, ProtocolAt(a_, "VEP A"), "A HULL", {QDate(2020, 5, 5), QTime(9, 0)});
    }
    TSQLBASE& b = At(b_);
    for (int i = 0; i < 2; ++i) {
        const int32_t number = Someone(b, "", "", {}, "", "F", "HULL", moment);
        Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"), {changed, number});
        Test(b, number, ProtocolAt(b_, "ERG B"), QByteArray("B HULL " + QByteArray::number(i)).constData(),
             {QDate(2024, 10, 1 + i), QTime(9, 0)});
    }
    ExportAll(b_, QStringLiteral("HULL"), false);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const auto [into, answered] = BringInto(before, QStringLiteral("INTO%1.FDB").arg(copy),
                                                QStringLiteral("HULL.EXP"), copy, QStringLiteral("No"));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GE(answered->asked.size(), 2) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_EQ(PeopleIn(into, At(b_).Database(), moment),
                  (QStringList{QStringLiteral("||F|HULL||: "), QStringLiteral("||F|HULL||: A HULL"),
                               QStringLiteral("||F|HULL||: B HULL 0"), QStringLiteral("||F|HULL||: B HULL 1")}));
    }
}
