#pragma once

#include "database/exchange/patient_identity.h"

#include <QList>
#include <cstdint>
#include <functional>

// Whether two patient records are one person, and which of the records
// that may be him an incoming patient is: the one rule of every such
// decision (the import and the copy placing a patient here, a source's two
// records of one person joined as one, the export's check of the file it
// appends to). Every station numbers its patients from the same start, so
// a number never tells; nothing is taken by its order either.
//
// Two records (MatchPatients):
// - Different: entered at different moments (both known), or holding
//   different hospital numbers (HOSPITAL_CODE, both known).
// - Conflict: entered at the same moment, but names or a date of birth
//   known on both sides differ (an edited or forged record): only the
//   operator can say.
// - Same: entered at the same moment (or a moment unknown on a side), a
//   name known on both sides, every name and the date of birth agreeing,
//   and either both dates of birth or both hospital numbers known: one
//   person for certain.
// - Weak: they agree, but only because one side lacks what would tell (an
//   anonymised record, no date of birth): he may be that person, and may
//   be another who would agree alike.
// Names agree without regard to case and outer blanks, and with themselves
// degraded by Windows-1252; an empty name or date of birth agrees with any.
// Sex, town, state, country, ethnic origin and eye colour change: they
// never make two records one person, and never tell two apart on their
// own; where they contradict a weak match it is put to the operator.
//
// Which record an incoming one is (ChoosePatient), of the records that may
// be him (his candidates), in this order:
// 1. A candidate already taken in this run by another person of the source
//    is not his. A patient here takes at most one person of the source.
// 2. The tests he brings: of the candidates holding a test he brings (the
//    same moment), the one that agrees with him and holds no test of
//    another person of the source is him.
// 3. The one candidate identical to him in every field he brings (the
//    moment of his last change included) is him: a record that came
//    before comes again to the record it made or was placed on (also one
//    whose moment and names are unknown, which nothing else tells).
// 4. The one candidate that is him for certain (Same) is him, unless
//    another person of the source is that candidate (Same or Weak) as well:
//    then the steps below tell, the others named alike where he is asked.
// 5. A lone candidate is him where the match is weak, no other person of
//    the source could be that candidate as well, he could be no other
//    person of the source (another of its records one person with him but
//    not with the candidate), and nothing of his traits contradicts it. A
//    lone candidate in conflict, or contradicted by a trait, or another
//    person of the source agreeing with it alike, or he agreeing with
//    another of the source alike: the operator is asked.
// 6. Several candidates (or one that several persons of the source could
//    be): those holding a test he brings, else those holding no test of
//    the source's other persons. None left: he is none of them (a patient
//    of his own). Else the operator is asked about each in turn, all of
//    them shown.
// The operator's answer binds only the pair it was given for; "to all"
// binds the questions of the same kind (a conflict, or a weak match) and
// never picks one of several (record_placer.h).

enum class TPatientMatch {
    Different,
    Conflict,
    Weak,
    Same,
};
TPatientMatch MatchPatients(const TPatientIdentity& a, const TPatientIdentity& b);

// Whether what the two records hold shows them to be two people: moments
// (both known) or hospital numbers (both known) that differ, or names or a
// date of birth known on both sides that differ. A record that only lacks
// what would tell (made anonymous) is not shown to be another.
bool AnotherPerson(const TPatientIdentity& a, const TPatientIdentity& b);

// Whether a trait known on both sides differs (SEX, TOWN, ...).
bool TraitsContradict(const TPatientIdentity& a, const TPatientIdentity& b);

// Whether two records of one source are one person: they match (Same or
// Weak) and each has a name. Records without a name (made anonymous) are
// never joined with another of their source: nothing tells them from
// others entered at the same moment.
bool OnePersonOfOneSource(const TPatientIdentity& a, const TPatientIdentity& b);

// A record that may be the incoming one.
struct TPatientCandidate {
    int32_t number = 0;
    TPatientIdentity identity;
    TPatientMatch match = TPatientMatch::Different;
};
using TPatientCandidateList = QList<TPatientCandidate>;

// What is known around the incoming patient, asked for only where the rule
// needs it (a run reads each of them once: see the callers).
struct TPatientEvidence {
    // Every record that may be him (not yet matched).
    std::function<TPatientCandidates()> candidates;
    // Of them, at least every one whose names may agree with his, found
    // without a look at the others (where the caller can; else candidates).
    std::function<TPatientCandidates()> agreeing;
    // The records holding a test he brings, with who they are.
    std::function<TPatientCandidates()> holdersOfHisTests;
    // Whether the record holds a test that another person of the source
    // brings.
    std::function<bool(int32_t number)> holdsOthersTest;
    // Whether the record was taken in this run by another person.
    std::function<bool(int32_t number)> takenByAnother;
    // Of the records that may be him, those identical to him (found
    // without a look at each of the others).
    std::function<TPatientCandidates()> identical;
    // The source's other records of his moment (not his own).
    std::function<TPatientCandidates()> others;
    // Of those, at least every one whose names may agree with the record's,
    // found without a look at the others (else others).
    std::function<TPatientCandidates(const TPatientIdentity&)> othersAgreeingWith;
};

struct TPatientChoice {
    enum What {
        None,  // a patient of his own
        One,   // `number`
        Ask,   // the operator is asked about each of `asked` in turn
    };
    What what = None;
    int32_t number = 0;
    TPatientCandidateList asked;
    // The kind of the question: every one asked about is in conflict
    // (names or date of birth differ); else a weak match.
    bool conflict = false;
    // The source's other persons who agree with them alike.
    int alike = 0;
};
TPatientChoice ChoosePatient(const TPatientIdentity& incoming, const TPatientEvidence& evidence);
