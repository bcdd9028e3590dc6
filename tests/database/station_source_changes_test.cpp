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
TEST_F(StationSourceChangesTest, AnAnswerFollowsItsRecordThroughChangesAtItsSource) {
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
    for (const bool copy : {false, true})
        for (const bool yesToTom : {true, false})
            for (const Change& c : changes) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(copy ? "copy" : "import", yesToTom ? "Yes to TOM" : "No to everyone",
                                      QLatin1String(c.name))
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
        EXPECT_TRUE(asked->texts.first().contains(QLatin1String("it has changed since (its town differs from his)")))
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
