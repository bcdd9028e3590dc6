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
// patient here, with a digest of what told each record then (SOURCE_KEY:
// the source's record's SourceDigest, the record as it was answered;
// SUBJECT_KEY) and whether they are one patient (SAME). As it holds now,
// for a source record that still gives its digest and a patient here:
// "another" where the patient here still says what he said; "the same" as
// given where he does and the source's record is Unmistakable(), else to
// be asked again (SAME 2: "the same" answered when asked again although a
// test or a certain match told otherwise, which then holds over it). A
// source record that no longer gives its digest (changed at its source, or
// another station's record of the same number) keeps its earlier places as
// candidates of their own: of each patient here, the latest answer given
// under another digest, where it was "the same" and its own digest has no
// answer about him.
// The places (answers "the same") are a relation of a group's, followed
// from either side (TKeptPlaces), whatever else the records are found by.
// A database made before answers were kept keeps none (Read finds none).
class TKeptAnswers : public TKeptPlaces {
public:
    // Reads every answer kept, at once.
    void Read(TPreparedQueries& db);

    QList<int32_t> PlacesOf(int32_t source, const TPatientIdentity& identity, const QList<double>& tests) override;
    QList<int32_t> PlacedOn(int32_t here) override;
    // The answers about the group's pairs as they hold now.
    TMomentAnswers Of(const TPatientGroup& group) const;


private:
    struct TAnswer {
        int32_t source = 0;
        QString sourceKey;
        int32_t subject = 0;
        QString subjectKey;
        int same = 0;  // SAME: 0 another, 1 the same, 2 the same over what told otherwise
        double answered = 0;  // ANSWERED, as a day number (0: unknown)
    };
    // The places earlier runs gave the source's record of that number while
    // it gave another digest than `key`.
    QList<int32_t> EarlierPlaces(int32_t source, const QString& key) const;
    QList<TAnswer> FAnswers;
    QHash<int32_t, QList<int>> FBySource;
    QHash<int32_t, QList<int>> FBySubject;
};
