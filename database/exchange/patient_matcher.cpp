#include "database/exchange/patient_matcher.h"

#include "database/exchange/moment.h"

#include <QSet>

#include <optional>

#include <algorithm>

namespace {

bool Coded(const TPatientIdentity& a, const TPatientIdentity& b) { return Known(a.hospitalCode) && Known(b.hospitalCode); }

// Hospital numbers known on both sides that differ (compared as names are).
bool CodesDiffer(const TPatientIdentity& a, const TPatientIdentity& b) {
    return Coded(a, b) && !TextsAgree(a.hospitalCode, b.hospitalCode);
}

bool Agrees(TPatientMatch match) { return match == TPatientMatch::Same || match == TPatientMatch::Weak; }

}  // namespace

TPatientMatch MatchPatients(const TPatientIdentity& a, const TPatientIdentity& b) {
    if (CodesDiffer(a, b)) return TPatientMatch::Different;
    const bool agree = NamesAndBirthAgree(a, b);
    const bool named = NamedAlike(a, b);
    if (a.entered != 0 && b.entered != 0) {
        if (!SameMoment(a.entered, b.entered)) return TPatientMatch::Different;
        if (!agree) return TPatientMatch::Conflict;
    } else if (!agree || !named) {
        // Without both moments only names known on both sides tell.
        return TPatientMatch::Different;
    }
    const bool born = a.dateOfBirth.isValid() && b.dateOfBirth.isValid();
    return named && (born || Coded(a, b)) ? TPatientMatch::Same : TPatientMatch::Weak;
}

bool AnotherPerson(const TPatientIdentity& a, const TPatientIdentity& b) {
    if (CodesDiffer(a, b)) return true;
    if (a.entered != 0 && b.entered != 0 && !SameMoment(a.entered, b.entered)) return true;
    return !NamesAndBirthAgree(a, b);
}

bool TraitsContradict(const TPatientIdentity& a, const TPatientIdentity& b) {
    for (qsizetype i = 0; i < a.traits.size() && i < b.traits.size(); ++i) {
        const QString& x = a.traits.at(i);
        const QString& y = b.traits.at(i);
        if (!x.isEmpty() && !y.isEmpty() && x != y) return true;
    }
    return false;
}

bool OnePersonOfOneSource(const TPatientIdentity& a, const TPatientIdentity& b) {
    return Agrees(MatchPatients(a, b)) && NamedAlike(a, b);
}

namespace {

TPatientChoice AskAbout(const TPatientCandidateList& asked, int alike) {
    TPatientChoice choice;
    choice.what = TPatientChoice::Ask;
    choice.asked = asked;
    choice.conflict = std::all_of(asked.begin(), asked.end(),
                                  [](const TPatientCandidate& c) { return c.match == TPatientMatch::Conflict; });
    choice.alike = alike;
    return choice;
}

TPatientChoice One(const TPatientCandidate& candidate) {
    if (candidate.match == TPatientMatch::Conflict) return AskAbout({candidate}, 0);
    TPatientChoice choice;
    choice.what = TPatientChoice::One;
    choice.number = candidate.number;
    return choice;
}

// The records that may be him, each matched with him, those of another
// person of the source passed over; in the order of their numbers, as they
// are shown.
TPatientCandidateList Matched(const TPatientCandidates& records, const TPatientIdentity& incoming,
                              const TPatientEvidence& evidence) {
    TPatientCandidateList matched;
    QSet<int32_t> seen;
    for (const auto& [number, identity] : records) {
        if (seen.contains(number)) continue;
        seen.insert(number);
        const TPatientMatch match = MatchPatients(identity, incoming);
        if (match == TPatientMatch::Different) continue;
        if (evidence.takenByAnother && evidence.takenByAnother(number)) continue;
        matched.append({number, identity, match});
    }
    std::sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return matched;
}

}  // namespace

TPatientChoice ChoosePatient(const TPatientIdentity& incoming, const TPatientEvidence& evidence) {
    const auto holdsOthers = [&](int32_t number) { return evidence.holdsOthersTest && evidence.holdsOthersTest(number); };
    // The tests he brings.
    TPatientCandidateList his;
    if (evidence.holdersOfHisTests) his = Matched(evidence.holdersOfHisTests(), incoming, evidence);
    {
        TPatientCandidateList told = his;
        told.removeIf([&](const TPatientCandidate& c) { return holdsOthers(c.number); });
        if (told.size() == 1) return One(told.first());
    }
    // The record he made when he came before, unchanged since.
    if (evidence.identical) {
        QSet<int32_t> identical;
        for (const auto& [number, identity] : evidence.identical())
            if (!AnotherPerson(identity, incoming) && !(evidence.takenByAnother && evidence.takenByAnother(number)))
                identical.insert(number);
        if (identical.size() == 1) {
            TPatientChoice choice;
            choice.what = TPatientChoice::One;
            choice.number = *identical.begin();
            return choice;
        }
    }
    // Him for certain, unless another person of the source is that one as
    // well: then the rest of the rule tells, or the operator. (Found first
    // among those whose names may agree with his, where the caller tells
    // them apart: a certain match is among them, and so is each other person
    // of the source who agrees with it.)
    const auto others = [&] { return evidence.others ? evidence.others() : TPatientCandidates{}; };
    const auto certainOf = [&](const TPatientCandidateList& matched) -> std::optional<TPatientCandidate> {
        TPatientCandidateList certain = matched;
        certain.removeIf([](const TPatientCandidate& c) { return c.match != TPatientMatch::Same; });
        if (certain.size() != 1) return std::nullopt;
        const TPatientCandidate& sure = certain.first();
        const TPatientCandidates theOthers =
            evidence.othersAgreeingWith ? evidence.othersAgreeingWith(sure.identity) : others();
        if (std::any_of(theOthers.begin(), theOthers.end(), [&](const auto& other) {
                return !OnePersonOfOneSource(other.second, incoming) && Agrees(MatchPatients(sure.identity, other.second));
            }))
            return std::nullopt;
        return sure;
    };
    if (evidence.agreeing)
        if (const auto sure = certainOf(Matched(evidence.agreeing(), incoming, evidence))) return One(*sure);
    const TPatientCandidateList all =
        Matched(evidence.candidates ? evidence.candidates() : TPatientCandidates{}, incoming, evidence);
    if (all.isEmpty()) return {};
    if (!evidence.agreeing)
        if (const auto sure = certainOf(all)) return One(*sure);
    // How many of the source's other persons could be one of them, and
    // whether he could be another of the source instead. (Counted only where
    // it tells, once: it looks at every candidate for each of them.)
    std::optional<std::pair<int, bool>> counted;
    const auto alikeAndElsewhere = [&]() -> std::pair<int, bool> {
        if (counted) return *counted;
        counted.emplace(0, false);
        for (const auto& [number, other] : others()) {
            const auto couldBe = [&](const TPatientCandidate& c) { return Agrees(MatchPatients(c.identity, other)); };
            if (OnePersonOfOneSource(other, incoming)) {
                counted->second = counted->second || std::none_of(all.begin(), all.end(), couldBe);
                continue;
            }
            if (std::any_of(all.begin(), all.end(), couldBe)) ++counted->first;
        }
        return *counted;
    };
    if (all.size() == 1) {
        const auto [alike, elsewhere] = alikeAndElsewhere();
        if (alike == 0 && !elsewhere) {
            const TPatientCandidate& lone = all.first();
            // Another person of the source's, by the tests he holds.
            if (holdsOthers(lone.number)) return {};
            if (lone.match == TPatientMatch::Weak && !TraitsContradict(lone.identity, incoming)) return One(lone);
            return AskAbout(all, 0);
        }
    }
    // Which of them holds what he brings, or none of the others' tests.
    TPatientCandidateList hisAmong = all;
    hisAmong.removeIf([&](const TPatientCandidate& c) {
        return std::none_of(his.begin(), his.end(), [&](const TPatientCandidate& h) { return h.number == c.number; });
    });
    if (hisAmong.size() == 1 && !holdsOthers(hisAmong.first().number)) return One(hisAmong.first());
    TPatientCandidateList open = hisAmong;
    if (open.isEmpty()) {
        open = all;
        open.removeIf([&](const TPatientCandidate& c) { return holdsOthers(c.number); });
    }
    if (open.isEmpty()) return {};
    // (A question about conflicts alone does not name the others.)
    const bool conflicts = std::all_of(open.begin(), open.end(),
                                       [](const TPatientCandidate& c) { return c.match == TPatientMatch::Conflict; });
    return AskAbout(open, conflicts ? 0 : alikeAndElsewhere().first);
}
