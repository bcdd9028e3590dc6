// Twice changes nothing: small random worlds of patients placed through the
// real import (a real transfer file, in two orders) and the real copy, again
// and again: B's records, again (the import in the other order), then C's
// (another station on the same site number, whose records are numbered as B's
// are: the same records, other people, or legacy namesakes), C's again, B's
// again; then one change at B and B's records twice more; then the family
// name of a patient here corrected and B's records twice more (a kept
// answer asked again and answered, then nothing asked). The records: named,
// degraded by the old code page, with a blank at an end that the code page
// cannot hold, with invisible characters or accents written apart, or
// anonymised; with and without a date of birth, hospital number, moment of
// entry (a legacy record here of day number 0 among them), moment of last
// change and tests. The operator answers by the truth (who each
// record is, kept in its COMMENT).
//
// Properties: a run of what was placed before asks nothing about the same
// patient and changes nothing (the import's newer-record question about an
// older record that says otherwise is asked by every import, and answered No);
// B's records after C's bring no patient (they may be asked about again where
// C's changed the patients they went to); after every stage the import and the
// copy end with the same patients holding the same tests; no test is held
// twice, and no patient holds two people.
#include "random_worlds.h"

#include <numeric>
#include <random>

namespace {

struct TTwiceRecord {
    int32_t number = 0;
    int truth = 0;
    QString family, first, code, sex, town;
    QDate born;
    int moment = 0;
    bool dayZero = false;  // of no moment, held as day number 0
    QDateTime updated;     // invalid: none
    QList<int> tests;      // days
};

const QDateTime kMoments[3] = {{}, {QDate(2006, 6, 6), QTime(6, 0)}, {QDate(2006, 9, 9), QTime(9, 0)}};
QDateTime TestAt(int day) { return QDateTime(QDate(2022, 1, 1).addDays(day), QTime(9, 0)); }

struct TTwiceWorld {
    QList<TTruth> truths;
    QList<TTwiceRecord> here, b, c;
    int change = 0;  // 0 one more test, 1 another town, 2 a corrected family name, 3 hidden
    QString Text() const {
        QStringList lines{QStringLiteral("change %1").arg(change)};
        for (const auto* side : {&here, &b, &c})
            for (const TTwiceRecord& r : *side)
                lines << QStringLiteral("%1 %2: truth %3, '%4' '%5', born %6, code %7, sex %8, town %9, moment %10%11, "
                                        "updated %12, tests %13")
                             .arg(side == &here ? "here" : side == &b ? "B" : "C")
                             .arg(r.number)
                             .arg(r.truth)
                             .arg(r.first, r.family, r.born.toString(Qt::ISODate), r.code, r.sex, r.town)
                             .arg(r.moment)
                             .arg(r.dayZero ? QStringLiteral(" (day 0)") : QString())
                             .arg(r.updated.toString(Qt::ISODate))
                             .arg(DaysText(r.tests));
        return lines.join(QLatin1Char('\n'));
    }
};

TTwiceWorld MakeTwiceWorld(std::mt19937& random) {
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    TTwiceWorld world;
    static const char* const kNames[4][2] = {
        {"SMITH", "JOHN"}, {"SMITH", "JOHN"}, {"WA\u0141\u0118SA", "LECH"}, {"YAMADA", "TARO"}};
    world.truths = DrawPeople(pick, kNames, 4);
    const int people = int(world.truths.size());
    int day = 0;
    const auto record = [&](int t, int32_t number, bool here) {
        const TTruth& truth = world.truths.at(t);
        TTwiceRecord r;
        r.number = number;
        r.truth = t;
        switch (pick(9)) {
            case 4:  // degraded
                r.family = Win1252Degraded(truth.family);
                r.first = truth.first;
                break;
            case 5:  // a blank at an end the code page cannot hold
                r.family = truth.family + QChar(0x3000);
                r.first = truth.first;
                break;
            case 6: break;  // anonymised
            case 7:         // with invisible characters, or accents written apart
                r.family = Spelled(truth.family, pick(3));
                r.first = Spelled(truth.first, pick(3));
                break;
            default:
                r.family = truth.family;
                r.first = truth.first;
        }
        if (pick(3) > 0) r.born = truth.born;
        if (!r.family.isEmpty() && pick(2) == 0) r.code = truth.code;
        r.sex = pick(2) ? QStringLiteral("M") : QString();
        r.town = pick(4) == 0 ? QStringLiteral("HULL") : QString();
        r.moment = truth.moment != 0 && pick(4) == 0 ? 0 : truth.moment;
        r.dayZero = here && r.moment == 0 && pick(2) == 0;
        if (pick(4) > 0) r.updated = QDateTime(QDate(2020, 1, 1).addDays(pick(300)), QTime(1, 0).addSecs(number % 1000));
        if (pick(4) > 0) r.tests << ++day;
        return r;
    };
    for (int i = 0, n = 1 + pick(2); i < n; ++i) world.here << record(pick(people), (1 << 20) + 1 + i, true);
    for (int i = 0, n = 2 + pick(2); i < n; ++i) {
        TTwiceRecord r = record(pick(people), (1 << 20) + 1 + i, false);
        // A test his record here holds as well, now and then.
        for (const TTwiceRecord& h : std::as_const(world.here))
            if (h.truth == r.truth && !h.tests.isEmpty() && pick(2) == 0) r.tests << h.tests.first();
        world.b << r;
    }
    // C numbers its records as B does: B's record itself, another person, a
    // legacy namesake of B's, or another person of B's names and sex whose
    // record tells nothing more, no moment either (a row of an older
    // build), and holds a test of his own.
    for (const TTwiceRecord& of : std::as_const(world.b)) {
        if (pick(3) == 0) continue;
        TTwiceRecord r;
        switch (pick(4)) {
            case 0: r = of; break;
            case 1: r = record(pick(people), of.number, false); break;
            case 2:
                r = of;
                r.truth = (of.truth + 1) % people;
                r.born = QDate();
                r.code.clear();
                r.moment = 0;
                r.updated = QDateTime();
                r.tests = {++day};
                break;
            default:
                // (of another sex, so that he is not B's record come again)
                r = of;
                r.truth = (of.truth + 1) % people;
                r.sex = QStringLiteral("F");
                r.born = QDate();
                r.code.clear();
                r.moment = 0;
                r.updated = pick(2) ? QDateTime(QDate(2021, 6, 6), QTime(6, 0)) : QDateTime();
                r.tests.clear();
                if (pick(2)) r.tests << ++day;
        }
        world.c << r;
    }
    world.change = pick(3);
    return world;
}

}  // namespace

class ExchangeTwiceTest : public RandomWorldTest {
protected:
    // The records written into a database made from the template (named),
    // one test of a protocol each, its COMMENT the record's truth and its
    // tests' the day. The source stays connected to B.
    QString Database(const QString& name, const QList<TTwiceRecord>& records, bool source) {
        return WorldDatabase(name, source, [&](TSQLBASE& base) {
            int32_t test = (1 << 20) + (source ? 500 : 1);
            for (const TTwiceRecord& r : records) {
                const auto text = [](const QString& value) { return value.isEmpty() ? QVariant() : QVariant(value); };
                Stamp(base,
                      QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, HOSPITAL_CODE, "
                                     "SEX, TOWN, COMMENT, ENTERED_DATE, LAST_UPDATED, DELETED) VALUES (?, ?, ?, ?, ?, "
                                     "?, ?, ?, ?, ?, 0)"),
                      {r.number, text(r.family), text(r.first), r.born.isValid() ? QVariant(r.born) : QVariant(),
                       text(r.code), text(r.sex), text(r.town), QStringLiteral("T%1").arg(r.truth),
                       r.moment      ? QVariant(kMoments[r.moment])
                       : r.dayZero ? QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0)))
                                   : QVariant(),
                       r.updated.isValid() ? QVariant(r.updated) : QVariant()});
                for (const int day : r.tests)
                    Stamp(base,
                          QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, COMMENT, "
                                         "NORMAL, TEST_FLAGS, LAST_UPDATED, DELETED) VALUES (?, ?, ?, ?, ?, 0, 0, ?, 0)"),
                          {test++, r.number, kWorldProtocol, TestAt(day), QStringLiteral("D%1").arg(day), WorldMade()});
            }
        });
    }

    // Every question answered by the truth: the patient coming is the
    // source's record of the number shown, the one asked about is read in
    // `held`; the box that ends the work answered Ok, the import's
    // newer-record question (an older record of a patient here that says
    // otherwise, its own question, asked again by every import) No.
    static std::shared_ptr<TAsked> AnswerByTruth(const QList<TTwiceRecord>& source, const QStringList& held) {
        QHash<QString, int> truths;
        for (const TTwiceRecord& r : source) truths.insert(RecordNumberText(r.number), r.truth);
        QHash<QString, QString> here;
        for (const QString& row : held)
            here.insert(RecordNumberText(row.section(QLatin1Char('|'), 0, 0).toInt()), row.section(QLatin1Char('|'), 7, 7));
        return AnswerEach([truths, here](const TSameQuestion& question) {
            EXPECT_TRUE(truths.contains(question.incoming) && here.contains(question.here))
                << question.text.toStdString();
            const bool same = QStringLiteral("T%1").arg(truths.value(question.incoming, -1)) == here.value(question.here);
            return same ? QStringLiteral("Yes") : QStringLiteral("No");
        });
    }

    // What a database holds: each patient, his number first, then his
    // names, date of birth, hospital number, sex, town, truth (COMMENT),
    // entry moment, moment of last change, alias number and DELETED, with
    // his tests, sorted.
    QStringList Held(const QString& file) {
        QMap<QString, QStringList> patients;
        for (const QString& row : ValuesIn(
                 file, At(b_).Database(),
                 QStringLiteral("SELECT S.SUBJECT_NO || '|' || COALESCE(S.FAMILY_NAME, '') || '|' || "
                                "COALESCE(S.FIRST_NAME, '') || '|' || COALESCE(CAST(S.DOB AS VARCHAR(12)), '') || '|' || "
                                "COALESCE(S.HOSPITAL_CODE, '') || '|' || COALESCE(S.SEX, '') || '|' || COALESCE(S.TOWN, '') "
                                "|| '|' || COALESCE(S.COMMENT, '') || '|' || COALESCE(CAST(S.ENTERED_DATE AS "
                                "VARCHAR(24)), '') || '|' || COALESCE(CAST(S.LAST_UPDATED AS VARCHAR(24)), '') || '|' || "
                                "COALESCE(S.ALIAS_NO, -1) || '|' || S.DELETED || '#' || COALESCE(T.COMMENT, '') FROM "
                                "SUBJECTS S LEFT JOIN TESTS T ON T.SUBJECT_NO = S.SUBJECT_NO")))
            patients[row.section(QLatin1Char('#'), 0, 0)] << row.section(QLatin1Char('#'), 1);
        QStringList held;
        for (auto it = patients.begin(); it != patients.end(); ++it) {
            it->removeAll(QString());
            it->sort();
            held << it.key() + QStringLiteral(": ") + it->join(QLatin1Char(','));
        }
        held.sort();
        return held;
    }
    // The same without what differs between the import and the copy alone:
    // each patient's number, moment of last change, alias number and
    // DELETED.
    static QStringList Alike(const QStringList& held) {
        QStringList alike;
        for (const QString& patient : held) {
            const QString fields = patient.section(QStringLiteral(": "), 0, 0);
            alike << fields.section(QLatin1Char('|'), 1, 8) + QStringLiteral(": ") + patient.section(QStringLiteral(": "), 1);
        }
        alike.sort();
        return alike;
    }
};

// Each world a case of its own (drawn in turn from one seed, as many as the
// case's number), so that each runs well inside its time.
class ExchangeTwiceWorld : public ExchangeTwiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExchangeTwiceWorld, WhatWasPlacedBeforeAsksNothingAndChangesNothingAndTheImportAndTheCopyEndAlike) {
    // TAMRIX_TWICE_SEED gives the worlds of another seed (a longer campaign
    // runs the test with many).
    const int seed = qEnvironmentVariableIntValue("TAMRIX_TWICE_SEED");
    std::mt19937 random(seed != 0 ? seed : 78);
    for (int w = 0; w < GetParam(); ++w) MakeTwiceWorld(random);
    {
        const int w = GetParam();
        TTwiceWorld world = MakeTwiceWorld(random);
        // Every change among the worlds.
        world.change = w % 4;
        SCOPED_TRACE(world.Text().toStdString());
        const QString here = Database(QStringLiteral("W%1-HERE.FDB").arg(w), world.here, false);
        const QString fromC = Database(QStringLiteral("W%1-C.FDB").arg(w), world.c, true);
        ExportAll(b_, QStringLiteral("W%1-C").arg(w), false);
        const QString fromB = Database(QStringLiteral("W%1-B.FDB").arg(w), world.b, true);
        QList<int32_t> numbers;
        for (const TTwiceRecord& r : world.b) numbers << r.number;
        ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, QStringLiteral("W%1-B").arg(w), numbers));
        QList<int> reversed(numbers.size());
        std::iota(reversed.rbegin(), reversed.rend(), 0);
        ASSERT_NO_FATAL_FAILURE(Reordered(QStringLiteral("W%1-B.EXP").arg(w), QStringLiteral("W%1-BR.EXP").arg(w), reversed));
        // The change, and B's records as they are after it.
        TSQLBASE& b = At(b_);
        const TTwiceRecord& changed = world.b.first();
        QList<TTwiceRecord> after = world.b;
        const QDateTime later(QDate(2099, 1, 1), QTime(0, 0));
        switch (world.change) {
            case 0:
                Stamp(b,
                      QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, COMMENT, NORMAL, "
                                     "TEST_FLAGS, DELETED) VALUES (?, ?, ?, ?, 'D900', 0, 0, 0)"),
                      {(1 << 20) + 999, changed.number, kWorldProtocol, TestAt(900)});
                break;
            case 1:
                Stamp(b, QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                      {later, changed.number});
                after.first().updated = later;
                break;
            case 3:
                // Hidden as the screen hides him (his tests with him).
                Stamp(b, QStringLiteral("EXECUTE PROCEDURE DELETESUBJECT ?, 0, 1"), {changed.number});
                break;
            default:
                Stamp(b, QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = 'NEW' || COALESCE(FAMILY_NAME, ''), "
                                        "LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                      {later, changed.number});
                after.first().updated = later;
        }
        // (A hidden record is sent as the hidden ones are, on their own.)
        ExportAll(b_, QStringLiteral("W%1-B2").arg(w), false, {}, world.change == 3);
        At(b_).SetConnected(false);

        // The stages: the source, its file, whether it is what was placed
        // before (nothing to ask, nothing to change).
        // (B's records after C's may be asked about again where C's changed
        // the patients they went to, but bring no patient.)
        // (The other order is the file's: the copy takes B once then.)
        // (B changed: asked only about the record changed, which keeps its
        // place: no patient is added.)
        enum TAgain { kNew, kAgain, kNoneNew, kChanged };
        struct TStage {
            const char* name;
            const QList<TTwiceRecord>* source;
            QString database, file;
            TAgain again;
            bool copied;
            // Before it, the family name of the patient here who holds B's
            // first test is corrected (in both databases alike).
            bool correctedHere = false;
        };
        const TStage stages[] = {
            {"B", &world.b, fromB, QStringLiteral("W%1-B.EXP").arg(w), kNew, true},
            {"B again, the other order", &world.b, fromB, QStringLiteral("W%1-BR.EXP").arg(w), kAgain, false},
            {"C", &world.c, fromC, QStringLiteral("W%1-C.EXP").arg(w), kNew, true},
            {"C again", &world.c, fromC, QStringLiteral("W%1-C.EXP").arg(w), kAgain, true},
            {"B after C", &world.b, fromB, QStringLiteral("W%1-B.EXP").arg(w), kNoneNew, true},
            {"B changed", &after, fromB, QStringLiteral("W%1-B2.EXP").arg(w), kChanged, true},
            {"B changed again", &after, fromB, QStringLiteral("W%1-B2.EXP").arg(w), kAgain, true},
            // A kept answer asked again for a patient here corrected, and
            // answered: the same records again ask nothing.
            {"B changed, a name here corrected", &after, fromB, QStringLiteral("W%1-B2.EXP").arg(w), kNew, true, true},
            {"B changed, a name here corrected, again", &after, fromB, QStringLiteral("W%1-B2.EXP").arg(w), kAgain, true},
        };
        int firstTest = 0;  // B's first test, by its day
        for (const TTwiceRecord& r : world.b)
            if (firstTest == 0 && !r.tests.isEmpty()) firstTest = r.tests.first();
        // The copy's source B is as it is after the change: its stages
        // before the change are taken from the records as they were.
        const QString fromBBefore = CopyOf(fromB, QStringLiteral("W%1-B0.FDB").arg(w));
        ASSERT_TRUE(At(b_).ConnectToFile(fromBBefore));
        Stamp(At(b_), QStringLiteral("DELETE FROM TESTS WHERE TEST_NO = ?"), {(1 << 20) + 999});
        Stamp(At(b_), QStringLiteral("EXECUTE PROCEDURE DELETESUBJECT ?, 0, 0"), {changed.number});
        for (const TTwiceRecord& r : world.b)
            if (r.number == changed.number)
                Stamp(At(b_),
                      QStringLiteral("UPDATE SUBJECTS SET TOWN = ?, FAMILY_NAME = ?, LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
                      {r.town.isEmpty() ? QVariant() : QVariant(r.town), r.family.isEmpty() ? QVariant() : QVariant(r.family),
                       r.updated.isValid() ? QVariant(r.updated) : QVariant(), r.number});
        At(b_).SetConnected(false);

        // Whose each test is.
        QHash<int, int> dayTruth{{900, changed.truth}};
        for (const auto* side : {&world.here, &world.b, &world.c})
            for (const TTwiceRecord& r : *side)
                for (const int day : r.tests) dayTruth.insert(day, r.truth);
        const QString into[2] = {CopyOf(here, QStringLiteral("W%1-IMPORT.FDB").arg(w)),
                                 CopyOf(here, QStringLiteral("W%1-COPY.FDB").arg(w))};
        int s = 0;
        for (const TStage& stage : stages) {
            SCOPED_TRACE(stage.name);
            if (stage.correctedHere) {
                if (firstTest == 0) break;
                for (const QString& file : into) {
                    ASSERT_TRUE(At(a_).ConnectToFile(file));
                    Stamp(At(a_),
                          QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = 'FIX' || COALESCE(FAMILY_NAME, ''), "
                                         "LAST_UPDATED = ? WHERE SUBJECT_NO = (SELECT SUBJECT_NO FROM TESTS WHERE "
                                         "COMMENT = ?)"),
                          {QDateTime(QDate(2099, 6, 1), QTime(0, 0)), QStringLiteral("D%1").arg(firstTest)});
                    At(a_).SetConnected(false);
                }
            }
            QStringList ended[2];
            for (const bool copy : {false, true}) {
                if (copy && !stage.copied) continue;
                SCOPED_TRACE(copy ? "copy" : "import");
                const QString& file = into[copy];
                const QStringList before = Held(file);
                const auto answering = AnswerByTruth(*stage.source, before);
                if (copy) {
                    const bool beforeChange = s < 5 && stage.source == &world.b;
                    ASSERT_TRUE(At(b_).ConnectToFile(beforeChange ? fromBBefore : stage.database));
                    At(b_).CopyToDatabase(file);
                    At(b_).SetConnected(false);
                } else {
                    ASSERT_TRUE(At(a_).ConnectToFile(file));
                    At(a_).ImportFromFile(files_.File(stage.file));
                    At(a_).SetConnected(false);
                }
                EXPECT_EQ(answering->next, nullptr) << "the work did not end";
                answering->End();
                // No box but the questions, the ends of the work and the
                // newer-record question.
                EXPECT_TRUE(answering->unexpected.isEmpty())
                    << answering->unexpected.join(QStringLiteral("\n----\n")).toStdString();
                const QStringList after = Held(file);
                if (stage.again == kAgain) {
                    EXPECT_EQ(answering->texts.size(), 0) << answering->texts.join(QStringLiteral("\n----\n")).toStdString();
                    EXPECT_EQ(after.join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());
                } else if (stage.again == kNoneNew) {
                    EXPECT_EQ(after.size(), before.size());
                } else if (stage.again == kChanged) {
                    for (const auto& [incoming, asked] : answering->pairs)
                        EXPECT_EQ(incoming.toStdString(), RecordNumberText(changed.number).toStdString())
                            << answering->texts.join(QStringLiteral("\n----\n")).toStdString();
                    EXPECT_EQ(after.size(), before.size()) << after.join(QLatin1Char('\n')).toStdString();
                }
                ended[copy] = Alike(after);
                // No test held twice; no patient holding another person's
                // tests (his truth is his COMMENT, "T<n>", the seventh field
                // here).
                QStringList tests;
                for (const QString& patient : ended[copy]) {
                    const QStringList his = patient.section(QStringLiteral(": "), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
                    tests << his;
                    for (const QString& test : his)
                        EXPECT_EQ(QStringLiteral("T%1").arg(dayTruth.value(test.mid(1).toInt(), -1)),
                                  patient.section(QLatin1Char('|'), 6, 6))
                            << patient.toStdString();
                }
                EXPECT_EQ(tests.size(), QSet<QString>(tests.begin(), tests.end()).size())
                    << ended[copy].join(QLatin1Char('\n')).toStdString();
            }
            if (stage.copied) {
                EXPECT_EQ(ended[1].join(QLatin1Char('\n')).toStdString(), ended[0].join(QLatin1Char('\n')).toStdString());
            }
            ++s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, ExchangeTwiceWorld, ::testing::Range(0, 5));
