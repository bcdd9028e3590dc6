#pragma once

#include "database/exchange/patient_identity.h"

// Whether two patient records are one person, and the rule by which the
// patients of a source (a transfer file read by the import, another
// database read by the copy, this database for an export appending to a
// file) are placed among the patients where they come. Every station
// numbers its patients from the same start, so a number never tells;
// nothing is taken by its order either: the patients of one group (every
// record of either side that could be one person with another of it, or
// holds a test of the same moment, patient_group.h) are decided as a whole
// (moment_decision.h), the same whatever the order of their records.
//
// Two records (MatchPatients):
// - Different: entered at different moments (both known), or holding
//   different hospital numbers (HOSPITAL_CODE, both known).
// - Conflict: entered at the same moment, but names or a date of birth
//   known on both sides differ (an edited or forged record, or another
//   person): only the operator can say.
// - Same: entered at the same moment (or a moment unknown on a side), both
//   names known on both sides, every name and the date of birth agreeing,
//   and either both dates of birth or both hospital numbers known: one
//   person for certain. A record lacking its first or its family name is
//   never certain of anyone.
// - Weak: they agree, but only because one side lacks what would tell (an
//   anonymised record, no date of birth, one name missing): he may be that
//   person, and may be another who would agree alike. Without both moments,
//   so also where a name only may agree (TextsMayAgree: degraded by a
//   station's code page, a "?" where the name here has nothing may stand
//   for a character that shows nothing, or for a letter): shown to differ
//   (AnotherPerson), asked about, never taken unasked.
// Names (and hospital numbers) agree as patient_identity.h reads a name:
// without what shows nothing at their ends, case folded within ASCII and
// within the rest, and with themselves degraded by Windows-1252; an empty
// name or date of birth agrees with any. A moment is unknown where it is
// NULL or day number 0. Without both moments only names known on both
// sides tell.
//
// The patients of a group:
// - Persons of the source: records joined by a chain of certain pairs
//   (Same) are one person, unless two of them are shown to be two people
//   (AnotherPerson: names, date of birth, hospital number or moment known
//   on both that differ); then each of them is a person of his own. Every
//   other record is a person of its own, as at its source (namesakes
//   without a date of birth or hospital number, a record lacking a name).
// - Links between a person of the source and a record where he comes: a
//   test both hold (the same moment), a certain match (Same with one of his
//   records), the same record come again (identical in every field his
//   record brings, his names and the moment of its last change included;
//   a record that tells neither that nor its entry moment, and brings
//   tests, also holding one of them), and else a possible match (Weak) or a conflict (Conflict, the family
//   names agreeing). Sex, town, state, country, ethnic origin and eye
//   colour change: they only remove a possible match (TraitsContradict). A
//   test he brings that a record holds links them whatever else differs.
//   A link yields to a stronger one either side has elsewhere, in that
//   order: a record holding another person's test is not his, he is not a
//   record whose certain match is another, and possible matches and
//   conflicts count only between records that have nothing stronger. Where,
//   of one moment, one person of the source and one record here alone are
//   left without any link or answer, and they conflict (names or a date of
//   birth that differ at the same moment), that is a conflict too.
// - The group is decided as a whole. A person and a record go together
//   without a question only where each is the other's only strongest link,
//   the link is a test, a certain match or the same record come again,
//   nothing known on both sides differs, and nobody answered "another"
//   about either in this run; as many persons as records alike in
//   everything, each the same record come again for each, are paired as
//   they are ordered (the result is the same either way). Else the operator
//   is asked about the first person (by content) left with a link, his
//   strongest links first; each answer binds its pair ("another" parts
//   them), and what it changed is decided again. A person takes at most one
//   record here. A record here takes one person without a question at most;
//   a second one only by the operator's "the same" (asked only where his
//   link to it is a test or a certain match with nothing differing) or by
//   an answer "the same" kept from an earlier run. A person without a link
//   is a patient of his own. Of the operator's answers, "to all" answers
//   the questions of the same kind (a conflict, or an agreement as far as
//   it tells) and never picks one of several (record_placer.h).
// - Answers of earlier runs (kept_answers.h), about the source's record of
//   that number, follow it through its changes at its source: the place a
//   record of the source took is of his group whatever else links them.
//   An answer is about the record it answered (another station's record of
//   the number, entered at another moment, is decided afresh). An answer
//   "another" holds wherever it falls, however the source's record
//   changed. Someone's answer "the same" holds through the changes
//   of a record with its moment of entry that give the two no difference
//   they did not have (a record without one, changed, is as a place the
//   program took). A place the
//   program took is taken again without a question only where the
//   source's record is known again as no other station's record (its
//   entry moment, or without one the moment of its last change,
//   unchanged; of neither, it is asked again unless a test of his, or the
//   same record come again, links him to it), or, changed since, a test or
//   a certain match links the two, nothing differing, and no other record
//   he was not refused is linked so (a number shared by two stations never
//   picks one of several he fits). Any of them only where the record here
//   says what it said (or, else, a test, a certain match or the same
//   record come again, nothing differing, links them as surely as a
//   question would), and no test he and another record hold or certain
//   match of his with another is stronger than what links the two (of a
//   place the program took, a record refused for him does not count);
//   else it is asked again before anything else about him, saying why.
// - A test is never stored twice: a test a person brings that a record
//   other than his holds is left out.
// When unsure, the records are kept apart or the operator is asked: two
// people in one record is worse than one person in two.

enum class TPatientMatch {
    Different,
    Conflict,
    Weak,
    Same,
};
TPatientMatch MatchPatients(const TPatientIdentity& a, const TPatientIdentity& b);

// Whether two records could be one person: entered at the same moment
// (both known), or not Different by MatchPatients (names that agree, one
// of them known on both sides, with a date of birth and a hospital number
// that do not differ, where a moment is unknown). The one relation by which
// a placement gathers the records it decides together (patient_group.h),
// whichever side it looks from.
bool CouldBeSamePerson(const TPatientIdentity& a, const TPatientIdentity& b);

// Whether both names of the record are known.
bool FullyNamed(const TPatientIdentity& a);

// Whether what the two records hold shows them to be two people: moments
// (both known) or hospital numbers (both known) that differ, or names or a
// date of birth known on both sides that differ. A record that only lacks
// what would tell (made anonymous) is not shown to be another.
bool AnotherPerson(const TPatientIdentity& a, const TPatientIdentity& b);

// Whether a trait known on both sides differs (SEX, TOWN, ...).
bool TraitsContradict(const TPatientIdentity& a, const TPatientIdentity& b);
