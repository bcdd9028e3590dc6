#include "database/exchange/moment_decision.h"

#include "database/exchange/moment.h"
#include "database/exchange/patient_matcher.h"

#include <algorithm>
#include <numeric>

namespace {

class TUnion {
public:
    explicit TUnion(qsizetype count) : FParent(count) { std::iota(FParent.begin(), FParent.end(), 0); }
    int Find(int x) {
        while (FParent[x] != x) x = FParent[x] = FParent[FParent[x]];
        return x;
    }
    void Join(int a, int b) {
        a = Find(a);
        b = Find(b);
        if (a != b) FParent[std::max(a, b)] = std::min(a, b);
    }

private:
    QList<int> FParent;
};

QString Upper(const QString& text) { return text.trimmed().toUpper(); }

// Where a record's certain matches are kept: by the shelves of both names
// with its date of birth, and with its hospital number (none without both
// names). Two records certain of each other share one of them.
QStringList CertainShelves(const TPatientIdentity& p) {
    if (!FullyNamed(p)) return {};
    const QString names = NameShelf(p.familyName) + QLatin1Char('|') + NameShelf(p.firstName);
    QStringList shelves;
    if (p.dateOfBirth.isValid()) shelves << names + QStringLiteral("|D") + p.dateOfBirth.toString(Qt::ISODate);
    if (Known(p.hospitalCode)) shelves << names + QStringLiteral("|H") + NameShelf(p.hospitalCode);
    return shelves;
}

bool Certain(const TPatientIdentity& a, const TPatientIdentity& b) { return MatchPatients(a, b) == TPatientMatch::Same; }

// The records' names the same (both empty alike).
bool NamesEqual(const TPatientIdentity& a, const TPatientIdentity& b) {
    return Upper(a.familyName) == Upper(b.familyName) && Upper(a.firstName) == Upper(b.firstName);
}

// The source's persons as lists of record indices, each sorted by content,
// the lists by their first record.
QList<QList<int>> PersonIndices(const QList<TMomentRecord>& source, const QStringList& keys) {
    const auto byContent = [&](int a, int b) {
        return keys.at(a) != keys.at(b) ? keys.at(a) < keys.at(b) : source.at(a).number < source.at(b).number;
    };
    TUnion joined(source.size());
    QHash<QString, QList<int>> shelves;
    for (int i = 0; i < source.size(); ++i)
        for (const QString& shelf : CertainShelves(source.at(i).identity)) shelves[shelf] << i;
    for (const QList<int>& shelf : std::as_const(shelves))
        for (qsizetype a = 0; a < shelf.size(); ++a)
            for (qsizetype b = a + 1; b < shelf.size(); ++b)
                if (joined.Find(shelf.at(a)) != joined.Find(shelf.at(b)) &&
                    Certain(source.at(shelf.at(a)).identity, source.at(shelf.at(b)).identity))
                    joined.Join(shelf.at(a), shelf.at(b));
    QHash<int, QList<int>> byRoot;
    for (int i = 0; i < source.size(); ++i) byRoot[joined.Find(i)] << i;
    QList<QList<int>> persons;
    for (QList<int>& records : byRoot) {
        // Joined only where every pair is certain: no chain joins two
        // records that disagree.
        bool whole = true;
        for (qsizetype a = 0; a < records.size() && whole; ++a)
            for (qsizetype b = a + 1; b < records.size() && whole; ++b)
                whole = Certain(source.at(records.at(a)).identity, source.at(records.at(b)).identity);
        if (whole) {
            std::sort(records.begin(), records.end(), byContent);
            persons << records;
        } else {
            for (const int i : records) persons << QList<int>{i};
        }
    }
    std::sort(persons.begin(), persons.end(), [&](const QList<int>& a, const QList<int>& b) {
        return byContent(a.first(), b.first());
    });
    return persons;
}

QStringList Keys(const QList<TMomentRecord>& records) {
    QStringList keys;
    keys.reserve(records.size());
    for (const TMomentRecord& record : records) keys << ContentKey(record);
    return keys;
}

// A link between a person of the source and a record here. Its tier: a
// test both hold (3), a certain match (2), a record identical to one of
// his, names included (1), else possible or a conflict (0).
struct TLink {
    int person = 0;
    int here = 0;
    int tier = 0;
    bool possible = false;
    bool conflict = false;
    bool differs = false;  // names, date of birth or hospital number known on both sides differ
};

}  // namespace

QString ContentKey(const TMomentRecord& record) {
    const TPatientIdentity& p = record.identity;
    int64_t entered = 0;
    MomentMilliseconds(p.entered, entered);
    QList<int64_t> tests;
    for (const double test : record.tests) {
        int64_t ms = 0;
        if (MomentMilliseconds(test, ms)) tests << ms;
    }
    std::sort(tests.begin(), tests.end());
    QStringList parts{Upper(p.familyName), Upper(p.firstName), p.dateOfBirth.toString(Qt::ISODate),
                      Upper(p.hospitalCode), p.traits.join(QChar(0x1e)), QString::number(entered)};
    for (const int64_t test : tests) parts << QString::number(test);
    return parts.join(QChar(0x1f));
}

QList<QList<int32_t>> SourcePersons(const QList<TMomentRecord>& source) {
    QList<QList<int32_t>> persons;
    for (const QList<int>& records : PersonIndices(source, Keys(source))) {
        QList<int32_t> numbers;
        for (const int i : records) numbers << source.at(i).number;
        persons << numbers;
    }
    return persons;
}

TMomentDecision DecideMoment(const TMomentGroup& group, const TMomentAnswers& given, const TStandingAnswer& standing) {
    const QList<TMomentRecord>& source = group.source;
    const QList<TMomentRecord>& here = group.here;
    const QStringList sourceKeys = Keys(source);
    const QStringList hereKeys = Keys(here);
    const QList<QList<int>> persons = PersonIndices(source, sourceKeys);
    const int P = int(persons.size());
    const int H = int(here.size());
    QList<int> personOf(source.size(), -1);
    for (int p = 0; p < P; ++p)
        for (const int i : persons.at(p)) personOf[i] = p;
    QHash<int32_t, int> sourceIndex;
    for (int i = 0; i < source.size(); ++i) sourceIndex.insert(source.at(i).number, i);
    QHash<int32_t, int> hereIndex;
    for (int j = 0; j < H; ++j) hereIndex.insert(here.at(j).number, j);
    const auto hereOrder = [&](int a, int b) {
        return hereKeys.at(a) != hereKeys.at(b) ? hereKeys.at(a) < hereKeys.at(b) : here.at(a).number < here.at(b).number;
    };

    // The answers by person: "same" where any of his records was answered so.
    QHash<std::pair<int, int>, bool> answered;
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        const int i = sourceIndex.value(it.key().first, -1);
        const int j = hereIndex.value(it.key().second, -1);
        if (i < 0 || j < 0) continue;
        bool& answer = answered[{personOf.at(i), j}];
        answer = answer || it.value();
    }

    // What does not change with the answers: the tests both sides hold, the
    // certain matches and the identical records, by person.
    QHash<int64_t, QList<int>> holders;
    for (int j = 0; j < H; ++j)
        for (const double test : here.at(j).tests) {
            int64_t ms = 0;
            if (MomentMilliseconds(test, ms)) holders[ms] << j;
        }
    const auto holdersOf = [&](double test) {
        QList<int> of;
        for (const int64_t ms : MillisecondsAround(test))
            for (const int j : holders.value(ms))
                if (!of.contains(j)) of << j;
        return of;
    };
    QHash<QString, QList<int>> hereShelves;
    for (int j = 0; j < H; ++j)
        for (const QString& shelf : CertainShelves(here.at(j).identity)) hereShelves[shelf] << j;
    QList<QHash<int, int>> decisive(P);  // person -> here -> tier
    const auto raise = [&](int p, int j, int tier) {
        int& at = decisive[p][j];
        at = std::max(at, tier);
    };
    for (int p = 0; p < P; ++p)
        for (const int i : persons.at(p)) {
            for (const double test : source.at(i).tests)
                for (const int j : holdersOf(test)) raise(p, j, 3);
            for (const QString& shelf : CertainShelves(source.at(i).identity))
                for (const int j : hereShelves.value(shelf))
                    if (Certain(source.at(i).identity, here.at(j).identity)) raise(p, j, 2);
        }
    for (const TRecordPair& pair : group.identical) {
        const int i = sourceIndex.value(pair.first, -1);
        const int j = hereIndex.value(pair.second, -1);
        if (i >= 0 && j >= 0 && NamesEqual(source.at(i).identity, here.at(j).identity)) raise(personOf.at(i), j, 1);
    }
    // Whether any of his records shows the record here to be another person.
    const auto differs = [&](int p, int j) {
        return std::any_of(persons.at(p).begin(), persons.at(p).end(),
                           [&](int i) { return AnotherPerson(source.at(i).identity, here.at(j).identity); });
    };

    TMomentDecision decision;
    for (;;) {
        QList<int> boundHere(P, -1);
        QList<int> boundBy(H, -1);
        const auto bind = [&](int p, int j) {
            boundHere[p] = j;
            boundBy[j] = p;
        };
        // The answers "same" first, in the order of the persons.
        QList<std::pair<int, int>> same;
        for (auto it = answered.cbegin(); it != answered.cend(); ++it)
            if (it.value()) same << it.key();
        std::sort(same.begin(), same.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : hereOrder(a.second, b.second);
        });
        for (const auto& [p, j] : same)
            if (boundHere.at(p) < 0 && boundBy.at(j) < 0) bind(p, j);
        const auto refused = [&](int p, int j) {
            const auto it = answered.constFind({p, j});
            return it != answered.cend() && !it.value();
        };

        // The decisive links left, each yielding to a stronger one either
        // side has elsewhere.
        QList<TLink> links;
        QList<int> topPerson(P, 0);
        QList<int> topHere(H, 0);
        for (int p = 0; p < P; ++p) {
            if (boundHere.at(p) >= 0) continue;
            for (auto it = decisive.at(p).cbegin(); it != decisive.at(p).cend(); ++it) {
                const int j = it.key();
                if (boundBy.at(j) >= 0 || refused(p, j)) continue;
                topPerson[p] = std::max(topPerson.at(p), it.value());
                topHere[j] = std::max(topHere.at(j), it.value());
            }
        }
        for (int p = 0; p < P; ++p) {
            if (boundHere.at(p) >= 0) continue;
            for (auto it = decisive.at(p).cbegin(); it != decisive.at(p).cend(); ++it) {
                const int j = it.key();
                if (boundBy.at(j) >= 0 || refused(p, j)) continue;
                if (it.value() == topPerson.at(p) && it.value() == topHere.at(j))
                    links << TLink{p, j, it.value(), false, false, differs(p, j)};
            }
        }
        QList<bool> personLinked(P, false);
        QList<bool> hereLinked(H, false);
        for (const TLink& link : std::as_const(links)) {
            personLinked[link.person] = true;
            hereLinked[link.here] = true;
        }
        // Between those left without one: possible matches and conflicts,
        // looked for only among records whose family names may agree.
        QHash<QString, QList<int>> byName;
        QList<int> open;
        for (int j = 0; j < H; ++j)
            if (boundBy.at(j) < 0 && !hereLinked.at(j)) {
                open << j;
                byName[NameShelf(here.at(j).identity.familyName)] << j;
            }
        for (int p = 0; p < P && !open.isEmpty(); ++p) {
            if (boundHere.at(p) >= 0 || personLinked.at(p)) continue;
            QHash<int, TLink> of;
            for (const int i : persons.at(p)) {
                const TPatientIdentity& in = source.at(i).identity;
                const QString shelf = NameShelf(in.familyName);
                QList<int> near;
                if (shelf == kAnyName || shelf == kLooseName) {
                    near = open;
                } else {
                    near = byName.value(shelf) + byName.value(kAnyName) + byName.value(kLooseName);
                }
                for (const int j : std::as_const(near)) {
                    if (refused(p, j)) continue;
                    const TPatientIdentity& there = here.at(j).identity;
                    const TPatientMatch match = MatchPatients(in, there);
                    const bool possible = match != TPatientMatch::Different && match != TPatientMatch::Conflict &&
                                          !TraitsContradict(in, there);
                    const bool conflict = match == TPatientMatch::Conflict && TextsAgree(in.familyName, there.familyName);
                    if (!possible && !conflict) continue;
                    TLink& link = of[j];
                    link.person = p;
                    link.here = j;
                    link.possible = link.possible || possible;
                    link.conflict = link.conflict || conflict;
                }
            }
            for (TLink& link : of) {
                link.differs = differs(p, link.here);
                links << link;
            }
        }

        // The only person of the group left without a link, and the only
        // record here left without one, entered at the same moment under
        // other names or date of birth: a conflict (a record corrected, or
        // another person), put to the owner.
        {
            QList<bool> linkedPerson(P, false);
            QList<bool> linkedHere(H, false);
            for (const TLink& link : std::as_const(links)) {
                linkedPerson[link.person] = true;
                linkedHere[link.here] = true;
            }
            for (auto it = answered.cbegin(); it != answered.cend(); ++it) {
                linkedPerson[it.key().first] = true;
                linkedHere[it.key().second] = true;
            }
            QList<int> lonePersons;
            QList<int> loneHere;
            for (int p = 0; p < P; ++p)
                if (boundHere.at(p) < 0 && !linkedPerson.at(p)) lonePersons << p;
            for (int j = 0; j < H; ++j)
                if (boundBy.at(j) < 0 && !linkedHere.at(j)) loneHere << j;
            if (lonePersons.size() == 1 && loneHere.size() == 1) {
                const int p = lonePersons.first();
                const int j = loneHere.first();
                if (std::any_of(persons.at(p).begin(), persons.at(p).end(), [&](int i) {
                        return MatchPatients(source.at(i).identity, here.at(j).identity) == TPatientMatch::Conflict;
                    }))
                    links << TLink{p, j, 0, false, true, true};
            }
        }
        // The parts the links make, each decided on its own; a pair
        // answered "another" keeps its part together (what was put to the
        // owner is put to him to the end), and is never asked again.
        const qsizetype asking = links.size();
        for (auto it = answered.cbegin(); it != answered.cend(); ++it)
            if (!it.value() && boundHere.at(it.key().first) < 0 && boundBy.at(it.key().second) < 0)
                links << TLink{it.key().first, it.key().second, -1, false, false, false};
        TUnion parts(P + H);
        for (const TLink& link : std::as_const(links)) parts.Join(link.person, P + link.here);
        QHash<int, QList<int>> linksOf;  // by part
        for (int k = 0; k < links.size(); ++k) linksOf[parts.Find(links.at(k).person)] << k;
        QList<int> roots = linksOf.keys();
        std::sort(roots.begin(), roots.end());  // a part's root is its first person
        bool changed = false;
        std::optional<TMomentQuestion> question;
        for (const int root : std::as_const(roots)) {
            const QList<int>& part = linksOf.value(root);
            QList<int> people;
            QList<int> records;
            for (const int k : part) {
                if (!people.contains(links.at(k).person)) people << links.at(k).person;
                if (!records.contains(links.at(k).here)) records << links.at(k).here;
            }
            std::sort(people.begin(), people.end());
            std::sort(records.begin(), records.end(), [&](int a, int b) { return here.at(a).number < here.at(b).number; });
            const bool refusals = std::any_of(part.begin(), part.end(), [&](int k) { return k >= asking; });
            // One person and one record, each the other's only link, told by
            // a test, a certain match or the same record come again, and
            // nothing differing.
            if (part.size() == 1 && !refusals) {
                const TLink& link = links.at(part.first());
                if (link.tier > 0 && !link.differs) {
                    bind(link.person, link.here);
                    continue;
                }
            }
            // As many persons as records here, each identical to each, the
            // records here alike in everything: paired as they are ordered,
            // the same result whichever way.
            const bool alike =
                !refusals && people.size() == records.size() && part.size() == people.size() * records.size() &&
                std::all_of(part.begin(), part.end(), [&](int k) { return links.at(k).tier == 1 && !links.at(k).differs; }) &&
                std::all_of(records.begin(), records.end(),
                            [&](int j) { return hereKeys.at(j) == hereKeys.at(records.first()); });
            if (alike) {
                for (qsizetype n = 0; n < people.size(); ++n) bind(people.at(n), records.at(n));
                continue;
            }
            // Else the first person of the part with a link left is asked
            // about, his strongest links first; one whose links were all
            // answered "another" is a patient of his own.
            int p = -1;
            for (const int person : std::as_const(people))
                if (p < 0 && std::any_of(part.begin(), part.end(),
                                         [&](int k) { return k < asking && links.at(k).person == person; }))
                    p = person;
            if (p < 0) continue;
            QList<const TLink*> his;
            for (const int k : part)
                if (k < asking && links.at(k).person == p) his << &links.at(k);
            std::sort(his.begin(), his.end(), [&](const TLink* a, const TLink* b) {
                if (a->tier != b->tier) return a->tier > b->tier;
                if (a->possible != b->possible) return a->possible;
                return hereOrder(a->here, b->here);
            });
            TMomentQuestion asked;
            asked.person = p;
            asked.source = source.at(persons.at(p).first()).number;
            asked.here = here.at(his.first()->here).number;
            for (const TLink* link : std::as_const(his)) asked.candidates << here.at(link->here).number;
            for (int j = 0; j < H; ++j)
                if (refused(p, j)) asked.refused.insert(here.at(j).number);
            asked.conflict = his.first()->differs;
            asked.alike = int(people.size()) - 1;
            const std::optional<bool> standingAnswer = standing ? standing(asked) : std::nullopt;
            if (standingAnswer) {
                answered.insert({p, his.first()->here}, *standingAnswer);
                changed = true;
            } else if (!question) {
                question = asked;
            }
        }
        if (changed) continue;

        for (int p = 0; p < P; ++p) {
            TMomentDecision::TPerson person;
            for (const int i : persons.at(p)) person.records << source.at(i).number;
            const int own = boundHere.at(p);
            if (own >= 0) person.here = here.at(own).number;
            for (const int i : persons.at(p))
                for (const double test : source.at(i).tests) {
                    const QList<int> held = holdersOf(test);
                    if (!held.isEmpty() && !held.contains(own) && !person.heldElsewhere.contains(test))
                        person.heldElsewhere << test;
                }
            decision.persons << person;
        }
        decision.question = question;
        return decision;
    }
}
