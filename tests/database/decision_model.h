/*
 * Works out, for one group, which record here each person of the source becomes, by asking a
 * policy in the place of the operator. The source records are first joined into persons. Then
 * every pair of person and record here gets a link tier and flags. Earlier answers are applied
 * next, as agreed places, refusals or links to ask again. A loop then binds whatever is decided
 * without a question, picks the next question, applies standing Yes/No-to-all answers or calls the
 * policy, and repeats until nothing is left to ask or the policy cancels. Last, the bindings and
 * the tests each person leaves to other records are written out.
 */
#pragma once

// A plain model of the decision of a run of patients between stations: the
// rule of patient_matcher.h written out once more, without groups and
// without keeping anything from one question to the next: every person of
// the source against every record here, all of it worked out afresh before
// each question. Slow, for small worlds; the decision and the import are
// held to it.
#include "database/exchange/moment.h"
#include "database/exchange/moment_decision.h"
#include "database/exchange/patient_matcher.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <tuple>

// YesToAll and NoToAll also set a standing answer, but only for questions of the same kind (with
// or without a conflict) as the one just answered.
enum class TModelAnswer { Yes, No, YesToAll, NoToAll, Cancel };
// The operator's answer about a source record and a record here (and the
// question's kind: something known on both sides differs).
using TModelPolicy = std::function<TModelAnswer(const TMomentRecord& source, const TMomentRecord& here, bool conflict)>;

// When cancelled is set, the function returns at once, so persons stays empty and asked ends with
// the question that was cancelled.
struct TModelOutcome {
    bool cancelled = false;
    // Each person of the source (his records' numbers) with the record here
    // he is (0: a patient of his own), and the tests he leaves out (held by
    // a record here other than his).
    struct TPerson {
        QList<int32_t> records;
        // The number of the record here he is bound to, or 0 when the run leaves him unbound.
        int32_t here = 0;
        // Each test value appears once; a test counts as held elsewhere when it matches, by
        // SameMoment, a test of some record here other than his bound one.
        QList<double> heldElsewhere;
    };
    QList<TPerson> persons;
    QList<TRecordPair> asked;  // in the order asked
};

// All indices are positions in sorted lists, so the questions come in the same order whatever
// order the group lists its records in.
inline TModelOutcome DecideByModel(const TMomentGroup& group, const TMomentAnswers& earlier,
                                   const TModelPolicy& policy) {
    const QList<TMomentRecord>& S = group.source;
    // H is a copy, so sorting it leaves group.here unchanged; every j below indexes this sorted
    // copy, ordered by ContentKey and then by record number.
    QList<TMomentRecord> H = group.here;
    std::sort(H.begin(), H.end(), [](const TMomentRecord& a, const TMomentRecord& b) {
        const QString x = ContentKey(a), y = ContentKey(b);
        return x != y ? x < y : a.number < b.number;
    });
    // The same order for source indices; it sorts records within a person and orders the persons.
    const auto order = [&](int a, int b) {
        const QString x = ContentKey(S.at(a)), y = ContentKey(S.at(b));
        return x != y ? x < y : S.at(a).number < S.at(b).number;
    };
    // Persons: records joined by certain pairs, unless two of them differ.
    QList<int> root(S.size());
    // Union-find: each record starts as its own root.
    std::iota(root.begin(), root.end(), 0);
    // No path compression, so the recursion can run as deep as the number of source records.
    const std::function<int(int)> find = [&](int x) { return root[x] == x ? x : find(root[x]); };
    for (int a = 0; a < S.size(); ++a)
        for (int b = a + 1; b < S.size(); ++b)
            if (MatchPatients(S.at(a).identity, S.at(b).identity) == TPatientMatch::Same) root[find(b)] = find(a);
    QList<QList<int>> persons;
    {
        QHash<int, QList<int>> byRoot;
        for (int i = 0; i < S.size(); ++i) byRoot[find(i)] << i;
        for (QList<int> records : byRoot) {
            // If any two members are AnotherPerson, the whole set falls apart into one person per
            // record; the set is never split part way.
            bool whole = true;
            for (const int a : records)
                for (const int b : records)
                    if (a != b && AnotherPerson(S.at(a).identity, S.at(b).identity)) whole = false;
            std::sort(records.begin(), records.end(), order);
            if (whole) {
                persons << records;
            } else {
                for (const int i : records) persons << QList<int>{i};
            }
        }
        // Persons are ordered by their first record, so person indices and the order of questions
        // are fixed.
        std::sort(persons.begin(), persons.end(),
                  [&](const QList<int>& a, const QList<int>& b) { return order(a.first(), b.first()); });
    }
    const int P = int(persons.size());
    const int J = int(H.size());
    const auto upper = [](const QString& t) { return t.trimmed().toUpper(); };
    // What links them, whatever else happens.
    QList<QList<int>> tier(P, QList<int>(J, 0));
    // Each flag is set when any one of the person's records sets it.
    QList<QList<bool>> differs(P, QList<bool>(J, false)), possible = differs, conflicting = differs,
                                                          linkedAtAll = differs;
    for (int p = 0; p < P; ++p)
        for (int j = 0; j < J; ++j)
            for (const int i : persons.at(p)) {
                const TPatientIdentity& a = S.at(i).identity;
                const TPatientIdentity& b = H.at(j).identity;
                for (const double x : S.at(i).tests)
                    for (const double y : H.at(j).tests)
                        if (SameMoment(x, y)) tier[p][j] = 3;
                const TPatientMatch match = MatchPatients(a, b);
                if (match == TPatientMatch::Same) tier[p][j] = std::max(tier[p][j], 2);
                if (group.identical.contains({S.at(i).number, H.at(j).number}) &&
                    upper(a.familyName) == upper(b.familyName) && upper(a.firstName) == upper(b.firstName))
                    tier[p][j] = std::max(tier[p][j], 1);
                if (AnotherPerson(a, b)) differs[p][j] = true;
                // possible: the match is neither Different nor Conflict and the traits do not
                // contradict.
                if (match != TPatientMatch::Different && match != TPatientMatch::Conflict && !TraitsContradict(a, b))
                    possible[p][j] = true;
                if (match == TPatientMatch::Conflict && TextsAgree(a.familyName, b.familyName))
                    conflicting[p][j] = true;
                if (match == TPatientMatch::Conflict) linkedAtAll[p][j] = true;
            }
    // Strength ranks any pair with nothing differing above every differing one: tier 2 with
    // nothing differing gives 6, while tier 3 that differs gives only 3.
    const auto strength = [&](int p, int j) { return (differs[p][j] ? 0 : 4) + tier[p][j]; };
    const auto sure = [&](int p, int j) { return tier[p][j] >= 2 && !differs[p][j]; };
    // loose covers pairs with no tier that may still be asked about.
    const auto loose = [&](int p, int j) { return possible[p][j] || conflicting[p][j]; };

    // takers counts persons bound to each record; it passes 1 only through sure pairs, which
    // available lets onto a taken record.
    QList<int> bound(P, -1);
    QList<int> takers(J, 0);
    // answers holds true for same and false for refused; refusals made in this run are also kept
    // in ofThisRun.
    QHash<std::pair<int, int>, bool> answers;
    QSet<std::pair<int, int>> ofThisRun;  // refusals of this run
    QList<QList<int>> refusalsOf(P);
    QSet<int> answeredP, answeredJ;
    // Standing answers are indexed by kind: 0 for questions where something differs, 1 otherwise.
    bool standNo[2] = {false, false}, standYes[2] = {false, false};
    const auto bind = [&](int p, int j) {
        bound[p] = j;
        ++takers[j];
    };
    const auto refuse = [&](int p, int j, bool thisRun) {
        // A record enters refusalsOf only the first time the pair is answered, so repeated
        // refusals do not duplicate it.
        if (!answers.contains({p, j})) refusalsOf[p] << j;
        answers[{p, j}] = false;
        answeredP.insert(p);
        answeredJ.insert(j);
        if (thisRun) ofThisRun.insert({p, j});
    };
    // Kept "the same": taken where it holds as given (over what told
    // otherwise, where it was given so), or (asked only for
    // what changed) where a link with nothing differing ties them, and no
    // test or certain match of his with another record is stronger than
    // their link; else asked again.
    QList<std::tuple<int, int, TKeptAnswer>> keptSame;
    // Each earlier answer is keyed by source number and here number; it is mapped to the person
    // holding that source record and to the sorted index, and is skipped when either side is not
    // in this group.
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) {
        int p = -1, j = -1;
        for (int q = 0; q < P; ++q)
            for (const int i : persons.at(q))
                if (S.at(i).number == it.key().first) p = q;
        for (int k = 0; k < J; ++k)
            if (H.at(k).number == it.key().second) j = k;
        if (p < 0 || j < 0) continue;
        // Refusals carried over are not of this run, so they never make a pair live.
        if (it.value() == TKeptAnswer::Another) {
            refuse(p, j, false);
        } else {
            keptSame << std::tuple{p, j, it.value()};
        }
    }
    // Sorting by person, record and answer fixes the order, and keeps answers for the same pair
    // next to each other.
    std::sort(keptSame.begin(), keptSame.end());
    // With no tier at all the pair's own strength is -1, so any tier 2 or 3 link elsewhere
    // outweighs it.
    const auto own = [&](int p, int j) { return tier[p][j] > 0 ? strength(p, j) : -1; };
    const auto refusedFor = [&](int p, int k) { return answers.contains({p, k}) && !answers.value({p, k}); };
    // (`refused`: counting the records refused for him.)
    const auto strongerElsewhere = [&](int p, int j, bool refused) {
        for (int k = 0; k < J; ++k)
            if (k != j && tier[p][k] >= 2 && strength(p, k) > own(p, j) && (refused || !refusedFor(p, k))) return true;
        return false;
    };
    const auto sureElsewhere = [&](int p, int j) {
        for (int k = 0; k < J; ++k)
            if (k != j && sure(p, k) && !refusedFor(p, k)) return true;
        return false;
    };
    QList<QList<std::pair<int, TAskedAgain>>> again(P);
    QList<QList<int>> deferred(P);  // earlier places of a changed record, outweighed
    for (const auto& [p, j, answer] : keptSame) {
        // (Of a place the program gave him, what was refused for him does
        // not tell otherwise.)
        const bool placed = answer == TKeptAnswer::Placed || answer == TKeptAnswer::SameSourceUnsure ||
                            answer == TKeptAnswer::SameSourceChanged;
        // SameOverStronger is never outweighed; for a place the program gave, refused links do not
        // count against it, while for other answers they do.
        const bool outweighed = answer != TKeptAnswer::SameOverStronger && strongerElsewhere(p, j, !placed);
        // An answer whose source record changed holds only when the pair is sure and no other
        // unrefused sure link exists; outweighed, it is deferred; otherwise it is asked again.
        if (answer == TKeptAnswer::SameSourceChanged) {
            if (!outweighed && sure(p, j) && !sureElsewhere(p, j)) {
                answers[{p, j}] = true;
                answeredP.insert(p);
                answeredJ.insert(j);
                // Only the first accepted answer binds him; later ones are recorded as true
                // without binding.
                if (bound[p] < 0) bind(p, j);
            } else if (outweighed) {
                if (!deferred[p].contains(j)) deferred[p] << j;
            } else if (again[p].isEmpty() || again[p].last().first != j) {
                again[p] << std::pair{j, TAskedAgain::SourceChanged};
            }
            continue;
        }
        if ((answer == TKeptAnswer::Same || answer == TKeptAnswer::SameOverStronger || answer == TKeptAnswer::Placed) &&
            !outweighed) {
            answers[{p, j}] = true;
            answeredP.insert(p);
            answeredJ.insert(j);
            if (bound[p] < 0) bind(p, j);
            continue;
        }
        // Other kept answers still hold when a link of some tier with nothing differing ties the
        // pair.
        if (!outweighed && tier[p][j] > 0 && !differs[p][j]) {
            answers[{p, j}] = true;
            answeredP.insert(p);
            answeredJ.insert(j);
            if (bound[p] < 0) bind(p, j);
            continue;
        }
        if (!again[p].isEmpty() && again[p].last().first == j) continue;
        again[p] << std::pair{j, outweighed                                    ? TAskedAgain::Outweighed
                                 : answer == TKeptAnswer::SameHereChanged ? TAskedAgain::HereChanged
                                                                          : TAskedAgain::SourceUnsure};
    }
    // Returns the index into again[p] of the first entry whose record is still free (or whose
    // reason is SourceChanged, even if taken) and which has no answer yet; -1 once he is bound.
    const auto askedAgain = [&](int p) {
        if (bound[p] >= 0) return -1;
        for (int i = 0; i < again.at(p).size(); ++i) {
            const auto [j, why] = again.at(p).at(i);
            if ((takers[j] == 0 || why == TAskedAgain::SourceChanged) && !answers.contains({p, j})) return i;
        }
        return -1;
    };

    const auto refused = [&](int p, int j) { return answers.contains({p, j}) && !answers.value({p, j}); };
    const auto deferredOf = [&](int p) {
        if (bound[p] >= 0) return -1;
        for (const int j : deferred.at(p))
            if (!answers.contains({p, j})) return j;
        return -1;
    };
    // A pair is offered only with some tier, an unbound person, a free record (or a sure pair) and
    // no refusal.
    const auto available = [&](int p, int j) {
        return tier[p][j] > 0 && bound[p] < 0 && (takers[j] == 0 || sure(p, j)) && !refused(p, j);
    };
    const auto topP = [&](int p) {
        int top = -1;
        for (int j = 0; j < J; ++j)
            if (available(p, j)) top = std::max(top, strength(p, j));
        return top;
    };
    const auto topJ = [&](int j) {
        int top = -1;
        for (int p = 0; p < P; ++p)
            if (available(p, j)) top = std::max(top, strength(p, j));
        return top;
    };
    // kept: the pair is the strongest available for the person and, at the same time, for the
    // record.
    const auto kept = [&](int p, int j) {
        return available(p, j) && strength(p, j) == topP(p) && strength(p, j) == topJ(j);
    };
    const auto keptOf = [&](int p) {
        QList<int> of;
        for (int j = 0; j < J; ++j)
            if (kept(p, j)) of << j;
        return of;
    };
    const auto keptAt = [&](int j) {
        QList<int> of;
        for (int p = 0; p < P; ++p)
            if (kept(p, j)) of << p;
        return of;
    };
    // A top strength of 6 or more means an available pair with nothing differing and tier at least
    // 2.
    const auto linked = [&](int p) { return topP(p) >= 6 || !keptOf(p).isEmpty(); };
    // Loose links are offered only to persons with no real link, and only for free records that
    // nobody keeps.
    const auto looseOpen = [&](int p, int j) {
        return loose(p, j) && bound[p] < 0 && !linked(p) && takers[j] == 0 && keptAt(j).isEmpty() && !refused(p, j);
    };
    // His links to ask about, in order: (record, differs, sure).
    struct TAsk {
        int j;
        bool differs;
        bool sure;
    };
    // A linked person is asked about his kept pairs; otherwise about open loose ones, those that
    // are possible before those that only conflict, each set in record order and never marked
    // sure.
    const auto asking = [&](int p) {
        QList<TAsk> of;
        if (bound[p] >= 0) return of;
        if (linked(p)) {
            for (const int j : keptOf(p)) of << TAsk{j, differs[p][j], sure(p, j)};
            return of;
        }
        for (const bool possibleFirst : {true, false})
            for (int j = 0; j < J; ++j)
                if (looseOpen(p, j) && possible[p][j] == possibleFirst) of << TAsk{j, differs[p][j], false};
        return of;
    };
    // A pair refused in this run while both sides stay open is live; live pairs stop settleOne
    // from silently binding either side.
    const auto live = [&](int p, int j) { return ofThisRun.contains({p, j}) && bound[p] < 0 && takers[j] == 0; };
    const auto liveOfP = [&](int p) {
        for (int j = 0; j < J; ++j)
            if (live(p, j)) return true;
        return false;
    };
    const auto liveOfJ = [&](int j) {
        for (int p = 0; p < P; ++p)
            if (live(p, j)) return true;
        return false;
    };
    // Counts the other unbound persons with any tier or loose link to the record; a standing Yes
    // applies only when this is 0.
    const auto alike = [&](int p, int j) {
        int count = 0;
        for (int q = 0; q < P; ++q)
            if (q != p && bound[q] < 0 && (tier[q][j] > 0 || loose(q, j))) ++count;
        return count;
    };
    // Binds one person (or a block of alike ones) decided without a
    // question; false when none is.
    const auto settleOne = [&]() {
        for (int p = 0; p < P; ++p) {
            if (bound[p] >= 0 || askedAgain(p) >= 0) continue;
            const QList<int> of = keptOf(p);
            if (of.size() == 1) {
                const int j = of.first();
                // A single mutual best is bound when nothing differs, the record is free, neither
                // side is live, and he alone keeps the record.
                if (!differs[p][j] && takers[j] == 0 && !liveOfP(p) && !liveOfJ(j) && keptAt(j) == QList<int>{p}) {
                    bind(p, j);
                    return true;
                }
            } else if (of.size() > 1) {
                // A block binds only when every record is tier 1 with equal content, and the same
                // persons keep exactly the same records.
                bool all = true;
                for (const int j : of)
                    all = all && tier[p][j] == 1 && !differs[p][j] && takers[j] == 0 && !liveOfJ(j) &&
                          ContentKey(H.at(j)) == ContentKey(H.at(of.first()));
                const QList<int> people = keptAt(of.first());
                all = all && people.size() == of.size();
                for (const int j : of) all = all && keptAt(j) == people;
                for (const int q : people) {
                    all = all && !liveOfP(q) && askedAgain(q) < 0 && keptOf(q) == of;
                    for (const int j : of) all = all && tier[q][j] == 1 && !differs[q][j];
                }
                if (all) {
                    // people and of both run in index order, so the n-th person takes the n-th
                    // record.
                    for (qsizetype n = 0; n < people.size(); ++n) bind(people.at(n), of.at(n));
                    return true;
                }
            }
        }
        return false;
    };
    // The lone pair of a moment.
    const auto lonePair = [&]() -> std::optional<std::pair<int, int>> {
        QHash<int64_t, QList<int>> lonePersons, loneRecords;
        QList<std::pair<int, int64_t>> lone;
        for (int p = 0; p < P; ++p) {
            int64_t ms = 0;
            if (bound[p] >= 0 || answeredP.contains(p) || askedAgain(p) >= 0 || linked(p) || !asking(p).isEmpty() ||
                !MomentMilliseconds(S.at(persons.at(p).first()).identity.entered, ms))
                continue;
            lonePersons[ms] << p;
            lone << std::pair{p, ms};
        }
        for (int j = 0; j < J; ++j) {
            int64_t ms = 0;
            bool any = !keptAt(j).isEmpty();
            for (int p = 0; p < P && !any; ++p) any = looseOpen(p, j);
            if (takers[j] > 0 || answeredJ.contains(j) || any || !MomentMilliseconds(H.at(j).identity.entered, ms))
                continue;
            loneRecords[ms] << j;
        }
        for (const auto& [p, ms] : lone) {
            if (lonePersons.value(ms).size() != 1 || loneRecords.value(ms).size() != 1) continue;
            const int j = loneRecords.value(ms).first();
            bool conflict = false;
            for (const int i : persons.at(p))
                conflict = conflict || MatchPatients(S.at(i).identity, H.at(j).identity) == TPatientMatch::Conflict;
            if (conflict && !refused(p, j)) return std::pair{p, j};
        }
        return std::nullopt;
    };

    TModelOutcome outcome;
    // Each round settles everything it can, then takes the first person in order who has an entry
    // to ask again, a deferred place when nothing else places him, or a link to ask about; failing
    // that a lone pair; the loop ends when none is left.
    for (;;) {
        while (settleOne()) {
        }
        int p = -1;
        TAsk ask{};
        TAskedAgain why = TAskedAgain::No;
        for (int q = 0; q < P && p < 0; ++q) {
            if (const int i = askedAgain(q); i >= 0) {
                p = q;
                ask = TAsk{again.at(q).at(i).first, differs[q][again.at(q).at(i).first], false};
                why = again.at(q).at(i).second;
                break;
            }
            // Nothing else places him: the earlier place of his changed
            // record.
            bool gone = topP(q) < 0;
            for (int j = 0; j < J && gone; ++j)
                if (loose(q, j) && takers[j] == 0 && !refused(q, j)) gone = false;
            if (gone) {
                if (const int j = deferredOf(q); j >= 0) {
                    p = q;
                    ask = TAsk{j, differs[q][j], false};
                    why = TAskedAgain::SourceChanged;
                    break;
                }
                continue;
            }
            const QList<TAsk> of = asking(q);
            if (!of.isEmpty()) p = q, ask = of.first();
        }
        if (p < 0) {
            const auto pair = lonePair();
            if (!pair) break;
            p = pair->first;
            // A lone pair is always asked as a question where something differs.
            ask = TAsk{pair->second, true, false};
        }
        const int j = ask.j;
        const int kind = ask.differs ? 0 : 1;
        // A standing No refuses without asking, unless the pair is sure.
        if (standNo[kind] && !ask.sure) {
            refuse(p, j, true);
            continue;
        }
        const QList<TAsk> others = asking(p);
        // A new question stands alone when he has at most one link to ask about; a repeated one
        // stands alone when it is not Outweighed and every remaining link is this record.
        const bool alone = why == TAskedAgain::No ? others.size() <= 1
                                                  : why != TAskedAgain::Outweighed &&
                                                        std::all_of(others.begin(), others.end(),
                                                                    [j](const TAsk& a) { return a.j == j; });
        // A standing Yes binds without asking only when the record is free, no other person could
        // take it, he has no refusals, and the question stands alone.
        if (standYes[kind] && takers[j] == 0 && alike(p, j) == 0 && refusalsOf.at(p).isEmpty() && alone) {
            answers[{p, j}] = true;
            answeredP.insert(p);
            answeredJ.insert(j);
            bind(p, j);
            continue;
        }
        // The question shows his first record in sort order.
        const TMomentRecord& shown = S.at(persons.at(p).first());
        outcome.asked << TRecordPair{shown.number, H.at(j).number};
        const TModelAnswer answer = policy(shown, H.at(j), ask.differs);
        if (answer == TModelAnswer::Cancel) {
            outcome.cancelled = true;
            return outcome;
        }
        const bool same = answer == TModelAnswer::Yes || answer == TModelAnswer::YesToAll;
        if (same) {
            answers[{p, j}] = true;
            answeredP.insert(p);
            answeredJ.insert(j);
            bind(p, j);
        } else {
            // No and NoToAll refuse within this run, so the pair becomes live.
            refuse(p, j, true);
        }
        // The standing answer applies from the next question on; this one is already recorded.
        if (answer == TModelAnswer::YesToAll) standYes[kind] = true;
        if (answer == TModelAnswer::NoToAll) standNo[kind] = true;
    }
    for (int p = 0; p < P; ++p) {
        TModelOutcome::TPerson person;
        for (const int i : persons.at(p)) person.records << S.at(i).number;
        person.here = bound[p] >= 0 ? H.at(bound[p]).number : 0;
        for (const int i : persons.at(p))
            for (const double test : S.at(i).tests) {
                bool held = false, own = false;
                for (int j = 0; j < J; ++j)
                    for (const double t : H.at(j).tests)
                        if (SameMoment(t, test)) {
                            held = true;
                            own = own || j == bound[p];
                        }
                // A test is listed only once even if several of his records carry it.
                if (held && !own && !person.heldElsewhere.contains(test)) person.heldElsewhere << test;
            }
        outcome.persons << person;
    }
    return outcome;
}
