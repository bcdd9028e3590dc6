// The decision of one entry moment as a whole, without a database: small
// random worlds of records (names that agree, nearly agree or are empty;
// dates of birth and hospital numbers present or absent; anonymised
// records; records without a moment; tests), each decided in every order of
// its source and in two orders of its records here, the operator answering
// by a fixed policy keyed by the content of the pair asked about. Every
// order ends with the same patients holding the same tests, up to
// numbering; no test is held twice; no record here takes two people, nor
// one whom only the answers could join unless they did.
#include "database/exchange/moment_decision.h"
#include "database/exchange/patient_matcher.h"
#include "decision_model.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QHash>

#include <algorithm>
#include <random>

namespace {

// Two moments of entry, and the days of tests.
constexpr double kMomentA = 40000.25;
constexpr double kMomentB = 40000.75;
double TestDay(int n) { return 44000 + n; }

struct TWorld {
    TMomentGroup group;
    // The moment of each record's last change (a token), for the pairs
    // identical.
    QHash<int32_t, int> sourceChange;
    QHash<int32_t, int> hereChange;
};

TPatientIdentity Someone(std::mt19937& random, bool atMomentB) {
    static const char* const kFamilies[] = {"SMITH", "SMITH", "smith ", "SMYTH", ""};
    static const char* const kFirsts[] = {"JOHN", "JOHN", "JON", "JANE", ""};
    static const char* const kCodes[] = {"", "", "RX-1", "RX-2"};
    static const char* const kSexes[] = {"", "M", "F"};
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    TPatientIdentity p;
    const int moment = pick(6);
    p.entered = moment == 0 ? 0 : (atMomentB && moment == 1 ? kMomentB : kMomentA);
    const bool anonymised = pick(4) == 0;
    if (!anonymised) {
        p.familyName = QLatin1String(kFamilies[pick(5)]);
        p.firstName = QLatin1String(kFirsts[pick(5)]);
        p.hospitalCode = QLatin1String(kCodes[pick(4)]);
    }
    const int born = pick(3);
    if (born > 0) p.dateOfBirth = QDate(born == 1 ? 1950 : 1960, 1, 1);
    p.traits = QStringList{QLatin1String(kSexes[pick(3)]), QString(), QString(), QString(), QString(), QString()};
    return p;
}

// Whether the stored record holds every field the incoming one brings.
bool Holds(const TPatientIdentity& in, const TPatientIdentity& stored) {
    const auto same = [](const QString& a, const QString& b) { return a.trimmed().isEmpty() || a.trimmed() == b.trimmed(); };
    if (in.entered != 0 && in.entered != stored.entered) return false;
    if (in.dateOfBirth.isValid() && in.dateOfBirth != stored.dateOfBirth) return false;
    if (!same(in.familyName, stored.familyName) || !same(in.firstName, stored.firstName) ||
        !same(in.hospitalCode, stored.hospitalCode))
        return false;
    for (int i = 0; i < in.traits.size(); ++i)
        if (!same(in.traits.at(i), stored.traits.value(i))) return false;
    return true;
}

TWorld MakeWorld(std::mt19937& random) {
    TWorld world;
    const bool twoMoments = random() % 3 == 0;
    const int sources = 2 + int(random() % 4);
    const int heres = 1 + int(random() % 3);
    int test = 0;
    QList<double> heldHere;
    for (int j = 0; j < heres; ++j) {
        TMomentRecord r{int32_t(100 + j), Someone(random, twoMoments), {}};
        for (int t = int(random() % 3); t > 0; --t) r.tests << TestDay(++test);
        heldHere += r.tests;
        world.group.here << r;
        world.hereChange.insert(r.number, int(random() % 2));
    }
    for (int i = 0; i < sources; ++i) {
        TMomentRecord r{int32_t(1 + i), Someone(random, twoMoments), {}};
        // Often a copy of a record here, as it came before or changed.
        if (random() % 2 == 0) {
            const TMomentRecord& of = world.group.here.at(int(random() % unsigned(heres)));
            r.identity = of.identity;
            if (random() % 3 == 0) r.identity.familyName.clear(), r.identity.firstName.clear(),
                                   r.identity.hospitalCode.clear();
            if (random() % 4 == 0) r.identity.hospitalCode = QStringLiteral("RX-9");
            if (!of.tests.isEmpty() && random() % 2 == 0) r.tests << of.tests.at(int(random() % unsigned(of.tests.size())));
        }
        if (random() % 2 == 0) r.tests << TestDay(++test);
        world.group.source << r;
        world.sourceChange.insert(r.number, int(random() % 2));
    }
    for (const TMomentRecord& s : std::as_const(world.group.source))
        for (const TMomentRecord& h : std::as_const(world.group.here))
            if (world.sourceChange.value(s.number) == world.hereChange.value(h.number) && Holds(s.identity, h.identity))
                world.group.identical.insert({s.number, h.number});
    return world;
}

// A crowd at one moment (at times a second one, or none): one family name
// as typed, in capitals, degraded or missing; first names and hospital
// numbers mostly distinct; anonymised records among them; records of the
// source that copy one here, as it came, anonymised or corrected.
TWorld MakeCrowd(std::mt19937& random) {
    static const QString kFamilies[] = {QStringLiteral("SMITH"), QStringLiteral("SMITH"), QStringLiteral("smith "),
                                        QString::fromUtf8("SM\u012aTH"), QStringLiteral("SM?TH"),
                                        QString::fromUtf8("SM\u00cfTH"), QString()};
    static const QString kFirsts[] = {QStringLiteral("JOHN"), QStringLiteral("JON"), QStringLiteral("JANE"),
                                      QStringLiteral("JAMES"), QStringLiteral("MARY"), QStringLiteral("PETER"),
                                      QString::fromUtf8("J\u014cHN"), QStringLiteral("J?HN"), QString()};
    static const QString kCodes[] = {QString(), QString(), QStringLiteral("H1"), QStringLiteral("H2"),
                                     QStringLiteral("H3"), QStringLiteral("h1 "), QStringLiteral("H?")};
    static const char* const kSexes[] = {"", "M", "F"};
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto someone = [&] {
        TPatientIdentity p;
        const int moment = pick(8);
        p.entered = moment == 0 ? 0 : moment == 1 ? kMomentB : kMomentA;
        if (pick(4) != 0) {
            p.familyName = kFamilies[pick(7)];
            p.firstName = kFirsts[pick(9)];
            p.hospitalCode = kCodes[pick(7)];
        }
        const int born = pick(3);
        if (born > 0) p.dateOfBirth = QDate(born == 1 ? 1950 : 1960, 1, 1);
        p.traits = QStringList{QLatin1String(kSexes[pick(3)]), QString(), QString(), QString(), QString(), QString()};
        return p;
    };
    TWorld world;
    int test = 0;
    const int heres = 3 + pick(8);
    for (int j = 0; j < heres; ++j) {
        TMomentRecord r{int32_t(100 + j), someone(), {}};
        if (pick(3) == 0) r.tests << TestDay(++test);
        world.group.here << r;
        world.hereChange.insert(r.number, pick(2));
    }
    const int sources = 3 + pick(8);
    for (int i = 0; i < sources; ++i) {
        TMomentRecord r{int32_t(1 + i), someone(), {}};
        if (pick(3) == 0) {
            const TMomentRecord& of = world.group.here.at(pick(heres));
            r.identity = of.identity;
            const int change = pick(4);
            if (change == 0) r.identity.familyName.clear(), r.identity.firstName.clear(), r.identity.hospitalCode.clear();
            if (change == 1) r.identity.firstName = kFirsts[pick(9)];
            if (!of.tests.isEmpty() && pick(2) == 0) r.tests << of.tests.first();
        }
        if (pick(3) == 0) r.tests << TestDay(++test);
        world.group.source << r;
        world.sourceChange.insert(r.number, pick(2));
    }
    for (const TMomentRecord& s : std::as_const(world.group.source))
        for (const TMomentRecord& h : std::as_const(world.group.here))
            if (world.sourceChange.value(s.number) == world.hereChange.value(h.number) && Holds(s.identity, h.identity))
                world.group.identical.insert({s.number, h.number});
    return world;
}

// The operator's answer, by the content of the pair asked about.
bool Policy(const TMomentRecord& source, const TMomentRecord& here) {
    return qHash(ContentKey(source) + QLatin1Char('/') + ContentKey(here)) % 3 == 0;
}

struct TOutcome {
    QStringList patients;  // canonical: each patient as his records' contents and the tests he holds
    QString faults;
};

// Decided with the operator's answers; what every patient ends with.
TOutcome Decide(const TMomentGroup& group) {
    QHash<int32_t, const TMomentRecord*> source;
    for (const TMomentRecord& r : group.source) source.insert(r.number, &r);
    QHash<int32_t, const TMomentRecord*> here;
    for (const TMomentRecord& r : group.here) here.insert(r.number, &r);
    TMomentDecider decider(group);
    QHash<TRecordPair, bool> answers;
    int asked = 0;
    std::optional<TMomentQuestion> question;
    while ((question = decider.Next()) && ++asked < 100) {
        const TMomentQuestion& q = *question;
        EXPECT_TRUE(q.candidates.contains(q.here));
        EXPECT_FALSE(q.refused.contains(q.here));
        const bool same = Policy(*source.value(q.source), *here.value(q.here));
        answers.insert({q.source, q.here}, same);
        decider.Answer(q, same);
    }
    const TMomentDecision decision = decider.Decision();
    TOutcome outcome;
    if (question) outcome.faults += QStringLiteral("asks without end; ");
    // Each patient: the records here or of the source that make him, and
    // the tests he holds afterwards.
    QHash<int32_t, QStringList> records;
    QHash<int32_t, QList<double>> tests;  // by the record here (new ones by -first source number)
    for (const TMomentRecord& h : group.here) {
        records[h.number] << QStringLiteral("here:") + ContentKey(h);
        tests[h.number] += h.tests;
    }
    // Of the persons a record here takes, all but one answered Yes.
    QHash<int32_t, int> unanswered;
    QHash<int32_t, int> takers;
    for (const TMomentDecision::TPerson& person : decision.persons) {
        if (person.here == 0) continue;
        ++takers[person.here];
        if (!std::any_of(person.records.begin(), person.records.end(),
                         [&](int32_t r) { return answers.value({r, person.here}); }))
            ++unanswered[person.here];
    }
    for (auto it = takers.cbegin(); it != takers.cend(); ++it)
        if (*it > 1 && unanswered.value(it.key()) > 1) outcome.faults += QStringLiteral("a record here takes two persons unasked; ");
    for (const TMomentDecision::TPerson& person : decision.persons) {
        const int32_t at = person.here != 0 ? person.here : -person.records.first();
        for (qsizetype a = 0; a < person.records.size(); ++a) {
            const TMomentRecord& r = *source.value(person.records.at(a));
            records[at] << QStringLiteral("source:") + ContentKey(r);
            for (qsizetype b = a + 1; b < person.records.size(); ++b)
                if (AnotherPerson(r.identity, source.value(person.records.at(b))->identity))
                    outcome.faults += QStringLiteral("records that differ joined; ");
            if (person.here != 0 && AnotherPerson(r.identity, here.value(person.here)->identity) &&
                !answers.value({person.records.first(), person.here}))
                outcome.faults += QStringLiteral("another person joined unasked; ");
            for (const double test : r.tests)
                if (!person.heldElsewhere.contains(test) && !tests[at].contains(test)) tests[at] << test;
        }
    }
    QHash<double, int> holders;
    for (auto it = tests.cbegin(); it != tests.cend(); ++it)
        for (const double test : it.value()) ++holders[test];
    for (const int count : holders)
        if (count > 1) outcome.faults += QStringLiteral("a test held twice; ");
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        QStringList of = it.value();
        of.sort();
        QList<double> held = tests.value(it.key());
        std::sort(held.begin(), held.end());
        QStringList heldText;
        for (const double test : held) heldText << QString::number(test);
        outcome.patients << of.join(QLatin1Char('+')) + QStringLiteral(" holds ") + heldText.join(QLatin1Char(','));
    }
    outcome.patients.sort();
    return outcome;
}

QString Describe(const TMomentGroup& group) {
    QStringList lines;
    for (const TMomentRecord& r : group.source) lines << QStringLiteral("source %1: %2").arg(r.number).arg(ContentKey(r));
    for (const TMomentRecord& r : group.here) lines << QStringLiteral("here %1: %2").arg(r.number).arg(ContentKey(r));
    return lines.join(QLatin1Char('\n')).replace(QChar(0x1f), QLatin1Char('|')).replace(QChar(0x1e), QLatin1Char(','));
}

}  // namespace

namespace {

// A record: its number, names, year of birth (0: none), hospital number,
// town and the days of its tests, entered at one moment.
TMomentRecord R(int32_t number, const char* family, const char* first, int born, const char* code, const char* town,
                QList<int> tests = {}) {
    TMomentRecord r;
    r.number = number;
    r.identity.entered = kMomentA;
    r.identity.familyName = QLatin1String(family);
    r.identity.firstName = QLatin1String(first);
    if (born) r.identity.dateOfBirth = QDate(born, 1, 1);
    r.identity.hospitalCode = QLatin1String(code);
    r.identity.traits = QStringList{QString(), QLatin1String(town), QString(), QString(), QString(), QString()};
    for (const int test : tests) r.tests << TestDay(test);
    return r;
}

}  // namespace

// The rule, case by case: where each source record goes (its number, ">",
// the record here or "new") when every question is answered as the case
// says, and how many questions that takes.
TEST(MomentDecisionTest, EachPartIsDecidedByWhatTellsItsRecordsApart) {
    struct Case {
        const char* name;
        QList<TMomentRecord> source;
        QList<TMomentRecord> here;
        QSet<TRecordPair> identical;
        bool yes;  // the answer to every question
        const char* placed;
        int asked;
    };
    const Case cases[] = {
        {"a certain match alone is taken", {R(1, "SMITH", "JOHN", 1950, "", "")}, {R(100, "SMITH", "JOHN", 1950, "", "")}, {},
         false, "1>100", 0},
        {"of two certain matches neither is taken unasked",
         {R(1, "SMITH", "JOHN", 1950, "", "")},
         {R(100, "SMITH", "JOHN", 1950, "", ""), R(101, "SMITH", "JOHN", 1950, "", "")}, {}, false, "1>new", 2},
        {"the first of two certain matches, answered Yes",
         {R(1, "SMITH", "JOHN", 1950, "", "")},
         {R(100, "SMITH", "JOHN", 1950, "", ""), R(101, "SMITH", "JOHN", 1950, "", "")}, {}, true, "1>100", 1},
        {"a record without a first name is never certain",
         {R(1, "SMITH", "", 1950, "RX-2", "")}, {R(100, "SMITH", "JANE", 1950, "RX-2", "")}, {}, false, "1>new", 1},
        {"a record holding the tests of two persons is taken by neither unasked",
         {R(1, "", "", 0, "", "", {1}), R(2, "", "", 0, "", "", {2})}, {R(100, "SMITH", "JOHN", 0, "", "", {1, 2})}, {},
         false, "1>new 2>new", 2},
        {"a test he brings links him whatever else differs: asked",
         {R(1, "SMITH", "JANE", 1950, "RX-10", "", {1, 2})}, {R(100, "SMITH", "JANE", 1950, "RX-1", "", {1})}, {}, true,
         "1>100", 1},
        {"a test he brings, nothing differing", {R(1, "", "", 0, "", "", {1, 2})}, {R(100, "SMITH", "JOHN", 0, "", "", {1})},
         {}, false, "1>100", 0},
        {"the holder of another person's test is not his",
         {R(1, "", "", 0, "", "", {1}), R(2, "", "", 0, "", "")}, {R(100, "SMITH", "JOHN", 0, "", "", {1})}, {}, false,
         "1>100 2>new", 0},
        {"of two records he is identical to neither is taken unasked",
         {R(1, "SMITH", "JOHN", 0, "", "")},
         {R(100, "SMITH", "JOHN", 0, "", "", {3}), R(101, "SMITH", "JOHN", 0, "", "")}, {{1, 100}, {1, 101}}, false,
         "1>new", 2},
        {"as many alike as records alike here are paired",
         {R(1, "", "", 0, "", "LEEDS"), R(2, "", "", 0, "", "LEEDS")},
         {R(100, "", "", 0, "", "LEEDS"), R(101, "", "", 0, "", "LEEDS")}, {{1, 100}, {1, 101}, {2, 100}, {2, 101}}, false,
         "1>100 2>101", 0},
        {"of more alike than records alike here, none is taken unasked",
         {R(1, "", "", 0, "", "LEEDS"), R(2, "", "", 0, "", "LEEDS")}, {R(100, "", "", 0, "", "LEEDS")},
         {{1, 100}, {2, 100}}, false, "1>new 2>new", 2},
        {"a record identical but for the names it lacks is asked about",
         {R(1, "", "", 0, "", "LEEDS")}, {R(100, "ADAMS", "ANN", 0, "", "LEEDS")}, {{1, 100}}, false, "1>new", 1},
        {"a trait removes a possible match", {R(1, "", "", 0, "", "YORK")}, {R(100, "SMITH", "JOHN", 0, "", "LEEDS")}, {},
         false, "1>new", 0},
        {"namesakes without a date of birth stay two",
         {R(1, "SMITH", "JOHN", 0, "", "", {1}), R(2, "SMITH", "JOHN", 0, "H-1", "", {2})}, {}, {}, false, "1>new 2>new", 0},
        {"records of one person are one, and certain of the record here",
         {R(1, "SMITH", "JOHN", 1950, "", ""), R(2, "SMITH", "JOHN", 1950, "RX-1", "")},
         {R(100, "SMITH", "JOHN", 1950, "", "")}, {}, false, "1>100 2>100", 0},
        {"a chain of certain pairs whose ends differ stays apart: each asked",
         {R(1, "SMITH", "JOHN", 1950, "RX-1", ""), R(2, "SMITH", "JOHN", 1950, "", ""), R(3, "SMITH", "JOHN", 1950, "RX-2", "")},
         {R(100, "SMITH", "JOHN", 1950, "", "")}, {}, false, "1>new 2>new 3>new", 3},
        {"a conflict of first names is asked", {R(1, "SMITH", "JON", 1950, "", "")}, {R(100, "SMITH", "JOHN", 1950, "", "")},
         {}, true, "1>100", 1},
        {"other family names, the only two of the moment left: asked", {R(1, "JONES", "JO", 0, "", "")},
         {R(100, "SMITH", "SAM", 0, "", "")}, {}, true, "1>100", 1},
        {"other family names among more of the moment are no link",
         {R(1, "JONES", "JO", 0, "", "")}, {R(100, "SMITH", "SAM", 0, "", ""), R(101, "BROWN", "BO", 0, "", "")}, {}, true,
         "1>new", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMomentGroup group{c.source, c.here, c.identical};
        TMomentDecider decider(group);
        int asked = 0;
        while (const std::optional<TMomentQuestion> question = decider.Next()) {
            if (++asked > 10) break;
            decider.Answer(*question, c.yes);
        }
        const TMomentDecision decision = decider.Decision();
        QStringList placed;
        for (const TMomentDecision::TPerson& person : decision.persons)
            for (const int32_t record : person.records)
                placed << QStringLiteral("%1>%2").arg(record).arg(person.here ? QString::number(person.here) : QStringLiteral("new"));
        placed.sort();
        EXPECT_EQ(placed.join(QLatin1Char(' ')).toStdString(), c.placed);
        EXPECT_EQ(asked, c.asked);
    }
}

// A person whose certain link waits for its record, which another person
// holds more strongly, is not asked about weaker candidates meanwhile:
// JOHN SMITH born 1950 of RX-1 is certain of the one here, whom JOHN SMITH
// born 1950 of RX-2 holds by a test, as he holds an anonymised record by
// another; RX-1 may also be two weaker candidates. The first question is
// about RX-2, not about RX-1's weaker candidates.
TEST(MomentDecisionTest, ACertainLinkWaitingForItsRecordIsNotPassedOverForWeakerOnes) {
    TMomentGroup group;
    group.source << R(1, "SMITH", "JOHN", 1950, "RX-1", "") << R(2, "SMITH", "JOHN", 1950, "RX-2", "", {1, 2});
    group.here << R(100, "SMITH", "JOHN", 1950, "", "", {1}) << R(101, "", "", 1950, "", "", {2})
               << R(102, "SMITH", "JOHN", 0, "", "");
    TMomentDecider decider(group);
    const std::optional<TMomentQuestion> question = decider.Next();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->source, 2);
    EXPECT_EQ(question->candidates, (QList<int32_t>{101, 100}));
}

TEST(MomentDecisionTest, EveryOrderOfTheRecordsEndsAlike) {
    std::mt19937 random(20261216);
    int decided = 0;
    for (int w = 0; w < 300; ++w) {
        const TWorld world = MakeWorld(random);
        SCOPED_TRACE(Describe(world.group).toStdString());
        TMomentGroup group = world.group;
        std::sort(group.source.begin(), group.source.end(),
                  [](const TMomentRecord& a, const TMomentRecord& b) { return a.number < b.number; });
        const TOutcome first = Decide(group);
        ASSERT_EQ(first.faults.toStdString(), "");
        for (const bool reversed : {false, true}) {
            TMomentGroup ordered = group;
            if (reversed) std::reverse(ordered.here.begin(), ordered.here.end());
            do {
                ++decided;
                const TOutcome outcome = Decide(ordered);
                ASSERT_EQ(outcome.faults.toStdString(), "");
                ASSERT_EQ(outcome.patients, first.patients);
            } while (std::next_permutation(ordered.source.begin(), ordered.source.end(),
                                           [](const TMomentRecord& a, const TMomentRecord& b) { return a.number < b.number; }));
        }
    }
    EXPECT_GT(decided, 5000);
}

namespace {

// What the worlds compared with the plain model reached: how many asked
// something, answered "to all", and asked otherwise for the answers kept.
struct TReached {
    int asking = 0;
    int toAll = 0;
    int byKept = 0;
};

// The world decided question by question against the plain model, with
// answers kept from earlier runs and the operator answering by a policy
// keyed by the pair asked about, "to all" among its answers.
void CompareWithModel(const TWorld& world, std::mt19937& random, TReached& reached) {
    const TModelAnswer kAnswers[] = {TModelAnswer::Yes, TModelAnswer::No, TModelAnswer::YesToAll, TModelAnswer::NoToAll};
    SCOPED_TRACE(Describe(world.group).toStdString());
    TMomentAnswers kept;
    for (const TMomentRecord& s : world.group.source)
        for (const TMomentRecord& h : world.group.here)
            if (random() % 8 == 0) kept.insert({s.number, h.number}, TKeptAnswer(random() % 7));
    QStringList keptText;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        keptText << QStringLiteral("%1-%2:%3").arg(it.key().first).arg(it.key().second).arg(int(it.value()));
    keptText.sort();
    SCOPED_TRACE("kept (0 another, 1 the same, 2 asked again for the record here, 3 for the source's, 4 the same "
                 "over stronger, 5 the place of a record changed since, 6 placed by the program) " +
                 keptText.join(QLatin1Char(' ')).toStdString());
    const int mode = int(random() % 6);
    SCOPED_TRACE(mode);
    const TModelPolicy policy = [&](const TMomentRecord& s, const TMomentRecord& h, bool) {
        if (mode < 4) return kAnswers[mode];
        const size_t hash = qHash(ContentKey(s) + QLatin1Char('/') + ContentKey(h));
        return mode == 4 ? (hash % 2 ? TModelAnswer::Yes : TModelAnswer::No) : kAnswers[hash % 4];
    };
    const TModelOutcome model = DecideByModel(world.group, kept, policy);
    if (!kept.isEmpty() && DecideByModel(world.group, {}, policy).asked != model.asked) ++reached.byKept;
    QHash<int32_t, const TMomentRecord*> source, here;
    for (const TMomentRecord& r : world.group.source) source.insert(r.number, &r);
    for (const TMomentRecord& r : world.group.here) here.insert(r.number, &r);
    TMomentDecider decider(world.group, kept);
    QList<TRecordPair> asked;
    bool stood = false;
    while (const std::optional<TMomentQuestion> question = decider.Next()) {
        ASSERT_LT(asked.size(), 400);
        asked << TRecordPair{question->source, question->here};
        const TModelAnswer answer = policy(*source.value(question->source), *here.value(question->here), question->conflict);
        const bool same = answer == TModelAnswer::Yes || answer == TModelAnswer::YesToAll;
        decider.Answer(*question, same);
        if (answer == TModelAnswer::YesToAll || answer == TModelAnswer::NoToAll) {
            decider.Stand(question->conflict, same);
            stood = true;
        }
    }
    if (!asked.isEmpty()) ++reached.asking;
    if (stood) ++reached.toAll;
    ASSERT_EQ(asked, model.asked);
    const TMomentDecision decision = decider.Decision();
    QStringList ours, theirs;
    for (const TMomentDecision::TPerson& p : decision.persons)
        ours << QStringLiteral("%1>%2 %3").arg(QString::number(p.records.first())).arg(p.here).arg(p.heldElsewhere.size());
    for (const TModelOutcome::TPerson& p : model.persons)
        theirs << QStringLiteral("%1>%2 %3").arg(QString::number(p.records.first())).arg(p.here).arg(p.heldElsewhere.size());
    ours.sort();
    theirs.sort();
    ASSERT_EQ(ours, theirs);
}

// 1,500 worlds of the maker, from the seed, each compared with the plain
// model; what they reached.
TReached CompareWorlds(uint32_t seed, TWorld (*make)(std::mt19937&)) {
    std::mt19937 random(seed);
    TReached reached;
    for (int w = 0; w < 1500 && !::testing::Test::HasFatalFailure(); ++w) CompareWithModel(make(random), random, reached);
    return reached;
}

}  // namespace

// The decision, question by question, asks what the plain model asks in the
// same order and ends where it ends: small random worlds.
TEST(MomentDecisionTest, TheDecisionAsksAndEndsAsThePlainModel) {
    const TReached reached = CompareWorlds(20270101, MakeWorld);
    EXPECT_GE(reached.asking, 750);
    EXPECT_GE(reached.toAll, 200);
    EXPECT_GE(reached.byKept, 150);
}

// The same of crowds at one moment, whose records the decision compares a
// class at a time: namesakes of distinct first names or hospital numbers,
// degraded and missing names, anonymised records among named ones.
TEST(MomentDecisionTest, CrowdsAreDecidedAsThePlainModelDecidesThem) {
    const TReached reached = CompareWorlds(20261217, MakeCrowd);
    EXPECT_GE(reached.asking, 1000);
    EXPECT_GE(reached.toAll, 300);
    EXPECT_GE(reached.byKept, 200);
}
