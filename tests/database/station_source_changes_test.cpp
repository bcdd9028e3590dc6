// Answers about a record of another station that follow the record through
// the changes made to it there, through real transfer files and real
// copies: a patient refused never takes the record or its fields without a
// question, a Yes holds through changes that do not contradict it, and the
// program's own earlier place of a record holds; a number two stations
// share decides nothing on its own.
#include "station_fixture.h"

class StationSourceChangesTest : public StationExchangeTest {
protected:
    // A copy of the database file `from` changed at B by the statement and
    // exported whole (`name`.EXP); the copy.
    QString ChangedAtB(const QString& from, const QString& name, const QString& sql, const QVariantList& values) {
        const QString file = CopyOf(from, name + QStringLiteral(".FDB"));
        EXPECT_TRUE(At(b_).ConnectToFile(file));
        Stamp(At(b_), sql, values);
        ExportAll(b_, name, false);
        At(b_).SetConnected(false);
        return file;
    }
    // A patient of a database file as his names, hospital number and town,
    // and his tests (by what they say), sorted.
    std::string Described(const QString& file, int32_t patient) {
        QStringList tests = Column(file, QStringLiteral("SELECT COMMENT FROM TESTS WHERE SUBJECT_NO = %1").arg(patient));
        tests.sort();
        return (Column(file, QStringLiteral("SELECT TRIM(COALESCE(FIRST_NAME, '') || ' ' || FAMILY_NAME) || '|' || "
                                           "COALESCE(HOSPITAL_CODE, '') || '|' || COALESCE(TOWN, '') FROM SUBJECTS "
                                           "WHERE SUBJECT_NO = %1")
                                .arg(patient))
                   .join(QString()) +
               QStringLiteral(": ") + tests.join(QStringLiteral(", "))).toStdString();
    }
    static std::string Joined(const QStringList& texts) { return texts.join(QStringLiteral("\n----\n")).toStdString(); }
    // An answer followed through changes at the source, below.
    void FollowedThroughChanges(bool copy);
};

// Here TOM TWIN and a TWIN without a first name holding test T, of one
// moment and birthday, and TIM TWIN of that moment with hospital number H-9
// and no date of birth. B's TIM TWIN of
// that moment and birthday comes, first without T, then with it. Asked, the
// operator refuses the TWIN and TIM here and takes TOM (held to when T
// tells otherwise), or refuses everyone. Then B changes its TIM's hospital
// number (to H-9 or to one nobody holds) or its town: the refused patients
// still hold nothing of B's and say what they said, B's record stays where
// it went (TOM, or the patient made of it), and where nothing new tells
// otherwise nothing is asked again: given H-9, TIM here is a further
// certain match, and the Yes to TOM is asked again, saying so.
// Through the import, and through the copy.
void StationSourceChangesTest::FollowedThroughChanges(bool copy) {
    const QDateTime moment(QDate(2003, 3, 3), QTime(3, 0));
    const QDate born(2003, 3, 1);
    const QDateTime t(QDate(2025, 3, 3), QTime(9, 0));
    // B's record first: the records here are the newer.
    const int32_t erg = FreshSource(QStringLiteral("TIM.FDB"));
    const int32_t bTim = Someone(At(b_), "TWIN", "TIM", born, "", "M", "", moment);
    Test(At(b_), bTim, erg, "S TIM OWN", {QDate(2025, 1, 1), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("WITHOUT"), false);
    At(b_).SetConnected(false);
    const QString source = files_.File(QStringLiteral("TIM.FDB"));
    const QString without = CopyOf(source, QStringLiteral("TIM-WITHOUT.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(source));
    Test(At(b_), bTim, erg, "S TIM T", t);
    ExportAll(b_, QStringLiteral("WITH"), false);
    At(b_).SetConnected(false);
    const QString with = CopyOf(source, QStringLiteral("TIM-WITH.FDB"));
    TSQLBASE& a = At(a_);
    const int32_t tom = Someone(a, "TWIN", "TOM", born, "", "M", "", moment);
    const int32_t twin = Someone(a, "TWIN", "", born, "", "M", "", moment);
    const int32_t tim = Someone(a, "TWIN", "TIM", {}, "H-9", "M", "", moment);
    Test(a, twin, ProtocolAt(a_, "VEP A"), "A TWIN T", t);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const QString aTom = RecordNumberText(tom);
    const std::string twinAsWas = "TWIN||: A TWIN T", timAsWas = "TIM TWIN|H-9|: ";
    // B's changes, each made later than everything here.
    const QDateTime later(QDate(2099, 1, 1), QTime(0, 0));
    struct Change {
        const char* name;
        const char* set;
        const char* value;
        bool asksAgain;  // whether something new tells otherwise than the Yes to TOM
    };
    const Change changes[] = {{"H9", "HOSPITAL_CODE", "H-9", true},
                              {"H5", "HOSPITAL_CODE", "H-5", false},
                              {"YORK", "TOWN", "YORK", false}};
    QHash<QString, QString> changed;
    for (const Change& c : changes)
        changed[QLatin1String(c.name)] =
            ChangedAtB(with, QLatin1String(c.name),
                       QStringLiteral("UPDATE SUBJECTS SET %1 = ?, LAST_UPDATED = ? WHERE SUBJECT_NO = ?").arg(QLatin1String(c.set)),
                       {QLatin1String(c.value), later, bTim});
    for (const bool yesToTom : {true, false})
        for (const Change& c : changes) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(yesToTom ? "Yes to TOM" : "No to everyone", QLatin1String(c.name))
                             .toStdString());
            const QString into =
                CopyOf(before, QStringLiteral("INTO%1%2-%3.FDB").arg(copy).arg(yesToTom).arg(QLatin1String(c.name)));
            const std::pair<const QString*, QString> runs[] = {{&without, QStringLiteral("WITHOUT")},
                                                               {&with, QStringLiteral("WITH")},
                                                               {&with, QStringLiteral("WITH")},
                                                               {&changed[QLatin1String(c.name)], QLatin1String(c.name)}};
            QString placedOn;  // after the first run: where B's TIM went
            int run = 0;
            for (const auto& [file, name] : runs) {
                SCOPED_TRACE(QStringLiteral("run %1 (%2)").arg(++run).arg(name).toStdString());
                const auto asked =
                    AnswerByPair([&](const QString&, const QString& here) { return yesToTom && here == aTom; });
                ASSERT_NO_FATAL_FAILURE(BringFrom(*file, into, name + QStringLiteral(".EXP"), copy));
                if (run == 3 || (run == 4 && !(c.asksAgain && yesToTom))) {
                    EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts);
                } else if (run == 4) {
                    EXPECT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
                    if (!asked->texts.isEmpty()) {
                        EXPECT_EQ(asked->pairs.first().second, aTom);
                        EXPECT_TRUE(asked->texts.first().contains(
                            QLatin1String("since then a further test or certain match")))
                            << asked->texts.first().toStdString();
                    }
                }
                // The refused say what they said and hold nothing of B's.
                EXPECT_EQ(Described(into, twin), twinAsWas);
                EXPECT_EQ(Described(into, tim), timAsWas);
                const QStringList holders = Column(
                    into, QStringLiteral("SELECT SUBJECT_NO FROM TESTS WHERE COMMENT = 'S TIM OWN'"));
                ASSERT_EQ(holders.size(), 1);
                if (run == 1) placedOn = holders.first();
                // B's record stays where it went, and no patient is made
                // of it twice.
                EXPECT_EQ(holders.first(), placedOn);
                EXPECT_EQ(placedOn == QString::number(tom), yesToTom);
                EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME = 'TWIN'")),
                          QStringList{QString::number(yesToTom ? 3 : 4)});
            }
        }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

TEST_F(StationSourceChangesTest, AnAnswerFollowsItsRecordThroughChangesAtItsSourceByTheImport) {
    FollowedThroughChanges(false);
}

TEST_F(StationSourceChangesTest, AnAnswerFollowsItsRecordThroughChangesAtItsSourceByTheCopy) {
    FollowedThroughChanges(true);
}

// The everyday form: here a TWIN without a first name and without an entry
// moment, holding test T; B's TIM TWIN of his birthday and no entry moment
// (with the moment of his last change, or of an older build without one),
// first without T, then with it, then moved to YORK. The TWIN is refused;
// whatever else is asked is answered Yes. The TWIN never becomes TIM TWIN
// of YORK nor takes T's record, B's record stays on the patient made of
// it, and the move asks nothing.
TEST_F(StationSourceChangesTest, ARefusedPatientTakesNothingOfARecordMovedAtItsSource) {
    const QDate born(2004, 4, 1);
    const QDateTime t(QDate(2025, 4, 4), QTime(9, 0));
    for (const bool lastChange : {true, false}) {
        SCOPED_TRACE(lastChange ? "with the moment of its last change" : "without it");
        const QString v = QString::number(lastChange);
        const int32_t erg = FreshSource(QStringLiteral("TIM%1.FDB").arg(v));
        const int32_t bTim = Someone(At(b_), "TWIN", "TIM", born, "", "M", "", {});
        WithoutMoment(At(b_), bTim);
        if (!lastChange) Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = NULL"), {});
        Test(At(b_), bTim, erg, "S TIM OWN", {QDate(2025, 1, 1), QTime(9, 0)});
        ExportAll(b_, QStringLiteral("WITHOUT") + v, false);
        At(b_).SetConnected(false);
        const QString source = files_.File(QStringLiteral("TIM%1.FDB").arg(v));
        const QString without = CopyOf(source, QStringLiteral("TIM-WITHOUT%1.FDB").arg(v));
        ASSERT_TRUE(At(b_).ConnectToFile(source));
        Test(At(b_), bTim, erg, "S TIM T", t);
        ExportAll(b_, QStringLiteral("WITH") + v, false);
        At(b_).SetConnected(false);
        const QString with = CopyOf(source, QStringLiteral("TIM-WITH%1.FDB").arg(v));
        const QString york = ChangedAtB(with, QStringLiteral("YORK") + v,
                                        QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                                        {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), bTim});
        ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
        TSQLBASE& a = At(a_);
        const int32_t twin = Someone(a, "TWIN", "", born, "", "M", "", {});
        WithoutMoment(a, twin);
        Test(a, twin, ProtocolAt(a_, "VEP A"), "A TWIN T", t);
        At(a_).SetConnected(false);
        const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE%1.FDB").arg(v));
        ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
        Stamp(At(a_), QStringLiteral("DELETE FROM TESTS WHERE SUBJECT_NO = ?"), {twin});
        Stamp(At(a_), QStringLiteral("DELETE FROM SUBJECTS WHERE SUBJECT_NO = ?"), {twin});
        At(a_).SetConnected(false);
        const QString aTwin = RecordNumberText(twin);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(copy ? "copy" : "import");
            const QString into = CopyOf(before, QStringLiteral("INTO%1%2.FDB").arg(copy).arg(v));
            const std::pair<const QString*, QString> runs[] = {{&without, QStringLiteral("WITHOUT") + v},
                                                               {&with, QStringLiteral("WITH") + v},
                                                               {&with, QStringLiteral("WITH") + v},
                                                               {&york, QStringLiteral("YORK") + v}};
            QString placedOn;
            int run = 0;
            for (const auto& [file, name] : runs) {
                SCOPED_TRACE(QStringLiteral("run %1 (%2)").arg(++run).arg(name).toStdString());
                const auto asked = AnswerByPair([&](const QString&, const QString& here) { return here != aTwin; });
                ASSERT_NO_FATAL_FAILURE(BringFrom(*file, into, name + QStringLiteral(".EXP"), copy));
                if (run == 1) {
                    EXPECT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
                }
                if (run >= 3) {
                    EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts);
                }
                EXPECT_EQ(Described(into, twin), "TWIN||: A TWIN T");
                const QStringList holders =
                    Column(into, QStringLiteral("SELECT SUBJECT_NO FROM TESTS WHERE COMMENT = 'S TIM OWN'"));
                ASSERT_EQ(holders.size(), 1);
                if (run == 1) placedOn = holders.first();
                EXPECT_EQ(holders.first(), placedOn);
                EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FAMILY_NAME = 'TWIN'")),
                          QStringList{QStringLiteral("2")});
            }
        }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// A holds two JOHN SMITHs born 1950 of one moment, RX-1 and RX-2; B a JOHN
// SMITH born 1950 of that moment without a hospital number, with a test,
// numbered as A's RX-1, as A's RX-2, or as neither. C takes A's records,
// then B's: B's fits both of A's alike, so he is asked about, whatever his
// number, and answered No every time he is nobody's here.
TEST_F(StationSourceChangesTest, ANumberTwoStationsShareDecidesNothingOnItsOwn) {
    const QDateTime moment(QDate(2005, 5, 5), QTime(5, 0));
    const QDate born(1950, 1, 1);
    FreshSource(QStringLiteral("A.FDB"));
    const int32_t rx1 = Someone(At(b_), "SMITH", "JOHN", born, "RX-1", "M", "", moment);
    const int32_t rx2 = Someone(At(b_), "SMITH", "JOHN", born, "RX-2", "M", "", moment);
    ExportAll(b_, QStringLiteral("A"), false);
    At(b_).SetConnected(false);
    const QString fromA = files_.File(QStringLiteral("A.FDB"));
    for (const int numberedAs : {0, 1, 2}) {
        // B's own: fillers first, so that his number is RX-1's, RX-2's or
        // the one after.
        const QString name = QStringLiteral("B%1").arg(numberedAs);
        const int32_t erg = FreshSource(name + QStringLiteral(".FDB"));
        QList<int32_t> fillers;
        for (int k = 0; k < numberedAs; ++k)
            fillers << Someone(At(b_), "FILLER", QByteArray::number(k).constData(), {}, "", "", "", {});
        const int32_t bSmith = Someone(At(b_), "SMITH", "JOHN", born, "", "M", "", moment);
        ASSERT_EQ(bSmith, numberedAs == 0 ? rx1 : numberedAs == 1 ? rx2 : rx2 + 1);
        Test(At(b_), bSmith, erg, "S SMITH", {QDate(2025, 5, 5), QTime(9, 0)});
        for (const int32_t filler : fillers)
            Stamp(At(b_), QStringLiteral("DELETE FROM SUBJECTS WHERE SUBJECT_NO = ?"), {filler});
        ExportAll(b_, name, false);
        At(b_).SetConnected(false);
        const QString fromB = files_.File(name + QStringLiteral(".FDB"));
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("numbered %1, %2").arg(numberedAs).arg(copy ? "copy" : "import").toStdString());
            const QString into = FreshDatabase(QStringLiteral("C%1%2.FDB").arg(numberedAs).arg(copy));
            {
                const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
                ASSERT_NO_FATAL_FAILURE(BringFrom(fromA, into, QStringLiteral("A.EXP"), copy));
                EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts);
            }
            const QStringList a = Column(into, QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS ORDER BY HOSPITAL_CODE"));
            ASSERT_EQ(a.size(), 2);
            const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
            ASSERT_NO_FATAL_FAILURE(BringFrom(fromB, into, name + QStringLiteral(".EXP"), copy));
            // Asked about each of A's he fits, refused: his own patient.
            QStringList about;
            for (const auto& [incoming, here] : asked->pairs) about << here;
            about.sort();
            about.removeDuplicates();
            QStringList expected{RecordNumberText(a.at(0).toInt()), RecordNumberText(a.at(1).toInt())};
            expected.sort();
            EXPECT_EQ(about, expected) << Joined(asked->texts);
            EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM TESTS T JOIN SUBJECTS S ON S.SUBJECT_NO = "
                                                  "T.SUBJECT_NO WHERE S.HOSPITAL_CODE STARTING WITH 'RX'")),
                      QStringList{QStringLiteral("0")});
            EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")), QStringList{QStringLiteral("3")});
        }
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// The words of the questions, through the import and the copy alike.
// Two JOHN SMITHs here alike in everything, B's certain of both: answered
// "No to all" about the first, the box that still asks about the second
// says that he is certainly one of the two, not that he is the second.
TEST_F(StationSourceChangesTest, AfterNoToAllTheBoxSaysWhatTiesHimToBothAlike) {
    const QDateTime moment(QDate(2006, 6, 6), QTime(6, 0));
    QList<int32_t> two;
    for (int i = 0; i < 2; ++i) two << Someone(At(a_), "SMITH", "JOHN", QDate(1950, 1, 1), "", "", "", moment);
    std::sort(two.begin(), two.end());
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const int32_t erg = FreshSource(QStringLiteral("SRC.FDB"));
    Test(At(b_), Someone(At(b_), "SMITH", "JOHN", QDate(1950, 1, 1), "", "", "", moment), erg, "S SMITH",
         {QDate(2024, 6, 9), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("SMITH"), false);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(BringFromBAnswering(into, QStringLiteral("SMITH.EXP"), copy,
                                                    {QStringLiteral("No to all"), QStringLiteral("No")}, asked));
        ASSERT_EQ(asked.size(), 2) << Joined(asked);
        EXPECT_TRUE(asked.at(1).startsWith(QStringLiteral(
            "Asked although \"No to all\" was answered: his names with his date of birth or hospital number make "
            "him certainly one of patients %1 and %2, and \"No to all\" never refuses what is certain.\n\n")
                                               .arg(RecordNumberText(two.at(0)), RecordNumberText(two.at(1)))))
            << asked.at(1).toStdString();
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// B's JOHN SMITH without a date of birth, of LEEDS, came here as a patient
// of his own; B then gives him a hospital number and moves him to YORK. He
// is asked about again, the box saying what changed in words that agree.
TEST_F(StationSourceChangesTest, TheBoxSaysWhatChangedAtTheSourceInWordsThatAgree) {
    const QDateTime moment(QDate(2007, 7, 7), QTime(7, 0));
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    FreshSource(QStringLiteral("SRC.FDB"));
    const int32_t smith = Someone(At(b_), "SMITH", "JOHN", {}, "", "", "LEEDS", moment);
    ExportAll(b_, QStringLiteral("LEEDS"), false);
    At(b_).SetConnected(false);
    const QString leeds = CopyOf(files_.File(QStringLiteral("SRC.FDB")), QStringLiteral("SRC-LEEDS.FDB"));
    const QString york = ChangedAtB(leeds, QStringLiteral("YORK"),
                                    QStringLiteral("UPDATE SUBJECTS SET HOSPITAL_CODE = 'H-1', TOWN = 'YORK', "
                                                   "LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                                    {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), smith});
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        {
            const auto asked = AnswerByPair([](const QString&, const QString&) { return true; });
            ASSERT_NO_FATAL_FAILURE(BringFrom(leeds, into, QStringLiteral("LEEDS.EXP"), copy));
            EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts);
        }
        const auto asked = AnswerByPair([](const QString&, const QString&) { return true; });
        ASSERT_NO_FATAL_FAILURE(BringFrom(york, into, QStringLiteral("YORK.EXP"), copy));
        ASSERT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
        EXPECT_TRUE(asked->texts.first().contains(QLatin1String("it has changed there since (its town differs from his)")))
            << asked->texts.first().toStdString();
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// JOHN SMITH here with a word joiner inside his family name, B's older
// record of him with a zero-width space there instead: the same name as it
// is read. The import asks nothing of an older record, as the copy does
// not, and both leave the name here as it was typed.
TEST_F(StationSourceChangesTest, AnInvisibleCharacterForAnotherIsNoNewerRecord) {
    const QDateTime moment(QDate(2008, 8, 8), QTime(8, 0));
    FreshSource(QStringLiteral("SRC.FDB"));
    const int32_t theirs = Someone(At(b_), "SMI\xe2\x80\x8bTH", "JOHN", QDate(1950, 1, 1), "", "M", "", moment);
    Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2010, 1, 1), QTime(0, 0)), theirs});
    ExportAll(b_, QStringLiteral("SPACE"), false);
    At(b_).SetConnected(false);
    const QString source = files_.File(QStringLiteral("SRC.FDB"));
    const int32_t ours = Someone(At(a_), "SMI\xe2\x81\xa0TH", "JOHN", QDate(1950, 1, 1), "", "M", "", moment);
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2020, 1, 1), QTime(0, 0)), ours});
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, QStringLiteral("INTO%1.FDB").arg(copy));
        const auto asked = AnswerByPair([](const QString&, const QString&) { return true; });
        ASSERT_NO_FATAL_FAILURE(BringFrom(source, into, QStringLiteral("SPACE.EXP"), copy));
        EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts);
        EXPECT_EQ(asked->boxes.filter(QStringLiteral("not the most recent")), QStringList{});
        EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FIRST_NAME = 'JOHN'")),
                  QStringList{QStringLiteral("1")});
        EXPECT_EQ(Column(into, QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = %1").arg(ours)),
                  QStringList{QStringLiteral("SMI\u2060TH")});
    }
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// B's JOHN SMITH came under a mistyped hospital number, H-12345, with his
// test S1: placed here as a patient of his own, or answered Yes for A's
// JOHN SMITH of his moment (no date of birth, no number). B corrects the
// number to H-12354 and records S2. Sent without his tests (the import), or
// copied with them, the record is asked about, the box naming the old and
// the new number and the earlier answer or place; the same again asks
// nothing, and B's whole record then files S2 where the answer put him:
// Yes, one JOHN SMITH holding S1 and S2 under the new number; No, a second
// JOHN SMITH holding S2.
TEST_F(StationSourceChangesTest, ACorrectedHospitalNumberIsAskedAboutWithOrWithoutItsTests) {
    const QDateTime moment(QDate(2009, 9, 9), QTime(9, 0));
    const QDate born(1950, 1, 1);
    const int32_t erg = FreshSource(QStringLiteral("SMITH.FDB"));
    const int32_t bSmith = Someone(At(b_), "SMITH", "JOHN", born, "H-12345", "M", "", moment);
    Test(At(b_), bSmith, erg, "S1", {QDate(2025, 9, 1), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("TYPO"), false);
    At(b_).SetConnected(false);
    const QString source = files_.File(QStringLiteral("SMITH.FDB"));
    const QString typo = CopyOf(source, QStringLiteral("SMITH-TYPO.FDB"));
    ASSERT_TRUE(At(b_).ConnectToFile(source));
    Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET HOSPITAL_CODE = 'H-12354', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2099, 1, 1), QTime(0, 0)), bSmith});
    Test(At(b_), bSmith, erg, "S2", {QDate(2025, 9, 2), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("FIXED-ALONE"), false, {}, false, false);
    ExportAll(b_, QStringLiteral("FIXED"), false);
    At(b_).SetConnected(false);
    At(a_).SetConnected(false);
    const QString nobody = CopyOf(a_.Database(), QStringLiteral("A-NOBODY.FDB"));
    ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
    const int32_t ours = Someone(At(a_), "SMITH", "JOHN", {}, "", "M", "", moment);
    At(a_).SetConnected(false);
    const QString withOurs = CopyOf(a_.Database(), QStringLiteral("A-OURS.FDB"));
    struct Case {
        bool answered;  // answered Yes for ours; else placed as his own
        bool copy;
        bool yes;  // the answer about the corrected record
    };
    for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                          Case{true, true, false}}) {
        SCOPED_TRACE(QStringLiteral("%1, %2, answered %3")
                         .arg(c.answered ? "answered Yes" : "placed", c.copy ? "copy" : "import", c.yes ? "Yes" : "No")
                         .toStdString());
        const QString into = CopyOf(c.answered ? withOurs : nobody,
                                    QStringLiteral("INTO%1%2%3.FDB").arg(c.answered).arg(c.copy).arg(c.yes));
        {
            const auto asked = AnswerByPair([](const QString&, const QString&) { return true; });
            ASSERT_NO_FATAL_FAILURE(BringFrom(typo, into, QStringLiteral("TYPO.EXP"), c.copy));
            EXPECT_EQ(asked->texts.size(), c.answered ? 1 : 0) << Joined(asked->texts);
        }
        const QStringList first = Column(into, QStringLiteral("SELECT SUBJECT_NO FROM TESTS WHERE COMMENT = 'S1'"));
        ASSERT_EQ(first.size(), 1);
        const int32_t his = first.first().toInt();
        if (c.answered) {
            EXPECT_EQ(his, ours);
        }
        EXPECT_EQ(Described(into, his), "JOHN SMITH|H-12345|: S1");
        // The correction, alone (the import) or with the tests (the copy);
        // then the same again; then the import of the whole record.
        const QStringList runs = c.copy ? QStringList{QStringLiteral("FIXED"), QStringLiteral("FIXED")}
                                        : QStringList{QStringLiteral("FIXED-ALONE"), QStringLiteral("FIXED-ALONE"),
                                                      QStringLiteral("FIXED")};
        for (int run = 0; run < runs.size(); ++run) {
            SCOPED_TRACE(QStringLiteral("run %1 (%2)").arg(run + 1).arg(runs.at(run)).toStdString());
            const auto asked = AnswerByPair([&](const QString&, const QString&) { return c.yes; });
            ASSERT_NO_FATAL_FAILURE(BringFrom(source, into, runs.at(run) + QStringLiteral(".EXP"), c.copy));
            if (run > 0) {
                EXPECT_EQ(asked->texts.size(), 0) << Joined(asked->texts);
                continue;
            }
            ASSERT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
            EXPECT_EQ(asked->pairs.first().second, RecordNumberText(his));
            const QString& text = asked->texts.first();
            // (What tells the two apart, and the earlier answer or place.)
            const QString date = FormatShortDate(born);
            EXPECT_TRUE(text.startsWith(QStringLiteral("Patient %1 in ").arg(RecordNumberText(his))) &&
                        text.contains(QStringLiteral(" is JOHN SMITH (born %1), hospital number H-12345, and the "
                                                     "patient being ")
                                          .arg(date)) &&
                        text.contains(QStringLiteral(" was entered at the same moment but is JOHN SMITH (born %1), "
                                                     "hospital number H-12354. Is it the same patient, corrected?")
                                          .arg(date)))
                << text.toStdString();
            EXPECT_TRUE(text.contains(
                (c.answered ? QStringLiteral("An earlier import or copy was answered that the record of this number "
                                             "from there is patient %1; ")
                            : QStringLiteral("An earlier import or copy placed the record of this number from there "
                                             "on patient %1; "))
                        .arg(RecordNumberText(his)) +
                QStringLiteral("it has changed there since (its hospital number is H-12354, his H-12345")))
                << text.toStdString();
        }
        const QStringList smiths =
            Column(into, QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE FAMILY_NAME = 'SMITH' ORDER BY SUBJECT_NO"));
        if (c.yes) {
            EXPECT_EQ(smiths, QStringList{QString::number(his)});
            EXPECT_EQ(Described(into, his), "JOHN SMITH|H-12354|: S1, S2");
        } else {
            ASSERT_EQ(smiths.size(), 2);
            const int32_t other = smiths.at(smiths.at(0).toInt() == his ? 1 : 0).toInt();
            EXPECT_EQ(Described(into, his), "JOHN SMITH|H-12345|: S1");
            EXPECT_EQ(Described(into, other), "JOHN SMITH|H-12354|: S2");
        }
    }
    ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// Stations B and C of one site each hold a record numbered alike, MARY
// JONES without a date of birth, entered at moments of their own (or, of an
// older build, at none); here MARY JONES of no known moment. B's record is
// answered No about her and becomes a patient of its own. C's, who is she,
// then comes: where the moments of B's and C's records tell them apart, the
// No about B's is not about C's, and C's is asked about her afresh (Yes:
// her test is hers); where nothing tells them apart, the No holds, and what
// C's is asked about is the patient B's became, the box saying so. Never
// a new patient unasked; import and copy.
TEST_F(StationSourceChangesTest, ANoBelongsToTheRecordItAnswered) {
    const QDate tested(2025, 10, 1);
    for (const bool moments : {true, false}) {
        const QString v = QString::number(moments);
        const QDateTime bMoment = moments ? QDateTime(QDate(2010, 10, 10), QTime(10, 0)) : QDateTime();
        const QDateTime cMoment = moments ? QDateTime(QDate(2011, 11, 11), QTime(11, 0)) : QDateTime();
        QList<int32_t> numbers;
        QStringList sources;
        for (const char* station : {"B", "C"}) {
            const QString name = QLatin1String(station) + QStringLiteral("-JONES") + v;
            const int32_t erg = FreshSource(name + QStringLiteral(".FDB"));
            const int32_t mary = Someone(At(b_), "JONES", "MARY", {}, "", "F", "", numbers.isEmpty() ? bMoment : cMoment);
            if (!moments) WithoutMoment(At(b_), mary);
            Test(At(b_), mary, erg, numbers.isEmpty() ? "B MARY" : "C MARY", {tested.addDays(numbers.size()), QTime(9, 0)});
            ExportAll(b_, name, false);
            At(b_).SetConnected(false);
            numbers << mary;
            sources << files_.File(name + QStringLiteral(".FDB"));
        }
        ASSERT_EQ(numbers.at(0), numbers.at(1));
        ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
        const int32_t ours = Someone(At(a_), "JONES", "MARY", {}, "", "F", "", {});
        WithoutMoment(At(a_), ours);
        At(a_).SetConnected(false);
        const QString before = CopyOf(a_.Database(), QStringLiteral("A-JONES%1.FDB").arg(v));
        ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
        Stamp(At(a_), QStringLiteral("DELETE FROM SUBJECTS WHERE SUBJECT_NO = ?"), {ours});
        At(a_).SetConnected(false);
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(moments ? "moments" : "no moments", copy ? "copy" : "import").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO%1%2.FDB").arg(v).arg(copy));
            {
                const auto asked = AnswerByPair([](const QString&, const QString&) { return false; });
                ASSERT_NO_FATAL_FAILURE(BringFrom(sources.at(0), into, QStringLiteral("B-JONES") + v + QStringLiteral(".EXP"), copy));
                ASSERT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
                EXPECT_EQ(asked->pairs.first().second, RecordNumberText(ours));
            }
            const QStringList bHolder = Column(into, QStringLiteral("SELECT SUBJECT_NO FROM TESTS WHERE COMMENT = 'B MARY'"));
            ASSERT_EQ(bHolder.size(), 1);
            ASSERT_NE(bHolder.first().toInt(), ours);
            const QString theirs = RecordNumberText(bHolder.first().toInt());
            const auto asked = AnswerByPair([&](const QString&, const QString& here) { return here == RecordNumberText(ours); });
            ASSERT_NO_FATAL_FAILURE(BringFrom(sources.at(1), into, QStringLiteral("C-JONES") + v + QStringLiteral(".EXP"), copy));
            QStringList about;
            for (const auto& [incoming, here] : asked->pairs) about << here;
            const QStringList cHolder = Column(into, QStringLiteral("SELECT SUBJECT_NO FROM TESTS WHERE COMMENT = 'C MARY'"));
            ASSERT_EQ(cHolder.size(), 1);
            if (moments) {
                EXPECT_EQ(about, QStringList{RecordNumberText(ours)}) << Joined(asked->texts);
                EXPECT_EQ(cHolder.first().toInt(), ours);
            } else {
                // Asked about the patient B's record became, the box naming
                // the one refused for the record of this number before.
                ASSERT_EQ(about, QStringList{theirs}) << Joined(asked->texts);
                const QString& text = asked->texts.first();
                EXPECT_TRUE(text.contains(QStringLiteral("Patient %1, whom he agrees with as well, was answered No about "
                                                         "the record of this number from there in an earlier import or "
                                                         "copy.")
                                              .arg(RecordNumberText(ours))))
                    << text.toStdString();
                EXPECT_FALSE(text.contains(QLatin1String("agrees with 2 patients"))) << text.toStdString();
                EXPECT_TRUE(text.contains(QLatin1String("\n\tBeing added\tAnswered No before\tAsked now\n")) ||
                            text.contains(QLatin1String("\n\tBeing copied\tAnswered No before\tAsked now\n")))
                    << text.toStdString();
                EXPECT_NE(cHolder.first().toInt(), ours);
            }
            EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = %1").arg(ours)),
                      QStringList{moments ? QStringLiteral("1") : QStringLiteral("0")});
        }
    }
    ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// JOHN SMITH here, of an older build (no entry moment), and B's JOHN of the
// same date of birth and sex whose family name came through a station of
// the old code page as "SMI?TH" (from SMI U+200B TH, or from a letter the
// code page lacks: the program cannot know). He is asked about, the box
// saying why; Yes keeps one patient named as he is here, No makes two.
// Import and copy.
TEST_F(StationSourceChangesTest, ADegradedNameThatMayBeHisIsAskedAbout) {
    const QDate born(1950, 1, 1);
    const int32_t erg = FreshSource(QStringLiteral("SRC.FDB"));
    const int32_t theirs =
        Someone(At(b_), "SMI?TH", "JOHN", born, "", "M", "", QDateTime(QDate(2012, 12, 12), QTime(12, 0)));
    Test(At(b_), theirs, erg, "S SMITH", {QDate(2025, 12, 1), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("DEGRADED"), false);
    At(b_).SetConnected(false);
    const QString source = files_.File(QStringLiteral("SRC.FDB"));
    const int32_t ours = Someone(At(a_), "SMITH", "JOHN", born, "", "M", "", {});
    WithoutMoment(At(a_), ours);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true})
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(copy ? "copy" : "import", yes ? "Yes" : "No").toStdString());
            const QString into = CopyOf(before, QStringLiteral("INTO%1%2.FDB").arg(copy).arg(yes));
            const auto asked = AnswerByPair([&](const QString&, const QString&) { return yes; });
            ASSERT_NO_FATAL_FAILURE(BringFrom(source, into, QStringLiteral("DEGRADED.EXP"), copy));
            ASSERT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
            EXPECT_EQ(asked->pairs.first().second, RecordNumberText(ours));
            EXPECT_TRUE(asked->texts.first().contains(QLatin1String(
                "The family names differ only in a \"?\": a station writes \"?\" for each character its code page "
                "cannot hold, so where the other name has nothing it may stand for a character that shows nothing "
                "(then it is him) or for a letter (then it is not).")))
                << asked->texts.first().toStdString();
            EXPECT_EQ(Described(into, ours), yes ? "JOHN SMITH||: S SMITH" : "JOHN SMITH||: ");
            EXPECT_EQ(Column(into, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE FIRST_NAME = 'JOHN'")),
                      QStringList{yes ? QStringLiteral("1") : QStringLiteral("2")});
        }
    ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}

// Here JON SMITH (a typing error), B's JOHN SMITH of his moment and date of
// birth, with test T1, older: asked, answered Yes, and the name here kept
// (the first names differed when it was answered). Then at B, each from
// there: (a) a hospital number he lacks here is given: nothing new differs
// from him, nothing is asked, T2 is his; (b) the date of birth is changed:
// a difference it did not have when answered, asked again; (c) the date of
// birth is changed, answered No (a patient of its own), and changed back:
// the record says again what it said when answered Yes, and that answer
// holds, asking nothing, T3 his. Import and copy.
TEST_F(StationSourceChangesTest, AYesHoldsByWhatDifferedWhenItWasGivenAndByWhatTheRecordSaysNow) {
    const QDateTime moment(QDate(2013, 3, 13), QTime(13, 0));
    const QDate born(1950, 1, 1);
    const int32_t erg = FreshSource(QStringLiteral("SMITH.FDB"));
    const int32_t theirs = Someone(At(b_), "SMITH", "JOHN", born, "", "M", "", moment);
    Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), theirs});
    Test(At(b_), theirs, erg, "T1", {QDate(2025, 3, 1), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("FIRST"), false);
    At(b_).SetConnected(false);
    const QString first = CopyOf(files_.File(QStringLiteral("SMITH.FDB")), QStringLiteral("SMITH-FIRST.FDB"));
    // B's record changed (each later than the one before) with a test, from
    // `from`: its copy, exported as `name`.
    int changes = 0;
    const auto changed = [&](const QString& from, const QString& name, const QString& set, const char* test) {
        ++changes;
        const QString file = CopyOf(from, name + QStringLiteral(".FDB"));
        EXPECT_TRUE(At(b_).ConnectToFile(file));
        Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET %1, LAST_UPDATED = ? WHERE SUBJECT_NO = ?").arg(set),
              {QDateTime(QDate(2099, changes, 1), QTime(0, 0)), theirs});
        Test(At(b_), theirs, erg, test, {QDate(2025, 3, 1 + changes), QTime(9, 0)});
        ExportAll(b_, name, false);
        At(b_).SetConnected(false);
        return file;
    };
    const QString coded = changed(first, QStringLiteral("CODED"), QStringLiteral("HOSPITAL_CODE = 'H-1'"), "T2");
    const QString older = changed(first, QStringLiteral("OLDER"), QStringLiteral("DOB = '1949-01-01'"), "T2");
    const QString back = changed(older, QStringLiteral("BACK"), QStringLiteral("DOB = '1950-01-01'"), "T3");
    const int32_t ours = Someone(At(a_), "SMITH", "JON", born, "", "M", "", moment);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    const QString aOurs = RecordNumberText(ours);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString answered = CopyOf(before, QStringLiteral("ANSWERED%1.FDB").arg(copy));
        {
            const auto asked = AnswerByPair([](const QString&, const QString&) { return true; });
            ASSERT_NO_FATAL_FAILURE(BringFrom(first, answered, QStringLiteral("FIRST.EXP"), copy));
            ASSERT_EQ(asked->texts.size(), 1) << Joined(asked->texts);
            EXPECT_EQ(Described(answered, ours), "JON SMITH||: T1");
        }
        // Each branch's runs: the file, its name, whether it is asked about
        // and answered Yes, and where T2 and T3 end.
        struct Run {
            const QString* file;
            const char* name;
            int asked;
            bool yes;
        };
        struct Branch {
            const char* name;
            QList<Run> runs;
            std::string ours;  // what ours holds after
        };
        const Branch branches[] = {
            {"(a) a hospital number given", {{&coded, "CODED", 0, true}}, "T1, T2"},
            {"(b) the date of birth changed", {{&older, "OLDER", 1, true}}, "T1, T2"},
            {"(c) changed, No, changed back", {{&older, "OLDER", 1, false}, {&back, "BACK", 0, true}}, "T1, T3"}};
        for (const Branch& branch : branches) {
            SCOPED_TRACE(branch.name);
            const QString into = CopyOf(answered, QStringLiteral("INTO%1%2.FDB").arg(copy).arg(QLatin1Char(branch.name[1])));
            for (const Run& run : branch.runs) {
                SCOPED_TRACE(run.name);
                const auto asked = AnswerByPair([&](const QString&, const QString&) { return run.yes; });
                ASSERT_NO_FATAL_FAILURE(
                    BringFrom(*run.file, into, QLatin1String(run.name) + QStringLiteral(".EXP"), copy));
                EXPECT_EQ(asked->texts.size(), run.asked) << Joined(asked->texts);
                for (const auto& [incoming, here] : asked->pairs) EXPECT_EQ(here, aOurs);
                if (run.asked > 0 && !asked->texts.isEmpty()) {
                    EXPECT_TRUE(asked->texts.first().contains(QLatin1String("it has changed there since (its date of "
                                                                            "birth differs from his")))
                        << asked->texts.first().toStdString();
                }
            }
            QStringList tests = Column(into, QStringLiteral("SELECT COMMENT FROM TESTS WHERE SUBJECT_NO = %1").arg(ours));
            tests.sort();
            EXPECT_EQ(tests.join(QStringLiteral(", ")).toStdString(), branch.ours);
        }
    }
    ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
    ASSERT_TRUE(At(b_).ConnectToFile(b_.Database()));
}
