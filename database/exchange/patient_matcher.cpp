/*
 * Ranks a pair of patient identities (MatchPatients: Different, Conflict, Weak or Same) and gives
 * the coarser tests a placement uses to group, part and prune records; all are pure functions of
 * the two identities.
 */
#include "database/exchange/patient_matcher.h"

#include "database/exchange/moment.h"

namespace {

bool Coded(const TPatientIdentity& a, const TPatientIdentity& b) { return Known(a.hospitalCode) && Known(b.hospitalCode); }

// Hospital numbers known on both sides that differ (compared as names are).
bool CodesDiffer(const TPatientIdentity& a, const TPatientIdentity& b) {
    return Coded(a, b) && !TextsAgree(a.hospitalCode, b.hospitalCode);
}

}  // namespace

bool FullyNamed(const TPatientIdentity& a) { return Known(a.familyName) && Known(a.firstName); }

TPatientMatch MatchPatients(const TPatientIdentity& a, const TPatientIdentity& b) {
    // Differing hospital numbers decide first, so records of the same entry moment still come out
    // Different.
    if (CodesDiffer(a, b)) return TPatientMatch::Different;
    const bool agree = NamesAndBirthAgree(a, b);
    const bool named = NamedAlike(a, b);
    if (a.entered != 0 && b.entered != 0) {
        if (!SameMoment(a.entered, b.entered)) return TPatientMatch::Different;
        if (!agree) return TPatientMatch::Conflict;
    } else if (!named || (!agree && !NamesMayAgree(a, b))) {
        // Without both moments only names known on both sides tell.
        return TPatientMatch::Different;
    } else if (!agree) {
        // A name degraded by a station's code page may be his, or another's.
        return TPatientMatch::Weak;
    }
    // Reached only with agreeing names; certainty also needs both names on both sides and both
    // birth dates or both hospital numbers.
    const bool born = a.dateOfBirth.isValid() && b.dateOfBirth.isValid();
    return FullyNamed(a) && FullyNamed(b) && (born || Coded(a, b)) ? TPatientMatch::Same : TPatientMatch::Weak;
}

bool CouldBeSamePerson(const TPatientIdentity& a, const TPatientIdentity& b) {
    // A shared known entry moment joins records even where hospital numbers differ.
    return (a.entered != 0 && b.entered != 0 && SameMoment(a.entered, b.entered)) ||
           MatchPatients(a, b) != TPatientMatch::Different;
}

bool AnotherPerson(const TPatientIdentity& a, const TPatientIdentity& b) {
    if (CodesDiffer(a, b)) return true;
    if (a.entered != 0 && b.entered != 0 && !SameMoment(a.entered, b.entered)) return true;
    // A name that only may agree counts as another person here.
    return !NamesAndBirthAgree(a, b);
}

bool TraitsContradict(const TPatientIdentity& a, const TPatientIdentity& b) {
    // Compared by position up to the shorter list; an empty trait never contradicts.
    for (qsizetype i = 0; i < a.traits.size() && i < b.traits.size(); ++i) {
        const QString& x = a.traits.at(i);
        const QString& y = b.traits.at(i);
        if (!x.isEmpty() && !y.isEmpty() && x != y) return true;
    }
    return false;
}
