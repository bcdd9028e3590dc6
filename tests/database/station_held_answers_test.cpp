// Answers between stations that hold for the questions they answered,
// through real transfer files and real copies: a Yes given when asked again
// holds while both records say what they said; a Yes over a test both hold
// holds only over what the operator was shown; the words of a question say
// what happened; and the import and the copy write a patient alike.
#include "station_fixture.h"

class StationHeldAnswersTest : public StationExchangeTest {
protected:
    static std::shared_ptr<TAsked> AnswerAllYes() {
        return AnswerByPair([](const QString&, const QString&) { return true; });
    }
    // A run of a source: the database file B connects to, the name of the
    // file it exported, and the questions it asks (-1: not counted).
    struct TRun {
        const QString* source;
        const char* file;
        qsizetype asked;
    };
    // The first question asked is about the pair again, saying that a
    // further test or certain match tells otherwise than what the Yes kept
    // for them was given over.
    static void ExpectAskedAgainOverFurther(const TAsked& asked, const QString& incoming, const QString& here) {
        if (asked.pairs.isEmpty()) return;
        EXPECT_EQ(asked.pairs.first(), std::pair(incoming, here));
        EXPECT_TRUE(asked.texts.first().contains(
            QStringLiteral("An earlier import or copy was answered that he is patient %1 although a test he and "
                           "another patient here hold, or a certain match with another, told otherwise; since then a "
                           "further test or certain match tells otherwise.")
                .arg(here)))
            << asked.texts.first().toStdString();
    }
    // A statement run on a database file by A, who then lets go of it.
    void Change(const QString& file, const QString& sql, const QVariantList& values) {
        ASSERT_TRUE(At(a_).ConnectToFile(file));
        Stamp(At(a_), sql, values);
        At(a_).SetConnected(false);
    }
    static std::string Joined(const QStringList& texts) { return texts.join(QStringLiteral("\n----\n")).toStdString(); }
};

// A's JOHN SMITH and B's, records of an older build (no moment of entry, no
// moment of their last change). B's comes to A's: asked about (B's brings a
// test A's does not hold) and answered Yes; or B's is a copy of A's record
// unchanged, placed on it without a question. A's operator then corrects
// the family name here to SMYTH: B's same record is asked about again,
// saying that only the patient here changed, and how he was placed before;
// answered Yes, every later run of the same records asks nothing, and one
// patient holds B's test. Questions per run: 1 0 | 1 0 0, or 0 0 | 1 0 0.
TEST_F(StationHeldAnswersTest, AYesToAQuestionAskedAgainHoldsForTheRecordsItAnswered) {
    for (const bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed without a question" : "answered");
        const QString variant = placed ? QStringLiteral("PLACED") : QStringLiteral("ANSWERED");
        const QString before = FreshDatabase(QStringLiteral("A-%1.FDB").arg(variant));
        ASSERT_TRUE(At(b_).ConnectToFile(before));
        const int32_t smith = Someone(At(b_), "SMITH", "JOHN", {}, "", "M", "", {});
        WithoutMoment(At(b_), smith);
        Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = NULL"), {});
        At(b_).SetConnected(false);
        // B's: A's record itself, or one of its own numbered alike, with a
        // test.
        const QString source = placed ? CopyOf(before, QStringLiteral("B-%1.FDB").arg(variant))
                                      : FreshDatabase(QStringLiteral("B-%1.FDB").arg(variant));
        ASSERT_TRUE(At(b_).ConnectToFile(source));
        if (!placed) {
            const int32_t protocol = Protocol(At(b_), "ERG S", "ERGTEST", "GLINTROVER", {QDate(2019, 9, 1), QTime(8, 0)});
            const int32_t theirs = Someone(At(b_), "SMITH", "JOHN", {}, "", "M", "", {});
            ASSERT_EQ(theirs, smith);
            WithoutMoment(At(b_), theirs);
            Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = NULL"), {});
            Test(At(b_), theirs, protocol, "S SMITH", {QDate(2024, 2, 1), QTime(9, 0)});
        }
        ExportAll(b_, QStringLiteral("SMITH-%1").arg(variant), false);
        const QString smithHere = RecordNumberText(smith);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(copy ? "copy" : "import");
            const QString into = CopyOf(before, QStringLiteral("INTO%1-%2.FDB").arg(copy).arg(variant));
            QList<qsizetype> perRun;
            QStringList again;
            for (int run = 1; run <= 5; ++run) {
                SCOPED_TRACE(run);
                if (run == 3) {
                    ASSERT_NO_FATAL_FAILURE(
                        Change(into, QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = 'SMYTH' WHERE SUBJECT_NO = ?"), {smith}));
                }
                const auto asked = AnswerAllYes();
                ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("SMITH-%1.EXP").arg(variant), copy));
                perRun << asked->texts.size();
                if (run == 3) again = asked->texts;
                EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FIRST_NAME = 'JOHN'")),
                          QStringList{QStringLiteral("1")});
            }
            EXPECT_EQ(perRun, (QList<qsizetype>{placed ? 0 : 1, 0, 1, 0, 0}));
            ASSERT_EQ(again.size(), 1);
            const QString how = placed ? QStringLiteral("An earlier import or copy placed him on patient %1 without "
                                                        "asking anyone")
                                       : QStringLiteral("An earlier import or copy was answered that he is patient %1");
            EXPECT_TRUE(again.first().contains(how.arg(smithHere) +
                                               QStringLiteral("; since then, patient %1's names, date of birth, "
                                                              "hospital number or moment of entry have changed here.")
                                                   .arg(smithHere)))
                << again.first().toStdString();
            if (!placed) {
                EXPECT_EQ(Column(into, QStringLiteral("SELECT T.COMMENT FROM TESTS T JOIN SUBJECTS S ON S.SUBJECT_NO = "
                                                      "T.SUBJECT_NO WHERE S.FAMILY_NAME = 'SMYTH'")),
                          QStringList{QStringLiteral("S SMITH")});
            }
        }
        At(b_).SetConnected(false);
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// Twins TOM and TIM of one moment and birthday, each with his test here; B
// holds them anonymised, first without tests, then with them. The operator
// answered them swapped, and held to it when the tests told otherwise:
// asked nothing more while nothing more tells otherwise. Then B's TIM and
// A's TIM both come to hold a second test: B's TIM is asked about again,
// saying that a further test tells otherwise; held to once more, the next
// run asks nothing. B's TOM, whose evidence did not grow, is not asked.
TEST_F(StationHeldAnswersTest, AYesOverATestBothHoldHoldsOnlyOverWhatTheOperatorWasShown) {
    const TTwins twins = Twins();
    const QString &before = twins.before, &without = twins.without;
    const QString &aTom = twins.aTom, &aTim = twins.aTim, &sTom = twins.sTom, &sTim = twins.sTim;
    const int32_t tim = twins.tim, vep = twins.vep;
    const QDateTime timSecond(QDate(2024, 4, 2), QTime(9, 0));
    const QString with = CopyOf(twins.with, QStringLiteral("TWINS-WITH.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(twins.with));
    Test(At(b_), twins.bTim, twins.erg, "S TIM 2", timSecond);
    ExportAll(b_, QStringLiteral("FURTHER"), false);
    At(b_).SetConnected(false);
    const QString further = twins.with;
    const auto swapped = [&](const QString& incoming, const QString& here) {
        return (incoming == sTim && here == aTom) || (incoming == sTom && here == aTim);
    };
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        const TRun runs[] = {{&without, "WITHOUT", -1}, {&with, "WITH", 2}, {&with, "WITH", 0}, {&further, "FURTHER", 1},
                    {&further, "FURTHER", 0}};
        int run = 0;
        for (const auto& r : runs) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(r.file)).arg(++run).toStdString());
            // A's TIM holds the second test as well, as B's comes to.
            if (r.source == &further && run == 4) {
                ASSERT_TRUE(At(a_).ConnectToFile(into));
                Test(At(a_), tim, vep, "A TIM 2", timSecond);
                At(a_).SetConnected(false);
            }
            const auto asked = AnswerByPair(swapped);
            ASSERT_NO_FATAL_FAILURE(BringFrom(*r.source, into, QLatin1String(r.file) + QStringLiteral(".EXP"), copy));
            if (r.asked >= 0) {
                EXPECT_EQ(asked->texts.size(), r.asked) << Joined(asked->texts);
            }
            if (run == 4) ExpectAskedAgainOverFurther(*asked, sTim, aTom);
        }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// The same over a certain match that comes later. Here TWIN TOM, and a TWIN
// of no first name holding a test; B's TIM TWIN of their moment and
// birthday, older than TOM's record, first without the test, then with it.
// Asked about the TWIN of no first name, answered No; then about TOM, whose
// name differs, answered Yes. The test both hold tells otherwise: asked
// again and held to, the next run asks nothing. Then TIM TWIN is entered
// here, certainly B's TIM: B's TIM is asked about again, saying that a
// further test or certain match tells otherwise; held to once more, the next
// run asks nothing, and the TIM entered here holds nothing of B's.
TEST_F(StationHeldAnswersTest, AYesOverATestBothHoldIsAskedAgainByANewCertainMatch) {
    const QDateTime moment(QDate(2002, 2, 2), QTime(2, 0));
    const QDate born(2002, 2, 1);
    const QDateTime test(QDate(2025, 2, 3), QTime(9, 0));
    // B's record first: TOM's here is the newer, and keeps his name.
    const int32_t erg = FreshSource(QStringLiteral("TWIN.FDB"));
    const int32_t bTim = Someone(At(b_), "TWIN", "TIM", born, "", "M", "", moment);
    ExportAll(b_, QStringLiteral("WITHOUT"), false);
    At(b_).SetConnected(false);
    const QString without = CopyOf(files_.File(QStringLiteral("TWIN.FDB")), QStringLiteral("TWIN-WITHOUT.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(files_.File(QStringLiteral("TWIN.FDB"))));
    Test(At(b_), bTim, erg, "S TIM", test);
    ExportAll(b_, QStringLiteral("WITH"), false);
    At(b_).SetConnected(false);
    const QString with = files_.File(QStringLiteral("TWIN.FDB"));
    TSQLBASE& a = At(a_);
    const int32_t tom = Someone(a, "TWIN", "TOM", born, "", "M", "", moment);
    const int32_t twin = Someone(a, "TWIN", "", born, "", "M", "", moment);
    Test(a, twin, ProtocolAt(a_, "VEP A"), "A TWIN", test);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const QString aTom = RecordNumberText(tom), sTim = RecordNumberText(bTim);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        const TRun runs[] = {{&without, "WITHOUT", 2}, {&with, "WITH", 1}, {&with, "WITH", 0}, {&with, "WITH", 1},
                    {&with, "WITH", 0}};
        int run = 0;
        int32_t entered = 0;
        for (const auto& r : runs) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(r.file)).arg(++run).toStdString());
            if (run == 4) {
                ASSERT_TRUE(At(a_).ConnectToFile(into));
                entered = Someone(At(a_), "TWIN", "TIM", born, "", "M", "", moment);
                At(a_).SetConnected(false);
            }
            const auto asked = AnswerByPair([&](const QString&, const QString& here) { return here == aTom; });
            ASSERT_NO_FATAL_FAILURE(BringFrom(*r.source, into, QLatin1String(r.file) + QStringLiteral(".EXP"), copy));
            EXPECT_EQ(asked->texts.size(), r.asked) << Joined(asked->texts);
            if (run == 4) ExpectAskedAgainOverFurther(*asked, sTim, aTom);
        }
        EXPECT_EQ(Column(into, QStringLiteral("SELECT FIRST_NAME FROM SUBJECTS WHERE SUBJECT_NO = %1").arg(tom)),
                  QStringList{QStringLiteral("TOM")});
        EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = %1").arg(entered)),
                  QStringList{QStringLiteral("0")});
        EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME = 'TWIN'")),
                  QStringList{QStringLiteral("3")});
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// The import and the copy write a patient alike. PAM PARKER twice at B,
// one person: the older record of no moment of entry, the newer entered on
// day number 0 (1899-12-30 00:00, as an older build left it): the patient
// made of them is entered at no moment (NULL), never on day 0. JOHN OAK
// here spelled with a byte-order mark before his family name, and B's JOHN
// OAK of that moment spelled plainly, born on another day and newer,
// answered "the same": the patient keeps his family name as typed here,
// by import and by copy.
TEST_F(StationHeldAnswersTest, TheImportAndTheCopyWriteAPatientAlike) {
    const QDateTime oakMoment(QDate(2011, 11, 11), QTime(11, 0));
    const int32_t oak = Someone(At(a_), "OAK", "JOHN", QDate(1960, 6, 6), "", "M", "", oakMoment);
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = ? WHERE SUBJECT_NO = ?"),
          {QStringLiteral("\uFEFFOAK"), oak});
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    FreshSource(QStringLiteral("SRC.FDB"));
    TSQLBASE& b = At(b_);
    const int32_t older = Someone(b, "PARKER", "PAM", QDate(1971, 1, 7), "", "F", "", {});
    const int32_t newer = Someone(b, "PARKER", "PAM", QDate(1971, 1, 7), "", "F", "LEEDS", {});
    WithoutMoment(b, older);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ?, LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QDateTime(QDate(2021, 1, 1), QTime(0, 0)), newer});
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2020, 1, 1), QTime(0, 0)), older});
    const int32_t theirs = Someone(b, "OAK", "JOHN", QDate(1960, 6, 7), "", "M", "YORK", oakMoment);
    Stamp(b, QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), theirs});
    ExportAll(b_, QStringLiteral("ALIKE"), false);
    QStringList ended[2];
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        const auto asked = AnswerAllYes();
        ASSERT_NO_FATAL_FAILURE(Bring(into, QStringLiteral("ALIKE.EXP"), copy));
        EXPECT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
        // (The name's length in bytes: its mark is 3 bytes long, which
        // the driver does not show when it reads the name.)
        ended[copy] = Column(into, QStringLiteral("SELECT OCTET_LENGTH(FAMILY_NAME) || '|' || COALESCE(TOWN, '') || '|' || "
                                                  "COALESCE(CAST(ENTERED_DATE AS VARCHAR(24)), 'none') FROM SUBJECTS "
                                                  "WHERE FIRST_NAME IN ('PAM', 'JOHN') ORDER BY SUBJECT_NO"));
        EXPECT_EQ(ended[copy], (QStringList{QStringLiteral("6|YORK|2011-11-11 11:00:00.0000"),
                                            QStringLiteral("6|LEEDS|none")}));
        EXPECT_EQ(Column(into, QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE TOWN = 'YORK'")),
                  QStringList{QString::number(oak)});
    }
    EXPECT_EQ(ended[1], ended[0]);
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

