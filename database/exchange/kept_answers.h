#pragma once

#include "database/exchange/moment_decision.h"
#include "database/exchange/patient_group.h"
#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class TPreparedQueries;

// The answers to "Is it the same patient?" and the places the patients of
// other databases took here, as this database keeps them (PATIENTANSWERS):
// each for the number of the source's record and the number of the
// patient here, with a digest of what told each record then (SOURCE_KEY,
// SUBJECT_KEY) and whether they are one patient (SAME). An answer about a
// source record is kept under its SourceDigest() (the record as it was
// answered) and under its Digest() where that differs (what it says, as
// another station's record of its number and names may say it too). As it
// holds now, for a source record and a patient here:
// - the row of its SourceDigest() counts: "another" where the patient here
//   still says what he said; "the same" as given where he does and the
//   source's record is Unmistakable(), else to be asked again (SAME 2: "the
//   same" answered when asked again although a test or a certain match
//   told otherwise, which then holds over it);
// - else the row of its Digest(): "another" where the patient here still
//   says what he said (as ever); "the same" to be asked again, unless the
//   source's record is known under its SourceDigest() to have gone
//   elsewhere.
// The places (answers "the same") are a relation of a group's, followed
// from either side (TKeptPlaces), whatever else the records are found by.
// A database made before answers were kept keeps none (Read finds none).
class TKeptAnswers : public TKeptPlaces {
public:
    // Reads every answer kept, at once.
    void Read(TPreparedQueries& db);

    QList<int32_t> PlacesOf(int32_t source, const TPatientIdentity& identity) override;
    QList<int32_t> PlacedOn(int32_t here) override;
    // The answers about the group's pairs as they hold now.
    TMomentAnswers Of(const TPatientGroup& group) const;

    // The digests an answer about the source's record is kept under.
    static QStringList KeysOf(const TPatientIdentity& source);

private:
    struct TAnswer {
        int32_t source = 0;
        QString sourceKey;
        int32_t subject = 0;
        QString subjectKey;
        int same = 0;  // SAME: 0 another, 1 the same, 2 the same over what told otherwise
    };
    QList<TAnswer> FAnswers;
    QHash<int32_t, QList<int>> FBySource;
    QHash<int32_t, QList<int>> FBySubject;
};
