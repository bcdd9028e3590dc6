// Places and kept answers between stations, through real transfer files and
// real copies: a record that tells nothing takes its place once however
// often it comes, the import and the copy of one source decide alike, a
// kept "the same" never files another station's record nor outweighs a
// test both hold, a day number 0 is no moment wherever it is read, and a
// name is one notion for the matcher, the search, the degrading and the
// digest.
#include "station_fixture.h"

class StationPlacesTest : public StationExchangeTest {
protected:
    static QString Joined(const QStringList& texts) { return texts.join(QStringLiteral("\n----\n")); }
    // The texts one a line, as a failure shows them.
    static std::string Lines(const QStringList& texts) { return texts.join(QLatin1Char('\n')).toStdString(); }
};

// Records without names, hospital number, moment of entry or test (an
// anonymised legacy record), one shown and one hidden, one of them without
// a moment of its last change as well: the first run makes each a patient;
// every later run of the same source, by import and by copy, finds the
// place each took, asks nothing and adds nothing.
TEST_F(StationPlacesTest, ARecordThatTellsNothingTakesOnePlaceHoweverOftenItComes) {
    FreshSource(QStringLiteral("NOTHING.FDB"));
    TSQLBASE& b = At(b_);
    const int32_t shown = Someone(b, "", "", {}, "", "", "", {});
    const int32_t hidden = Someone(b, "", "", {}, "", "F", "", {});
    for (const int32_t number : {shown, hidden}) WithoutMoment(b, number);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET DELETED = 1 WHERE SUBJECT_NO = ?"), {hidden});
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = NULL WHERE SUBJECT_NO = ?"), {shown});
    ExportAll(b_, QStringLiteral("SHOWN"), false);
    ExportAll(b_, QStringLiteral("HIDDEN"), false, {}, true);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const QString nameless = QStringLiteral("SELECT DELETED FROM SUBJECTS WHERE FAMILY_NAME IS NULL ORDER BY DELETED");
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            for (const QString& file : copy ? QStringList{QString()}
                                            : QStringList{QStringLiteral("SHOWN.EXP"), QStringLiteral("HIDDEN.EXP")}) {
                const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
                ASSERT_NO_FATAL_FAILURE(Bring(into, file, copy));
                EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
            }
            EXPECT_EQ(Lines(Column(into, nameless)), Lines((QStringList{QStringLiteral("0"), QStringLiteral("1")})));
        }
    }
}

// Patients of B known only anonymised (no names; one with a town and a
// test, one with neither), rows of an older build without an alias number,
// are in A as the same records (A holds what B's copy brought; nothing is
// kept of how). B's records again, by a copy, by B's file and by B's file
// written with "Patient anonymity", are the same records come again,
// although a transfer file carries the alias number as 0: nothing asked,
// nothing added, the import and the copy alike.
TEST_F(StationPlacesTest, TheImportAndTheCopyOfOneSourceDecideAlike) {
    const QDateTime moment(QDate(2017, 7, 17), QTime(7, 0));
    const QString source = FreshDatabase(QStringLiteral("ANON.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(source));
    TSQLBASE& b = At(b_);
    const int32_t erg = Protocol(b, "ERG S", "ERGTEST", "GLINTROVER", {QDate(2019, 9, 1), QTime(8, 0)});
    Test(b, Someone(b, "", "", QDate(1950, 1, 1), "", "F", "LEEDS", moment), erg, "S LEEDS",
         {QDate(2024, 1, 1), QTime(9, 0)});
    const int32_t bare = Someone(b, "", "", QDate(1950, 1, 1), "", "F", "", moment);
    // Rows of an older build: no alias number at all, and one without a
    // moment of its last change.
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET ALIAS_NO = NULL"), {});
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = NULL WHERE SUBJECT_NO = ?"), {bare});
    ExportAll(b_, QStringLiteral("PLAIN"), false);
    ExportAll(b_, QStringLiteral("ANONYMISED"), true);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    {
        const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
        ASSERT_NO_FATAL_FAILURE(Bring(before, {}, true));
    }
    // Nothing kept of how they came (a database of an older template, or
    // records that came by another way).
    Column(before, QStringLiteral("DELETE FROM PATIENTANSWERS"));
    ASSERT_EQ(Lines(Column(before, QStringLiteral("SELECT COUNT(*) FROM PATIENTANSWERS"))), "0");
    const QString patients = QStringLiteral("SELECT COUNT(*) FROM SUBJECTS");
    const QStringList count = Column(before, patients);
    for (const char* file : {"", "PLAIN.EXP", "ANONYMISED.EXP"}) {
        SCOPED_TRACE(file);
        const bool copy = *file == 0;
        const QString into = CopyOf(before, QStringLiteral("INTO-%1.FDB").arg(copy ? "COPY" : file));
        const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
        ASSERT_NO_FATAL_FAILURE(Bring(into, QLatin1String(file), copy));
        EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
        EXPECT_TRUE(asked->closing.endsWith(QLatin1String("\nNothing was added or updated"))) << Lines(asked->boxes);
        EXPECT_EQ(Lines(Column(into, patients)), Lines(count));
    }
    // Brought in anew, the record without a moment of its last change
    // keeps none by the import as by the copy (any record of him that tells
    // one is newer).
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "anew, copy" : "anew, import");
        const QString into = CopyOf(a_.Database(), QStringLiteral("ANEW%1.FDB").arg(copy));
        const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("PLAIN.EXP"), copy));
        EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COALESCE(TOWN, '-') || ' ' || COALESCE(CAST(LAST_UPDATED AS "
                                                    "VARCHAR(24)), 'none') FROM SUBJECTS WHERE FAMILY_NAME IS NULL "
                                                    "ORDER BY 1"))),
                  Lines(Column(source, QStringLiteral("SELECT COALESCE(TOWN, '-') || ' ' || COALESCE(CAST(LAST_UPDATED "
                                                      "AS VARCHAR(24)), 'none') FROM SUBJECTS ORDER BY 1"))));
    }
}

// Two stations on the shipped site number number their legacy JOHN SMITHs
// (no date of birth, no moment) alike: B's and C's, each with a test. A,
// whose JOHN SMITH is of no moment either, takes B's and answers that he is
// A's; C's, of the same number and the same names, is asked about (nothing
// tells him from another station's), and answered No is a patient of his
// own. Later runs of either ask nothing and add nothing; nor does B's after
// his town changed (his test tells him). Alike where the records hold no
// moment of their last change either (rows of an older build), and where
// A's JOHN SMITH is numbered as theirs are: the number and the names alone
// never make another station's record the same record come again.
TEST_F(StationPlacesTest, AKeptSameNeverFilesAnotherStationsRecordOfTheSameNumber) {
    for (const bool stamped : {true, false}) {
        SCOPED_TRACE(stamped ? "the moments of their last change known" : "no moment of their last change");
        const QString variant = stamped ? QStringLiteral("STAMPED") : QStringLiteral("LEGACY");
        // A's JOHN SMITH, the first record of a station on the site number.
        const QString before = FreshDatabase(QStringLiteral("A-%1.FDB").arg(variant));
        ASSERT_TRUE(At(b_).ConnectToFile(before));
        const int32_t smith = Someone(At(b_), "SMITH", "JOHN", {}, "", "M", "", {});
        WithoutMoment(At(b_), smith);
        if (!stamped) Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = NULL"), {});
        At(b_).SetConnected(false);
        QList<int32_t> numbers;
        for (const char* station : {"B", "C"}) {
            const int32_t protocol = FreshSource(QStringLiteral("%1-%2.FDB").arg(QLatin1String(station), variant));
            TSQLBASE& b = At(b_);
            numbers << Someone(b, "SMITH", "JOHN", {}, "", "M", "", {});
            WithoutMoment(b, numbers.last());
            Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                  {stamped ? QVariant(QDateTime(QDate(2018, 1, 1), QTime(8, *station == 'B' ? 0 : 1))) : QVariant(),
                   numbers.last()});
            Test(b, numbers.last(), protocol, QByteArray("S SMITH ").append(station).constData(),
                 {QDate(2024, 2, *station == 'B' ? 1 : 2), QTime(9, 0)});
            ExportAll(b_, QStringLiteral("%1-%2").arg(QLatin1String(station), variant), false);
            // B's again, moved to YORK.
            if (*station == 'B') {
                Stamp(b, QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                      {stamped ? QVariant(QDateTime(QDate(2019, 1, 1), QTime(8, 0))) : QVariant(), numbers.last()});
                ExportAll(b_, QStringLiteral("BYORK-%1").arg(variant), false);
            }
            At(b_).SetConnected(false);
        }
        ASSERT_EQ(numbers.first(), numbers.last());
        ASSERT_EQ(smith, numbers.first());
        const QString smithHere = RecordNumberText(smith);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(copy ? "copy" : "import");
            const QString into = CopyOf(before, QStringLiteral("INTO%1-%2.FDB").arg(copy).arg(variant));
            int run = 0;
            for (const char* station : {"B", "C", "B", "C", "BYORK", "BYORK", "C"}) {
                SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(station)).arg(++run).toStdString());
                const QString name = QStringLiteral("%1-%2").arg(QLatin1String(station), variant);
                ASSERT_TRUE(At(b_).ConnectToFile(
                    files_.File(QStringLiteral("%1-%2.FDB").arg(QLatin1String(station).left(1), variant))));
                // B's is A's; C's is not.
                const auto asked = AnswerByPair([&](const QString&, const QString& here) {
                    return *station == 'B' && here == smithHere;
                });
                // (The copy takes B's database as it is now: moved to YORK.)
                ASSERT_NO_FATAL_FAILURE(Bring(into, name + QStringLiteral(".EXP"), copy));
                EXPECT_EQ(asked->texts.size(), run <= 2 ? 1 : 0) << Joined(asked->texts).toStdString();
                At(b_).SetConnected(false);
            }
            EXPECT_EQ(Lines(Named(Everyone(into, At(b_).Database()), QStringLiteral("SMITH"))),
                      Lines((QStringList{QStringLiteral("||JOHN|SMITH: S SMITH B"),
                                         QStringLiteral("||JOHN|SMITH: S SMITH C")})));
        }
        At(b_).SetConnected(false);
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// Twins TOM and TIM of one moment and birthday, each with his test here; B
// holds them anonymised, without their tests. The operator once answered
// wrongly: B's TIM is A's TOM, and B's TOM A's TIM. Later B's same records
// come with their tests, which tell who is who: the first kept answer is
// asked again before anything else, saying why; answered by the truth,
// each record goes where its test is, and the next run asks nothing. An
// operator who holds to his answer when asked again is not asked again.
TEST_F(StationPlacesTest, ATestBothHoldOutweighsAKeptSame) {
    const TTwins twins = Twins();
    const QDateTime& moment = twins.moment;
    const QString &before = twins.before, &without = twins.without, &with = twins.with;
    const QString &aTom = twins.aTom, &aTim = twins.aTim, &sTom = twins.sTom, &sTim = twins.sTim;
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        // Swapped.
        auto asked = AnswerByPair([&](const QString& incoming, const QString& here) {
            return (incoming == sTim && here == aTom) || (incoming == sTom && here == aTim);
        });
        ASSERT_TRUE(At(b_).ConnectToFile(without));
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("WITHOUT.EXP"), copy));
        EXPECT_FALSE(asked->texts.isEmpty());
        // Each kept answer asked again, first, saying why, and answered by
        // the truth.
        asked = AnswerByPair([&](const QString& incoming, const QString& here) {
            return (incoming == sTim && here == aTim) || (incoming == sTom && here == aTom);
        });
        ASSERT_TRUE(At(b_).ConnectToFile(with));
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("WITH.EXP"), copy));
        ASSERT_FALSE(asked->pairs.isEmpty());
        EXPECT_EQ(asked->pairs.first(), std::pair(sTom, aTim)) << Joined(asked->texts).toStdString();
        EXPECT_TRUE(asked->texts.first().contains(QLatin1String("An earlier import or copy was answered that he is "
                                                                "patient %1; now a test he and another patient here hold")
                                                      .arg(aTim)))
            << asked->texts.first().toStdString();
        EXPECT_EQ(Lines(PeopleIn(into, At(b_).Database(), moment)), Lines((QStringList{QStringLiteral("2000-12-31||M||TIM TWIN|: S TIM"),
                               QStringLiteral("2000-12-31||M||TOM TWIN|: S TOM")})));
        // Once more: nothing asked, nothing changed.
        asked = AnswerByPair([](const QString&, const QString&) { return false; });
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("WITH.EXP"), copy));
        EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();

        // The operator who holds to his answer when it is asked again is
        // not asked again: each kept answer answered Yes once more, then
        // nothing asked.
        const QString insisted = CopyOf(before, QStringLiteral("INSISTED%1.FDB").arg(copy));
        asked = AnswerByPair([&](const QString& incoming, const QString& here) {
            return (incoming == sTim && here == aTom) || (incoming == sTom && here == aTim);
        });
        ASSERT_TRUE(At(b_).ConnectToFile(without));
        ASSERT_NO_FATAL_FAILURE(Bring(insisted, QStringLiteral("WITHOUT.EXP"), copy));
        ASSERT_TRUE(At(b_).ConnectToFile(with));
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run);
            asked = AnswerByPair([](const QString&, const QString&) { return true; });
            ASSERT_NO_FATAL_FAILURE(Bring(insisted, QStringLiteral("WITH.EXP"), copy));
            EXPECT_EQ(asked->pairs.size(), run == 1 ? 2 : 0) << Joined(asked->texts).toStdString();
        }
        At(b_).SetConnected(false);
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A record here whose entry date is day number 0 (1899-12-30 00:00) is of
// no known moment, in the search as in the matcher: JOHN ZERO born 1950 so
// here, and JOHN ZERO born 1950 of a moment comes with a test: one patient,
// holding it, nobody asked; alike with the date empty.
TEST_F(StationPlacesTest, DayNumberZeroIsNoMomentInTheSearchAsInTheMatcher) {
    const QDateTime moment(QDate(2019, 9, 19), QTime(9, 0));
    const int32_t protocol = FreshSource(QStringLiteral("ZERO.FDB"));
    TSQLBASE& b = At(b_);
    Test(b, Someone(b, "ZERO", "JOHN", QDate(1950, 1, 1), "", "M", "", moment), protocol, "S ZERO",
         {QDate(2024, 4, 4), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("ZERO"), false);
    At(a_).SetConnected(false);
    for (const bool dayZero : {true, false}) {
        const QString here = CopyOf(a_.Database(), QStringLiteral("HERE%1.FDB").arg(dayZero));
        ASSERT_TRUE(At(a_).ConnectToFile(here));
        const int32_t zero = Someone(At(a_), "ZERO", "JOHN", QDate(1950, 1, 1), "", "M", "", {});
        Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ? WHERE SUBJECT_NO = ?"),
              {dayZero ? QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0))) : QVariant(), zero});
        At(a_).SetConnected(false);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(dayZero ? "day 0" : "empty", copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(here, QStringLiteral("INTO%1%2.FDB").arg(dayZero).arg(copy));
            const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("ZERO.EXP"), copy));
            EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
            EXPECT_EQ(Lines(Named(Everyone(into, At(b_).Database()), QStringLiteral("ZERO"))), Lines(QStringList{QStringLiteral("1950-01-01||JOHN|ZERO: S ZERO")}));
            // Of no moment here, he takes the moment of the record that came.
            EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT CAST(ENTERED_DATE AS VARCHAR(24)) FROM SUBJECTS WHERE "
                                                        "FAMILY_NAME = 'ZERO'"))),
                      "2019-09-19 09:00:00.0000");
        }
    }
}

// A name is read alike by the matcher, the name keys, the search of the
// database and the degrading: legacy records here of no moment, named as
// the table says, and the same persons of a moment coming, each with a
// test (named as the table says): each one patient holding his test,
// nobody asked. Invisible characters anywhere in a name or hospital number
// are no part of it, accents written apart and the Angstrom sign read as
// the letters they make, and a name degraded by a station reads as the
// name with or without what shows nothing at its ends. (A transfer file
// refuses a control character, U+0085 among them: that name comes by the
// copy alone.)
TEST_F(StationPlacesTest, ANameIsReadAlikeByTheMatcherTheSearchAndTheDegrading) {
    const struct {
        const char* here;
        const char* coming;
        bool file = true;
        const char* hereCode = "";
        const char* comingCode = "";
        // The name here stays (the newer record coming holds it degraded).
        bool kept = false;
    } cases[] = {
        {"\xEF\xBB\xBFSMITH", "SMITH"},        // a byte-order mark before it
        {"  SMYTHE", "SMYTHE"},                // blanks before it
        {"YAMADA?", "YAMADA\xE3\x80\x80"},     // an ideographic space after it, degraded
        {"?YAMADA", "\xE3\x80\x80YAMADA"},     // and before it
        {"YAMADA?", "YAMADA\xE2\x80\xA8"},     // a line separator
        {"YAMADA?", "YAMADA\xE2\x80\x87"},     // a figure space
        {"100%_A\\B", "100%_a\\b"},            // what a search pattern would read otherwise
        {"YAMADA?", "YAMADA\xC2\x85", false},  // a next line
        {"SMITH", "SMI\xE2\x80\x8BTH"},                    // a zero-width space in it
        {"SMI\xE2\x80\x8DTH\xE2\x81\xA0", "SMITH"},        // a zero-width joiner in it, a word joiner after it
        {"\xC2\xADWOOD", "WOOD"},                          // a soft hyphen before it
        {"REN\xC3\x89", "RENE\xCC\x81"},                   // an accent written apart
        {"\xE2\x84\xAB" "STR\xC3\x96M", "\xC3\x85STR\xC3\x96M"},  // the Angstrom sign
        {"?\xC3\x93" "D?", "\xC5\x81\xC3\x93" "D\xC5\xB9\xE3\x80\x80"},  // degraded without the blank after it
        {"?\xC3\x93" "D?", "\xE2\x80\xA8\xC5\x81\xC3\x93" "D\xC5\xB9"},  // and without a line separator before it
        {"GRO?", "GRO\xC3\x9F"},                           // of a capital sharp s, degraded
        {"HOLT", "HOLT", true, "\xE2\x81\xA0H-9", "H-9"},    // a word joiner before his hospital number
        {"\xC5\x81\xC3\x93" "D\xC5\xB9\xE3\x80\x80", "?\xC3\x93" "D?", true, "", "", true},  // degraded coming
        {"GRO\xC3\x9F", "GRO?", true, "", "", true},
    };
    const QDateTime moment(QDate(2018, 8, 18), QTime(8, 0));
    TSQLBASE& a = At(a_);
    for (int k = 0; k < int(std::size(cases)); ++k) {
        const int32_t number = Someone(a, cases[k].here, QByteArray("TARO").append(char('A' + k)).constData(),
                                       QDate(1950, 1, 1), "", "M", "", {});
        WithoutMoment(a, number);
        // Stored as written (the byte-order mark as bytes: Qt leaves it out
        // of what it binds, as another program would not).
        for (const auto& [column, text] :
             {std::pair{"FAMILY_NAME", cases[k].here}, std::pair{"HOSPITAL_CODE", cases[k].hereCode}}) {
            const QByteArray name(text);
            if (name.isEmpty()) continue;
            Stamp(a, QStringLiteral("UPDATE SUBJECTS SET %1 = CAST(x'%2' AS VARCHAR(%3) CHARACTER SET UTF8) "
                                    "WHERE SUBJECT_NO = ?")
                         .arg(QLatin1String(column), QString::fromLatin1(name.toHex()))
                         .arg(name.size()),
                  {number});
        }
    }
    ASSERT_EQ(Lines(Column(a.Database().databaseName(),
                           QStringLiteral("SELECT CHAR_LENGTH(FAMILY_NAME) FROM SUBJECTS WHERE FIRST_NAME IN "
                                          "('TAROA', 'TAROB') ORDER BY FIRST_NAME"))),
              "6\n8");
    At(a_).SetConnected(false);
    const QString here = CopyOf(a_.Database(), QStringLiteral("HERE.FDB"));
    for (const bool file : {true, false}) {
        const int32_t protocol = FreshSource(QStringLiteral("SRC%1.FDB").arg(file));
        TSQLBASE& b = At(b_);
        for (int k = 0; k < int(std::size(cases)); ++k)
            if (cases[k].file == file)
                Test(b, Someone(b, cases[k].coming, QByteArray("TARO").append(char('A' + k)).constData(), QDate(1950, 1, 1),
                                cases[k].comingCode, "M", "", moment),
                     protocol, QByteArray("S TARO").append(char('A' + k)).constData(), {QDate(2024, 5, 5).addDays(k), QTime(9, 0)});
        if (file) ExportAll(b_, QStringLiteral("NAMES"), false);
        for (const bool copy : {false, true}) {
            if (!copy && !file) continue;
            SCOPED_TRACE(copy ? (file ? "copy" : "copy of a next line") : "import");
            const QString into = CopyOf(here, QStringLiteral("INTO%1-%2.FDB").arg(file).arg(copy));
            const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("NAMES.EXP"), copy));
            EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
            EXPECT_FALSE(asked->closing.isEmpty()) << Lines(asked->boxes);
            // Each TARO once, holding his own test.
            QStringList expected;
            for (int k = 0; k < int(std::size(cases)); ++k) {
                const QString first = QStringLiteral("TARO") + QChar('A' + k);
                expected << first + QStringLiteral(":") +
                                (cases[k].file == file ? QStringLiteral(" S ") + first : QString());
            }
            EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT S.FIRST_NAME || ':' || COALESCE(' ' || T.COMMENT, '') "
                                                        "FROM SUBJECTS S LEFT JOIN TESTS T ON T.SUBJECT_NO = S.SUBJECT_NO "
                                                        "WHERE S.FIRST_NAME STARTING WITH 'TARO' ORDER BY 1"))),
                      Lines(expected));
            // A name here that the newer record coming holds degraded stays.
            for (int k = 0; k < int(std::size(cases)); ++k)
                if (cases[k].kept && cases[k].file == file) {
                    EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE FIRST_NAME = 'TARO%1'")
                                                     .arg(QChar('A' + k)))),
                              cases[k].here);
                }
        }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A name spelled with an invisible character is the name without it, and
// a name of invisible characters alone is no name. B holds JOHN SMITH
// twice, entered by an older build (no moment), once with a zero-width
// space in his family name, each with a test: one patient here, holding
// both, nobody asked. B's record of A's JANE JONES (the same moment and
// birthday, holding the same test) whose names are invisible characters
// alone comes as a record made anonymous does: taken unasked, her names
// here kept (her test, newer at B, as B has it).
TEST_F(StationPlacesTest, AnInvisibleCharacterMakesNoNameOfItsOwn) {
    const QDateTime moment(QDate(2015, 5, 5), QTime(5, 0));
    const QDate born(1955, 5, 5);
    const QDateTime jones(QDate(2024, 6, 1), QTime(9, 0));
    TSQLBASE& a = At(a_);
    Test(a, Someone(a, "JONES", "JANE", born, "", "F", "", moment), ProtocolAt(a_, "VEP A"), "A JONES", jones);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const int32_t protocol = FreshSource(QStringLiteral("INVISIBLE.FDB"));
    TSQLBASE& b = At(b_);
    for (const int k : {1, 2}) {
        const int32_t smith =
            Someone(b, k == 1 ? "SMITH" : "SMI\xE2\x80\x8BTH", "JOHN", QDate(1950, 1, 1), "", "M", "", moment);
        WithoutMoment(b, smith);
        Test(b, smith, protocol, k == 1 ? "S SMITH 1" : "S SMITH 2", {QDate(2024, 5, k), QTime(9, 0)});
        Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
              {QDateTime(QDate(2020, k, k), QTime(8, 0)), smith});
    }
    Test(b, Someone(b, "\xE2\x80\x8B", "\xE2\x81\xA0\xC2\xAD", born, "", "F", "", moment), protocol, "S JONES", jones);
    ASSERT_EQ(Lines(Column(files_.File(QStringLiteral("INVISIBLE.FDB")),
                           QStringLiteral("SELECT CHAR_LENGTH(FAMILY_NAME) || ' ' || "
                                          "CHAR_LENGTH(FIRST_NAME) FROM SUBJECTS ORDER BY SUBJECT_NO"))),
              "5 4\n6 4\n1 2");
    ExportAll(b_, QStringLiteral("INVISIBLE"), false);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("INVISIBLE.EXP"), copy));
        EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
        EXPECT_FALSE(asked->closing.isEmpty()) << Lines(asked->boxes);
        // JOHN SMITH as the newer of B's records spells him.
        QStringList theirs = Everyone(into, At(b_).Database());
        theirs.removeIf([](const QString& patient) {
            return !patient.contains(QLatin1String("|JOHN|")) && !patient.contains(QLatin1String("|JANE|"));
        });
        EXPECT_EQ(Lines(theirs),
                  Lines({QStringLiteral("1950-01-01||JOHN|SMI\u200BTH: S SMITH 1, S SMITH 2"),
                         QStringLiteral("1955-05-05||JANE|JONES: S JONES")}));
    }
}

// A name too long for any search (501 '%', of no moment) in a transfer file
// beside a patient that fits: the search does not stop the import; the
// name is refused by its column, in the program's words, and nothing of
// the file stays.
TEST_F(StationPlacesTest, ANameTooLongForTheSearchDoesNotStopIt) {
    TSQLBASE& a = At(a_);
    WriteTransferFile(files_.File(QStringLiteral("LONG.EXP")), 1, [&](TRECORDSTREAM& out) {
        TSUBJECTRECORD fits;
        fits.SetInteger(TSUBJECTRECORD::RecordNumber, (1 << 20) + 77);
        fits.SetString(TSUBJECTRECORD::FamilyName, QString(40, QLatin1Char('%')));
        fits.SetString(TSUBJECTRECORD::FirstName, QStringLiteral("PER"));
        a.Subjects().WriteToStream(fits, out);
        TSUBJECTRECORD longer = fits;
        longer.SetInteger(TSUBJECTRECORD::RecordNumber, (1 << 20) + 78);
        longer.SetString(TSUBJECTRECORD::FamilyName, QString(501, QLatin1Char('%')));
        a.Subjects().WriteToStream(longer, out);
    });
    QString refused;
    QString said;
    AnswerBoxes({{QStringLiteral("Ok"), &refused}, {QStringLiteral("Ok"), &said}});
    EXPECT_FALSE(a.ImportFromFile(files_.File(QStringLiteral("LONG.EXP"))));
    EXPECT_EQ(refused.toStdString(), "Unable to save the Subject record, The field FAMILY_NAME holds 501 characters, "
                                     "more than the 40 its column takes");
    EXPECT_TRUE(said.startsWith(QLatin1String("The record could not be saved"))) << said.toStdString();
    EXPECT_EQ(Lines(Column(a_.Database(), QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FIRST_NAME = 'PER'"))),
              "0");
}

// A kept answer holds while the matcher cannot tell the two records apart:
// B's JOHNs, each of A's moment and certain of A's JOHN of his family name,
// are placed on them unasked, with their tests; then B changes each record
// as the table says and adds a test. A change the matcher tells (a letter
// that only looks alike, another hospital number or moment) is decided
// afresh: asked about (the test both hold links them, and something
// differs), and answered No another patient; a change of town asks nothing
// and changes no place.
TEST_F(StationPlacesTest, AKeptPlaceHoldsOnlyWhileTheMatcherCannotTellTheRecordsApart) {
    const struct {
        const char* family;  // of both at first
        const char* change;  // B's SET clause
        bool told;           // by the matcher
    } cases[] = {
        {"SMITH", "FAMILY_NAME = '\xC5\xBFMITH'", true},
        {"STRASSE", "FAMILY_NAME = 'STRA\xC3\x9F" "E'", true},
        {"YILMAZ", "FAMILY_NAME = 'Y\xC4\xB1LMAZ'", true},
        {"CODE", "HOSPITAL_CODE = 'RX-2'", true},
        {"MOMENT", "ENTERED_DATE = '2020-02-02 02:00:00'", true},
        {"TOWN", "TOWN = 'YORK'", false},
    };
    const QDateTime moment(QDate(2012, 2, 12), QTime(12, 0));
    const int32_t protocol = FreshSource(QStringLiteral("SRC.FDB"));
    TSQLBASE& b = At(b_);
    TSQLBASE& a = At(a_);
    QList<int32_t> johns;
    for (int k = 0; k < int(std::size(cases)); ++k) {
        const QDateTime at = moment.addSecs(k);
        Someone(a, cases[k].family, "JOHN", QDate(1950, 1, 1), "RX-1", "M", "LEEDS", at);
        johns << Someone(b, cases[k].family, "JOHN", QDate(1950, 1, 1), "RX-1", "M", "LEEDS", at);
        Test(b, johns.last(), protocol, QByteArray("S ").append(cases[k].family).append(" 1").constData(),
             {QDate(2024, 6, 1).addDays(k), QTime(9, 0)});
    }
    ExportAll(b_, QStringLiteral("FIRST"), false);
    At(a_).SetConnected(false);
    At(b_).SetConnected(false);
    const QString first = CopyOf(files_.File(QStringLiteral("SRC.FDB")), QStringLiteral("FIRST.FDB"));
    const QString here = CopyOf(a_.Database(), QStringLiteral("HERE.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(files_.File(QStringLiteral("SRC.FDB"))));
    for (int k = 0; k < int(std::size(cases)); ++k) {
        Stamp(b, QStringLiteral("UPDATE SUBJECTS SET %1, LAST_UPDATED = ? WHERE SUBJECT_NO = ?").arg(QString::fromUtf8(cases[k].change)),
              {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), johns.at(k)});
        Test(b, johns.at(k), protocol, QByteArray("S ").append(cases[k].family).append(" 2").constData(),
             {QDate(2024, 7, 1).addDays(k), QTime(9, 0)});
    }
    ExportAll(b_, QStringLiteral("SECOND"), false);
    At(b_).SetConnected(false);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(here, QStringLiteral("INTO%1.FDB").arg(copy));
        auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
        ASSERT_TRUE(At(b_).ConnectToFile(first));
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("FIRST.EXP"), copy));
        EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
        asked = AnswerByPair([](const QString&, const QString&) { return false; });
        ASSERT_TRUE(At(b_).ConnectToFile(files_.File(QStringLiteral("SRC.FDB"))));
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("SECOND.EXP"), copy));
        // Those the matcher tells apart asked about, one question each.
        QStringList told;
        QStringList expected;
        for (int k = 0; k < int(std::size(cases)); ++k) {
            const QString family = QLatin1String(cases[k].family);
            const qsizetype questions = std::count_if(asked->texts.begin(), asked->texts.end(), [&](const QString& text) {
                return text.contains(QStringLiteral(" JOHN %1 (born").arg(family));
            });
            told << family + QStringLiteral(": ") + QString::number(questions);
            expected << family + QStringLiteral(": ") + (cases[k].told ? QStringLiteral("1") : QStringLiteral("0"));
        }
        EXPECT_EQ(Lines(told), Lines(expected)) << Joined(asked->texts).toStdString();
        EXPECT_EQ(asked->texts.size(), 5);
        // A's JOHNs keep their first tests; another patient holds the
        // second of each change told, and the town's stays with A's.
        EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FIRST_NAME = 'JOHN'"))), "11");
        EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT T.COMMENT FROM TESTS T JOIN SUBJECTS S ON S.SUBJECT_NO = "
                                                    "T.SUBJECT_NO WHERE S.FAMILY_NAME = 'TOWN'  ORDER BY 1"))),
                  "S TOWN 1\nS TOWN 2");
        At(b_).SetConnected(false);
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// Records of one person in one source are made one in the order of their
// last change, whatever order the source lists them in: JOHN OAK of one
// moment twice, the newer naming the town ABBEY, the older ZURICH: the
// patient made of them lives in ABBEY, by import and by copy.
TEST_F(StationPlacesTest, RecordsOfOnePersonAreMadeOneInTheOrderOfTheirLastChange) {
    const QDateTime moment(QDate(2010, 10, 10), QTime(10, 0));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool newerFirst : {true, false}) {
        FreshSource(QStringLiteral("SRC%1.FDB").arg(++n));
        TSQLBASE& b = At(b_);
        QList<int32_t> numbers;
        for (const bool newer : {newerFirst, !newerFirst}) {
            numbers << Someone(b, "OAK", "JOHN", QDate(1955, 5, 5), "", "M", newer ? "ABBEY" : "ZURICH", moment);
            Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                  {QDateTime(QDate(newer ? 2021 : 2020, 1, 1), QTime(0, 0)), numbers.last()});
        }
        const QString file = QStringLiteral("OAK%1").arg(n);
        ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, file, numbers));
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(newerFirst ? "newer first" : "older first", copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO%1-%2.FDB").arg(n).arg(copy));
            const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, file + QStringLiteral(".EXP"), copy));
            EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
            EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE FAMILY_NAME = 'OAK'"))), "ABBEY");
        }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// The answers kept are the operator's: JOHN SMITH of A's moment without a
// date of birth comes to A's JOHN SMITH of that moment, asked about and
// answered No: a patient of his own. B then moves him to YORK: nothing
// asked (his place and the No hold). A renames him JONAS here: the place
// is asked again, answered No, and A's JOHN SMITH not again (the No
// holds): a patient of his own once more.
TEST_F(StationPlacesTest, AnswersKeptHoldAndANoHoldsOnItsOwn) {
    const QDateTime moment(QDate(2013, 3, 13), QTime(13, 0));
    Someone(At(a_), "SMITH", "JOHN", {}, "", "M", "", moment);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const int32_t protocol = FreshSource(QStringLiteral("SRC.FDB"));
    TSQLBASE& b = At(b_);
    const int32_t smith = Someone(b, "SMITH", "JOHN", {}, "", "M", "LEEDS", moment);
    Test(b, smith, protocol, "S SMITH", {QDate(2024, 8, 8), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("LEEDS"), false);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), smith});
    ExportAll(b_, QStringLiteral("YORK"), false);
    At(b_).SetConnected(false);
    const QString smithsOf = QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME = 'SMITH'");
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        ASSERT_TRUE(At(b_).ConnectToFile(files_.File(QStringLiteral("SRC.FDB"))));
        for (const char* run : {"LEEDS", "YORK", "RENAMED"}) {
            SCOPED_TRACE(run);
            const bool renamed = *run == 'R';
            if (renamed) {
                ASSERT_TRUE(At(a_).ConnectToFile(into));
                Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET FIRST_NAME = 'JONAS' WHERE TOWN = 'YORK'"), {});
                At(a_).SetConnected(false);
            }
            const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            // The first run by B's first file (by import, or by copy of B as
            // it was then), the others by B as it is.
            ASSERT_NO_FATAL_FAILURE(Bring(into, *run == 'L' ? QStringLiteral("LEEDS.EXP") : QStringLiteral("YORK.EXP"),
                                          copy && *run != 'L'));
            EXPECT_EQ(asked->texts.size(), *run == 'Y' ? 0 : 1) << Joined(asked->texts).toStdString();
            if (renamed && !asked->texts.isEmpty()) {
                EXPECT_TRUE(asked->texts.first().contains(QLatin1String("have changed here")))
                    << asked->texts.first().toStdString();
            }
            EXPECT_EQ(Lines(Column(into, smithsOf)), renamed ? "3" : "2");
        }
        At(b_).SetConnected(false);
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// An import stopped with Cancel at the newer-record question keeps what
// came before it, but no answer: JOHN SMITH answered No (a patient of his
// own), then Cancel at an older record of ADAMS. When B's JOHN SMITH comes
// again, moved to YORK, A's JOHN SMITH is asked about again.
TEST_F(StationPlacesTest, AnImportStoppedAtTheNewerRecordQuestionKeepsNoAnswer) {
    const QDateTime moment(QDate(2013, 3, 13), QTime(13, 0));
    Someone(At(a_), "SMITH", "JOHN", {}, "", "M", "", moment);
    At(a_).SetConnected(false);
    ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'LEEDS' WHERE FAMILY_NAME = 'ADAMS'"), {});
    At(a_).SetConnected(false);
    const QString into = CopyOf(a_.Database(), QStringLiteral("INTO.FDB"));
    FreshSource(QStringLiteral("SRC.FDB"));
    TSQLBASE& b = At(b_);
    const int32_t smith = Someone(b, "SMITH", "JOHN", {}, "", "M", "LEEDS", moment);
    // A's ADAMS as an older record of another town.
    const int32_t adams = Someone(b, "ADAMS", "ANN", kAdams.born, "H-ADAMS", "", "BATH", kAdams.entered);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), adams});
    ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, QStringLiteral("CANCEL"), {smith, adams}));
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), smith});
    ExportOne(b_, smith, QStringLiteral("YORK"));
    auto asked = AnswerByPair([](const QString&, const QString&) { return false; }, QStringLiteral("Cancel"));
    ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("CANCEL.EXP"), false));
    EXPECT_EQ(asked->texts.size(), 1) << Joined(asked->texts).toStdString();
    ASSERT_TRUE(asked->boxes.join(QLatin1Char('\n')).contains(QLatin1String("not the most recent"))) << Lines(asked->boxes);
    EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME = 'SMITH'"))), "2");
    EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COUNT(*) FROM PATIENTANSWERS"))), "0");
    // (Taken in at the other station's control center, as the Cancel was
    // this one's.)
    asked = AnswerByPair([](const QString&, const QString&) { return false; });
    ASSERT_TRUE(At(b_).ConnectToFile(into));
    EXPECT_TRUE(At(b_).ImportFromFile(files_.File(QStringLiteral("YORK.EXP"))));
    EXPECT_EQ(asked->texts.size(), 1) << Joined(asked->texts).toStdString();
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// B's records that tell nothing (no names, no moment of entry; with and
// without a date of birth, a moment of their last change and a test, told
// apart here only by their comments) become patients of A's by a first
// run. B then records a test for each, or moves each to YORK, or hides
// each, and sends them again, by the import or by the copy, whichever the
// first run was: every record keeps its place. A record that brings a test
// its place holds takes it unasked; any other is asked about its place
// (saying that an earlier run placed it there), never made a patient of
// its own unasked; answered Yes, the same records again ask nothing.
TEST_F(StationPlacesTest, ARecordThatTellsNothingKeepsItsPlaceThroughItsChanges) {
    const struct {
        const char* comment;
        bool born, stamped, tested;
    } records[] = {
        {"R1", true, true, false},  {"R2", true, false, false}, {"R3", false, true, false},
        {"R4", false, false, false}, {"R5", true, false, true},  {"R6", false, true, true},
    };
    const int32_t protocol = FreshSource(QStringLiteral("NOTHING.FDB"));
    TSQLBASE& b = At(b_);
    QHash<QString, QString> commentOf;  // by the source's number
    QList<int32_t> numbers;
    for (int k = 0; k < int(std::size(records)); ++k) {
        const auto& r = records[k];
        const int32_t number = Someone(b, "", "", r.born ? QDate(1931, 1, 1 + k) : QDate(), "", "M", "", {});
        WithoutMoment(b, number);
        Stamp(b, QStringLiteral("UPDATE SUBJECTS SET COMMENT = ?, LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
              {QLatin1String(r.comment), r.stamped ? QVariant(QDateTime(QDate(2018, 1, 1), QTime(8, k))) : QVariant(),
               number});
        if (r.tested)
            Test(b, number, protocol, QByteArray("S ").append(r.comment).constData(), {QDate(2024, 1, 1 + k), QTime(9, 0)});
        commentOf.insert(RecordNumberText(number), QLatin1String(r.comment));
        numbers << number;
    }
    ExportAll(b_, QStringLiteral("FIRST"), false);
    At(b_).SetConnected(false);
    const QString first = CopyOf(files_.File(QStringLiteral("NOTHING.FDB")), QStringLiteral("NOTHING-FIRST.FDB"));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const QString nameless = QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME IS NULL");
    const char* const changes[] = {"a test", "a town", "a hide"};
    for (int change = 0; change < 3; ++change) {
        // B as it is after the change, and its file.
        const QString changed = CopyOf(first, QStringLiteral("NOTHING-%1.FDB").arg(change));
        ASSERT_TRUE(At(b_).ConnectToFile(changed));
        for (int k = 0; k < int(std::size(records)); ++k) {
            const int32_t number = numbers.at(k);
            if (change == 0) {
                Test(At(b_), number, protocol, QByteArray("S ").append(records[k].comment).append(" 2").constData(),
                     {QDate(2024, 2, 1 + k), QTime(9, 0)});
            } else if (change == 1) {
                Stamp(At(b_),
                      QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                      {records[k].stamped ? QVariant(QDateTime(QDate(2019, 1, 1), QTime(8, k))) : QVariant(), number});
            } else {
                Stamp(At(b_), QStringLiteral("EXECUTE PROCEDURE DELETESUBJECT ?, 0, 1"), {number});
            }
        }
        ExportAll(b_, QStringLiteral("CHANGED%1").arg(change), false, {}, change == 2);
        At(b_).SetConnected(false);
        for (const bool firstByCopy : {false, true})
            for (const bool thenByCopy : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1; first by %2, then by %3")
                                 .arg(QLatin1String(changes[change]), firstByCopy ? "copy" : "import",
                                      thenByCopy ? "copy" : "import")
                                 .toStdString());
                const QString into =
                    CopyOf(before, QStringLiteral("INTO%1%2%3.FDB").arg(change).arg(firstByCopy).arg(thenByCopy));
                auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
                ASSERT_TRUE(At(b_).ConnectToFile(first));
                ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("FIRST.EXP"), firstByCopy));
                EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
                ASSERT_EQ(Lines(Column(into, nameless)), "6");
                // Where each went, by its comment.
                QHash<QString, QString> placeOf;
                for (const QString& row : Column(into, QStringLiteral("SELECT COMMENT || '|' || SUBJECT_NO FROM "
                                                                      "SUBJECTS WHERE FAMILY_NAME IS NULL")))
                    placeOf.insert(row.section(QLatin1Char('|'), 0, 0),
                                   RecordNumberText(row.section(QLatin1Char('|'), 1).toInt()));
                const auto byPlace = [&](const QString& incoming, const QString& here) {
                    return placeOf.value(commentOf.value(incoming)) == here;
                };
                ASSERT_TRUE(At(b_).ConnectToFile(changed));
                for (int run = 1; run <= 2; ++run) {
                    SCOPED_TRACE(run);
                    asked = AnswerByPair(byPlace);
                    ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("CHANGED%1.EXP").arg(change), thenByCopy));
                    // Asked only about records that bring no test of theirs,
                    // each about its place, saying why; once answered, not
                    // again.
                    for (qsizetype q = 0; q < asked->pairs.size(); ++q) {
                        const QString comment = commentOf.value(asked->pairs.at(q).first);
                        EXPECT_TRUE(byPlace(asked->pairs.at(q).first, asked->pairs.at(q).second))
                            << asked->texts.at(q).toStdString();
                        EXPECT_TRUE(comment == "R1" || comment == "R2" || comment == "R3" || comment == "R4")
                            << asked->texts.at(q).toStdString();
                        EXPECT_TRUE(asked->texts.at(q).contains(QLatin1String("An earlier import or copy placed")))
                            << asked->texts.at(q).toStdString();
                    }
                    if (run == 2) {
                        EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
                    }
                    EXPECT_EQ(Lines(Column(into, nameless)), "6");
                    // The second tests with the first, where there were.
                    if (change == 0) {
                        EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COUNT(DISTINCT SUBJECT_NO) FROM TESTS "
                                                                    "WHERE COMMENT STARTING WITH 'S R'"))),
                                  "6");
                    }
                }
                At(b_).SetConnected(false);
            }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// The everyday way there: B's JOHN SMITH of an older build (no moment of
// entry, nor of his last change) sent with "Patient anonymity", first
// without a test: a nameless patient here. Then B records a test for him and sends him so again: he
// is asked about (an earlier run placed him there), and answered Yes holds
// his test; the same file again asks nothing.
TEST_F(StationPlacesTest, AnAnonymisedLegacyRecordKeepsItsPlaceWhenItComesWithATest) {
    const int32_t protocol = FreshSource(QStringLiteral("SMITH.FDB"));
    TSQLBASE& b = At(b_);
    const int32_t smith = Someone(b, "SMITH", "JOHN", QDate(1944, 4, 4), "RX-9", "M", "LEEDS", {});
    WithoutMoment(b, smith);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = NULL WHERE SUBJECT_NO = ?"), {smith});
    ExportAll(b_, QStringLiteral("WITHOUT"), true);
    Test(b, smith, protocol, "S SMITH", {QDate(2024, 5, 5), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("WITH"), true);
    At(b_).SetConnected(false);
    At(a_).SetConnected(false);
    const QString into = CopyOf(a_.Database(), QStringLiteral("INTO.FDB"));
    const QString nameless = QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME IS NULL");
    auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
    ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("WITHOUT.EXP"), false));
    EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
    ASSERT_EQ(Lines(Column(into, nameless)), "1");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        asked = AnswerByPair([](const QString&, const QString&) { return true; });
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("WITH.EXP"), false));
        EXPECT_EQ(asked->texts.size(), run == 1 ? 1 : 0) << Joined(asked->texts).toStdString();
        if (!asked->texts.isEmpty()) {
            EXPECT_TRUE(asked->texts.first().contains(QLatin1String("An earlier import or copy placed")))
                << asked->texts.first().toStdString();
        }
        EXPECT_EQ(Lines(Column(into, nameless)), "1");
        EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COUNT(*) FROM TESTS T JOIN SUBJECTS S ON S.SUBJECT_NO = "
                                                    "T.SUBJECT_NO WHERE S.FAMILY_NAME IS NULL"))),
                  "1");
    }
}

// A place kept for a record that tells neither its moment of entry nor its
// last change, nor brings a test, is not taken for another station's
// record of the same number and digest: B's nameless record of an older
// build (1 HIGH ST) made a patient here by a first run; C's nameless
// record of the number (9 LOW RD), whom nothing tells from another person,
// is asked about, by the import as by the copy.
TEST_F(StationPlacesTest, AKeptPlaceOfARecordThatTellsNothingIsAskedForAnotherStationsRecord) {
    QList<int32_t> numbers;
    for (const char* station : {"B", "C"}) {
        FreshSource(QStringLiteral("%1.FDB").arg(QLatin1String(station)));
        TSQLBASE& b = At(b_);
        numbers << Someone(b, "", "", QDate(1933, 3, 3), "", "M", "", {});
        WithoutMoment(b, numbers.last());
        Stamp(b, QStringLiteral("UPDATE SUBJECTS SET STREET = ?, LAST_UPDATED = NULL WHERE SUBJECT_NO = ?"),
              {*station == 'B' ? QStringLiteral("1 HIGH ST") : QStringLiteral("9 LOW RD"), numbers.last()});
        ExportAll(b_, QLatin1String(station), false);
        At(b_).SetConnected(false);
    }
    ASSERT_EQ(numbers.first(), numbers.last());
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        for (const char* station : {"B", "C"}) {
            SCOPED_TRACE(station);
            ASSERT_TRUE(At(b_).ConnectToFile(files_.File(QStringLiteral("%1.FDB").arg(QLatin1String(station)))));
            const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("%1.EXP").arg(QLatin1String(station)), copy));
            EXPECT_EQ(asked->texts.size(), *station == 'B' ? 0 : 1) << Joined(asked->texts).toStdString();
            At(b_).SetConnected(false);
        }
        EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COALESCE(STREET, '-') FROM SUBJECTS WHERE FAMILY_NAME IS "
                                                    "NULL ORDER BY 1"))),
                  "1 HIGH ST\n9 LOW RD");
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A kept "another" holds while the record here says what it said: B's JOHN
// SMITH of A's moment, without a date of birth, answered not to be A's
// JOHN SMITH, is a patient of his own, whom A then deletes. A then changes
// its JOHN SMITH as the table says: where his names or date of birth
// changed, B's record is asked about him again; where only his town did,
// the No holds and nothing is asked.
TEST_F(StationPlacesTest, AKeptAnotherHoldsOnlyWhileThePatientHereSaysWhatHeSaid) {
    const struct {
        const char* change;  // A's SET clause
        bool asked;
    } cases[] = {
        {"FIRST_NAME = 'JON'", true},
        {"DOB = '1950-01-01'", true},
        {"TOWN = 'YORK'", false},
    };
    const QDateTime moment(QDate(2014, 4, 14), QTime(14, 0));
    const int32_t here = Someone(At(a_), "SMITH", "JOHN", {}, "", "M", "", moment);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    FreshSource(QStringLiteral("SRC.FDB"));
    TSQLBASE& b = At(b_);
    Someone(b, "SMITH", "JOHN", {}, "", "M", "", moment);
    ExportAll(b_, QStringLiteral("SMITH"), false);
    // The patients made of B's record.
    const QString ownOf = QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE SUBJECT_NO <> %1 AND (FAMILY_NAME = 'SMITH' "
                                         "OR FIRST_NAME = 'JOHN')")
                              .arg(here);
    const QString smiths = QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME = 'SMITH'");
    for (const auto& c : cases)
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(c.change), copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
            auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("SMITH.EXP"), copy));
            ASSERT_EQ(asked->texts.size(), 1) << Joined(asked->texts).toStdString();
            ASSERT_EQ(Column(into, ownOf).size(), 1);
            // The patient made of B's record deleted here; A's JOHN SMITH
            // changed.
            ASSERT_TRUE(At(a_).ConnectToFile(into));
            Stamp(At(a_), QStringLiteral("EXECUTE PROCEDURE DELETESUBJECT ?, 0, -1"), {Column(into, ownOf).first().toInt()});
            Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET %1 WHERE FAMILY_NAME = 'SMITH'").arg(QLatin1String(c.change)),
                  {});
            At(a_).SetConnected(false);
            asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("SMITH.EXP"), copy));
            EXPECT_EQ(asked->texts.size(), c.asked ? 1 : 0) << Joined(asked->texts).toStdString();
            EXPECT_EQ(Lines(Column(into, smiths)), "2");
        }
    At(b_).SetConnected(false);
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// The moment of a record's last change tells it from another station's
// record of the same number and names, and lets a kept "the same" hold:
// B's legacy JOHN SMITH (no moment of entry, no date of birth, no test),
// changed last at 08:00 and living at 1 HIGH ST, answered to be A's JOHN
// SMITH (of 2 LOW RD, changed later: B's older street is not written
// over). B's record again asks nothing, however often it comes; C's JOHN
// SMITH of the number, changed last at 08:01, is asked about.
TEST_F(StationPlacesTest, TheMomentOfTheLastChangeTellsARecordAgainAndFromAnotherStations) {
    At(a_).SetConnected(false);
    const QString before = FreshDatabase(QStringLiteral("A-BEFORE.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(before));
    const int32_t smith = Someone(At(b_), "SMITH", "JOHN", {}, "", "M", "", {});
    WithoutMoment(At(b_), smith);
    Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET STREET = '2 LOW RD', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2020, 1, 1), QTime(8, 0)), smith});
    At(b_).SetConnected(false);
    for (const char* station : {"B", "C"}) {
        FreshSource(QStringLiteral("%1.FDB").arg(QLatin1String(station)));
        TSQLBASE& b = At(b_);
        const int32_t number = Someone(b, "SMITH", "JOHN", {}, "", "M", "", {});
        ASSERT_EQ(number, smith);
        WithoutMoment(b, number);
        Stamp(b, QStringLiteral("UPDATE SUBJECTS SET STREET = '1 HIGH ST', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
              {QDateTime(QDate(2018, 1, 1), QTime(8, *station == 'B' ? 0 : 1)), number});
        ExportAll(b_, QLatin1String(station), false);
        At(b_).SetConnected(false);
    }
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        int run = 0;
        for (const char* station : {"B", "B", "B", "C"}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(station)).arg(++run).toStdString());
            ASSERT_TRUE(At(b_).ConnectToFile(files_.File(QStringLiteral("%1.FDB").arg(QLatin1String(station)))));
            const auto asked = AnswerByPair([&](const QString&, const QString&) { return *station == 'B'; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("%1.EXP").arg(QLatin1String(station)), copy));
            EXPECT_EQ(asked->texts.size(), run == 1 || run == 4 ? 1 : 0) << Joined(asked->texts).toStdString();
            At(b_).SetConnected(false);
        }
        EXPECT_EQ(Lines(Column(into, QStringLiteral("SELECT COALESCE(STREET, '-') FROM SUBJECTS WHERE FAMILY_NAME = "
                                                    "'SMITH' ORDER BY 1"))),
                  "1 HIGH ST\n2 LOW RD");
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A place the program took for a record known by the moment of its last
// change holds while the record comes unchanged, whatever else the patient
// here holds: B's nameless record of no moment of entry, changed last at
// 08:00 (no test), living at 1 HIGH ST, made a patient here by a first run;
// A then corrects his street here. B's record again asks nothing about the
// patient, however often it comes, by the import as by the copy.
TEST_F(StationPlacesTest, APlaceKeptForARecordKnownByItsLastChangeHoldsOverAnEditHere) {
    FreshSource(QStringLiteral("SRC.FDB"));
    TSQLBASE& b = At(b_);
    const int32_t number = Someone(b, "", "", QDate(1936, 6, 6), "", "F", "", {});
    WithoutMoment(b, number);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'KNOWN', STREET = '1 HIGH ST', LAST_UPDATED = ? WHERE "
                            "SUBJECT_NO = ?"),
          {QDateTime(QDate(2018, 1, 1), QTime(8, 0)), number});
    ExportAll(b_, QStringLiteral("KNOWN"), false);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const QString known = QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE COMMENT = 'KNOWN'");
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("KNOWN.EXP"), copy));
            EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts).toStdString();
            EXPECT_EQ(Lines(Column(into, known)), "1");
            if (run == 1) {
                ASSERT_TRUE(At(a_).ConnectToFile(into));
                Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET STREET = '5 MILL LANE' WHERE COMMENT = 'KNOWN'"), {});
                At(a_).SetConnected(false);
            }
        }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}
