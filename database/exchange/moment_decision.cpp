#include "database/exchange/moment_decision.h"

#include "database/exchange/identity_classes.h"
#include "database/exchange/moment.h"
#include "database/exchange/patient_matcher.h"

#include <QCryptographicHash>

#include <algorithm>
#include <numeric>
#include <tuple>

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

// Where a record's certain matches are kept: by the keys of both names with
// its date of birth, and with its hospital number (none without both
// names). Two records certain of each other share one of them.
QStringList CertainShelves(const TPatientIdentity& p) {
    if (!FullyNamed(p)) return {};
    QStringList shelves;
    for (const QString& family : NameKeys(p.familyName)) {
        for (const QString& first : NameKeys(p.firstName)) {
            const QString names = family + QLatin1Char('|') + first;
            if (p.dateOfBirth.isValid()) shelves << names + QStringLiteral("|D") + p.dateOfBirth.toString(Qt::ISODate);
            if (Known(p.hospitalCode))
                for (const QString& code : NameKeys(p.hospitalCode)) shelves << names + QStringLiteral("|H") + code;
        }
    }
    return shelves;
}

bool Certain(const TPatientIdentity& a, const TPatientIdentity& b) {
    return MatchPatients(a, b) == TPatientMatch::Same;
}

// Who the record is as far as the matcher reads it, exactly: records of
// one such text are alike to every rule, and compared once.
QString MatchText(const TPatientIdentity& p, bool traits) {
    int64_t entered = 0;
    MomentMilliseconds(p.entered, entered);
    QString text = QString::number(entered) + QChar(0x1f) + p.familyName + QChar(0x1f) + p.firstName + QChar(0x1f) +
                   p.dateOfBirth.toString(Qt::ISODate) + QChar(0x1f) + p.hospitalCode;
    if (traits) text += QChar(0x1f) + p.traits.join(QChar(0x1e));
    return text;
}

QStringList Keys(const QList<TMomentRecord>& records) {
    QStringList keys;
    keys.reserve(records.size());
    for (const TMomentRecord& record : records) keys << ContentKey(record);
    return keys;
}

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
    QStringList parts{NameForm(p.familyName),   NameForm(p.firstName),      p.dateOfBirth.toString(Qt::ISODate),
                      NameForm(p.hospitalCode), p.traits.join(QChar(0x1e)), QString::number(entered)};
    for (const int64_t test : tests) parts << QString::number(test);
    return parts.join(QChar(0x1f));
}

QList<QList<int>> SourcePersons(const QList<TMomentRecord>& source, bool inOrder, const std::function<bool()>& stopping) {
    const int S = int(source.size());
    // Asked every so many records.
    const auto stopped = [&](qsizetype step) { return stopping && step % 256 == 0 && stopping(); };
    // Who each record is, by content: read only for the records that are
    // ordered.
    QList<QString> keys(S);
    const auto keyOf = [&](int i) -> const QString& {
        if (keys.at(i).isNull()) keys[i] = ContentKey(source.at(i));
        return keys.at(i);
    };
    const auto byContent = [&](int a, int b) {
        const QString& x = keyOf(a);
        const QString& y = keyOf(b);
        return x != y ? x < y : source.at(a).number < source.at(b).number;
    };
    // Records joined by certain pairs, unless two of them differ (names,
    // date of birth, hospital number or moment known on both): then each is
    // a person of his own.
    TUnion joined(S);
    {
        QHash<QString, QList<int>> shelves;
        for (int i = 0; i < S; ++i) {
            if (stopped(i)) return {};
            for (const QString& shelf : CertainShelves(source.at(i).identity)) shelves[shelf] << i;
        }
        // (Records entered at moments known to differ are never certain of
        // each other: told apart before their names are compared, which a
        // whole source's namesakes of many moments would make long.)
        const auto join = [&](int a, int b) {
            const TPatientIdentity& x = source.at(a).identity;
            const TPatientIdentity& y = source.at(b).identity;
            if (x.entered != 0 && y.entered != 0 && !SameMoment(x.entered, y.entered)) return;
            if (joined.Find(a) != joined.Find(b) && Certain(x, y)) joined.Join(a, b);
        };
        qsizetype step = 0;
        for (const QList<int>& shelf : std::as_const(shelves)) {
            if (stopped(++step)) return {};
            if (shelf.size() < 2) continue;
            // The records alike to every rule are one; of the others, known
            // hospital numbers that share no key differ: only those of a
            // key, or without one, may be certain of each other.
            QHash<QString, QList<int>> alike;
            for (const int i : shelf) alike[MatchText(source.at(i).identity, false)] << i;
            QHash<QString, QList<int>> byCode;
            for (const QList<int>& of : std::as_const(alike)) {
                for (const int i : of) joined.Join(of.first(), i);
                for (const QString& key : KnownNameKeys(source.at(of.first()).identity.hospitalCode))
                    byCode[key] << of.first();
            }
            const QList<int> uncoded = byCode.take(QString());
            for (qsizetype a = 0; a < uncoded.size(); ++a) {
                for (qsizetype b = a + 1; b < uncoded.size(); ++b) join(uncoded.at(a), uncoded.at(b));
                for (const QList<int>& coded : std::as_const(byCode))
                    for (const int b : coded) join(uncoded.at(a), b);
            }
            for (const QList<int>& coded : std::as_const(byCode))
                for (qsizetype a = 0; a < coded.size(); ++a)
                    for (qsizetype b = a + 1; b < coded.size(); ++b) join(coded.at(a), coded.at(b));
        }
    }
    QList<int> roots(S);
    QList<int> sizes(S, 0);
    for (int i = 0; i < S; ++i) ++sizes[roots[i] = joined.Find(i)];
    QList<QList<int>> persons;
    QHash<int, QList<int>> byRoot;  // of the records joined with others
    for (int i = 0; i < S; ++i) {
        if (sizes.at(roots.at(i)) == 1) {
            persons << QList<int>{i};
        } else {
            byRoot[roots.at(i)] << i;
        }
    }
    for (QList<int>& records : byRoot) {
        QHash<QString, int> distinct;
        for (const int i : records) distinct.insert(MatchText(source.at(i).identity, false), i);
        const QList<int> reps = distinct.values();
        bool whole = true;
        for (qsizetype a = 0; a < reps.size() && whole; ++a)
            for (qsizetype b = a + 1; b < reps.size() && whole; ++b)
                whole = !AnotherPerson(source.at(reps.at(a)).identity, source.at(reps.at(b)).identity);
        std::sort(records.begin(), records.end(), byContent);
        if (whole) {
            persons << records;
        } else {
            for (const int i : records) persons << QList<int>{i};
        }
    }
    if (inOrder)
        std::sort(persons.begin(), persons.end(),
                  [&](const QList<int>& a, const QList<int>& b) { return byContent(a.first(), b.first()); });
    return persons;
}

TMomentDecider::~TMomentDecider() = default;

// ---- the links, built once -----------------------------------------------------------------------

bool TMomentDecider::Stopping() {
    if (!FStopped && FStop && ++FSteps % 256 == 0) FStopped = FStop();
    return FStopped;
}

TMomentDecider::TMomentDecider(const TMomentGroup& group, const TMomentAnswers& kept, std::function<bool()> stop,
                               const QHash<TRecordPair, QString>& shown)
    : FStop(std::move(stop)), FSource(group.source) {
    // The records here in the order of their contents.
    {
        const QStringList keys = Keys(group.here);
        QList<int> order(group.here.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return keys.at(a) != keys.at(b) ? keys.at(a) < keys.at(b)
                                            : group.here.at(a).number < group.here.at(b).number;
        });
        for (const int i : order) {
            FHereOfNumber.insert(group.here.at(i).number, int(FHere.size()));
            FHere << group.here.at(i);
            FHereKeys << keys.at(i);
        }
    }
    const int S = int(FSource.size());
    const int H = int(FHere.size());
    FPersons = SourcePersons(FSource, true);
    const int P = int(FPersons.size());
    for (int p = 0; p < P; ++p)
        for (const int i : FPersons.at(p)) FPersonOfNumber.insert(FSource.at(i).number, p);

    // The records here by what the rules read of them.
    for (int j = 0; j < H; ++j)
        for (const double test : FHere.at(j).tests) {
            int64_t ms = 0;
            if (MomentMilliseconds(test, ms)) FHolders[ms] << j;
        }
    // The pairs the same record come again: listed, or asked for of one
    // record (every record here it is) or of one pair.
    QSet<std::pair<int, int>> listed;
    QHash<int, QList<int>> listedOf;  // source record -> records here
    if (!group.identicalOf) {
        QHash<int32_t, int> sourceIndex;
        for (int i = 0; i < S; ++i) sourceIndex.insert(FSource.at(i).number, i);
        for (const TRecordPair& pair : group.identical) {
            const int i = sourceIndex.value(pair.first, -1);
            const int j = FHereOfNumber.value(pair.second, -1);
            if (i >= 0 && j >= 0) {
                listedOf[i] << j;
                listed.insert({i, j});
            }
        }
    }
    const auto identicalOf = [&](int i) {
        if (!group.identicalOf) return listedOf.value(i);
        QList<int> of;
        for (const int32_t here : group.identicalOf(FSource.at(i).number))
            if (const int j = FHereOfNumber.value(here, -1); j >= 0) of << j;
        return of;
    };
    const auto identicalTo = [&](int i, int j) {
        return group.identicalOf ? group.identicalTo(FSource.at(i).number, FHere.at(j).number)
                                 : listed.contains({i, j});
    };
    QList<const TPatientIdentity*> sourceIds, hereIds;
    for (const TMomentRecord& r : std::as_const(FSource)) sourceIds << &r.identity;
    for (const TMomentRecord& r : std::as_const(FHere)) hereIds << &r.identity;
    FClasses = std::make_unique<TIdentityClasses>(sourceIds, hereIds);
    TIdentityClasses& classes = *FClasses;
    FLooseOfClass.resize(classes.SourceClassCount());
    FSingleUnbound.fill(0, classes.SourceClassCount());
    FSeveralOfClass.resize(classes.SourceClassCount());
    for (int p = 0; p < P; ++p) {
        const QList<int>& records = FPersons.at(p);
        if (records.size() == 1) {
            ++FSingleUnbound[classes.SourceClassOf(records.first())];
            continue;
        }
        for (const int i : records) {
            QList<int>& persons = FSeveralOfClass[classes.SourceClassOf(i)];
            if (persons.isEmpty() || persons.last() != p) persons << p;
        }
    }
    // The records here each source class is certain of.
    QList<std::optional<QList<int>>> certainOfClass(classes.SourceClassCount());
    const auto certainOf = [&](int k) -> const QList<int>& {
        std::optional<QList<int>>& certain = certainOfClass[k];
        if (!certain) {
            certain.emplace();
            classes.Certain(k, [&](int c) { *certain += classes.HereMembers(c); });
        }
        return *certain;
    };

    // The answers of earlier runs about the group's pairs: "another", and
    // the records here each person was answered or placed "the same" with.
    QList<std::pair<int, int>> another;
    QList<std::tuple<int, int, TKeptAnswer, int32_t>> same;
    QList<QList<int>> answeredSame(P);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const int p = FPersonOfNumber.value(it.key().first, -1);
        const int j = FHereOfNumber.value(it.key().second, -1);
        if (p < 0 || j < 0) continue;
        if (it.value() == TKeptAnswer::Another) {
            another << std::pair{p, j};
            continue;
        }
        same << std::tuple{p, j, it.value(), it.key().first};
        if (!answeredSame.at(p).contains(j)) answeredSame[p] << j;
    }
    std::sort(same.begin(), same.end());

    // The decisive links: a test both hold, a certain match, the same
    // record come again. Possible matches and conflicts are looked for only
    // for a person left without a decisive link (Loose), so that records of
    // one moment that lack what tells them apart are not each compared
    // with every record here. Of a person an answer of an earlier run
    // places (below), only the links that answer is weighed by are built:
    // once placed, his other links decide nothing, and records alike to
    // many (the same file again) are not each linked with all of them.
    FDecisive.resize(P);
    FDecisiveAt.resize(H);
    FLoose.resize(P);
    FLooseBuilt.fill(false, P);
    // His links, with the same record come again only with the records
    // here of his answers where not `all`.
    const auto link = [&](int p, bool all) {
        QHash<int, int> tiers;
        for (const int i : FPersons.at(p)) {
            const TMomentRecord& r = FSource.at(i);
            for (const double test : r.tests)
                for (const int64_t ms : MillisecondsAround(test))
                    for (const int j : FHolders.value(ms)) tiers[j] = 3;
            for (const int j : certainOf(classes.SourceClassOf(i))) tiers[j] = std::max(tiers.value(j), 2);
            QList<int> twins;
            if (all) {
                twins = identicalOf(i);
            } else {
                for (const int j : answeredSame.at(p))
                    if (identicalTo(i, j)) twins << j;
            }
            for (const int j : std::as_const(twins))
                if (PlainNames(r.identity) == PlainNames(FHere.at(j).identity)) tiers[j] = std::max(tiers.value(j), 1);
        }
        QList<TDecisive>& links = FDecisive[p];
        links.clear();
        for (auto it = tiers.cbegin(); it != tiers.cend(); ++it) {
            TDecisive link;
            link.other = it.key();
            link.tier = it.value();
            link.differs = DiffersByClass(p, link.other);
            link.strength = (link.differs ? 0 : 4) + link.tier;
            link.sure = link.tier >= 2 && !link.differs;
            links << link;
        }
        std::sort(links.begin(), links.end(), [](const TDecisive& a, const TDecisive& b) {
            return a.strength != b.strength ? a.strength > b.strength : a.other < b.other;
        });
    };
    for (int p = 0; p < P; ++p) {
        if (Stopping()) break;
        link(p, answeredSame.at(p).isEmpty());
    }

    FDecisiveFrom.fill(0, P);
    FDecisiveAtFrom.fill(0, H);
    FLooseFrom.fill(0, P);
    FBound.fill(-1, P);
    FTakers.fill(0, H);
    FRefusedOwn.resize(P);
    FRefusalsOf.resize(P);
    FRefusedOwnAt.resize(H);
    FLiveRefusals.fill(0, P);
    FLiveRefusalsAt.fill(0, H);
    for (int p = 0; p < P; ++p) {
        FOpen.insert(p);
        FDirty.insert(p);
    }
    FAskAgain.resize(P);
    FDeferred.resize(P);

    // "Another" of an earlier run, wherever it falls.
    for (const auto& [p, j] : std::as_const(another)) Refuse(p, j, false);

    // "The same" of an earlier run: taken where it holds as it was given
    // and nothing stronger tells otherwise, else asked again. What decides
    // it is his links of a test or a certain match and his link to that
    // record alone.
    enum class TVerdict { Accept, AskAgain, Defer };
    const auto verdict = [&](int p, int j, TKeptAnswer answer, int32_t record, TAskedAgain& why) {
        if (answer == TKeptAnswer::SameOverStronger) {
            // Held over what the operator was shown, and only over that.
            const auto seen = shown.constFind({record, FHere.at(j).number});
            if (seen == shown.cend() || *seen == Outweighing(p, FHere.at(j).number)) return TVerdict::Accept;
            why = TAskedAgain::OutweighedFurther;
            return TVerdict::AskAgain;
        }
        // (Of a place the program gave him, what was refused for him does
        // not tell otherwise.)
        const bool placed = answer == TKeptAnswer::Placed || answer == TKeptAnswer::SameSourceUnsure ||
                            answer == TKeptAnswer::SameSourceChanged;
        const bool outweighed = StrongerElsewhere(p, j, !placed);
        const TDecisive* link = LinkTo(p, j);
        if (answer == TKeptAnswer::SameSourceChanged) {
            // The place of his record before it changed: taken where a test
            // both hold or a certain match ties them, nothing differing,
            // and him alone; put off where something stronger tells
            // otherwise; else asked first.
            if (!outweighed && link && link->sure && !SureElsewhere(p, j)) return TVerdict::Accept;
            if (outweighed) return TVerdict::Defer;
            why = TAskedAgain::SourceChanged;
            return TVerdict::AskAgain;
        }
        if ((answer == TKeptAnswer::Same || answer == TKeptAnswer::Placed) && !outweighed) return TVerdict::Accept;
        // Asked again only for what changed, where what the two hold links
        // them (nothing differing) as surely as a question would: taken.
        if (!outweighed && link && !link->differs) return TVerdict::Accept;
        why = outweighed                                    ? TAskedAgain::Outweighed
              : answer == TKeptAnswer::SameHereChanged ? TAskedAgain::HereChanged
                                                       : TAskedAgain::SourceUnsure;
        return TVerdict::AskAgain;
    };
    // A person no answer places has every link.
    {
        QList<bool> placed(P, false);
        for (const auto& [p, j, answer, record] : std::as_const(same)) {
            TAskedAgain why = TAskedAgain::No;
            if (verdict(p, j, answer, record, why) == TVerdict::Accept) placed[p] = true;
        }
        for (int p = 0; p < P; ++p) {
            if (Stopping()) break;
            if (!answeredSame.at(p).isEmpty() && !placed.at(p)) link(p, true);
        }
    }
    for (int p = 0; p < P; ++p)
        for (const TDecisive& link : std::as_const(FDecisive.at(p))) {
            TDecisive at = link;
            at.other = p;
            FDecisiveAt[link.other] << at;
        }
    for (QList<TDecisive>& at : FDecisiveAt)
        std::sort(at.begin(), at.end(), [](const TDecisive& a, const TDecisive& b) {
            return a.strength != b.strength ? a.strength > b.strength : a.other < b.other;
        });

    for (const auto& [p, j, answer, record] : std::as_const(same)) {
        TAskedAgain why = TAskedAgain::No;
        switch (verdict(p, j, answer, record, why)) {
            case TVerdict::Accept: Accept(p, j); break;
            case TVerdict::Defer:
                if (!FDeferred.at(p).contains(j)) FDeferred[p] << j;
                break;
            case TVerdict::AskAgain:
                if (FAskAgain.at(p).isEmpty() || FAskAgain.at(p).last().first != j) {
                    FAskAgain[p] << std::pair{j, why};
                    FAskAgainAt[j] << p;
                }
                break;
        }
    }
}

bool TMomentDecider::Differs(int p, int j) const {
    for (const int i : FPersons.at(p))
        if (AnotherPerson(FSource.at(i).identity, FHere.at(j).identity)) return true;
    return false;
}

bool TMomentDecider::DiffersByClass(int p, int j) const {
    for (const int i : FPersons.at(p))
        if (FClasses->Between(FClasses->SourceClassOf(i), FClasses->HereClassOf(j)) & kDiffers) return true;
    return false;
}

const QList<uint32_t>& TMomentDecider::LooseOfClass(int k) {
    TClassLinks& links = FLooseOfClass[k];
    if (!links.built) {
        links.built = true;
        QList<std::pair<int, uint8_t>> linked;
        qsizetype count = 0;
        FClasses->Linked(k, [&](int c, uint8_t flags) {
            if (!(flags & (kPossible | kConflict))) return;
            linked.append({c, flags});
            count += FClasses->HereMembers(c).size();
        });
        links.loose.reserve(count);
        for (const auto& [c, flags] : std::as_const(linked)) {
            const uint32_t loose = flags & (kPossible | kConflict | kDiffers);
            for (const int j : FClasses->HereMembers(c))
                links.loose << ((loose & kPossible ? 0u : 1u) << 31 | uint32_t(j) << 3 | loose);
        }
        std::sort(links.loose.begin(), links.loose.end());
    }
    return links.loose;
}

const QList<uint32_t>& TMomentDecider::Loose(int p) {
    if (FLooseBuilt.at(p)) return FLoose.at(p);
    FLooseBuilt[p] = true;
    // Possible matches and conflicts, those of a person of one record
    // shared with every other of his class.
    const QList<int>& records = FPersons.at(p);
    if (records.size() == 1) {
        FLoose[p] = LooseOfClass(FClasses->SourceClassOf(records.first()));
        return FLoose.at(p);
    }
    QHash<int, uint32_t> flags;
    for (const int i : records)
        for (const uint32_t link : LooseOfClass(FClasses->SourceClassOf(i)))
            flags[Here(link)] |= link & (kPossible | kConflict);
    QList<uint32_t>& loose = FLoose[p];
    loose.reserve(flags.size());
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        uint32_t of = it.value();
        if (DiffersByClass(p, it.key())) of |= kDiffers;
        loose << ((of & kPossible ? 0u : 1u) << 31 | uint32_t(it.key()) << 3 | of);
    }
    std::sort(loose.begin(), loose.end());
    return loose;
}

const TMomentDecider::TDecisive* TMomentDecider::LinkTo(int p, int j) const {
    for (const TDecisive& link : FDecisive.at(p))
        if (link.other == j) return &link;
    return nullptr;
}

QString TMomentDecider::Outweighing(int person, int32_t here) const {
    const int j = FHereOfNumber.value(here, -1);
    if (person < 0 || person >= FPersons.size() || j < 0) return QString();
    const TDecisive* link = LinkTo(person, j);
    const int own = link ? link->strength : -1;
    QStringList parts;
    for (const TDecisive& other : FDecisive.at(person)) {
        if (other.other == j || other.tier < 2 || other.strength <= own) continue;
        QString part = QString::number(FHere.at(other.other).number) + QLatin1Char(':') + QString::number(other.strength);
        // The tests he and that record both hold.
        QList<int64_t> both;
        for (const int i : FPersons.at(person))
            for (const double test : FSource.at(i).tests) {
                int64_t ms = 0;
                if (!MomentMilliseconds(test, ms)) continue;
                for (const int64_t around : MillisecondsAround(test))
                    if (FHolders.value(around).contains(other.other)) {
                        both << ms;
                        break;
                    }
            }
        std::sort(both.begin(), both.end());
        both.erase(std::unique(both.begin(), both.end()), both.end());
        for (const int64_t ms : std::as_const(both)) part += QLatin1Char(',') + QString::number(ms);
        parts << part;
    }
    if (parts.isEmpty()) return QString();
    parts.sort();
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QLatin1Char(';')).toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool TMomentDecider::StrongerElsewhere(int p, int j, bool refused) const {
    const TDecisive* link = LinkTo(p, j);
    const int own = link ? link->strength : -1;
    return std::any_of(FDecisive.at(p).begin(), FDecisive.at(p).end(), [&](const TDecisive& link) {
        return link.other != j && link.tier >= 2 && link.strength > own && (refused || !Refused(p, link.other));
    });
}

bool TMomentDecider::SureElsewhere(int p, int j) const {
    return std::any_of(FDecisive.at(p).begin(), FDecisive.at(p).end(), [&](const TDecisive& link) {
        return link.other != j && link.tier >= 2 && link.sure && !Refused(p, link.other);
    });
}

int TMomentDecider::AskedAgain(int p) const {
    if (FBound.at(p) >= 0) return -1;
    const QList<std::pair<int, TAskedAgain>>& again = FAskAgain.at(p);
    for (int i = 0; i < again.size(); ++i) {
        const auto [j, why] = again.at(i);
        // (The place of his record before it changed is asked about even
        // where another record of his source, one person with him then,
        // took it.)
        if ((FTakers.at(j) == 0 || why == TAskedAgain::SourceChanged) && !FAnswered.contains({p, j})) return i;
    }
    return -1;
}

int TMomentDecider::Deferred(int p) const {
    if (FBound.at(p) >= 0) return -1;
    for (const int j : FDeferred.at(p))
        if (!FAnswered.contains({p, j})) return j;
    return -1;
}

// ---- what stands now -----------------------------------------------------------------------------

bool TMomentDecider::Refused(int p, int j) const {
    const auto it = FAnswered.constFind({p, j});
    return it != FAnswered.cend() && !*it;
}

bool TMomentDecider::Available(int p, int j, const TDecisive& link) const {
    return FBound.at(p) < 0 && (FTakers.at(j) == 0 || link.sure) && !Refused(p, j);
}

// Every way a link stops being available is for good: what is passed over
// at the front of a list is never looked at again.
int TMomentDecider::TopOfPerson(int p) {
    const QList<TDecisive>& links = FDecisive.at(p);
    int& from = FDecisiveFrom[p];
    while (from < links.size() && !Available(p, links.at(from).other, links.at(from))) ++from;
    return from < links.size() ? links.at(from).strength : -1;
}

int TMomentDecider::TopOfHere(int j) {
    const QList<TDecisive>& links = FDecisiveAt.at(j);
    int& from = FDecisiveAtFrom[j];
    while (from < links.size() && !Available(links.at(from).other, j, links.at(from))) ++from;
    return from < links.size() ? links.at(from).strength : -1;
}

QList<int> TMomentDecider::Kept(int p) {
    QList<int> kept;
    const int top = TopOfPerson(p);
    if (top < 0) return kept;
    const QList<TDecisive>& links = FDecisive.at(p);
    for (int i = FDecisiveFrom.at(p); i < links.size() && links.at(i).strength == top; ++i) {
        const TDecisive& link = links.at(i);
        if (Available(p, link.other, link) && TopOfHere(link.other) == top) kept << i;
    }
    return kept;
}

QList<int> TMomentDecider::KeptAt(int j) {
    QList<int> kept;
    const int top = TopOfHere(j);
    if (top < 0) return kept;
    const QList<TDecisive>& links = FDecisiveAt.at(j);
    for (int i = FDecisiveAtFrom.at(j); i < links.size() && links.at(i).strength == top; ++i) {
        const TDecisive& link = links.at(i);
        if (Available(link.other, j, link) && TopOfPerson(link.other) == top) kept << link.other;
    }
    return kept;
}

bool TMomentDecider::Linked(int p) {
    // A certain link with nothing differing waits for its record, which a
    // stronger link holds, and is then asked about: its person is linked.
    const int top = TopOfPerson(p);
    return top >= 0 && (top >= 6 || !Kept(p).isEmpty());
}

bool TMomentDecider::LooseOpen(int p, int j) { return FTakers.at(j) == 0 && !Refused(p, j) && KeptAt(j).isEmpty(); }

QList<TMomentDecider::TAsked> TMomentDecider::Asking(int p, bool all) {
    QList<TAsked> asking;
    if (FBound.at(p) >= 0) return asking;
    if (Linked(p)) {
        for (const int i : Kept(p)) {
            const TDecisive& link = FDecisive.at(p).at(i);
            asking << TAsked{link.other, link.differs, link.sure, link.tier};
            if (!all) break;
        }
        return asking;
    }
    const QList<uint32_t>& loose = Loose(p);
    int& from = FLooseFrom[p];
    while (from < loose.size() && (FTakers.at(Here(loose.at(from))) > 0 || Refused(p, Here(loose.at(from))))) ++from;
    for (int i = from; i < loose.size(); ++i) {
        const int j = Here(loose.at(i));
        if (!LooseOpen(p, j)) continue;
        asking << TAsked{j, bool(loose.at(i) & kDiffers), false, 0};
        if (!all) break;
    }
    return asking;
}

bool TMomentDecider::Dead(int p) {
    if (FBound.at(p) >= 0) return true;
    if (TopOfPerson(p) >= 0) return false;
    Asking(p, false);  // passes over what is gone
    return FLooseFrom.at(p) >= Loose(p).size();
}

int TMomentDecider::Alike(int p, int j) const {
    // The persons not yet placed, he aside, with any link to the record: a
    // possible match or conflict of one of their records' classes, or a
    // decisive one. Counted by class: the persons of one record of a class
    // by their number, those of several records one by one.
    const int c = FClasses->HereClassOf(j);
    int count = 0;
    QSet<int> several;
    FClasses->LinkedHere(c, [&](int k, uint8_t) {
        count += FSingleUnbound.at(k);
        for (const int q : FSeveralOfClass.at(k))
            if (FBound.at(q) < 0) several.insert(q);
    });
    count += int(several.size());
    const auto loosely = [&](int q) {
        const QList<int>& records = FPersons.at(q);
        if (records.size() > 1) return several.contains(q);
        return bool(FClasses->Between(FClasses->SourceClassOf(records.first()), c) & (kPossible | kConflict));
    };
    for (const TDecisive& link : FDecisiveAt.at(j))
        if (link.other != p && FBound.at(link.other) < 0 && !loosely(link.other)) ++count;
    if (FBound.at(p) < 0 && loosely(p)) --count;
    return std::max(0, count);
}

// ---- changes -------------------------------------------------------------------------------------

void TMomentDecider::DirtyAt(int j) {
    for (const TDecisive& link : FDecisiveAt.at(j)) Dirty(link.other);
}

void TMomentDecider::Bind(int p, int j) {
    // The refusals of this run about him, or about the record he takes,
    // hold nothing back any more.
    for (const int refused : FRefusedOwn.at(p))
        if (FTakers.at(refused) == 0) {
            --FLiveRefusals[p];
            --FLiveRefusalsAt[refused];
        }
    if (FTakers.at(j) == 0)
        for (const int person : FRefusedOwnAt.at(j))
            if (person != p && FBound.at(person) < 0) {
                --FLiveRefusals[person];
                --FLiveRefusalsAt[j];
            }
    FBound[p] = j;
    ++FTakers[j];
    FOpen.erase(p);
    if (FPersons.at(p).size() == 1) --FSingleUnbound[FClasses->SourceClassOf(FPersons.at(p).first())];
    // The records whose strongest link was his, and the persons they may
    // now be kept with; those to be asked again about his record are not.
    // (Only where something changed for them: of the persons linked with
    // his record, those not bound whose link to it is as strong as their
    // strongest; of the other records he was linked with, those his link
    // was the strongest of, or that he refused. A record alike to many,
    // linked with each of them, would otherwise have every one of them
    // looked at again for every one bound.)
    for (const TDecisive& link : FDecisiveAt.at(j))
        if (FBound.at(link.other) < 0 && link.strength >= TopOfPerson(link.other)) Dirty(link.other);
    for (const int person : FAskAgainAt.value(j)) Dirty(person);
    for (const TDecisive& link : FDecisive.at(p)) {
        if (link.other == j) continue;
        const int top = TopOfHere(link.other);
        if ((top >= 0 && link.strength >= top) || FRefusedOwn.at(p).contains(link.other)) DirtyAt(link.other);
    }
}

void TMomentDecider::Accept(int p, int j) {
    FAnswered[{p, j}] = true;
    FAnsweredPersons.insert(p);
    FAnsweredHere.insert(j);
    if (FBound.at(p) < 0) Bind(p, j);
}

void TMomentDecider::Refuse(int p, int j, bool thisRun) {
    if (!FAnswered.contains({p, j})) FRefusalsOf[p] << j;
    FAnswered[{p, j}] = false;
    FAnsweredPersons.insert(p);
    FAnsweredHere.insert(j);
    if (thisRun) {
        FRefusedOwn[p] << j;
        FRefusedOwnAt[j] << p;
        if (FBound.at(p) < 0 && FTakers.at(j) == 0) {
            ++FLiveRefusals[p];
            ++FLiveRefusalsAt[j];
        }
    }
    Dirty(p);
    DirtyAt(j);
}

void TMomentDecider::Answer(const TMomentQuestion& question, bool same) {
    const int p = question.person;
    const int j = FHereOfNumber.value(question.here, -1);
    if (p < 0 || p >= FPersons.size() || j < 0) return;
    if (same) {
        Accept(p, j);
    } else {
        Refuse(p, j, true);
    }
}

void TMomentDecider::Stand(bool conflict, bool same) { (same ? FStandYes : FStandNo)[conflict ? 0 : 1] = true; }

// ---- deciding ------------------------------------------------------------------------------------

bool TMomentDecider::SettleAlike(int p, const QList<int>& kept) {
    // As many persons as records here, each the same record come again for
    // each (names included), the records here alike in everything: paired
    // as they are ordered, the same result whichever way.
    QList<int> records;
    for (const int i : kept) {
        const TDecisive& link = FDecisive.at(p).at(i);
        if (link.tier != 1 || link.differs || FTakers.at(link.other) > 0 || FLiveRefusalsAt.at(link.other) > 0)
            return false;
        records << link.other;
    }
    for (const int j : std::as_const(records))
        if (FHereKeys.at(j) != FHereKeys.at(records.first())) return false;
    const QList<int> people = KeptAt(records.first());
    if (people.size() != records.size()) return false;
    for (const int j : std::as_const(records))
        if (KeptAt(j) != people) return false;
    for (const int person : people) {
        if (FLiveRefusals.at(person) > 0 || AskedAgain(person) >= 0) return false;
        QList<int> his;
        for (const int i : Kept(person)) {
            const TDecisive& link = FDecisive.at(person).at(i);
            if (link.tier != 1 || link.differs) return false;
            his << link.other;
        }
        if (his != records) return false;
    }
    for (qsizetype n = 0; n < people.size(); ++n) Bind(people.at(n), records.at(n));
    return true;
}

void TMomentDecider::Settle() {
    while (!FDirty.empty()) {
        const int p = *FDirty.begin();
        FDirty.erase(FDirty.begin());
        if (FBound.at(p) >= 0 || AskedAgain(p) >= 0) continue;
        const QList<int> kept = Kept(p);
        if (kept.size() == 1) {
            // One person and one record, each the other's only link, told
            // by a test, a certain match or the same record come again, and
            // nothing differing; nobody answered about either in this run.
            const TDecisive& link = FDecisive.at(p).at(kept.first());
            const int j = link.other;
            if (!link.differs && FTakers.at(j) == 0 && FLiveRefusals.at(p) == 0 && FLiveRefusalsAt.at(j) == 0 &&
                KeptAt(j) == QList<int>{p})
                Bind(p, j);
        } else if (kept.size() > 1) {
            SettleAlike(p, kept);
        }
    }
}

TMomentQuestion TMomentDecider::Question(int p, int j, bool differs) {
    TMomentQuestion question;
    question.person = p;
    question.source = FSource.at(FPersons.at(p).first()).number;
    question.here = FHere.at(j).number;
    question.conflict = differs;
    return question;
}

std::optional<TMomentQuestion> TMomentDecider::LonePair() {
    // Of a moment, the only person left without a link or an answer and the
    // only record here left so, of other names or date of birth: a conflict
    // (a record corrected, or another person).
    const auto momentOf = [](const TPatientIdentity& identity, int64_t& ms) {
        return MomentMilliseconds(identity.entered, ms);
    };
    QHash<int64_t, QList<int>> persons;
    QList<std::pair<int, int64_t>> lone;
    for (int p = 0; p < FPersons.size(); ++p) {
        if (FBound.at(p) >= 0 || FAnsweredPersons.contains(p) || AskedAgain(p) >= 0 || Linked(p) ||
            !Asking(p, false).isEmpty())
            continue;
        int64_t ms = 0;
        if (!momentOf(FSource.at(FPersons.at(p).first()).identity, ms)) continue;
        persons[ms] << p;
        lone << std::pair{p, ms};
    }
    if (lone.isEmpty()) return std::nullopt;
    QList<bool> linked(FHere.size(), false);
    for (int p = 0; p < FPersons.size(); ++p) {
        if (FBound.at(p) >= 0 || Linked(p)) continue;
        for (const uint32_t link : Loose(p))
            if (!linked.at(Here(link)) && LooseOpen(p, Here(link))) linked[Here(link)] = true;
    }
    QHash<int64_t, QList<int>> records;
    for (int j = 0; j < FHere.size(); ++j) {
        int64_t ms = 0;
        if (FTakers.at(j) > 0 || FAnsweredHere.contains(j) || linked.at(j) || !momentOf(FHere.at(j).identity, ms) ||
            !persons.contains(ms) || !KeptAt(j).isEmpty())
            continue;
        records[ms] << j;
    }
    for (const auto& [p, ms] : std::as_const(lone)) {
        if (persons.value(ms).size() != 1 || records.value(ms).size() != 1) continue;
        const int j = records.value(ms).first();
        const bool conflict = std::any_of(FPersons.at(p).begin(), FPersons.at(p).end(), [&](int i) {
            return MatchPatients(FSource.at(i).identity, FHere.at(j).identity) == TPatientMatch::Conflict;
        });
        if (conflict && !Refused(p, j)) return Question(p, j, true);
    }
    return std::nullopt;
}

std::optional<TMomentQuestion> TMomentDecider::Next(bool listed) {
    for (;;) {
        if (Stopping()) return std::nullopt;
        Settle();
        std::optional<TMomentQuestion> question;
        TAsked first;
        bool again = false;
        for (auto it = FOpen.begin(); it != FOpen.end() && !question;) {
            // (His possible matches and conflicts may be looked for here.)
            if (Stopping()) return std::nullopt;
            const int p = *it;
            // An answer of an earlier run asked again comes first.
            if (const int i = AskedAgain(p); i >= 0) {
                const auto [j, why] = FAskAgain.at(p).at(i);
                question = Question(p, j, Differs(p, j));
                question->again = why;
                again = true;
                break;
            }
            if (Dead(p)) {
                // Nothing else places him: the earlier place of his changed
                // record is asked about before he is a patient of his own.
                if (const int j = Deferred(p); j >= 0) {
                    question = Question(p, j, Differs(p, j));
                    question->again = TAskedAgain::SourceChanged;
                    again = true;
                    break;
                }
                it = FOpen.erase(it);
                continue;
            }
            const QList<TAsked> asking = Asking(p, false);
            if (asking.isEmpty()) {
                ++it;
                continue;
            }
            first = asking.first();
            question = Question(p, first.here, first.differs);
        }
        if (!question) question = LonePair();
        if (!question) return std::nullopt;
        const int p = question->person;
        const int j = FHereOfNumber.value(question->here);
        const int kind = question->conflict ? 0 : 1;
        // "No to all" answers the questions of its kind but about a certain
        // link with nothing differing; "Yes to all" only where he has this
        // one record to be, nobody answered another for him, and no other
        // person of the source may be that record.
        if (FStandNo[kind]) {
            if (!first.sure) {
                Refuse(p, j, true);
                continue;
            }
            question->certainAfterNoToAll = first.tier;
        }
        // (Asked again, "Yes to all" only where nothing stronger tells
        // otherwise and he has no other record to be.)
        const QList<TAsked> asking = Asking(p, true);
        const bool outweighed =
            question->again == TAskedAgain::Outweighed || question->again == TAskedAgain::OutweighedFurther;
        const bool alone = again ? !outweighed &&
                                       std::all_of(asking.cbegin(), asking.cend(),
                                                   [j](const TAsked& a) { return a.here == j; })
                                 : asking.size() <= 1;
        // (Counted only for a question that is not refused unasked.)
        question->alike = Alike(p, j);
        if (FStandYes[kind] && FTakers.at(j) == 0 && question->alike == 0 && FRefusalsOf.at(p).isEmpty() && alone) {
            Accept(p, j);
            continue;
        }
        if (listed) {
            if (!again)
                for (const TAsked& asked : asking) question->candidates << FHere.at(asked.here).number;
            if (question->candidates.isEmpty()) question->candidates << question->here;
            for (const int record : FRefusalsOf.at(p)) {
                question->refused.insert(FHere.at(record).number);
                if (!FRefusedOwn.at(p).contains(record)) question->refusedBefore.insert(FHere.at(record).number);
            }
            // Certain of more than one alike: one of them, nothing tells
            // which.
            // (Those answered No in this run as well: what he brings ties
            // him to them alike.)
            if (question->certainAfterNoToAll != 0) {
                for (const TDecisive& link : FDecisive.at(p))
                    if (link.sure && link.tier == first.tier && !question->certainOf.contains(FHere.at(link.other).number))
                        question->certainOf << FHere.at(link.other).number;
                std::sort(question->certainOf.begin(), question->certainOf.end());
                if (question->certainOf.isEmpty()) question->certainOf << question->here;
            }
        }
        return question;
    }
}

QList<int32_t> TMomentDecider::Records(int person) const {
    QList<int32_t> records;
    if (person >= 0 && person < FPersons.size())
        for (const int i : FPersons.at(person)) records << FSource.at(i).number;
    return records;
}

TMomentDecision TMomentDecider::Decision() const {
    TMomentDecision decision;
    for (int p = 0; p < FPersons.size(); ++p) {
        TMomentDecision::TPerson person;
        for (const int i : FPersons.at(p)) person.records << FSource.at(i).number;
        const int own = FBound.at(p);
        if (own >= 0) person.here = FHere.at(own).number;
        for (const int i : FPersons.at(p))
            for (const double test : FSource.at(i).tests) {
                QList<int> held;
                for (const int64_t ms : MillisecondsAround(test))
                    for (const int j : FHolders.value(ms))
                        if (!held.contains(j)) held << j;
                if (!held.isEmpty() && !held.contains(own) && !person.heldElsewhere.contains(test))
                    person.heldElsewhere << test;
            }
        decision.persons << person;
    }
    return decision;
}
