// Small random worlds of patients taken in through the real import (a real
// transfer file, in several orders of its patients) and the real copy (of
// sources that hold their rows in several orders), the operator answering
// by a policy keyed by the pair asked about: Yes, No, by the truth, "No to
// all", "Yes to all", or Cancel part-way. The worlds: the records of a few
// people (the truth), of one or two entry moments or none, their names as
// typed, with invisible characters or accents written apart, degraded by
// the old code page or left out (anonymised), corrected
// at the source, their dates of birth and hospital numbers present or left
// out, tests held on both sides. Each record carries a test of its own,
// which tells afterwards which patient it went to.
//
// Properties: every order ends with the same patients holding the same
// tests, up to numbering; the import and the copy end alike, and as a plain
// model of the rule that decides the whole run at once, without groups,
// says; the same source again asks nothing and adds nothing, and with one
// more test adds just that test; no test is held twice, and no patient here
// holds two people unless an answer Yes joined them; and as the source's
// first record changes at its source field by field (answered Yes, No or
// held to, through the import and the copy), no patient refused about it
// takes it or anything of it, every answer is found again, and nothing is
// asked twice for the same evidence.
#include "decision_model.h"
#include "random_worlds.h"

#include <random>

namespace {

struct TWorldRecord {
    int32_t number = 0;
    int truth = 0;
    QString family, first, code, sex;
    QDate born;
    int moment = 0;
    QDateTime updated;
    QList<int> tests;         // days of the tests it holds, its own first
    QList<int32_t> heldHere;  // of the others, the record here that holds each as well
};

const QDateTime kMoments[3] = {{}, {QDate(2007, 7, 7), QTime(7, 0)}, {QDate(2007, 8, 8), QTime(8, 0)}};
QDateTime TestMoment(int day) { return QDateTime(QDate(2023, 1, 1).addDays(day), QTime(9, 0)); }

// A label of the record (its side and number), the comment of its own test.
QString Label(bool source, int32_t number) {
    return (source ? QStringLiteral("S") : QStringLiteral("H")) + QString::number(number);
}

enum class TPolicy { Yes, No, Truth, NoToAll, YesToAll, Cancel };
const char* PolicyName(TPolicy policy) {
    switch (policy) {
        case TPolicy::Yes:
            return "Yes";
        case TPolicy::No:
            return "No";
        case TPolicy::Truth:
            return "by the truth";
        case TPolicy::NoToAll:
            return "No to all";
        case TPolicy::YesToAll:
            return "Yes to all";
        default:
            return "Cancel part-way";
    }
}

struct TWorld {
    QList<TTruth> truths;
    QList<TWorldRecord> here;
    QList<TWorldRecord> source;
    TPolicy policy = TPolicy::Yes;
    QString Text() const {
        QStringList lines{QStringLiteral("policy ") + QLatin1String(PolicyName(policy))};
        for (const auto* side : {&here, &source})
            for (const TWorldRecord& r : *side)
                lines << QStringLiteral("%1 %2: truth %3, %4 %5, born %6, code %7, moment %8, tests %9")
                             .arg(side == &here ? "here" : "source")
                             .arg(r.number)
                             .arg(r.truth)
                             .arg(r.first, r.family, r.born.toString(Qt::ISODate), r.code)
                             .arg(r.moment)
                             .arg(DaysText(r.tests));
        return lines.join(QLatin1Char('\n'));
    }
};

TWorld MakeWorld(std::mt19937& random, TPolicy policy) {
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    TWorld world;
    world.policy = policy;
    static const char* const kNames[4][2] = {
        {"SMITH", "JOHN"}, {"SMITH", "JOHN"}, {"WA\u0141\u0118SA", "LECH"}, {"WI\u015aNIEWSKA", "ANNA"}};
    world.truths = DrawPeople(pick, kNames, 5);
    const int people = int(world.truths.size());
    int day = 0;
    int32_t next = 1;
    const auto record = [&](int t, bool source) {
        const TTruth& truth = world.truths.at(t);
        TWorldRecord r;
        r.number = (1 << 20) + next++;
        r.truth = t;
        const int names = pick(7);
        if (names < 3) {
            r.family = truth.family;
            r.first = truth.first;
        } else if (names == 6) {  // with invisible characters, or accents written apart
            r.family = Spelled(truth.family, pick(3));
            r.first = Spelled(truth.first, pick(3));
        } else if (names == 3) {
            r.family = Win1252Degraded(truth.family);
            r.first = truth.first;
        } else if (names == 4 && source) {
            r.family = QStringLiteral("NEW") + truth.family;  // corrected at the source
            r.first = truth.first;
        }  // else anonymised
        if (pick(3) > 0) r.born = truth.born;
        if (!r.family.isEmpty() && pick(2) == 0) r.code = truth.code;
        r.sex = pick(2) ? QStringLiteral("M") : QString();
        r.moment = truth.moment != 0 && pick(3) == 0 ? 0 : truth.moment;
        r.updated = QDateTime(QDate(2020, 1, 1).addDays(pick(300)), QTime(1, 0).addSecs(int(next)));
        r.tests << ++day;
        return r;
    };
    for (int i = 1 + pick(2); i > 0; --i) world.here << record(pick(people), false);
    for (int i = 2 + pick(2); i > 0; --i) {
        TWorldRecord r = record(pick(people), true);
        // A test his record here holds as well, now and then.
        for (const TWorldRecord& h : std::as_const(world.here))
            if (h.truth == r.truth && pick(2) == 0) {
                r.tests << h.tests.first();
                r.heldHere << h.number;
            }
        world.source << r;
    }
    // Numbers repeat between stations of one site.
    if (pick(2) == 0 && !world.here.isEmpty()) world.source.first().number = world.here.first().number;
    return world;
}

// The world's records as the decision takes them, for the plain model.
TMomentGroup GroupOf(const TWorld& world) {
    TMomentGroup group;
    for (const auto* side : {&world.source, &world.here})
        for (const TWorldRecord& r : *side) {
            TMomentRecord m;
            m.number = r.number;
            m.identity.entered = r.moment ? DateTimeFromQt(kMoments[r.moment]) : 0;
            m.identity.familyName = r.family;
            m.identity.firstName = r.first;
            m.identity.dateOfBirth = r.born;
            m.identity.hospitalCode = r.code;
            m.identity.traits = QStringList{r.sex, {}, {}, {}, {}, {}};
            for (const int test : r.tests) m.tests << DateTimeFromQt(TestMoment(test));
            (side == &world.source ? group.source : group.here) << m;
        }
    return group;
}

}  // namespace

class ExchangeWorldTest : public RandomWorldTest {
protected:
    // The records of a side written into a database made from the template,
    // in the order given.
    QString Database(const QString& name, const QList<TWorldRecord>& records, const QList<int>& order, bool source) {
        return WorldDatabase(name, source, [&](TSQLBASE& base) {
            int32_t test = source ? (1 << 20) + 500 : (1 << 20) + 1;
            for (const int i : order) {
                const TWorldRecord& r = records.at(i);
                Stamp(base,
                      QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, HOSPITAL_CODE, "
                                     "SEX, ENTERED_DATE, LAST_UPDATED, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                      {r.number, r.family.isEmpty() ? QVariant() : QVariant(r.family),
                       r.first.isEmpty() ? QVariant() : QVariant(r.first),
                       r.born.isValid() ? QVariant(r.born) : QVariant(), r.code.isEmpty() ? QVariant() : QVariant(r.code),
                       r.sex.isEmpty() ? QVariant() : QVariant(r.sex),
                       r.moment ? QVariant(kMoments[r.moment]) : QVariant(), r.updated});
                for (qsizetype k = 0; k < r.tests.size(); ++k)
                    Stamp(base,
                          QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, COMMENT, "
                                         "NORMAL, TEST_FLAGS, LAST_UPDATED, DELETED) VALUES (?, ?, ?, ?, ?, 0, 0, ?, 0)"),
                          {test++, r.number, kWorldProtocol, TestMoment(r.tests.at(k)),
                           k == 0 ? Label(source, r.number) : Label(false, r.heldHere.at(k - 1)), WorldMade()});
            }
        });
    }

    // Every question answered by the world's policy (the pair asked about
    // read from the question's grid), until the box that ends the work.
    std::shared_ptr<TAsked> AnswerBy(const TWorld& world, const QHash<QString, const TWorldRecord*>& source,
                                     const QHash<QString, const TWorldRecord*>& here) {
        return AnswerEach([source, here, &world](const TSameQuestion& question) {
            const TWorldRecord* s = source.value(question.incoming);
            const TWorldRecord* h = here.value(question.here);
            EXPECT_TRUE(s && h) << question.text.toStdString();
            switch (world.policy) {
                case TPolicy::Yes:
                    return QStringLiteral("Yes");
                case TPolicy::No:
                    return QStringLiteral("No");
                case TPolicy::Truth:
                    return s && h && s->truth == h->truth ? QStringLiteral("Yes") : QStringLiteral("No");
                case TPolicy::NoToAll:
                    return QStringLiteral("No to all");
                case TPolicy::YesToAll:
                    return QStringLiteral("Yes to all");
                case TPolicy::Cancel:
                    break;
            }
            return question.count >= 2 ? QStringLiteral("Cancel") : QStringLiteral("No");
        });
    }

    // The patients of a database file, each as the labels of the records
    // that went into him (by their own tests), with his other tests; a test
    // held twice named in `twice`.
    QStringList Patients(const QString& file, QStringList* twice) {
        QStringList listed;
        for (const QString& patient : Everyone(file, At(a_).Database(), twice))
            listed << patient.section(QStringLiteral(": "), 1);
        listed.sort();
        return listed;
    }
};

// What a case runs of its world: the orders, the import and the copy
// against the plain model, the same again and one more test; or, from the
// first order's import, again and one more test, the changes at the source
// taken in by the import, or by the copy.
enum class TWorldPart { Orders, ImportChanges, CopyChanges };

void PrintTo(TWorldPart part, std::ostream* out) {
    *out << (part == TWorldPart::Orders ? "the orders" : part == TWorldPart::ImportChanges ? "the import's changes" : "the copy's changes");
}

// Each world and part a case of its own (the worlds drawn in turn from one
// seed, as many as the case's number), so that each runs well inside its
// time.
class ExchangePropertyTest : public ExchangeWorldTest,
                             public ::testing::WithParamInterface<std::tuple<int, TWorldPart>> {};

TEST_P(ExchangePropertyTest, EveryOrderTheImportAndTheCopyEndAsThePlainModelAndAgainAddsNothing) {
    std::mt19937 random(7);
    const TPolicy policies[] = {TPolicy::Yes,     TPolicy::No,       TPolicy::Truth,
                                TPolicy::NoToAll, TPolicy::YesToAll, TPolicy::Cancel};
    const auto [drawn, part] = GetParam();
    for (int w = 0; w < drawn; ++w) MakeWorld(random, policies[w % 6]);
    {
        const int w = drawn;
        const TWorld world = MakeWorld(random, policies[w % 6]);
        SCOPED_TRACE(world.Text().toStdString());
        QHash<QString, const TWorldRecord*> source, here;
        for (const TWorldRecord& r : world.source) source.insert(RecordNumberText(r.number), &r);
        for (const TWorldRecord& r : world.here) here.insert(RecordNumberText(r.number), &r);
        QList<int> hereOrder(world.here.size());
        std::iota(hereOrder.begin(), hereOrder.end(), 0);
        const QString before = Database(QStringLiteral("W%1-HERE.FDB").arg(w), world.here, hereOrder, false);

        // What the plain model says, as patients by the labels of their records.
        const TModelOutcome model =
            DecideByModel(GroupOf(world), {}, [&](const TMomentRecord& s, const TMomentRecord& h, bool) {
                const TWorldRecord* ws = nullptr;
                const TWorldRecord* wh = nullptr;
                for (const TWorldRecord& r : world.source)
                    if (r.number == s.number) ws = &r;
                for (const TWorldRecord& r : world.here)
                    if (r.number == h.number) wh = &r;
                switch (world.policy) {
                    case TPolicy::Yes:
                        return TModelAnswer::Yes;
                    case TPolicy::No:
                        return TModelAnswer::No;
                    case TPolicy::Truth:
                        return ws->truth == wh->truth ? TModelAnswer::Yes : TModelAnswer::No;
                    case TPolicy::NoToAll:
                        return TModelAnswer::NoToAll;
                    case TPolicy::YesToAll:
                        return TModelAnswer::YesToAll;
                    default:
                        return TModelAnswer::No;
                }
            });
        QStringList expected;
        if (world.policy != TPolicy::Cancel || model.asked.size() < 2) {
            QMap<int32_t, QStringList> patients;  // by the record here, new ones by minus their first record
            for (const TWorldRecord& h : world.here) patients[h.number] << Label(false, h.number);
            for (const TModelOutcome::TPerson& person : model.persons)
                for (const int32_t record : person.records)
                    patients[person.here ? person.here : -person.records.first()] << Label(true, record);
            for (QStringList labels : patients) {
                labels.sort();
                expected << labels.join(QStringLiteral(", "));
            }
        } else {
            for (const TWorldRecord& h : world.here) expected << Label(false, h.number);
        }
        expected.sort();
        // The labels of the patients of a database, their other tests left out.
        const auto labels = [](const QStringList& patients) {
            QStringList of;
            for (const QString& tests : patients) {
                QStringList own = tests.split(QStringLiteral(", "), Qt::SkipEmptyParts);
                own.removeIf([](const QString& test) { return test == QLatin1String("TMORE"); });
                own.removeDuplicates();
                of << own.join(QStringLiteral(", "));
            }
            of.sort();
            return of;
        };

        QList<QList<int>> orders;
        QList<int> order(world.source.size());
        std::iota(order.begin(), order.end(), 0);
        orders << order;
        std::reverse(order.begin(), order.end());
        orders << order;
        std::rotate(order.begin(), order.begin() + 1, order.end());
        orders << order;
        QStringList first;
        for (int o = 0; o < orders.size(); ++o) {
            // (The changes start from the first order's import.)
            if (part != TWorldPart::Orders && o > 0) break;
            SCOPED_TRACE(o);
            const QString name = QStringLiteral("W%1-%2").arg(w).arg(o);
            Database(name + QStringLiteral("-SRC.FDB"), world.source, orders.at(o), true);
            // The file with its patients in the order, as the copy's source
            // holds its rows.
            QList<int32_t> numbers;
            for (const int i : orders.at(o)) numbers << world.source.at(i).number;
            ASSERT_NO_FATAL_FAILURE(ExportAllInOrder(b_, name, numbers));
            // Copies of two of the orders.
            for (const bool copy : {false, true}) {
                if (copy && (o == 2 || part != TWorldPart::Orders)) continue;
                SCOPED_TRACE(copy ? "copy" : "import");
                const QString into =
                    CopyOf(before, name + (copy ? QStringLiteral("-COPY.FDB") : QStringLiteral("-IMPORT.FDB")));
                const auto answering = AnswerBy(world, source, here);
                if (copy) {
                    At(b_).CopyToDatabase(into);
                } else {
                    ASSERT_TRUE(At(a_).ConnectToFile(into));
                    At(a_).ImportFromFile(files_.File(name + QStringLiteral(".EXP")));
                    At(a_).SetConnected(false);
                }
                EXPECT_TRUE(!answering->next || (copy && world.policy == TPolicy::Cancel));
                answering->End();
                const int asked = int(answering->texts.size());
                // (With an answer "to all" which questions remain to be
                // asked depends on which came first.)
                if (world.policy == TPolicy::Cancel) {
                    EXPECT_EQ(asked, std::min(int(model.asked.size()), 2));
                } else if (world.policy != TPolicy::NoToAll && world.policy != TPolicy::YesToAll) {
                    EXPECT_EQ(asked, int(model.asked.size()));
                }
                QStringList twice;
                const QStringList patients = Patients(into, &twice);
                EXPECT_EQ(twice, QStringList{});
                EXPECT_EQ(labels(patients), expected) << patients.join(QLatin1Char('\n')).toStdString();
                if (first.isEmpty()) first = patients;
                EXPECT_EQ(patients, first);
                // No patient here holds two people unless an answer Yes
                // joined them.
                if (world.policy == TPolicy::No || world.policy == TPolicy::NoToAll || world.policy == TPolicy::Truth)
                    for (const QString& patient : labels(patients)) {
                        QSet<int> truths;
                        for (const QString& label : patient.split(QStringLiteral(", "))) {
                            const QString number = RecordNumberText(label.mid(1).toInt());
                            const TWorldRecord* r =
                                label.startsWith(QLatin1Char('S')) ? source.value(number) : here.value(number);
                            if (r) truths.insert(r->truth);
                        }
                        EXPECT_LE(truths.size(), 1) << patient.toStdString();
                    }
            }
            if (o > 0 || world.policy == TPolicy::Cancel) continue;
            At(b_).SetConnected(false);
            // The same file again: nothing asked, nothing added; then one
            // more test of the source's first record: just that test.
            const QString into = files_.File(name + QStringLiteral("-IMPORT.FDB"));
            // The file taken in again; nothing asked.
            const auto importAgain = [&](const QString& file) {
                const auto again = AnswerBy(world, source, here);
                ASSERT_TRUE(At(a_).ConnectToFile(into));
                At(a_).ImportFromFile(files_.File(file));
                At(a_).SetConnected(false);
                again->End();
                EXPECT_EQ(again->texts.size(), 0);
            };
            ASSERT_NO_FATAL_FAILURE(importAgain(name + QStringLiteral(".EXP")));
            EXPECT_EQ(Patients(into, nullptr), first);
            ASSERT_TRUE(At(b_).ConnectToFile(files_.File(name + QStringLiteral("-SRC.FDB"))));
            Stamp(At(b_),
                  QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, COMMENT, NORMAL, "
                                 "TEST_FLAGS, DELETED) VALUES (?, ?, ?, ?, 'TMORE', 0, 0, 0)"),
                  {(1 << 20) + 999, world.source.first().number, kWorldProtocol, TestMoment(900)});
            ExportAll(b_, name + QStringLiteral("-MORE"), false);
            At(b_).SetConnected(false);
            ASSERT_NO_FATAL_FAILURE(importAgain(name + QStringLiteral("-MORE.EXP")));
            const QStringList after = Patients(into, nullptr);
            QStringList added;
            for (const QString& patient : after)
                if (!first.contains(patient)) added << patient;
            ASSERT_EQ(added.size(), 1) << after.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(added.first().contains(QStringLiteral("TMORE")) &&
                        added.first().contains(Label(true, world.source.first().number)))
                << added.first().toStdString();
            if (part == TWorldPart::Orders) continue;
            // Then that record changed at the source in turn (its hospital
            // number, names, date of birth, town, a hide), each change with a
            // test of its own, taken in by the import and by the copy into
            // a copy of what the import made, on stations of one site
            // number: the operator answers Yes, No, or holds to its place
            // (Yes where it is, else No). The new hospital number comes to
            // the import first without the record's tests (the transfer's
            // patients alone), then again, then with them. Each change asks
            // only about that record, at its first run and never again;
            // after every run no patient refused about it holds its new
            // test or took anything of it since, every answer given is found
            // again (Yes: its new test is there), at most one patient is
            // made of it (none where every question is answered Yes), and
            // the same source again asks nothing and makes nothing.
            const int32_t first = world.source.first().number;
            const QString firstText = RecordNumberText(first);
            enum { kYes, kNo, kHold } const policy = w % 3 == 0 ? kYes : w % 3 == 1 ? kNo : kHold;
            SCOPED_TRACE(policy == kYes ? "changes answered Yes" : policy == kNo ? "changes answered No" : "changes held to");
            const struct {
                const char* set;  // none: hidden
                bool alone;       // to the import without its tests first
            } changes[] = {{"HOSPITAL_CODE = 'HX-7'", true},
                           {"FIRST_NAME = 'ZED'", false},
                           {"FAMILY_NAME = 'NEW' || COALESCE(FAMILY_NAME, '')", false},
                           {"DOB = '1901-01-01'", false},
                           {"TOWN = 'YORK'", false},
                           {nullptr, false}};
            const QString copied =
                part == TWorldPart::CopyChanges ? CopyOf(into, name + QStringLiteral("-CHANGED-COPY.FDB")) : QString();
            // Each patient of a database by his number as the boxes show it,
            // with what the change could give him, and the holder of each
            // test (by what it says): read at once.
            struct TSnapshot {
                QHash<QString, QString> rows;
                QHash<QString, QStringList> holders;
                QString Holder(const QString& test) const {
                    const QStringList of = holders.value(test);
                    EXPECT_LE(of.size(), 1) << test.toStdString();
                    return of.isEmpty() ? QString() : of.first();
                }
            };
            const auto snapshot = [&](const QString& file) {
                TSnapshot of;
                ReadAside(file, At(a_).Database(), [&](const QSqlDatabase& db) {
                    QSqlQuery query(db);
                    EXPECT_TRUE(query.exec(QStringLiteral(
                        "SELECT SUBJECT_NO, COALESCE(FAMILY_NAME, '') || '|' || COALESCE(FIRST_NAME, '') || '|' || "
                        "COALESCE(CAST(DOB AS VARCHAR(24)), '') || '|' || COALESCE(HOSPITAL_CODE, '') || '|' || "
                        "COALESCE(TOWN, '') FROM SUBJECTS")));
                    while (query.next()) of.rows.insert(RecordNumberText(query.value(0).toInt()), query.value(1).toString());
                    EXPECT_TRUE(query.exec(QStringLiteral("SELECT COMMENT, SUBJECT_NO FROM TESTS")));
                    while (query.next())
                        of.holders[query.value(0).toString()] << RecordNumberText(query.value(1).toInt());
                });
                return of;
            };
            struct TTarget {
                QString file;
                bool copy;
                QHash<QString, bool> answers;   // the latest answer about each patient here
                QHash<QString, QString> taken;  // of those refused, what they held then
                TSnapshot now;
            };
            TTarget targets[] = {part == TWorldPart::CopyChanges ? TTarget{copied, true, {}, {}, snapshot(copied)}
                                                                 : TTarget{into, false, {}, {}, snapshot(into)}};
            int c = 0;
            for (const auto& change : changes) {
                SCOPED_TRACE(change.set ? change.set : "hidden");
                const QString test = QStringLiteral("TC%1").arg(++c);
                ASSERT_TRUE(At(b_).ConnectToFile(files_.File(name + QStringLiteral("-SRC.FDB"))));
                if (change.set) {
                    Stamp(At(b_), QStringLiteral("UPDATE SUBJECTS SET %1, LAST_UPDATED = ? WHERE SUBJECT_NO = ?").arg(QLatin1String(change.set)),
                          {QDateTime(QDate(2099, 1, c), QTime(0, 0)), first});
                } else {
                    Stamp(At(b_), QStringLiteral("EXECUTE PROCEDURE DELETESUBJECT ?, 0, 1"), {first});
                }
                Stamp(At(b_),
                      QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, COMMENT, NORMAL, "
                                     "TEST_FLAGS, DELETED) VALUES (?, ?, ?, ?, ?, 0, 0, ?)"),
                      {(1 << 20) + 900 + c, first, kWorldProtocol, TestMoment(900 + c), test, change.set ? 0 : 1});
                const QString file = name + QStringLiteral("-CHANGE%1").arg(c);
                ExportAll(b_, file, false, {}, change.set == nullptr);
                if (change.alone) ExportAll(b_, file + QStringLiteral("-ALONE"), false, {}, change.set == nullptr, false);
                At(b_).SetConnected(false);
                for (TTarget& target : targets) {
                    SCOPED_TRACE(target.copy ? "copy" : "import");
                    const qsizetype patients = target.now.rows.size();
                    // The runs: the patients alone first where the change
                    // comes so (the import), then with their tests.
                    QList<bool> withTests{true, true};
                    if (change.alone && !target.copy) withTests = {false, false, true};
                    qsizetype made = 0;  // the patients after the first run
                    for (int run = 1; run <= withTests.size(); ++run) {
                        SCOPED_TRACE(QStringLiteral("run %1%2").arg(run).arg(withTests.at(run - 1) ? "" : ", alone").toStdString());
                        const QString where = target.now.Holder(Label(true, first));
                        const auto asked = AnswerEach([&](const TSameQuestion& question) {
                            const bool yes = policy == kYes || (policy == kHold && question.here == where);
                            return yes ? QStringLiteral("Yes") : QStringLiteral("No");
                        });
                        if (target.copy) {
                            ASSERT_TRUE(At(b_).ConnectToFile(files_.File(name + QStringLiteral("-SRC.FDB"))));
                            At(b_).CopyToDatabase(target.file);
                            At(b_).SetConnected(false);
                        } else {
                            ASSERT_TRUE(At(a_).ConnectToFile(target.file));
                            At(a_).ImportFromFile(files_.File(
                                file + (withTests.at(run - 1) ? QString() : QStringLiteral("-ALONE")) + QStringLiteral(".EXP")));
                            At(a_).SetConnected(false);
                        }
                        asked->End();
                        const std::string texts = asked->texts.join(QStringLiteral("\n----\n")).toStdString();
                        target.now = snapshot(target.file);
                        const QHash<QString, QString>& now = target.now.rows;
                        for (qsizetype q = 0; q < asked->pairs.size(); ++q) {
                            const auto& [incoming, here] = asked->pairs.at(q);
                            EXPECT_EQ(incoming, firstText) << texts;
                            const bool yes = policy == kYes || (policy == kHold && here == where);
                            target.answers[here] = yes;
                            if (yes) {
                                target.taken.remove(here);
                            } else {
                                target.taken[here] = now.value(here);
                            }
                        }
                        // Asked at the first run only, and made at most one
                        // patient of it then (none, answered Yes).
                        if (run == 1) {
                            made = now.size();
                            EXPECT_LE(made, patients + 1) << texts;
                            if (policy == kYes) {
                                EXPECT_LE(asked->texts.size(), 1) << texts;
                                EXPECT_EQ(made, patients) << texts;
                            }
                        } else {
                            EXPECT_EQ(asked->texts.size(), 0) << texts;
                            EXPECT_EQ(now.size(), made) << texts;
                        }
                        // The refused hold nothing of it; the answers are
                        // found again (by its new test, where it came).
                        const QString placed = target.now.Holder(test);
                        EXPECT_EQ(placed.isEmpty(), !withTests.at(run - 1));
                        for (auto it = target.answers.cbegin(); it != target.answers.cend(); ++it) {
                            if (!it.value()) {
                                EXPECT_NE(placed, it.key()) << texts;
                                EXPECT_EQ(now.value(it.key()), target.taken.value(it.key())) << it.key().toStdString();
                            } else if (!placed.isEmpty()) {
                                EXPECT_EQ(placed, it.key()) << texts;
                            }
                        }
                        // Its earlier tests stay where they were.
                        EXPECT_EQ(target.now.Holder(Label(true, first)), where) << texts;
                    }
                }
            }
        }
    }
}

// "World3CopyChanges".
std::string WorldCaseName(const ::testing::TestParamInfo<std::tuple<int, TWorldPart>>& info) {
    static const char* const kParts[] = {"Orders", "ImportChanges", "CopyChanges"};
    return "World" + std::to_string(std::get<0>(info.param)) + kParts[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Worlds, ExchangePropertyTest,
                         ::testing::Combine(::testing::Range(0, 8),
                                            ::testing::Values(TWorldPart::Orders, TWorldPart::ImportChanges,
                                                              TWorldPart::CopyChanges)),
                         WorldCaseName);
