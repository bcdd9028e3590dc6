#pragma once

#include "database/exchange/moment_decision.h"
#include "database/exchange/patient_group.h"
#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class TPreparedQueries;

// What of two patient records known on both sides differs (by the names'
// reading, TextsAgree): 1 the family name, 2 the first name, 4 the date of
// birth, 8 the hospital number.
int DifferingFields(const TPatientIdentity& a, const TPatientIdentity& b);

// The answers to "Is it the same patient?" and the places the patients of
// other databases took here, as this database keeps them (PATIENTANSWERS):
// each about the record of that number of the source and the patient here
// (the answer given while it said what it says now, else the latest),
// following the record through its changes at its source, with a digest of
// what told each record when it was answered (SOURCE_KEY: the source's
// record's SourceDigest; SUBJECT_KEY) to tell what changed since, the
// moment the source's record was entered (SOURCE_ENTERED), and whether
// they are one patient (SAME: 0 another; 1 the same, placed so by the
// program without a question; 3 answered so; 2 answered so although a
// test or a certain match with another patient told otherwise, with a
// digest of that in OVER_KEY; of an answer, what differed then in
// DIFFERED, DifferingFields).
// An answer is about the record it answered: a record of that number
// entered at another moment (both known) is another station's record, of
// which it says nothing, whatever it answered ("another" or "the same").
// Of the record it answered, as it holds now, while the patient here still
// says what he said:
// - "another" wherever the source's record goes: however it changed there;
// - someone's answer "the same" through the changes of a source's record
//   known by its moment of entry that do not contradict it (no difference
//   from the patient here it did not have then); given over what told
//   otherwise, only over that (the decision compares OVER_KEY with what
//   tells otherwise now);
// - a place the program took, where the source's record is unchanged and
//   Unmistakable() (else to be asked again).
// Where the source's record changed since (its names, date of birth or
// hospital number: corrected there) and the answer no longer holds so, the
// place is a candidate of its own (SameSourceChanged), asked about before
// he is anything else here: a record that was answered or placed is still
// that record, never a patient of its own unasked. A patient here changed
// since is asked about again. The places (answers "the same") are a
// relation of a group's, followed from either side (TKeptPlaces), whatever
// else the records are found by. A database made before answers were kept
// keeps none (Read finds none); one made before SOURCE_ENTERED was kept
// takes the patient here's moment for it, of a place or an answer "the
// same", and holds an answer "another" wherever it falls.
class TKeptAnswers : public TKeptPlaces {
public:
    // Reads every answer kept, at once; `overKeys`, `differed`, `entered`:
    // whether the table holds OVER_KEY, DIFFERED, SOURCE_ENTERED (a
    // database made before it does not).
    void Read(TPreparedQueries& db, bool overKeys = true, bool differed = true, bool entered = true);

    QList<int32_t> PlacesOf(int32_t source, const TPatientIdentity& identity, const QList<double>& tests) override;
    QList<int32_t> PlacedOn(int32_t here) override;
    // The answers about the group's pairs as they hold now; `shown`, where
    // given, takes what told otherwise of each answer given over it (its
    // OVER_KEY, where kept).
    TMomentAnswers Of(const TPatientGroup& group, QHash<TRecordPair, QString>* shown = nullptr) const;
    struct TAnswer {
        int32_t source = 0;
        QString sourceKey;
        int32_t subject = 0;
        QString subjectKey;
        int same = 0;  // SAME: 0 another, 1 placed so, 3 answered the same, 2 over what told otherwise
        QString overKey;
        double answered = 0;  // ANSWERED, as a day number (0: unknown)
        int differed = -1;    // DIFFERED (-1: not kept)
        double entered = 0;   // SOURCE_ENTERED, as a day number (0: none)
        bool enteredKept = false;  // whether SOURCE_ENTERED is kept
        // Whether it is about the record of its number entered at `at` (0:
        // none): true where both moments are known and the same, false
        // where both are known and differ (another station's record),
        // nothing where that is not known.
        std::optional<bool> AboutRecordEntered(double at) const;
    };
    // The answer kept about the source's record of that number, entered at
    // `entered` (0: none), and the patient here: the one given while it
    // said what it says now (its digest `key`), else the latest about a
    // record of that number not entered at another moment (of a record
    // without a moment of entry, the latest "the same" where there is one:
    // another station's record of the number and names may have been
    // answered "another"); null for none.
    const TAnswer* About(int32_t source, const QString& key, int32_t here, double entered) const;

private:
    QList<TAnswer> FAnswers;
    QHash<int32_t, QList<int>> FBySource;
    QHash<int32_t, QList<int>> FBySubject;
};
